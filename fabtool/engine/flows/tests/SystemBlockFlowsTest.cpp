// The device-command jobs on a drive's system blocks, the MP-information record on the flash and
// the PSID check, through the program's device layer over simulated drives of a small part of
// this test's own. A drive "after its run" is made here as the run leaves it: MPISP firmware,
// information-block copies on channels 0 and 1 with their boot-page tags, the MP-information
// block on channel 2, then a reset into the firmware from the system blocks.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceList.h"
#include "FlowDispatch.h"
#include "FlowSelection.h"
#include "FlowSteps.h"
#include "MpInfoFlash.h"
#include "NvmeController.h"
#include "PsidCheck.h"
#include "SystemBlockFlows.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumerator.h"
#include "platform/DeviceIo.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace fabtool::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPage = 16384;
constexpr std::size_t kSectors = kPage / 512;
// The information block: page 0 the boot page, page 1 the parameter table, the core image from
// page 2 on; the record's first bytes stand 0x90000 into the core image (a 0xA0000 core 0).
constexpr std::uint8_t kCoreStartPage = 2;
constexpr std::size_t kInfoPages = 40;
constexpr std::size_t kCompareAt = 0x90000;
constexpr const char* kPsid = "PSIDPSIDPSIDPSIDPSIDPSIDPSID1234";

std::string SimulationText() {
    std::string text =
        "[Simulation]\nStateFolder=State\n"
        "[FlashPart.Small]\nChannels=4\nCesPerChannel=2\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=24\n"
        "PagesPerBlock=48\nPageDataBytes=16384\nSpareBytes=2048\nFlashId=F1 A4 64 32 AA 04 00 00\n";
    text += "[Drive1]\nPort=1\nFlashPart=Small\n";
    text += "[Drive2]\nPort=2\nFlashPart=Small\nRunMode=RDT\n";
    text += "[Drive3]\nPort=3\nFlashPart=Small\nSecurity=0\n";
    text += "[Drive4]\nPort=4\nFlashPart=Small\nFaultEccBlocks=0:0:0:0:0\n";
    return text;
}

// The parameter table the run leaves: 4 channels x 2 CEs, one plane and die, 32-sector pages.
std::vector<std::uint8_t> ParameterTable(std::uint8_t mpInfoIndex = 2, std::uint8_t sectorsPerPage = kSectors) {
    std::vector<std::uint8_t> t(1024, 0);
    std::copy_n("VX4810PARA", 10, t.begin());
    t[18] = 2;
    t[19] = 1;
    t[20] = 4;
    t[22] = 8;
    t[23] = 1;
    for (std::uint8_t k = 0; k < 8; ++k) t[32 + k] = k;
    t[34] = mpInfoIndex;
    t[42] = 0;
    t[67] = sectorsPerPage;
    t[72] = 4;   // pages of the MP-information block
    t[118] = kCoreStartPage;
    return t;
}

std::vector<std::uint8_t> Record(std::uint8_t seed) {
    std::vector<std::uint8_t> r(kMpInfoBytes, 0);
    for (std::size_t i = 0; i < 64; ++i) r[i] = static_cast<std::uint8_t>(seed + i);
    std::copy_n("0064", 4, r.begin() + 4936);   // a 64 KB system area
    return r;
}

// What differs from a drive whose run went well.
struct Damage {
    std::optional<std::size_t> mpInfoByte;   // a byte of the MP-information page read back wrong
    int infoCopy = -1;                       // the information-block copy whose record bytes are wrong
};

// Drives of their own: a drive that ends a run, one on its burn-in firmware, one without
// security support, one whose channel 0 information block reads with ECC failures. One bench per case, so no case sees another's flash.
class Bench {
public:
    void Open() {
        std::ofstream(dir_ / "Simulation.ini") << SimulationText();
        auto opened = simdrive::Simulation::Open(dir_ / "Simulation.ini", dir_ / "State");
        ASSERT_TRUE(opened.ok()) << opened.error();
        simulation_ = std::move(opened.value());
        backend_ = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation_));
        enumerator_ = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation_));
        ASSERT_EQ(EnumerateDevices(aspi_, ports_, false), 4);
        settings_.dumpFolder = (dir_ / "Dump").string();
        for (std::size_t i = 0; i < mpisp_.size(); ++i) mpisp_[i] = static_cast<std::uint8_t>(i * 7);
    }

    VX4810QT& Port(int port) { return ports_[static_cast<std::size_t>(port)]; }
    simdrive::SimulatedDrive& Drive(int port) { return *simulation_->Drive(static_cast<std::size_t>(port)); }
    std::uint8_t RunMode(int port) {
        std::vector<std::uint8_t> id(2048);
        EXPECT_EQ(Port(port).ReadFlashId(id, 0), kVendorOk);
        return id[4];
    }

    std::unique_ptr<FlowContext> Context(int port) {
        record_ = std::make_unique<PortRunRecord>();
        record_->portIndex = port;
        record_->device = &Port(port);
        std::copy(mpisp_.begin(), mpisp_.end(), record_->mpispImage.begin());
        record_->mpispImageSize = static_cast<std::int32_t>(mpisp_.size());
        record_->ispCore0Size = 0xA0000;
        CopyText(record_->portSerial, "SN0001");
        auto context = std::make_unique<FlowContext>(*record_, dll_, settings_);
        context->worker.infoBlockSectors = static_cast<std::uint32_t>(kInfoPages * kSectors);
        return context;
    }

    void WritePage(int port, int channel, int ce, int page, std::uint8_t fill, std::uint8_t tag,
                   const std::vector<std::uint8_t>* head = nullptr, std::size_t headAt = 0) {
        std::vector<std::uint8_t> buffer((kSectors + 1) * 512, fill);
        std::fill(buffer.begin() + kPage, buffer.end(), 0);
        buffer[kPage] = tag;   // the slot of plane 0
        if (head) std::copy(head->begin(), head->end(), buffer.begin() + static_cast<std::ptrdiff_t>(headAt));
        ASSERT_EQ(Port(port).WritePhysicalPage(buffer, 0, static_cast<std::uint16_t>(page), 0, 0,
                                               static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(ce), 0, 0xC5),
                  1);
    }

    // The drive as a run leaves it, with the record in the MP-information block and in both
    // information-block copies, then reset into the firmware from its system blocks.
    void MakeRunDrive(int port, const std::vector<std::uint8_t>& record, const Damage& damage = {}) {
        ASSERT_TRUE(Port(port).DownloadMpispInChunks(mpisp_));
        ASSERT_EQ(RunMode(port), kRunModeMpisp);
        const auto table = ParameterTable();
        Drive(port).SetParameterTable(table);
        std::vector<std::uint8_t> boot(6116, 0);
        boot[6115] = 1;   // the page of the parameter table
        std::vector<std::uint8_t> recordHead(record.begin(), record.begin() + 8);
        for (int copy = 0; copy < 2; ++copy) {
            WritePage(port, copy, 0, 0, 0x11, 0xE1, &boot);
            WritePage(port, copy, 0, 1, 0x00, 0xE1, &table);
            for (std::size_t p = kCoreStartPage; p < kInfoPages; ++p) {
                const std::size_t at = (p - kCoreStartPage) * kPage;
                const bool holdsRecord = at <= kCompareAt && kCompareAt < at + kPage;
                auto head = recordHead;
                if (copy == damage.infoCopy) head[5] ^= 0x40;
                WritePage(port, copy, 0, static_cast<int>(p), static_cast<std::uint8_t>(p + 0x40 * copy), 0xE1,
                          holdsRecord ? &head : nullptr, kCompareAt - at);
            }
        }
        auto written = record;
        if (damage.mpInfoByte) written[*damage.mpInfoByte] ^= 0x01;
        auto context = Context(port);
        ASSERT_TRUE(WriteMpInfoByDevice(*context, Port(port), table, written));
        ASSERT_EQ(Port(port).ResetCpu(false), kVendorOk);
        ASSERT_EQ(RunMode(port), kRunModeIsp);
    }

    const fs::path& dir() const { return dir_.path(); }
    PortRunRecord& record() { return *record_; }
    const std::array<std::uint8_t, 65536>& mpisp() const { return mpisp_; }

private:
    TempDir dir_;
    std::unique_ptr<simdrive::Simulation> simulation_;
    std::unique_ptr<platform::ScopedDeviceBackend> backend_;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumerator_;
    AspiLib aspi_;
    std::array<VX4810QT, kPortCount> ports_;
    TestLibraryExports dll_{};
    FlowSettings settings_;
    std::array<std::uint8_t, 65536> mpisp_{};
    std::unique_ptr<PortRunRecord> record_;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Drives : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(b.Open()); }

    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    Bench b;
};

TEST_F(Drives, DumpTakesTheFirstSystemBlockOffAndLeavesTheDriveInItsFirmware) {
    const auto record = Record(0x30);
    b.MakeRunDrive(0, record);
    auto context = b.Context(0);
    b.record().dumpSysBlockRun = 1;
    const InitFlow flow = SelectInitFlow(b.record(), FlowSwitches{.firmwarePath = true});
    ASSERT_EQ(flow, InitFlow::FwDumpSystemBlock);
    EXPECT_TRUE(RunInitFlow(*context, flow)) << context->worker.flowErrorText;
    EXPECT_EQ(context->worker.flowErrorText, "Dump system block complete......");
    EXPECT_EQ(b.record().flowOutcome, FlowOutcome::Passed);
    EXPECT_EQ(b.RunMode(0), kRunModeIsp);

    // Header pages 0..1 and the 64 KB system area: six pages of channel 0's copy. The boot
    // pages come short (28 data sectors, then their tag sector).
    const std::string dump = ReadFile(b.dir() / "Dump" / "Port0_DumpSysInfoBlock_FWPtest.bin");
    ASSERT_EQ(dump.size(), 6 * kPage);
    EXPECT_EQ(static_cast<std::uint8_t>(dump[6115]), 1);
    EXPECT_EQ(static_cast<std::uint8_t>(dump[28 * 512]), 0xE1) << "the boot page's tag sector";
    EXPECT_EQ(dump.substr(kPage, 10), "VX4810PARA");
    EXPECT_EQ(dump.substr(5 * kPage, kPage), std::string(kPage, '\x05'));
}

TEST_F(Drives, DumpPassesOverACopyWithEccFailuresToTheNextSystemBlock) {
    b.MakeRunDrive(3, Record(0x30));
    auto context = b.Context(3);
    EXPECT_TRUE(FwDumpSystemBlock(*context)) << context->worker.flowErrorText;
    const std::string dump = ReadFile(b.dir() / "Dump" / "Port3_DumpSysInfoBlock_FWPtest.bin");
    ASSERT_EQ(dump.size(), 6 * kPage);
    EXPECT_EQ(dump.substr(5 * kPage, kPage), std::string(kPage, '\x45')) << "channel 1's copy";
    EXPECT_EQ(dump.substr(kPage, 10), "VX4810PARA") << "read again from its first page";
}

TEST_F(Drives, DumpRefusesADriveInItsRom) {
    auto context = b.Context(0);
    EXPECT_FALSE(FwDumpSystemBlock(*context));
    EXPECT_EQ(context->worker.flowErrorText, "Can't dump System block in ROM mode fail!");
    EXPECT_EQ(b.record().flowOutcome, FlowOutcome::Failed);
    EXPECT_FALSE(fs::exists(b.dir() / "Dump" / "Port0_DumpSysInfoBlock_FWPtest.bin"));
}

TEST_F(Drives, DumpWithoutSectorsPerPageFailsInsteadOfDividingByZero) {
    b.MakeRunDrive(0, Record(0x30));
    b.Drive(0).SetParameterTable(ParameterTable(2, 0));
    auto context = b.Context(0);
    EXPECT_FALSE(FwDumpSystemBlock(*context));
    EXPECT_EQ(context->worker.flowErrorText, "Can't dump System block without parameter table");
    EXPECT_EQ(b.RunMode(0), kRunModeIsp) << "the drive leaves its MPISP firmware again";
}

// After the erase the boot ROM finds no firmware: the drive answers in its ROM, and a plain
// reset keeps it there, also a drive whose burn-in firmware lived in its system area.
TEST(SystemBlockCases, FirmwareEraseBringsTheDriveBackToItsBootRom) {
    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    struct Case {
        const char* what;
        int port;
        bool afterRun;
    } cases[] = {{"after its run", 0, true}, {"fresh in its ROM", 0, false}, {"on its burn-in firmware", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        ASSERT_NO_FATAL_FAILURE(b.Open());
        if (c.afterRun) b.MakeRunDrive(c.port, Record(0x30));
        auto context = b.Context(c.port);
        b.record().eraseSysBlockRun = 1;
        const InitFlow flow = SelectInitFlow(b.record(), FlowSwitches{.firmwarePath = true});
        ASSERT_EQ(flow, InitFlow::FwEraseSystemBlock);
        EXPECT_TRUE(RunInitFlow(*context, flow)) << context->worker.flowErrorText;
        EXPECT_EQ(context->worker.flowErrorText, "Erase system block complete......");
        EXPECT_EQ(b.RunMode(c.port), kRunModeRom);
        ASSERT_EQ(b.Port(c.port).ResetCpu(false), kVendorOk);
        EXPECT_EQ(b.RunMode(c.port), kRunModeRom);
    }
}

TEST_F(Drives, FirmwareEraseStopsAtTheFirstBlockThatFailsAndStillLeavesTheMpispFirmware) {
    b.MakeRunDrive(0, Record(0x30));
    b.Drive(0).AddGrownBadBlock(3, 0, 0, 0, 7);
    auto context = b.Context(0);
    EXPECT_FALSE(FwEraseSystemBlock(*context));
    EXPECT_EQ(context->worker.flowErrorText, "Erase System block fail!");
    EXPECT_NE(b.RunMode(0), kRunModeMpisp);
}

TEST(SystemBlockCases, MpInfoReadBackComparesPassOnTheRunsDataAndFailWithTheirCodes) {
    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    struct Case {
        const char* what;
        Damage damage;
        std::uint32_t infoSectors;
        bool mpInfoPasses;
        bool bothPass;
        std::uint8_t sub;
        const char* dump;
    } cases[] = {
        {"as written", {}, kInfoPages * kSectors, true, true, 0, nullptr},
        {"MP information byte 3", {.mpInfoByte = 3}, kInfoPages * kSectors, false, false, 0x46, "ReadBackMPInfoBlock.bin"},
        {"MP information byte 100 (not compared)", {.mpInfoByte = 100}, kInfoPages * kSectors, true, true, 0, nullptr},
        {"first information-block copy", {.infoCopy = 0}, kInfoPages * kSectors, true, false, 0x47,
         "ReadBackInfoBlockCore0_1st.bin"},
        {"second information-block copy", {.infoCopy = 1}, kInfoPages * kSectors, true, false, 0x47,
         "ReadBackInfoBlockCore0_2nd.bin"},
        {"information block shorter than the compare offset", {}, 20 * kSectors, true, false, 0x47,
         "ReadBackInfoBlockCore0_1st.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        ASSERT_NO_FATAL_FAILURE(b.Open());
        const auto record = Record(0x30);
        b.MakeRunDrive(0, record, c.damage);
        auto context = b.Context(0);
        std::copy(record.begin(), record.end(), b.record().mpInfoRecord.begin());
        context->worker.infoBlockSectors = c.infoSectors;
        EXPECT_EQ(CompareMPInfoData(*context), c.mpInfoPasses);
        EXPECT_EQ(CompareMpInfoAndInfoBlock(*context), c.bothPass);
        EXPECT_EQ(b.record().subCode, c.sub);
        std::vector<std::string> dumps;
        if (fs::exists(b.dir() / "Dump" / "Fail"))
            for (const auto& entry : fs::directory_iterator(b.dir() / "Dump" / "Fail")) dumps.push_back(entry.path().filename());
        if (c.dump) {
            ASSERT_EQ(dumps.size(), 1u);
            EXPECT_EQ(dumps[0], std::string("Port0_Fail_SN0001_") + c.dump);
        } else {
            EXPECT_TRUE(dumps.empty());
        }
    }
}

TEST_F(Drives, InformationBlockCompareWithoutAPageSizeFailsOnTheDriveInformation) {
    const auto record = Record(0x30);
    b.MakeRunDrive(0, record);
    auto context = b.Context(0);
    std::copy(record.begin(), record.end(), b.record().mpInfoRecord.begin());
    b.Drive(0).SetParameterTable(ParameterTable(2, 0));
    EXPECT_FALSE(CompareMpInfoAndInfoBlock(*context));
    EXPECT_EQ(b.record().subCode, kCompareSubDriveInfo);
}

TEST_F(Drives, MpInfoReadFromFlashIsTheRecordTheRunWrote) {
    const auto record = Record(0x52);
    b.MakeRunDrive(0, record);
    auto context = b.Context(0);
    std::vector<std::uint8_t> read(8704, 0xEE);
    ASSERT_TRUE(ReadMpInfoFromFlash(*context, read.data(), read.size()));
    EXPECT_TRUE(std::equal(record.begin(), record.end(), read.begin()));
    EXPECT_EQ(read[8192], 0xEE) << "only the record's 8 KB are written";

    // A drive without a parameter table has no MP-information block to read.
    auto fresh = b.Context(2);
    EXPECT_FALSE(ReadMpInfoFromFlash(*fresh, read.data(), read.size()));
}

// The record's block lies on CE 1 of channel 2, next to channel 2's CE 0 block that holds the
// first record. The write erases its own CE's block and leaves CE 0's untouched.
TEST_F(Drives, MpInfoWriteByDeviceErasesTheBlockOfTheRecordsOwnCe) {
    const auto first = Record(0x10);
    b.MakeRunDrive(0, first);
    ASSERT_TRUE(b.Port(0).DownloadMpispInChunks(b.mpisp()));
    const auto table = ParameterTable(6);   // flat index 6: channel 2, CE 1
    b.Drive(0).SetParameterTable(table);
    auto context = b.Context(0);
    const auto old = Record(0x20);
    ASSERT_TRUE(WriteMpInfoByDevice(*context, b.Port(0), table, old));
    const auto next = Record(0x70);
    EXPECT_TRUE(WriteMpInfoByDevice(*context, b.Port(0), table, next)) << "a second write finds its block erased";

    std::vector<std::uint8_t> read(kMpInfoBytes);
    ASSERT_TRUE(ReadMpInfoByDevice(b.Port(0), read));
    EXPECT_EQ(read, next);
    std::vector<std::uint8_t> neighbour(kPage);
    ASSERT_EQ(b.Port(0).ReadPhysicalPage(neighbour, 0, 0, 0, 0, 2, 0, 0, 0xC1), 1);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 64, neighbour.begin())) << "CE 0's block is kept";

    // A table whose page cannot hold the record is refused before anything is erased.
    EXPECT_FALSE(WriteMpInfoByDevice(*context, b.Port(0), ParameterTable(6, 8), next));
    ASSERT_TRUE(ReadMpInfoByDevice(b.Port(0), read));
    EXPECT_EQ(read, next);
}

TEST(SystemBlockCases, PsidCheckOverTheDrivesTcgSession) {
    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    struct Case {
        const char* what;
        int port;
        const char* psid;
        bool passes;
        int sends;   // Security Send commands the check made
    } cases[] = {
        {"the drive's PSID", 0, kPsid, true, 2},
        {"another PSID", 0, "PSIDPSIDPSIDPSIDPSIDPSIDPSID9999", false, 1},
        {"a drive without security support", 2, kPsid, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        ASSERT_NO_FATAL_FAILURE(b.Open());
        b.MakeRunDrive(c.port, Record(0x30));
        // The PSID the run sets, then the firmware from the system blocks again.
        ASSERT_TRUE(b.Port(c.port).DownloadMpispInChunks(b.mpisp()));
        std::vector<std::uint8_t> block(512, 0);
        std::copy_n(kPsid, 32, block.begin());
        ASSERT_EQ(b.Port(c.port).SetPsidMsid(block), kVendorOk);
        ASSERT_EQ(b.Port(c.port).ResetCpu(false), kVendorOk);

        int sends = 0;
        b.Drive(c.port).SetCommandObserver([&](const simdrive::NvmeCommand& command, std::size_t) {
            if (command.Opcode() == 0x81) ++sends;
        });
        auto context = b.Context(c.port);
        const auto trace = b.dir() / "trace.txt";
        ASSERT_TRUE(context->OpenTraceLog(trace.string()));
        EXPECT_EQ(CheckPsidByTcg(*context, c.psid), c.passes);
        b.Drive(c.port).SetCommandObserver({});
        EXPECT_EQ(sends, c.sends);
        context.reset();
        const std::string log = ReadFile(trace);
        EXPECT_EQ(log.find(c.psid), std::string::npos) << log;
        EXPECT_NE(log.find(std::string(c.psid, 4) + std::string(28, '*')), std::string::npos) << log;
    }
}

TEST(PsidPackets, SessionNumbersOfTheReplyGoIntoTheEndOfSession) {
    const auto start = BuildStartSessionPacket(kPsid);
    EXPECT_EQ(start[4], 0x08);
    EXPECT_EQ(start[5], 0x88);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(start.data() + 91), 32), kPsid);
    EXPECT_EQ(start[144], 0) << "the packet ends in its padding";

    std::array<std::uint8_t, kTcgTransferBytes> reply{};
    for (std::size_t i = 0; i < 4; ++i) {
        reply[77 + i] = static_cast<std::uint8_t>(0xA0 + i);   // host session
        reply[82 + i] = static_cast<std::uint8_t>(0xB0 + i);   // TPer session
    }
    const auto end = BuildEndOfSessionPacket(reply);
    EXPECT_EQ(end[56], 0xFA);
    EXPECT_EQ((std::vector<std::uint8_t>(end.begin() + 20, end.begin() + 28)),
              (std::vector<std::uint8_t>{0xB0, 0xB1, 0xB2, 0xB3, 0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(MaskedPsid("ABCDEFG"), "ABCD***");
    EXPECT_EQ(MaskedPsid("AB"), "AB");
}

TEST(SplitFlashBlockIndex, ChannelFastestThenInterleavePlaneAndFBlock) {
    std::vector<std::uint8_t> table(1024, 0);
    table[19] = 2;   // planes
    table[20] = 4;   // channels
    table[22] = 8;   // channels x interleaves
    table[23] = 2;   // dies per CE
    const auto place = SplitFlashBlockIndex(8 * 2 * 3 + 8 + 4 + 3, table);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->fblock, 3u);
    EXPECT_EQ(place->plane, 1u);
    EXPECT_EQ(place->interleave, 1u);
    EXPECT_EQ(place->channel, 3u);
    EXPECT_EQ(place->ce, 0u);
    EXPECT_EQ(place->die, 1u);
    for (std::size_t zero : {19u, 20u, 22u, 23u}) {
        auto broken = table;
        broken[zero] = 0;
        EXPECT_FALSE(SplitFlashBlockIndex(5, broken)) << "byte " << zero << " divides";
    }
}

}  // namespace
}  // namespace fabtool::engine
