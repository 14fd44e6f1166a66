// The bridge exports against the test stand-in: what reaches the maker library and which
// answers count as success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fabprobe/FabprobeApi.h"
#include "TestSupport.h"

namespace fabprobe {
namespace {

using test::BoundToStub;

using test::LogOf;

// The base class supplies the bound stub, the open drives 1 and 2 and the recorder for message
// boxes.
class BridgeExports : public BoundToStub {};

// Drive numbers start at 1 and are filled in order; the entry after the last drive keeps the 0 it
// had.
TEST_F(BridgeExports, OpenFillsTheDriveTableAndLogs) {
    stub().SetDriveCount(3);
    DriveHandleInfo table{};
    std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
    ASSERT_EQ(VtlNVMeOpenPCIeDrive(table.driveNumbers, &table.driveCount, report.data()), 1);
    EXPECT_EQ(table.driveCount, 3);
    EXPECT_EQ(table.driveNumbers[0], 1);
    EXPECT_EQ(table.driveNumbers[1], 2);
    EXPECT_EQ(table.driveNumbers[2], 3);
    EXPECT_EQ(table.driveNumbers[3], 0);
    EXPECT_EQ(LogOf(report),
              "\nEnter VtlNVMeOpenVtlPCIeDrive\nCall NVMeOpenVtlPCIeDrive Func from Driver\n"
              "End Call NVMeOpenVtlPCIeDrive Func, the VtlDrive count is 3\nEnd VtlNVMeOpenVtlPCIeDrive\n");

    // Drive 3 reaches the maker library as index 2.
    const std::int32_t drive3 = 3;
    stub().Reset();
    EXPECT_EQ(VtlNVMeStopDevDriver(&drive3), 1);
    EXPECT_EQ(stub().Last().index, 2);
}

// 25 drives are more than the table has room for. The count is cut to FABPROBE_MAX_DRIVES along
// with the list, so a caller looping up to the count stays inside. The guard sits directly behind
// the table and would be overwritten by one entry too many. A null report is accepted and just
// means no log.
TEST_F(BridgeExports, OpenNeverWritesPastTheDriveTable) {
    stub().SetDriveCount(25);
    struct {
        DriveHandleInfo table;
        std::int32_t guard = 0x5A5A5A5A;
    } memory{};
    memory.guard = 0x5A5A5A5A;
    ASSERT_EQ(VtlNVMeOpenPCIeDrive(memory.table.driveNumbers, &memory.table.driveCount, nullptr), 1);
    EXPECT_EQ(memory.table.driveCount, FABPROBE_MAX_DRIVES);
    EXPECT_EQ(memory.table.driveNumbers[FABPROBE_MAX_DRIVES - 1], FABPROBE_MAX_DRIVES);
    EXPECT_EQ(memory.guard, 0x5A5A5A5A);
}

// The maker library answers 0 for success and the exports turn that into 1. They differ in how
// much of the answer they look at: 0x100 has a low byte of 0, so it passes as success where only
// that byte is tested and as failure where the whole value is. The SCSI call does not translate at
// all and returns the low byte, 0x34 of 0x1234.
TEST_F(BridgeExports, AnswersCountAsTheirRowsSay) {
    struct Case {
        const char* what;
        std::int32_t answer;
        std::uint8_t (*call)(DriveRef drive);
        std::uint8_t want;
    };
    // Static because the lambdas below must capture nothing to convert to plain function pointers;
    // a static can be used without capture.
    static std::vector<std::uint8_t> buffer(64 * 1024);
    const Case cases[] = {
        {"ReadLba tests the low byte", 0x100,
         [](DriveRef d) { return VtlNVMeReadLba(d, buffer.data(), 0, 128, 10000); }, 1},
        {"WriteLba tests the whole answer", 0x100,
         [](DriveRef d) { return VtlNVMeWriteLba(d, buffer.data(), 0, 128, 10000); }, 0},
        {"ReadSector low byte", 0x200, [](DriveRef d) { return VtlNVMeReadSector(d, 0, 1, buffer.data()); }, 1},
        {"WriteSector low byte", 0x01, [](DriveRef d) { return VtlNVMeWriteSector(d, 0, 1, buffer.data()); }, 0},
        {"StopDevDriver whole", 0x100, [](DriveRef d) { return VtlNVMeStopDevDriver(d); }, 0},
        {"RecoveryDevDriver whole", 0, [](DriveRef d) { return VtlNVMeRecoveryDevDriver(d); }, 1},
        {"BusChange whole", 0, [](DriveRef d) { return VtlNVMeBusChange(d); }, 1},
        {"PowerManageDisable whole", 0x100, [](DriveRef d) { return VtlNVMePowerManageDisable(d); }, 0},
        {"PowerManageEnable whole", 0, [](DriveRef d) { return VtlNVMePowerManageEnable(d); }, 1},
        {"IssueShutDownNotification whole", 0, [](DriveRef d) { return VtlNVMeIssueShutDownNotification(d); }, 1},
        {"ReadPfaInfo whole", 0x100, [](DriveRef d) { return VtlNVMeReadPfaInfo(d, buffer.data()); }, 0},
        {"SCSICdbPassthru hands the low byte on", 0x1234,
         [](DriveRef d) { return VtlNVMeSCSICdbPassthru(d, 1, 2, 3, 4, 5); }, 0x34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stub().SetAnswer(c.answer);
        EXPECT_EQ(c.call(&drive1_), c.want);
        EXPECT_EQ(stub().Last().index, 0);
    }
}

TEST_F(BridgeExports, ArgumentsTravelUnchanged) {
    std::vector<std::uint8_t> buffer(64 * 1024);
    EXPECT_EQ(VtlNVMeSetDevTimeOut(&drive1_, 0x10014), 1);
    // The exception to the rule of this test: 0x10014 arrives as 0x14, so bits above the low 16
    // are dropped.
    EXPECT_EQ(stub().Last().values[0], 0x14u);

    EXPECT_EQ(VtlNVMeReadLba(&drive2_, buffer.data(), 0x11, 0x22, 10000), 1);
    const auto lba = stub().Last();
    EXPECT_EQ(lba.index, 1);
    EXPECT_EQ(lba.values[0], 0x11u);
    EXPECT_EQ(lba.values[1], 0x22u);
    EXPECT_EQ(lba.values[2], 10000u);

    // Returns 0 here because the stub's answer of 0 is passed on as it is; for this call 0 does
    // not mean failure.
    EXPECT_EQ(VtlNVMeSCSICdbPassthru(&drive1_, 0xA1, 0xB2B2B2B2, 0xC3, 0xD4, 0xE5), 0);
    const auto scsi = stub().Last();
    EXPECT_EQ(scsi.values[0], 0xA1u);
    EXPECT_EQ(scsi.values[1], 0xB2B2B2B2u);
    EXPECT_EQ(scsi.values[2], 0xC3u);
    EXPECT_EQ(scsi.values[3], 0xD4u);
    EXPECT_EQ(scsi.values[4], 0xE5u);

    EXPECT_EQ(VtlNVMeReadSector(&drive1_, 0x123456, 2, buffer.data()), 1);
    EXPECT_EQ(stub().Last().values[0], 0x123456u);
    EXPECT_EQ(stub().Last().values[1], 2u);
}

// The flag 5 reaches the library as 1, while the log shows the 5 the caller gave. Success is
// judged the other way round from the read and write calls: the nonzero answer 0x201 gives 1, and
// 0 gives 0.
TEST_F(BridgeExports, IdentifyPassesTheControllerFlagAsOneOrZero) {
    std::vector<std::uint8_t> buffer(4096), report(status::kDefaultBlockSize, 0);
    stub().SetAnswer(0x201);
    EXPECT_EQ(VtlNVMeIdentifyDevice(&drive1_, buffer.data(), 8, 0, 5, report.data()), 1);
    EXPECT_EQ(stub().Last().values[0], 0u);
    EXPECT_EQ(stub().Last().values[1], 1u);
    EXPECT_EQ(LogOf(report),
              "\nEnter VtlNVMeIdentifyDevice\n"
              "Call VtlNVMeIdentifyDevice from Driver, uhndlpDrive 1 u32NameSpaceId=0 uIdentifyController=5\n"
              "End VtlNVMeIdentifyDevice from Driver, uStatus = 1\nEnd VtlNVMeIdentifyDevice\n");
    stub().SetAnswer(0);
    EXPECT_EQ(VtlNVMeIdentifyDevice(&drive2_, buffer.data(), 8, 1, 0, nullptr), 0);
    EXPECT_EQ(stub().Last().values[0], 1u);
    EXPECT_EQ(stub().Last().values[1], 0u);
}

// Checks the command blocks these exports build. The pass-through turns 2 sectors into 1024 bytes
// and into 256 words of 32 bits for dword 10, then puts its last four arguments into dwords 12 to
// 15 in order.
TEST_F(BridgeExports, PassThroughSetFeatureAndFormatBlocks) {
    std::vector<std::uint8_t> buffer(1024);
    EXPECT_EQ(VtlNVMePassThrough(&drive1_, buffer.data(), 2, 0xC2, 0xFE, 3, 0x44, 0x55), 1);
    auto call = stub().Last();
    EXPECT_EQ(call.length, 1024u);
    EXPECT_EQ(call.command[0], 0xC2);
    EXPECT_EQ(call.Dword(1), 0u);
    EXPECT_EQ(call.Dword(10), 256u);
    EXPECT_EQ(call.Dword(12), 0xFEu);
    EXPECT_EQ(call.Dword(13), 3u);
    EXPECT_EQ(call.Dword(14), 0x44u);
    EXPECT_EQ(call.Dword(15), 0x55u);

    // Arguments equal to their dword numbers make any swap visible in the loop below.
    EXPECT_EQ(VtlNVMeSetFeature(&drive1_, 10, 11, 12, 13, 14, 15), 1);
    call = stub().Last();
    EXPECT_EQ(call.command[0], 0x09);
    EXPECT_EQ(call.length, 4096u);
    for (std::size_t dword = 10; dword <= 15; ++dword) EXPECT_EQ(call.Dword(dword), dword);

    // Format NVM is sent to namespace 1 with dword 10 at 0 and carries no data.
    EXPECT_EQ(VtlNVMeFormat(&drive2_), 1);
    call = stub().Last();
    EXPECT_EQ(call.index, 1);
    EXPECT_EQ(call.command[0], 0x80);
    EXPECT_EQ(call.Dword(1), 1u);
    EXPECT_EQ(call.Dword(10), 0u);
    EXPECT_EQ(call.length, 0u);

    stub().PlanPassThruStatus(0x100);
    EXPECT_EQ(VtlNVMeFormat(&drive2_), 1) << "a status with low byte 0 is success";
}

// A drive number that is not open, the number 0 and a null reference are all turned away before
// the library is reached. Number 0 matters because library indexes are one lower and it would
// become -1. A null buffer gets the same answer. The caller sees only the 0: no message box
// appears.
TEST_F(BridgeExports, BadDriveOrBufferAnswersZeroWithoutACall) {
    const std::int32_t notOpen = 3, zero = 0;
    std::vector<std::uint8_t> buffer(4096);
    for (DriveRef drive : {static_cast<DriveRef>(&notOpen), static_cast<DriveRef>(&zero), DriveRef{}}) {
        EXPECT_EQ(VtlNVMeStopDevDriver(drive), 0);
        EXPECT_EQ(VtlNVMeReadLba(drive, buffer.data(), 0, 1, 10000), 0);
        EXPECT_EQ(VtlNVMePassThrough(drive, buffer.data(), 1, 0xC2, 0, 0, 0, 0), 0);
        EXPECT_EQ(VtlNVMeIdentifyDevice(drive, buffer.data(), 8, 0, 1, nullptr), 0);
    }
    EXPECT_EQ(VtlNVMeReadSector(&drive1_, 0, 1, nullptr), 0);
    EXPECT_EQ(VtlNVMePassThrough(&drive1_, nullptr, 1, 0xC2, 0, 0, 0, 0), 0);
    // Checked once after all the refused calls, so a single one that slipped through to the
    // library would fail it.
    EXPECT_EQ(stub().CallCount(), 0);
    EXPECT_EQ(boxes_.Count(), 0u);

    // After close the drives are gone until the next open.
    EXPECT_EQ(VtlNVMeClosePCIeDrive(), 1);
    // drive1_ still holds the number 1; it is refused because closing ended what the last open had
    // set up.
    EXPECT_EQ(VtlNVMeStopDevDriver(&drive1_), 0);
}

}  // namespace
}  // namespace fabprobe
