// The legacy mailbox protocol against simulated drives whose firmware answers the mailbox: the
// unlock and its run mode, each command family, the steps built on them and their exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SimulatedDrives.h"
#include "commands/LegacyCommands.h"
#include "commands/LegacyProtocol.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/Addressing.h"
#include "frame/LittleEndian.h"
#include "platform/FileIo.h"
#include "simdrive/LegacyMailbox.h"
#include "steps/LegacySteps.h"
#include "TestSupport.h"

namespace fabprobe {
namespace {

// 2 channels x 2 CEs x 1 die x 2 planes, with 8 KB pages so that the MP-info record fills one.
constexpr const char* kLegacyPart = R"(
[FlashPart.Legacy]
Channels=2
CesPerChannel=2
DiesPerCe=1
PlanesPerDie=2
BlocksPerPlane=64
PagesPerBlock=8
PageDataBytes=8192
SpareBytes=512
FlashId=2C A4 64 32 AA 04
)";
// The part's 8192 data bytes per page in sectors of 512. It has to follow PageDataBytes above.
constexpr std::uint8_t kPageSectors = 16;

// A SCSI request as a drive saw it.
struct Transfer {
    // Counted from 0, so the settings' [Drive1] is drive 0 here.
    int drive;
    bool write;
    std::uint32_t lba;
    std::uint32_t sectors;
    std::vector<std::uint8_t> firstSector;   // of a write: the block or the data's first sector
};

// Every handle the backend opens is wrapped: transfers are recorded per drive, open handles
// counted, and a test may spoil answers read back from the mailbox.
struct Recorder {
    std::mutex lock;
    std::vector<Transfer> transfers;
    std::atomic<int> openHandles{0};
    // Called without the lock after each transfer that is not a write, so it has to be set before
    // the step under test starts.
    std::function<void(std::uint32_t lba, std::span<std::uint8_t>)> spoilRead;

    // Returns a copy taken under the lock. A test can therefore keep references into its result
    // while more transfers arrive or after Clear.
    std::vector<Transfer> Of(int drive) {
        std::lock_guard hold(lock);
        std::vector<Transfer> out;
        for (const auto& t : transfers)
            if (t.drive == drive) out.push_back(t);
        return out;
    }
    void Clear() {
        std::lock_guard hold(lock);
        transfers.clear();
    }
};

// Passes every request on to the real handle and notes SCSI transfers on the way. It refers to the
// recorder without owning it, so the recorder must outlive the handle. The open count goes up in
// the constructor and down in the destructor, which makes a leaked handle visible as a count that
// does not return to 0.
class RecordingHandle final : public platform::DeviceHandle {
public:
    RecordingHandle(std::unique_ptr<platform::DeviceHandle> inner, int drive, Recorder& recorder)
        : inner_(std::move(inner)), drive_(drive), recorder_(recorder) {
        ++recorder_.openHandles;
    }
    ~RecordingHandle() override { --recorder_.openHandles; }
    platform::DeviceStatus QueryProperties(platform::DeviceProperties& out) override { return inner_->QueryProperties(out); }
    platform::DeviceStatus ScsiPassThrough(platform::ScsiRequest& r) override {
        // 0x2A is WRITE(10). Everything else is recorded as not a write, including requests that
        // are not reads of sectors.
        const bool write = r.cdb[0] == 0x2A;
        // The ten-byte request holds its address in bytes 2 to 5 and its length in bytes 7 and 8,
        // high byte first: 00 00 12 34 is sector 0x1234.
        const std::uint32_t lba = static_cast<std::uint32_t>(r.cdb[2] << 24 | r.cdb[3] << 16 | r.cdb[4] << 8 | r.cdb[5]);
        const std::uint32_t sectors = static_cast<std::uint32_t>(r.cdb[7] << 8 | r.cdb[8]);
        {
            // Held only while the entry is stored, so a slow request to one drive does not block
            // another. The entry is made before the request is passed on, which means that a
            // request the drive refuses is recorded too.
            std::lock_guard hold(recorder_.lock);
            Transfer t{drive_, write, lba, sectors, {}};
            // One sector is enough to recognise a command block, and longer data need not be kept.
            if (write && r.data.size() >= 512) t.firstSector.assign(r.data.begin(), r.data.begin() + 512);
            recorder_.transfers.push_back(std::move(t));
        }
        auto status = inner_->ScsiPassThrough(r);
        // Applied after the drive has answered, so the simulated memory stays correct and only the
        // copy that the caller gets is spoiled.
        if (!write && recorder_.spoilRead) recorder_.spoilRead(lba, r.data);
        return status;
    }
    platform::DeviceStatus AtaPassThrough(platform::AtaRequest& r) override { return inner_->AtaPassThrough(r); }
    platform::DeviceStatus NvmeCommand(platform::NvmeRequest& r) override { return inner_->NvmeCommand(r); }
    platform::DeviceStatus DriverControl(platform::DriverControlRequest& r) override { return inner_->DriverControl(r); }
    platform::DeviceStatus VolumeControl(platform::VolumeOperation o) override { return inner_->VolumeControl(o); }

private:
    std::unique_ptr<platform::DeviceHandle> inner_;
    int drive_;
    Recorder& recorder_;
};

class RecordingBackend final : public platform::DeviceBackend {
public:
    RecordingBackend(std::shared_ptr<platform::DeviceBackend> inner, Recorder& recorder)
        : inner_(std::move(inner)), recorder_(recorder) {}
    platform::DeviceStatus Open(const platform::DeviceName& name, std::unique_ptr<platform::DeviceHandle>& out) override {
        std::unique_ptr<platform::DeviceHandle> handle;
        auto status = inner_->Open(name, handle);
        // A handle is wrapped only when the open succeeded; otherwise the caller's pointer stays
        // as it was and the status tells why.
        if (status) out = std::make_unique<RecordingHandle>(std::move(handle), name.number, recorder_);
        return status;
    }

private:
    std::shared_ptr<platform::DeviceBackend> inner_;
    Recorder& recorder_;
};

// A parameter table over the legacy part: 2 planes, 2 channels, 2 ways, boundary FBlock 2.
std::vector<std::uint8_t> ParamTableOfPart() {
    // Two planes, two channels and two ways make 8 blocks in each FBlock, so the 2 FBlocks below
    // the boundary hold 16 blocks. Interleaves is ways times channels, 2 * 2 = 4, and has to be
    // kept in step when either changes.
    std::vector<std::uint8_t> table(1024, 0);
    table[param::kPlanes] = 2;
    table[param::kTotalChNum] = 2;
    table[param::kWays] = 2;
    table[param::kInterleaves] = 4;
    table[param::kDiesPerCe] = 1;
    table[param::kSectorsPerPage] = kPageSectors;
    table[param::kPagePerSlcBlock] = 8;
    table[param::kSysBlockCnt] = 2;
    // SysIdx n starts out naming index n, so a test that wants to see the slots rebuilt must
    // overwrite them first.
    for (int i = 0; i < 8; ++i) table[param::kSysIdxTable + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return table;
}

using test::LogOf;

class Legacy : public test::SimulatedDrives {
protected:
    // Has to be called before Open or Held, since a handle opened earlier would not go through the
    // recorder.
    void StartLegacy(const std::string& drives, std::uint8_t count) {
        Start(std::string(kLegacyPart) + drives, count);
        // Physical drives reach the simulation through the recording backend from here on.
        backend_.reset();
        // make_unique builds the new scope before the assignment destroys the old one. The reset
        // above ends the old scope first, so that the two do not overlap.
        backend_ = std::make_unique<platform::ScopedDeviceBackend>(std::make_shared<RecordingBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation_), recorder_));
    }
    // The fixture keeps ownership and the test gets the bare handle. The commands take its
    // address, so the test has to hold it in a variable.
    DriveHandle Open(int n) {
        devices_.push_back(OpenPhysicalDrive(n));
        return devices_.back().get();
    }
    // The exports want a pointer to a handle. A deque is used because adding to its end does not
    // move the elements already there, so pointers returned earlier stay valid when a test asks
    // for a second drive.
    const LegacyDriveHandle* Held(int n) {
        held_.push_back(static_cast<LegacyDriveHandle>(Open(n)));
        return &held_.back();
    }
    void TearDown() override {
        // The handles lead into the simulation, so they are closed before the base class takes it
        // down.
        devices_.clear();
        test::SimulatedDrives::TearDown();
    }
    // Programs one system page over the mailbox with this spare slot.
    void ProgramSystemPage(DriveHandle& h, const std::vector<std::uint8_t>& table, std::uint16_t index, std::uint16_t page,
                           std::uint8_t id, std::uint32_t serial) {
        std::uint16_t fblock = 0;
        std::uint8_t plane = 0, way = 0, channel = 0;
        // Translates the index with the same function that callers of the library use. A fatal
        // check here leaves only this helper, not the test that called it; the test goes on with
        // the page missing.
        ASSERT_EQ(tranSysBlockAddr(table.data(), index, &fblock, &plane, &way, &channel), 1);
        std::vector<std::uint8_t> data(kPageSectors * 512, 0x3C);
        std::array<std::uint8_t, 32> spare{};
        // The identifier is written to both 16-byte halves of the slot. The serial follows the
        // second one at byte 18, low byte first, and two pages with the same identifier are told
        // apart by it.
        spare[0] = id;
        spare[16] = id;
        WriteLe32(spare.data() + 18, serial);
        ASSERT_EQ(wrVndrCmdProgramFlashPage(&h, data.data(), kPageSectors, spare.data(), fblock, page, 0, plane, way,
                                            channel, 0xC5),
                  1);
    }

    Recorder recorder_;
    std::vector<std::unique_ptr<platform::DeviceHandle>> devices_;
    std::deque<LegacyDriveHandle> held_;
};

const std::string kMpispDrive = "[Drive1]\nFlashPart=Legacy\nRunMode=MPISP\nLegacyMailbox=1\n";
const std::string kIspDrive = "[Drive1]\nFlashPart=Legacy\nRunMode=FinalFW\nLegacyMailbox=1\n";

TEST_F(Legacy, TheUnlockReportsTheRunningFirmware) {
    StartLegacy("[Drive1]\nFlashPart=Legacy\nRunMode=ROM\nLegacyMailbox=1\n"
                    "[Drive2]\nFlashPart=Legacy\nRunMode=MPISP\nLegacyMailbox=1\n"
                    "[Drive3]\nFlashPart=Legacy\nRunMode=FinalFW\nLegacyMailbox=1\n"
                    "[Drive4]\nFlashPart=Legacy\nRunMode=RDT\nLegacyMailbox=1\n",
                4);
    // In the order of the drives above: both the ROM and the RDT firmware answer the mailbox, yet
    // are reported only as "other".
    const std::uint8_t expected[] = {kLegacyRunModeOther, kLegacyRunModeMpisp, kLegacyRunModeIsp, kLegacyRunModeOther};
    for (int n = 0; n < 4; ++n) {
        DriveHandle h = Open(n);
        std::uint8_t runMode = 0xEE;
        EXPECT_EQ(sendVndrCmdFlow(&h, &runMode), 1) << n;
        EXPECT_EQ(runMode, expected[n]) << n;
    }
}

TEST_F(Legacy, AnOrdinaryDriveFailsTheUnlockAfter44RoundsAndGetsNoWrite) {
    StartLegacy("[Drive1]\nFlashPart=Legacy\nRunMode=FinalFW\n", 1);
    DriveHandle h = Open(0);
    std::uint8_t runMode = 0xEE;
    EXPECT_EQ(sendVndrCmdFlow(&h, &runMode), 0);
    EXPECT_EQ(runMode, 0xEE) << "left as it was";
    // One request comes first and then 44 rounds of 5, 221 in all. A change to the number of
    // rounds or to the steps of a round has to change this sum.
    EXPECT_EQ(recorder_.Of(0).size(), 1u + 44u * 5u);
    recorder_.Clear();
    std::vector<std::uint8_t> data(512, 1);
    // Every command starts with the unlock. As it fails here, the loop below finds no write on the
    // drive, so stored data is not overwritten.
    EXPECT_EQ(wrVndrCmdWriteMemory(&h, data.data(), 0, 0, 0xF400, 1), 0);
    EXPECT_EQ(test::Texts(boxes_), std::vector<std::string>{"sendVndrCmdFlow Error"});
    for (const auto& t : recorder_.Of(0)) EXPECT_FALSE(t.write);
}

// A plain disk whose mailbox sector happens to hold the controller name is stored data, not an
// answer to the knock: the disk is refused before anything is written to it.
TEST(LegacyUnlock, ANameAlreadyInTheMailboxSectorIsNotAnAnswer) {
    // A disk with no firmware behind it: each read returns zeros with the controller name in
    // place, whatever was sent before. Its counters show how far the unlock went.
    class PlainDisk final : public platform::DeviceHandle {
    public:
        platform::DeviceStatus QueryProperties(platform::DeviceProperties&) override { return {}; }
        platform::DeviceStatus ScsiPassThrough(platform::ScsiRequest& r) override {
            if (r.cdb[0] == 0x2A) ++writes;
            if (r.cdb[0] == 0x28) {
                ++reads;
                std::fill(r.data.begin(), r.data.end(), 0);
                std::memcpy(r.data.data() + kLegacyControllerNameAt, kLegacyControllerName.data(), 6);
            }
            return {};
        }
        platform::DeviceStatus AtaPassThrough(platform::AtaRequest&) override { return {}; }
        platform::DeviceStatus NvmeCommand(platform::NvmeRequest&) override { return {}; }
        platform::DeviceStatus DriverControl(platform::DriverControlRequest&) override { return {}; }
        platform::DeviceStatus VolumeControl(platform::VolumeOperation) override { return {}; }
        int reads = 0;
        int writes = 0;
    };
    platform::RecordingMessageSink boxes;
    PlainDisk disk;
    DriveHandle h = &disk;
    std::uint8_t runMode = 0;
    EXPECT_EQ(sendVndrCmdFlow(&h, &runMode), 0);
    // One look is enough: the name is there before any knock has been sent, so it can't be a reply
    // and no rounds follow.
    EXPECT_EQ(disk.reads, 1);
    std::vector<std::uint8_t> data(512, 0);
    // A command that writes is tried as well, since it has to be stopped by the same refusal.
    EXPECT_EQ(wrVndrCmdSetCardMode(&h, data.data(), 1), 0);
    EXPECT_EQ(disk.writes, 0);
}

TEST_F(Legacy, HeaderFormAnswersCarryTheHeaderOnlyUnderTheTestFirmware) {
    StartLegacy(kMpispDrive + "[Drive2]\nFlashPart=Legacy\nRunMode=FinalFW\nLegacyMailbox=1\n", 2);
    for (int n = 0; n < 2; ++n) {
        DriveHandle h = Open(n);
        recorder_.Clear();
        // Two different fillings make it visible which of the buffers was written and which was
        // left alone.
        std::vector<std::uint8_t> info(1024, 0x55), header(512, 0xAA);
        ASSERT_EQ(rdVndrCmdReadDriveInfo(&h, info.data(), 2, header.data(), 1), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(info.data()) + 512, 16), simdrive::legacy::kIspCodeTag);
        const auto t = recorder_.Of(n);
        ASSERT_GE(t.size(), 3u);
        // The last two transfers belong to the command, the block first and its answer after it;
        // what comes before them is the unlock.
        const Transfer& block = t[t.size() - 2];
        const Transfer& answer = t.back();
        EXPECT_TRUE(block.write);
        EXPECT_EQ(block.firstSector[0], 0xF0);
        EXPECT_EQ(block.firstSector[1], 0x04);
        EXPECT_EQ(answer.lba, kLegacyMailboxLba) << "answers always come from the mailbox";
        // Two sectors of information and one for the header. The header's sector is transferred
        // under both firmwares, but it is handed to the caller only under the test firmware.
        EXPECT_EQ(answer.sectors, 3u);
        if (n == 0) {
            EXPECT_EQ(block.lba, kLegacyMailboxLba);
            EXPECT_EQ(header[0], 1) << "the test firmware's header";
        } else {
            EXPECT_EQ(block.lba, kLegacyIspMailboxLba) << "the ISP takes its blocks elsewhere";
            EXPECT_EQ(header, std::vector<std::uint8_t>(512, 0xAA)) << "no header outside the test firmware";
        }
    }
}

TEST_F(Legacy, MemoryWritesAndReadsInBothForms) {
    StartLegacy(kIspDrive, 1);
    DriveHandle h = Open(0);
    std::vector<std::uint8_t> data(3 * 512), back(3 * 512, 0x77);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    recorder_.Clear();
    // The index form: the block carries form 1 and buffer 1 in bytes 2 and 3 and the sector count
    // in byte 11, while the address stays 0.
    ASSERT_EQ(wrVndrCmdWriteMemory(&h, data.data(), 1, 1, 0, 3), 1);
    const auto t = recorder_.Of(0);
    const std::vector<std::uint8_t> indexBlock = {0xF1, 0x2B, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x03};
    EXPECT_TRUE(std::equal(indexBlock.begin(), indexBlock.end(), t[t.size() - 2].firstSector.begin()));
    EXPECT_EQ(t.back().lba, kLegacyIspMailboxLba) << "the data follows its block";
    // Buffer 1 begins one buffer length after the base. Reading it by address proves that the
    // index form wrote to the intended memory.
    ASSERT_EQ(rdVndrCmdReadMemory(&h, back.data(), simdrive::legacy::kTransferBufferBase + simdrive::legacy::kTransferBufferBytes, 3), 1);
    EXPECT_EQ(back, data);

    // In the address form the buffer number is ignored: the 9 passed here does not appear in the
    // block. The address stands in bytes 4 to 7, high byte first, so 0x10000000 gives 10 00 00 00.
    ASSERT_EQ(wrVndrCmdWriteMemory(&h, data.data(), 0, 9, 0x10000000, 1), 1);
    const auto u = recorder_.Of(0);
    const std::vector<std::uint8_t> addressBlock = {0xF1, 0x2B, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0x01};
    EXPECT_TRUE(std::equal(addressBlock.begin(), addressBlock.end(), u[u.size() - 2].firstSector.begin()));
    ASSERT_EQ(rdVndrCmdReadMemory(&h, back.data(), 0x10000000, 1), 1);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 512, data.begin()));

    recorder_.Clear();
    EXPECT_EQ(wrVndrCmdWriteMemory(&h, data.data(), 1, 0, 0, 1), 0);
    EXPECT_TRUE(recorder_.Of(0).empty()) << "buffer 0 in index form sends nothing";
    EXPECT_EQ(test::Texts(boxes_).back(), "Func:wrVndrCmdWriteMemory Error (Index Mode don't use in TSB 0)!!");
}

TEST_F(Legacy, FlashPagesProgramEraseAndReadBackWithTheirSpare) {
    StartLegacy(kMpispDrive, 1);
    DriveHandle h = Open(0);
    std::vector<std::uint8_t> data(kPageSectors * 512, 0x5A), spare(32, 0);
    spare[0] = 0xE1;
    spare[16] = 0xE1;
    // Programs FBlock 3, page 1, in plane 1, way 1, channel 1. The erase and the reads below must
    // name the same place, or they would judge another page.
    ASSERT_EQ(wrVndrCmdProgramFlashPage(&h, data.data(), kPageSectors, spare.data(), 3, 1, 0, 1, 1, 1, 0xC5), 1);
    EXPECT_EQ(wrVndrCmdProgramFlashPage(&h, data.data(), kPageSectors, spare.data(), 3, 1, 0, 1, 1, 1, 0xC5), 0)
        << "a page is programmed once per erase";
    recorder_.Clear();
    EXPECT_EQ(wrVndrCmdProgramFlashPage(&h, data.data(), kPageSectors, spare.data(), 3, 1, 0, 8, 1, 1, 0xC5), 0);
    EXPECT_TRUE(recorder_.Of(0).empty()) << "a plane without a spare slot in the block";

    std::vector<std::uint8_t> page(1024, 0x11);
    // Two sectors are read: the first holds data and the second the spare bytes, so spare byte 16
    // is found at 512 + 16. Plane 1 finds its identifier there.
    ASSERT_EQ(rdVndrCmdReadFlashPage(&h, page.data(), 2, 3, 1, 0, 1, 1, 1, 0x11), 1);
    EXPECT_EQ(page[0], 0x5A);
    EXPECT_EQ(page[512 + 16], 0xE1);
    EXPECT_EQ(page[512 + 32], 0) << "read clean";

    std::vector<std::uint8_t> answer(512);
    ASSERT_EQ(rdVndrCmdEraseBlock(&h, answer.data(), 1, 3, 1, 1, 1, 0x85), 1);
    ASSERT_EQ(rdVndrCmdReadFlashPage(&h, page.data(), 2, 3, 1, 0, 1, 1, 1, 0x11), 1);
    EXPECT_EQ(page[512 + 16], 0xFF) << "erased";

    // An answer the drive cannot give still counts as done; the page is judged by its content.
    std::fill(page.begin(), page.end(), 0x11);
    // The part has 64 blocks per plane, so FBlock 999 does not exist. The call returns 1 and
    // replaces the 0x11 filling with zeros; a caller that looked only at the result would take
    // this for a good page.
    EXPECT_EQ(rdVndrCmdReadFlashPage(&h, page.data(), 2, 999, 0, 0, 0, 0, 0, 0x11), 1);
    EXPECT_EQ(page, std::vector<std::uint8_t>(1024, 0));
}

TEST_F(Legacy, ReadTypeCommandsOfEveryForm) {
    StartLegacy(kMpispDrive, 1);
    DriveHandle h = Open(0);
    // Sixteen sectors are more than these commands ask for, so one buffer serves them all in turn;
    // only the results are checked, not the contents.
    std::vector<std::uint8_t> out(16 * 512), header(512);
    EXPECT_EQ(rdVndrCmdTranRTC(&h, out.data(), 1, header.data(), 1), 1);
    EXPECT_EQ(rdVndrCmdSRAMTestAll(&h, out.data(), 1, header.data(), 1), 1);
    EXPECT_EQ(rdVndrCmdReadFlashID(&h, out.data(), 1, header.data(), 1), 1);
    EXPECT_EQ(rdVndrCmdReadParamTable(&h, out.data(), header.data(), 1), 1);
    EXPECT_EQ(rdVndrCmdResetCPU(&h, out.data(), 1, 0, header.data(), 1), 1);
    EXPECT_EQ(rdVndrCmdReadConnectivityTest(&h, out.data(), 1, header.data(), 1, 2), 1);
    EXPECT_EQ(rdVndrCmdReadSmartTable(&h, out.data(), 1), 1);
    EXPECT_EQ(rdVndrCmdRead3F(&h, out.data(), 1), 1);
    EXPECT_EQ(rdVndrCmdReadEraseCntTable(&h, out.data(), 1), 1);
    EXPECT_EQ(rdVndrCmdCheckISPChksum(&h, 1, out.data(), 1), 1);
    EXPECT_EQ(rdVndrCmdReadVndrCmd(&h, LegacyFreeParams{0x3E}, out.data(), 1), 1);
    recorder_.Clear();
    EXPECT_EQ(rdVndrCmdRange0D(&h, out.data(), 1, 0x1234, 2, 3, 4, 0x77, header.data(), 1), 1);
    // The 16-bit numbers go low byte first, 0x1234 as 34 12, and the last argument lands in byte
    // 11.
    const std::vector<std::uint8_t> range = {0xF0, 0x0D, 0x34, 0x12, 2, 0, 3, 0, 4, 0, 0, 0x77};
    auto t = recorder_.Of(0);
    EXPECT_TRUE(std::equal(range.begin(), range.end(), t[t.size() - 2].firstSector.begin()));
    recorder_.Clear();
    EXPECT_EQ(rdVndrCmdTranAdj(&h, out.data(), 1, 0xABCD, 0x22, 0x33, header.data(), 1, 0x44, {5, 6, 7, 8, 9}), 1);
    // Here the 16-bit number goes high byte first, 0xABCD as AB CD, unlike in the range command.
    // Then 0x44 stands in byte 5, the five free bytes in 6 to 10, and 0x22 and 0x33 close the
    // block.
    const std::vector<std::uint8_t> adj = {0xF0, 0xA3, 0xAB, 0xCD, 0, 0x44, 5, 6, 7, 8, 9, 0x22, 0x33};
    t = recorder_.Of(0);
    EXPECT_TRUE(std::equal(adj.begin(), adj.end(), t[t.size() - 2].firstSector.begin()));
    std::vector<std::uint8_t> image(3 * 512, 0x42);
    EXPECT_EQ(wrVndrCmdDownloadCode(&h, image.data(), 3), 1);
    EXPECT_EQ(wrVndrCmdDownloadCode(&h, image.data(), 1), 0) << "shorter than its own header";
    EXPECT_EQ(wrVndrCmdWriteVndrCmd(&h, LegacyFreeParams{0x72}, image.data(), 1), 1);
}

TEST_F(Legacy, RunTimeBadBlocksReportIntoTheBlock) {
    StartLegacy(kMpispDrive + "[Drive2]\nFlashPart=Legacy\nRunMode=MPISP\n", 2);
    std::vector<std::uint8_t> out(8192), report(status::kDefaultBlockSize, 0);
    // The first drive answers the mailbox and the second does not, so the same call shows both
    // endings of the report.
    EXPECT_EQ(VTLReadRunBadBlock(Held(0), out.data(), report.data()), 1);
    EXPECT_NE(LogOf(report).find("VndrCmdReadVndrCmd OK\n"), std::string::npos);
    std::vector<std::uint8_t> failed(status::kDefaultBlockSize, 0);
    EXPECT_EQ(VTLReadRunBadBlock(Held(1), out.data(), failed.data()), 0);
    EXPECT_EQ(failed[0], 0x27);
    EXPECT_EQ(failed[1], 2) << "the unlock failed";
}

TEST_F(Legacy, PhysicalPagesThroughTheirExports) {
    StartLegacy(kMpispDrive, 1);
    const LegacyDriveHandle* drive = Held(0);
    DriveHandle h = Open(0);
    // One leading sector and then 16 KB for each of two planes, although a page of this part fills
    // only half of such a slot.
    std::vector<std::uint8_t> header(512), data(512 + 2 * 16384, 0);
    ASSERT_EQ(VTL_Erase_Phy_block(drive, data.data(), 1, 5, 0, 1, 0, 0, 0, 2, 0, 0, header.data(), 1), 1);
    EXPECT_EQ(header[0], 1);
    // Stage one page per plane in the page buffers and program both.
    std::vector<std::uint8_t> plane0(8192, 0xA0), plane1(8192, 0xA1);
    // Plane 0's data goes to the start of the page buffer and plane 1's 16,384 bytes further on.
    // The program command itself carries no page data, so both have to be in place before it is
    // sent.
    ASSERT_EQ(wrVndrCmdWriteMemory(&h, plane0.data(), 0, 0, simdrive::legacy::kPageBufferAddress, 16), 1);
    ASSERT_EQ(wrVndrCmdWriteMemory(&h, plane1.data(), 0, 0, simdrive::legacy::kPageBufferAddress + 16384, 16), 1);
    ASSERT_EQ(VTL_Program_Phy_Page(drive, data.data(), 1, 5, 3, 1, 0, 0, 0, 2, 0, 0, header.data(), 1), 1);
    EXPECT_EQ(header[0], 1);
    // Overwrite the buffers, then read both planes back through them.
    std::vector<std::uint8_t> zeros(16384, 0);
    ASSERT_EQ(wrVndrCmdWriteMemory(&h, zeros.data(), 0, 0, simdrive::legacy::kPageBufferAddress, 32), 1);
    std::fill(header.begin(), header.end(), 0);
    ASSERT_EQ(VTL_Read_Phy_Page(drive, data.data(), 7, 5, 3, 1, 0, 0, 1, 2, 0, 0, header.data(), 1), 1);
    // The differing fillings show that each plane came back in its own slot, and byte 8191 shows
    // that plane 0's page is complete to its end.
    EXPECT_EQ(data[512], 0xA0);
    EXPECT_EQ(data[512 + 16384], 0xA1);
    EXPECT_EQ(data[512 + 8191], 0xA0);
    EXPECT_TRUE(boxes_.Messages().empty());
}

// A DgISP image for the ISP the simulation runs, its code bytes numbered.
std::vector<std::uint8_t> DgIspImage(char fill = 0) {
    // The tag is copied after the numbering so that the numbering can't overwrite it. A different
    // fill shifts every code byte, which lets a test give two images with distinct code and the
    // same valid tag.
    std::vector<std::uint8_t> image(7 * 512, 0);
    for (std::size_t i = 0; i < kDgIspCodeBytes; ++i) image[i] = static_cast<std::uint8_t>(i * 13 + fill);
    std::memcpy(image.data() + kDgIspTagAt, simdrive::legacy::kIspCodeTag.data(), 16);
    return image;
}

TEST_F(Legacy, DgIspLoadsOnlyUnderTheIspAndIsVerified) {
    StartLegacy(kIspDrive + "[Drive2]\nFlashPart=Legacy\nRunMode=MPISP\nLegacyMailbox=1\n", 2);
    const auto image = DgIspImage();
    std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
    ASSERT_EQ(VTLPtestLoadDgISP(Held(0), image.data(), 7, report.data()), 1);
    DriveHandle h = Open(0);
    std::vector<std::uint8_t> ram(kDgIspCodeBytes);
    // Six sectors are the whole code part. The seventh sector of the image is not expected in
    // memory.
    ASSERT_EQ(rdVndrCmdReadMemory(&h, ram.data(), kDgIspAddress, 6), 1);
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), image.begin()));
    EXPECT_NE(LogOf(report).find("Enter PtestLoadDgISP:\nPtestLoadDgISP :: PtestCheckRunMode\nDone!\n"), std::string::npos);

    std::vector<std::uint8_t> mpisp(status::kDefaultBlockSize, 0);
    // Under the test firmware the load counts as done without doing anything. A result of 1 is
    // therefore no proof that the code was loaded; only the log tells.
    ASSERT_EQ(VTLPtestLoadDgISP(Held(1), image.data(), 7, mpisp.data()), 1);
    EXPECT_NE(LogOf(mpisp).find("PtestLoadDgISP :: Not ISP mode, break loadDgISP handler.\n"), std::string::npos);
    for (const auto& t : recorder_.Of(1)) EXPECT_FALSE(t.write) << "nothing is loaded";

    auto wrongTag = image;
    // Flipping the lowest bit turns the final 2 of the tag into a 3, so the two tags in the
    // message box differ in one character.
    wrongTag[kDgIspTagAt + 15] ^= 1;
    std::vector<std::uint8_t> failed(status::kDefaultBlockSize, 0);
    EXPECT_EQ(VTLPtestLoadDgISP(Held(0), wrongTag.data(), 7, failed.data()), 0);
    EXPECT_EQ(failed[0], 0x28);
    EXPECT_EQ(failed[1], 3);
    const std::string box = test::Texts(boxes_).back();
    EXPECT_EQ(box, "CodeTag ISP and DgISP don't match.\nISP : 4810ISP:SVN10412\nDgISP :4810ISP:SVN10413");
}

TEST_F(Legacy, ADgIspThatNeverReadsBackTheSameIsDumped) {
    StartLegacy(kIspDrive, 1);
    const auto image = DgIspImage();
    // Every six-sector answer (the read-back) comes back with one byte spoiled.
    recorder_.spoilRead = [](std::uint32_t lba, std::span<std::uint8_t> data) {
        if (lba == kLegacyMailboxLba && data.size() == kDgIspCodeBytes) data[100] ^= 0xFF;
    };
    const std::uint32_t before = clock_.TickCount();
    std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
    EXPECT_EQ(VTLPtestLoadDgISP(Held(0), image.data(), 7, report.data()), 0);
    EXPECT_EQ(report[0], 0x28);
    EXPECT_EQ(report[1], 6);
    // The waits between six attempts, 1500 ms in all and growing by 100 each time. The leading 0u
    // makes the sum unsigned like the tick count.
    EXPECT_EQ(clock_.TickCount() - before, 0u + 100 + 200 + 300 + 400 + 500);
    int memoryWrites = 0;
    for (const auto& t : recorder_.Of(0))
        if (t.write && t.sectors == 1 && t.firstSector[0] == 0xF1 && t.firstSector[1] == 0x2B) ++memoryWrites;
    EXPECT_EQ(memoryWrites, 6);
    auto dumped = platform::ReadFileBytes(folder_.path() / "DgISP.bin", 1 << 20);
    auto real = platform::ReadFileBytes(folder_.path() / "DgISPreal.bin", 1 << 20);
    ASSERT_TRUE(dumped.ok() && real.ok());
    EXPECT_EQ(dumped->size(), 3072u);
    EXPECT_EQ(real->size(), 3072u);
    // One file holds the image as it was given and the other what was read back, so the spoiled
    // byte 100 differs only in the second.
    EXPECT_NE((*real)[100], image[100]);
}

TEST_F(Legacy, RebuildFindsTheNewestSystemBlocksAndHandsTheTableOver) {
    StartLegacy(kMpispDrive, 1);
    DriveHandle h = Open(0);
    auto table = ParamTableOfPart();
    // 0x0F in a slot stands for "no block found", so a slot that still has it after the rebuild
    // had no candidate.
    std::fill(table.begin() + param::kSysIdxTable, table.begin() + param::kSysIdxTable + 8, 0x0F);
    ProgramSystemPage(h, table, 1, 2, 0xE1, 0);        // an info page, read at page 2 for 0 and 1
    ProgramSystemPage(h, table, 5, 0, 0xE7, 0xFFFF);   // MP-info copies: serial 0 follows 0xFFFF
    ProgramSystemPage(h, table, 9, 0, 0xE7, 0x0000);
    ProgramSystemPage(h, table, 4, 0, 0xE7, 0x0007);   // seen first, older than 0xFFFF
    ProgramSystemPage(h, table, 6, 0, 5, 0x0003);      // the firmware's pages of SysIdx 3
    ProgramSystemPage(h, table, 12, 0, 5, 0x0002);
    ProgramSystemPage(h, table, 13, 0, 0xE5, 0x0009);  // another identifier: not a candidate for SysIdx 3
    std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
    ASSERT_EQ(VTLPtestRebuildSysIndex(Held(0), table.data(), report.data()), 1) << LogOf(report);
    const std::vector<std::uint8_t> slots(table.begin() + param::kSysIdxTable, table.begin() + param::kSysIdxTable + 8);
    // Slot 1 gets index 1 from its info page. For slot 2, index 4 with serial 7 gives way to index
    // 5 with 0xFFFF, and that to index 9, whose serial 0 counts as the next one after the wrap.
    // For slot 3, serial 3 at index 6 beats serial 2 at index 12. Slot 0 finds nothing, as index 0
    // was left unwritten.
    EXPECT_EQ(slots, (std::vector<std::uint8_t>{0x0F, 1, 9, 6, 0x0F, 0x0F, 0x0F, 0x0F}));
    EXPECT_NE(LogOf(report).find("System Block UECC!!. [Block:=0, Plane:0, Intlv:0, Ch:0] "), std::string::npos)
        << "an unwritten page reads with its ECC flag set";
    std::vector<std::uint8_t> ram(512);
    // The rebuilt table has to reach the drive as well as the caller; its first sector is read
    // back from the drive's memory to prove it.
    ASSERT_EQ(rdVndrCmdReadMemory(&h, ram.data(), 0x10000000, 1), 1);
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), table.begin()));

    // Boundary 0: no page is read, the unchanged table still goes over.
    auto empty = ParamTableOfPart();
    empty[param::kSysBlockCnt] = 0;
    // Marks this table, so that the last check can't pass on the one left in memory by the first
    // rebuild.
    empty[0] = 0x99;
    recorder_.Clear();
    ASSERT_EQ(VTLPtestRebuildSysIndex(Held(0), empty.data(), report.data()), 1);
    for (const auto& t : recorder_.Of(0))
        if (t.write && t.sectors == 1) {
            // Code 0x0A is the page read, and it must be absent from the command blocks.
            EXPECT_NE(t.firstSector[1], 0x0A);
        }
    ASSERT_EQ(rdVndrCmdReadMemory(&h, ram.data(), 0x10000000, 1), 1);
    EXPECT_EQ(ram[0], 0x99);
}

TEST_F(Legacy, RebuildFailsWhenThePagesCannotBeRead) {
    StartLegacy("[Drive1]\nFlashPart=Legacy\nRunMode=MPISP\n", 1);
    auto table = ParamTableOfPart();
    const auto before = table;
    std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
    EXPECT_EQ(VTLPtestRebuildSysIndex(Held(0), table.data(), report.data()), 0);
    EXPECT_EQ(report[0], 0x29);
    EXPECT_EQ(report[1], 1);
    // A rebuild that breaks off leaves the caller's slots as they were, so the old index is still
    // usable after a failure.
    EXPECT_EQ(table, before);
    EXPECT_NE(LogOf(report).find("VndrCmdReadFlashPage Fail!! [Block:=0, Plane:0, Intlv:0, Ch:0] \nFail!(ErrorCode=01)\n"
                                 "Exit PtestRebuildSysIndex, uStatus = 0\n"),
              std::string::npos);
}

std::vector<std::uint8_t> MpInfoRecord() {
    std::vector<std::uint8_t> record(kMpInfoRecordBytes);
    // 251 does not divide the sector size, so each sector starts at another point of the pattern:
    // sector 1 begins with 512 % 251 = 10. Sectors that are swapped or repeated would be noticed.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i % 251);
    std::memcpy(record.data(), "MPINFO", 6);
    return record;
}

TEST_F(Legacy, MpInfoIsReadBackAndComparedWithoutSendingTheRecord) {
    StartLegacy(kIspDrive, 1);
    const auto table = ParamTableOfPart();
    std::vector<std::uint8_t> out(kMpInfoPageBytes, 0x33), report(status::kDefaultBlockSize, 0);
    ASSERT_EQ(VTLReadMPInfo(Held(0), out.data(), table.data(), report.data()), 1);
    // Finding no record is a success, not a failure: the caller gets a page of zeros that begins
    // with this text and has to look at it to learn that there was none.
    std::vector<std::uint8_t> blank(kMpInfoPageBytes, 0);
    std::memcpy(blank.data(), "N0 MPINFO", 9);
    EXPECT_EQ(out, blank);
    EXPECT_EQ(report[0], 0);
    EXPECT_NE(LogOf(report).find("VTLReadMPInfo : NO MPInfo.\n"), std::string::npos);

    // The record on page 0 of the MP-info block, as the flash-writing DgISP leaves it.
    const auto record = MpInfoRecord();
    {
        DriveHandle h = Open(0);
        std::uint16_t fblock = 0;
        std::uint8_t plane = 0, way = 0, channel = 0;
        // Takes the block from slot 2 of the table, the slot that holds MP-info, and not from a
        // fixed address.
        ASSERT_EQ(tranSysBlockAddr(table.data(), table[param::kSysIdxTable + 2], &fblock, &plane, &way, &channel), 1);
        std::vector<std::uint8_t> page(kPageSectors * 512, 0);
        std::copy(record.begin(), record.end(), page.begin());
        std::array<std::uint8_t, 32> spare{};
        spare[0] = 0xE7;
        spare[16] = 0xE7;
        ASSERT_EQ(wrVndrCmdProgramFlashPage(&h, page.data(), kPageSectors, spare.data(), fblock, 0, 0, plane, way,
                                            channel, 0xC5),
                  1);
    }
    recorder_.Clear();
    // Both images carry a matching tag but differ in every code byte, so neither can pass for the
    // other when its load is verified.
    const auto readImage = DgIspImage(1), writeImage = DgIspImage(2);
    std::vector<std::uint8_t> written(status::kDefaultBlockSize, 0);
    ASSERT_EQ(VTLWriteMPInfoEx(Held(0), readImage.data(), writeImage.data(), record.data(), table.data(), written.data()), 1)
        << LogOf(written);
    EXPECT_EQ(written[0], 0);
    EXPECT_NE(LogOf(written).find("\nVTLWriteMPInfoEx:Done.\n"), std::string::npos);
    // The record is only the reference: the export erases and programs nothing itself.
    for (const auto& t : recorder_.Of(0))
        if (t.write && t.sectors == 1 && (t.firstSector[0] == 0xF0 || t.firstSector[0] == 0xF1)) {
            EXPECT_NE(t.firstSector[1], 0x0B) << "page program";
            EXPECT_NE(t.firstSector[1], 0x0C) << "block erase";
        }

    std::vector<std::uint8_t> again(status::kDefaultBlockSize, 0);
    ASSERT_EQ(VTLReadMPInfo(Held(0), out.data(), table.data(), again.data()), 1);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), out.begin()));
    EXPECT_EQ(out[8192 + 16], 0xE7) << "the spare sector of the page follows the record";
}

TEST_F(Legacy, AWriteBackThatNeverComparesEqualFailsAfterFourRounds) {
    StartLegacy(kIspDrive, 1);
    const auto table = ParamTableOfPart();
    const auto record = MpInfoRecord();
    auto wrongTag = DgIspImage(1);
    wrongTag[kDgIspTagAt] ^= 1;
    std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
    EXPECT_EQ(VTLWriteMPInfoEx(Held(0), wrongTag.data(), wrongTag.data(), record.data(), table.data(), report.data()), 0);
    // The load is refused for its tag in each round, and the comparison then fails for want of a
    // record. The report keeps the code of the earlier cause.
    EXPECT_EQ(report[0], 0x28) << "the first failure stays: the load";
    const std::string log = LogOf(report);
    EXPECT_NE(log.find("\nVTLWriteMPInfoEx:Compare MPInfo is fail! Retry time : 3\n"), std::string::npos);
    std::size_t rounds = 0;
    // Each hit moves the search on by one character, otherwise the same line would be found
    // forever. Four hits agree with the retry number 3 above, which counts from 0.
    for (std::size_t at = 0; (at = log.find("Writing MPInfo is fail!", at)) != std::string::npos; ++at) ++rounds;
    EXPECT_EQ(rounds, 4u);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), report.begin() + 512));
    // The report holds both sides of the comparison: the wanted record from byte 512 and what was
    // read from 512 + 8192 = 8704.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(report.data()) + 8704, 9), "N0 MPINFO");
}

TEST_F(Legacy, MpInfoReadOnADriveThatDoesNotAnswer) {
    StartLegacy("[Drive1]\nFlashPart=Legacy\nRunMode=FinalFW\n", 1);
    const auto table = ParamTableOfPart();
    std::vector<std::uint8_t> out(kMpInfoPageBytes, 0x44), report(status::kDefaultBlockSize, 0);
    EXPECT_EQ(VTLReadMPInfo(Held(0), out.data(), table.data(), report.data()), 0);
    EXPECT_EQ(report[0], 0x20);
    EXPECT_EQ(report[1], 1);
    // The filling also turns up in the report, so the failed read copies the buffer there without
    // having changed it.
    EXPECT_EQ(report[512], 0x44) << "the caller's buffer as it was";
    EXPECT_EQ(LogOf(report).find("VTLReadMPInfo:Done."), std::string::npos);
}

// Builds the settings table of four-byte entries: entry 14 is the number of FBlocks programmed
// with one command, where 0 switches the step off, and entry 18 is the mode.
std::vector<std::uint8_t> DriveSettings(std::uint16_t perPart, std::uint8_t mode) {
    std::vector<std::uint8_t> table(2048, 0);
    WriteLe32(table.data() + 4 * 14, perPart);
    table[4 * 18] = mode;
    return table;
}

std::vector<std::uint8_t> TotalStatus() {
    std::vector<std::uint8_t> table(4096 * 64);
    // The base rises by 3 from one 64-byte entry to the next, so entries copied to a neighbour's
    // place would not match. Byte 130 lies in entry 2 and gets 2 * 3 + 130 % 5 = 6.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i / 64 * 3 + i % 5);
    return table;
}

TEST_F(Legacy, ProgramAllRunsPartByPartUntilTheDriveEnds) {
    StartLegacy(kMpispDrive, 1);
    const auto table = ParamTableOfPart();
    const auto status = TotalStatus();
    std::vector<std::uint8_t> mode3(1040, 0), out(4096 * 64, 0xEE), report(status::kDefaultBlockSize, 0);
    const auto settings = DriveSettings(32, 0);
    ASSERT_EQ(VTLPtestProgramDummyAll(Held(0), mode3.data(), table.data(), status.data(), out.data(), settings.data(),
                                      report.data()),
              1)
        << LogOf(report);
    // The drive has 64 FBlocks: two parts of 32, each reporting its FBlocks' entries.
    EXPECT_TRUE(std::equal(status.begin(), status.begin() + 64 * 64, out.begin()));
    // 64 entries of 64 bytes were reported. The byte after them keeps its marker, so nothing is
    // written for FBlocks the drive does not have.
    EXPECT_EQ(out[64 * 64], 0xEE);
    const std::string log = LogOf(report);
    EXPECT_NE(log.find("\nProgramDummyAll Mode :\n  BlockNum_PreCMD = 0x0020\n  Mode = 0x0000\n"), std::string::npos);
    EXPECT_NE(log.find("Mode 0 : SLC Mode\n========>Write backup TotalBadBlockStatus!! PartIndex: 0x00\n"
                       "Program Pass!! PartIndex: 0x00 Program Time : "),
              std::string::npos);
    EXPECT_NE(log.find("Program Pass!! PartIndex: 0x01"), std::string::npos);
    EXPECT_NE(log.find("}\n-->Program End\n"), std::string::npos);
    EXPECT_NE(log.find("ProgramDummyAll Total Time = 0x00000000 sec \n"), std::string::npos);
    EXPECT_EQ(report[0], 0);

    std::vector<std::uint8_t> none(status::kDefaultBlockSize, 0);
    // With 0 FBlocks per part the step succeeds at once: no log, no request, not even the unlock.
    const auto off = DriveSettings(0, 0);
    recorder_.Clear();
    EXPECT_EQ(VTLPtestProgramDummyAll(Held(0), mode3.data(), table.data(), status.data(), out.data(), off.data(),
                                      none.data()),
              1);
    EXPECT_EQ(LogOf(none), "");
    EXPECT_TRUE(recorder_.Of(0).empty());
}

TEST_F(Legacy, ProgramAllInTheDummyModeStartsWithOneSlcPart) {
    StartLegacy(kMpispDrive, 1);
    auto table = ParamTableOfPart();
    table[param::kSysBlockCnt] = 100;
    const auto status = TotalStatus();
    std::vector<std::uint8_t> mode3(1040, 0), out(4096 * 64), report(status::kDefaultBlockSize, 0);
    // Only the last 512 bytes of the mode table are patterned, since that is the part expected in
    // the drive's memory below.
    for (std::size_t i = 528; i < 1040; ++i) mode3[i] = static_cast<std::uint8_t>(i);
    const auto settings = DriveSettings(16, 3);
    ASSERT_EQ(VTLPtestProgramDummyAll(Held(0), mode3.data(), table.data(), status.data(), out.data(), settings.data(),
                                      report.data()),
              1)
        << LogOf(report);
    std::vector<std::uint8_t> modes;
    for (const auto& t : recorder_.Of(0))
        if (t.write && t.sectors == 1 && t.firstSector[0] == 0xF0 && t.firstSector[1] == 0x11) {
            // Byte 11 of a program command is its mode, so the list shows the mode of each part in
            // the order sent.
            modes.push_back(t.firstSector[11]);
            if (modes.size() == 1) {
                // Bytes 4 and 5 form one number, low byte first. The shift binds tighter than the
                // bitwise or, so only byte 5 is moved up.
                EXPECT_EQ(t.firstSector[4] | t.firstSector[5] << 8, 0xFFFF);
            }
        }
    // 64 / 16 = 4 commands: the first part is sent in mode 0 although mode 3 was asked for, and
    // the other three follow in mode 3.
    EXPECT_EQ(modes, (std::vector<std::uint8_t>{0, 3, 3, 3})) << "64 FBlocks in parts of 16";
    DriveHandle h = Open(0);
    std::vector<std::uint8_t> ram(512);
    ASSERT_EQ(rdVndrCmdReadMemory(&h, ram.data(), 0x400C0000, 1), 1);
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), mode3.begin() + 528));
    EXPECT_NE(LogOf(report).find("Mode3 : SanDisk Dummy Mode\n"), std::string::npos);
}

TEST_F(Legacy, ProgramAllWithoutAnAnswerHeaderStops) {
    StartLegacy(kIspDrive, 1);
    const auto table = ParamTableOfPart();
    const auto status = TotalStatus();
    std::vector<std::uint8_t> mode3(1040, 0), out(4096 * 64), report(status::kDefaultBlockSize, 0);
    // One part would cover the whole drive, so the failure below comes from the very first
    // command.
    const auto settings = DriveSettings(64, 0);
    EXPECT_EQ(VTLPtestProgramDummyAll(Held(0), mode3.data(), table.data(), status.data(), out.data(), settings.data(),
                                      report.data()),
              0);
    EXPECT_EQ(report[0], 0x31);
    // The ISP returns no header with its answers, and the step needs one to learn how a part
    // ended. It reports a failure rather than take the silence for a pass.
    EXPECT_EQ(report[1], 4);
    EXPECT_NE(LogOf(report).find("Plz check TSB SRAM!!\n"), std::string::npos);
}

TEST_F(Legacy, TheScanTakesOnlyLegacyDrivesAndNeverTouchesTheSystemDisk) {
    StartLegacy("[Drive1]\nFlashPart=Legacy\nRunMode=FinalFW\n"
                "[Drive2]\nFlashPart=Legacy\nRunMode=MPISP\nLegacyMailbox=1\n"
                "[Drive3]\nFlashPart=Legacy\nRunMode=MPISP\nLegacyMailbox=1\nSystemDisk=1\n"
                "[Drive4]\nFlashPart=Legacy\nRunMode=FinalFW\nLegacyMailbox=1\n",
                4);
    // The scan hands ownership of the opened drives to this array, and they stay open until its
    // entries are reset.
    std::array<std::unique_ptr<platform::DeviceHandle>, kMaxLegacyDrives> handles;
    std::uint8_t count = 0xEE;
    ASSERT_EQ(scanVTLDrive(handles, &count), 1);
    // Of the four drives only the second and the fourth answer the mailbox and are not the system
    // disk.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(recorder_.openHandles.load(), 2) << "the others are closed again";
    EXPECT_TRUE(recorder_.Of(2).empty()) << "the system disk";
    // The ordinary drive was asked and then left out, while the system disk was passed over
    // without a single request.
    EXPECT_FALSE(recorder_.Of(0).empty());
    DriveHandle first = handles[0].get();
    std::uint8_t runMode = 0;
    ASSERT_EQ(sendVndrCmdFlow(&first, &runMode), 1);
    EXPECT_EQ(runMode, kLegacyRunModeMpisp) << "drives in the order of their numbers";
    for (auto& h : handles) h.reset();
    // Resetting the entries closes the last handles, so the scan kept no handle of its own.
    EXPECT_EQ(recorder_.openHandles.load(), 0);
}

}  // namespace
}  // namespace fabprobe
