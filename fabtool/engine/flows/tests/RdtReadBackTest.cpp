// The RDT read-back on a simulated drive that ran its RDT firmware: through the program's own
// device commands (the record from the information block's pages or from the save block the
// drive information names, the extended record's channel logs) and through the real library
// (its check of the record, each RDT read error code once).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "OneSimulatedPort.h"
#include "FlowSteps.h"
#include "RdtReadBack.h"
#include "TestFiles.h"

namespace fabtool::engine {
namespace {

using fabtest::ReadFile;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// 2 channels x 1 CE x 1 die x 2 planes, 16 KB pages; 256 pages hold the record and the four
// channel logs behind it.
const char* kReadBackPart =
    "[FlashPart.Rdt]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=2\nBlocksPerPlane=16\n"
    "PagesPerBlock=256\nPageDataBytes=16384\nSpareBytes=1024\nFlashId=2C A4 64 32 AA 04\n";
constexpr std::size_t kPageBytes = 16384;

std::uint8_t LogByte(int channel, std::size_t i) { return static_cast<std::uint8_t>(0x11 * (channel + 1) ^ (i >> 12) ^ i); }

// The parameter table the drive runs with after its MP run: the geometry, and the RDT save
// block's flat index (byte 35) and the RDT pages of the information block (byte 191).
Bytes ParameterTable(std::uint8_t rdtBlockIndex, std::uint8_t sectorsPerPage = kPageBytes / 512) {
    Bytes t(1024, 0);
    std::memcpy(t.data(), "VX4810PARA", 10);
    t[16] = 0x03, t[17] = 0x01, t[19] = 2, t[20] = 2, t[21] = 1, t[22] = 2, t[23] = 1;
    t[35] = rdtBlockIndex;
    t[67] = sectorsPerPage;
    t[191] = 0;
    return t;
}

struct RdtPort : testing::OneSimulatedPort {
    // main: the RDT firmware's main save block, CH:CE:Die:Plane:Block.
    RdtPort(const std::string& main, const std::string& extra, std::uint8_t blockIndex, std::int32_t kb)
        : OneSimulatedPort(kReadBackPart, "RunMode=RDT\nSerial=RDTSN01\nRdtMainBlock=" + main +
                                      "\nRdtBackupBlock=1:0:0:0:5\n" + extra) {
        drive().SetParameterTable(ParameterTable(blockIndex));
        record->rdtResultSizeKb = kb;
        record->mpispImageSize = 65536;
        std::fill_n(record->mpispImage.begin(), 65536, std::uint8_t{0x4D});
    }
    fs::path RdtFile(const std::string& name) const { return tool() / "RDT File" / name; }
};

TEST(FwReadRdtResult, ReadsTheRecordFromTheInformationBlockPagesThroughMpisp) {
    RdtPort port("0:0:0:0:0", "", 0, 160);
    FlowContext context = port.Context();
    ASSERT_TRUE(FwReadRdtResult(context)) << context.worker.flowErrorText;
    EXPECT_EQ(port.record->flowOutcome, FlowOutcome::Passed);
    const Bytes dump = ReadFile(port.RdtFile("RDTSN01_RDT.bin"));
    ASSERT_EQ(dump.size(), 0x28000u);
    EXPECT_EQ(std::memcmp(dump.data(), "RDT@", 4), 0);
    EXPECT_TRUE(std::equal(dump.begin(), dump.end(), port.record->rdtResult.begin()));
    EXPECT_EQ(std::string(port.record->rdtReadStatus.versionText), "S0123");
    EXPECT_FALSE(fs::exists(port.RdtFile("RDTSN01_CH0_CRLC_log.bin")));
    // The drive is given back to its own firmware.
    EXPECT_EQ(port.drive().runMode(), simdrive::RunMode::Rdt);
}

TEST(FwReadRdtResult, FallsBackToTheSaveBlockTheDriveInformationNames) {
    // CH 1, plane 1, FBlock 2: flat index 2 x 4 + 1 x 2 + 1 = 11. Block 0 holds no record.
    RdtPort port("1:0:0:1:2", "", 11, 0);
    FlowContext context = port.Context();
    ASSERT_TRUE(FwReadRdtResult(context)) << context.worker.flowErrorText;
    const Bytes dump = ReadFile(port.RdtFile("RDTSN01_RDT.bin"));
    ASSERT_EQ(dump.size(), 0x28000u) << "a size below 160 KB keeps the record's 0x28000 bytes";
    EXPECT_EQ(std::memcmp(dump.data(), "RDT@", 4), 0);
    EXPECT_EQ(dump[8], 1) << "finished";
}

TEST(FwReadRdtResult, TheExtendedRecordWritesItsChannelLogsOnlyAbove3423Kb) {
    for (std::int32_t kb : {3424, 3423}) {
        SCOPED_TRACE(kb);
        RdtPort port("0:0:0:0:0", "RdtCrlcLogs=1\n", 0, kb);
        port.settings.system.ChannelFW2 = 1;
        FlowContext context = port.Context();
        ASSERT_TRUE(FwReadRdtResult(context)) << context.worker.flowErrorText;
        const Bytes dump = ReadFile(port.RdtFile("RDTSN01_RDT.bin"));
        ASSERT_EQ(dump.size(), static_cast<std::size_t>(kb) * 1024);
        EXPECT_EQ(dump[2065], 2);
        for (int channel = 0; channel < 4; ++channel) {
            const fs::path log = port.RdtFile("RDTSN01_CH" + std::to_string(channel) + "_CRLC_log.bin");
            if (kb == 3423) {
                EXPECT_FALSE(fs::exists(log)) << channel;
                continue;
            }
            const Bytes bytes = ReadFile(log);
            ASSERT_EQ(bytes.size(), kCrlcLogBytes);
            for (std::size_t i : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, kCrlcLogBytes - 1})
                EXPECT_EQ(bytes[i], LogByte(channel, i)) << channel << " at " << i;
        }
    }
}

// A failing command of the drive from now on (after the port attached).
simdrive::FaultSettings Failing(std::uint8_t opcode, std::uint8_t subOperation) {
    simdrive::FaultSettings faults;
    faults.errorStatus = simdrive::status::kUnrecoveredReadError;
    faults.errorOn.opcode = opcode;
    faults.errorOn.subOperation = subOperation;
    return faults;
}

TEST(FwReadRdtResult, EachFailureNamesItsStep) {
    struct Case {
        const char* name;
        std::optional<simdrive::FaultSettings> faults;
        std::uint8_t sectorsPerPage;
        const char* text;
    };
    const Case cases[] = {
        {"flash id", Failing(0xC2, 0x40), 32, "RDT Read Flash ID fail!"},
        {"drive information", Failing(0xC2, 0x87), 32, "RDT Read Parameter table fail!"},
        {"MPISP download", Failing(0xC1, 0x88), 32, "RDT Download MPISP fail"},
        // No page size: neither dump can count its pages, and neither divides by it.
        {"page size 0", std::nullopt, 0, "DumpRdtResult in ROM fail!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RdtPort port("0:0:0:0:0", "", 0, 160);
        port.drive().SetParameterTable(ParameterTable(0, c.sectorsPerPage));
        if (c.faults) port.drive().SetFaults(*c.faults);
        FlowContext context = port.Context();
        EXPECT_FALSE(FwReadRdtResult(context));
        EXPECT_EQ(context.worker.flowErrorText, c.text);
        EXPECT_EQ(port.record->flowOutcome, FlowOutcome::Failed);
        EXPECT_FALSE(fs::exists(port.RdtFile("RDTSN01_RDT.bin")));
    }
}

TEST(DumpRdtResultRdt, UnreadableDriveInformationFailsWithoutAFile) {
    RdtPort port("1:0:0:1:2", "", 11, 160);
    port.drive().SetFaults(Failing(0xC2, 0x87));
    FlowContext context = port.Context();
    EXPECT_EQ(DumpRdtResultRdt(context), 0);
    EXPECT_FALSE(fs::exists(port.RdtFile("RDTSN01_RDT.bin")));
}

TEST(FwReadRdtResult, AnIspDriveWithoutRdtFirmwarePassesWhateverItsInformationBlockHolds) {
    testing::OneSimulatedPort port(kReadBackPart, "RunMode=FinalFW\nSerial=ISPSN01\n");
    port.drive().SetParameterTable(ParameterTable(0));
    port.record->rdtResultSizeKb = 160;
    FlowContext context = port.Context();
    EXPECT_TRUE(FwReadRdtResult(context));
    EXPECT_EQ(port.drive().runMode(), simdrive::RunMode::FinalFirmware) << "never taken through MPISP";
}

TEST(RdtReadBytes, AtLeastTheRecordAtMostTheCap) {
    EXPECT_EQ(RdtReadBytes(-4), 0x28000u);
    EXPECT_EQ(RdtReadBytes(0), 0x28000u);
    EXPECT_EQ(RdtReadBytes(159), 0x28000u);
    EXPECT_EQ(RdtReadBytes(3424), 3424u * 1024);
    EXPECT_EQ(RdtReadBytes(0x7FFFFFFF), kLargestRdtReadBytes);
}

}  // namespace
}  // namespace fabtool::engine

namespace fabtool::engine {
namespace {

// QC of a drive that carries RDT firmware: the loop counts of the light switch the RDT firmware
// runs with (channel 2, block 0, page 0, read raw in mode 0x81).
TEST(DoRdtQc, TheRdtLightSwitchsLoopCounts) {
    const char* part =
        "[FlashPart.Rdt4]\nChannels=4\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
        "PagesPerBlock=16\nPageDataBytes=16384\nSpareBytes=1024\nFlashId=2C A4 64 32 AA 04\n";
    testing::OneSimulatedPort port(part, "RunMode=RDT\nRdtMainBlock=0:0:0:0:1\nRdtBackupBlock=1:0:0:0:1\n");
    struct Case {
        std::uint8_t slcLoops, tlcLoops;
        bool passes;
        std::uint8_t sub;
    };
    const Case cases[] = {{1, 1, true, 0}, {0x81, 1, false, 0xE0}, {1, 0x80, false, 0xE1}, {0x80, 0x80, false, 0xE0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.slcLoops) << "/" << int(c.tlcLoops));
        Bytes page(16384 + 512, 0);
        page[3584] = c.slcLoops;
        page[3616] = c.tlcLoops;
        ASSERT_EQ(port.device().ErasePhysicalBlock(0, 2, 0, 0), 0);
        ASSERT_EQ(port.device().WritePhysicalPage(page, 0, 0, 0, 0, 2, 0, 0, 0xC5), 1);
        port.record->subCode = 0;
        FlowContext context = port.Context();
        EXPECT_EQ(DoRdtQc(context), c.passes);
        EXPECT_EQ(port.record->subCode, c.sub);
    }
}

}  // namespace
}  // namespace fabtool::engine
