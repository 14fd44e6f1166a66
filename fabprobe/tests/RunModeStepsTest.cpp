// Run mode, drive information, reset and the MPISP download against simulated drives through
// the real VX4807QTDLL.dll: the run mode each program gives, the chunks the download sends,
// and the codes, sub codes and log lines of the failures.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "BringUpTestSupport.h"

namespace fabprobe {
namespace {

using test::HasLine;
using test::SeenCommandView;

class RunModeSteps : public test::BringUpDrives {};

// Drive() counts from 0 while the sections count from 1, so drive 0 here is [Drive1] with MPISP,
// drive 1 is ROM and drive 2 is FinalFW.
TEST_F(RunModeSteps, RunModeOfEachProgram) {
    Start("[Drive1]\nRunMode=MPISP\n[Drive2]\nRunMode=ROM\n[Drive3]\nRunMode=FinalFW\n", 3);
    struct Case {
        int drive;
        std::uint8_t mode;
        const char* line;
    };
    for (const Case& c : {Case{0, 1, "Drive MPISP mode"}, Case{1, 0, "Drive ROM mode"}, Case{2, 2, "Drive ISP mode"}}) {
        SCOPED_TRACE(c.line);
        ClearReport();
        // 0x55 is none of the three expected modes, so a call that returned 1 without writing the
        // mode would still fail the comparison below.
        std::uint8_t mode = 0x55;
        ASSERT_EQ(VtlPtestCheckRunMode(Drive(c.drive), &mode, report_.data()), 1);
        EXPECT_EQ(mode, c.mode);
        // The whole log is compared, not searched, so an added, missing or reordered line fails
        // here. Only the mode line differs between the three drives.
        EXPECT_EQ(Lines(), (std::vector<std::string>{"Enter PtestCheckRunMode:", "cFabprobeDllVersion:FW1_V0124A",
                                                     "dataInVendorCmdReadDriveInfo", c.line, "Done!",
                                                     "Exit PtestCheckRunMode, uStatus = 1"}));
        EXPECT_EQ(Code(), 0);
    }
}

TEST_F(RunModeSteps, AFailedDriveInformationReadLeavesTheModeAndRecordsIt) {
    // FaultErrorOn names an opcode and a sub op: C2/87 is the vendor read of the drive
    // information, which the run mode check depends on.
    Start("[Drive1]\nRunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C2/87\n", 1);
    std::uint8_t mode = 0x55;
    EXPECT_EQ(VtlPtestCheckRunMode(Drive(0), &mode, report_.data()), 0);
    EXPECT_EQ(mode, 0x55);
    // The code tells which step was called, not which command failed. The same faulty C2/87 read
    // gives 0x05 with sub code 2 through the run mode check, and 0x0B with sub code 1 when the
    // drive information is read directly.
    EXPECT_EQ(Code(), 0x05);
    EXPECT_EQ(Sub(), 2);
    const auto lines = Lines();
    EXPECT_TRUE(HasLine(lines, "Fail!(ErrorCode=02)"));
    EXPECT_EQ(lines.back(), "Exit PtestCheckRunMode, uStatus = 0");

    // The report is shared by both calls, so it is cleared to keep the first failure's code and
    // lines from being taken for the second's.
    ClearReport();
    std::vector<std::uint8_t> info(1024, 0xAB);
    EXPECT_EQ(VtlPtestReadDriveInfo(Drive(0), info.data(), 2, report_.data()), 0);
    EXPECT_EQ(Code(), 0x0B);
    EXPECT_EQ(Sub(), 1);
    EXPECT_EQ(info[0], 0xAB) << "the caller's buffer is written only on success";
}

// The boot ROM answers each chunk's debug read without its tag; the bring-up goes on.
TEST_F(RunModeSteps, DownloadOnABootRomSendsChunksWithoutResetAndStartsTheImage) {
    Start("[Drive1]\nRunMode=ROM\n", 1);
    std::vector<std::uint8_t> image(100 * 512);
    // The bytes count up and wrap at 256, so the image is not uniform, though each 512-byte sector
    // holds the same pattern.
    std::iota(image.begin(), image.end(), 0);
    ASSERT_EQ(VtlPtestDownloadMpisp(Drive(0), image.data(), 100, report_.data()), 1);
    std::vector<SeenCommandView> downloads;
    for (const auto& s : Seen()) {
        EXPECT_FALSE(s.Opcode() == 0xC0 && s.SubOp() == 0x01) << "a drive in its boot ROM is not reset";
        // Other commands are recorded too, such as the debug reads, so only C1/88 is kept. Each
        // entry holds dword 12, dword 13 and the bytes transferred.
        if (s.Opcode() == 0xC1 && s.SubOp() == 0x88) downloads.push_back({s.Dword(12), s.Dword(13), s.dataBytes});
    }
    // Dword 13 carries the chunk's start sector, with bit 31 set on the last chunk. For 100
    // sectors the first chunk starts at 0 and the second at 64, giving 0x80000000 + 0x40 =
    // 0x80000040. The second also transfers a full 64 sectors, although only 36 of the image
    // remain.
    EXPECT_EQ(downloads, (std::vector<SeenCommandView>{{0x80000088, 0, 64 * 512}, {0x80000088, 0x80000040, 64 * 512}}));
    EXPECT_EQ(simulation_->Drive(0)->runMode(), simdrive::RunMode::Mpisp);
    // One wait of 200 is all this path takes; a download that resets the drive first waits 3000
    // and 100 before it.
    EXPECT_EQ(clock_.Sleeps(), std::vector<std::uint32_t>{200});
    const auto lines = Lines();
    EXPECT_TRUE(HasLine(lines, "Delay 4.444s"));
    EXPECT_TRUE(HasLine(lines, "wrVndrCmdDownloadCode"));
    EXPECT_EQ(lines.back(), "Exit PtestDownloadMPISP, uStatus = 1");
}

TEST_F(RunModeSteps, ASingleChunkCarriesTheFinalFlag) {
    Start("[Drive1]\nRunMode=ROM\n", 1);
    // Exactly 64 sectors is the boundary: one full chunk must be both first and last, with no
    // empty chunk after it. Start sector 0 plus bit 31 gives 0x80000000.
    std::vector<std::uint8_t> image(64 * 512, 0x11);
    ASSERT_EQ(VtlPtestDownloadMpisp(Drive(0), image.data(), 64, report_.data()), 1);
    const auto seen = Seen();
    // The flag is read from the last command recorded, so a later command with another sub op
    // would stop the test here.
    ASSERT_EQ(seen.back().SubOp(), 0x88);
    EXPECT_EQ(seen.back().Dword(13), 0x80000000u);
    EXPECT_EQ(simulation_->Drive(0)->runMode(), simdrive::RunMode::Mpisp);
}

TEST_F(RunModeSteps, DownloadOnARunningFirmwareResetsFirst) {
    Start("[Drive1]\nRunMode=MPISP\n", 1);
    std::vector<std::uint8_t> image(130 * 512, 0x22);
    ASSERT_EQ(VtlPtestDownloadMpisp(Drive(0), image.data(), 130, report_.data()), 1);
    const auto seen = Seen();
    const auto reset = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.Opcode() == 0xC0; });
    const auto download = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.Opcode() == 0xC1; });
    // The reset is dereferenced below, so the test must stop here if none was sent.
    ASSERT_NE(reset, seen.end());
    // If no download was found, its position would be the end of the list and this check would
    // pass; the count of three below covers that case.
    EXPECT_LT(reset - seen.begin(), download - seen.begin());
    EXPECT_EQ(reset->Dword(13), 1u) << "reset flags 1";
    // 130 sectors split into 64 + 64 + 2, hence three chunks.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.Opcode() == 0xC1; }), 3);
    EXPECT_EQ(clock_.Sleeps(), (std::vector<std::uint32_t>{3000, 100, 200}));
    EXPECT_TRUE(HasLine(Lines(), "PtestDriveReset"));
    EXPECT_TRUE(HasLine(Lines(), "Exit PtestResetDrive, uStatus = 1"));
}

TEST_F(RunModeSteps, FailuresOfTheDownloadAndTheirCodes) {
    struct Case {
        const char* faults;
        std::uint8_t code, sub;
        const char* line;
    };
    // Each drive fails at a different stage of the download: the chunk itself (C1/88), the run
    // mode check before it (C2/87) and the reset between the two (C0/01). The ROM drive needs no
    // reset, so it gets as far as its first chunk.
    const Case cases[] = {
        {"RunMode=ROM\nFaultErrorStatus=0x06\nFaultErrorOn=C1/88\n", 0x06, 2, "wrVndrCmdDownloadCode Fail!! 0x0000s"},
        {"RunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C2/87\n", 0x05, 2, "PtestCheckRunMode fail"},
        {"RunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C0/01\n", 0x04, 2, "PtestDriveReset fail"},
    };
    std::string drives;
    // Section numbers start at 1 and follow the order of the cases, so Drive(i) below is the drive
    // with the faults of cases[i].
    for (std::size_t i = 0; i < std::size(cases); ++i) drives += "[Drive" + std::to_string(i + 1) + "]\n" + cases[i].faults;
    // The 3 is the number of sections just built; a new case needs it raised as well.
    Start(drives, 3);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.faults);
        ClearReport();
        std::vector<std::uint8_t> image(200 * 512);
        EXPECT_EQ(VtlPtestDownloadMpisp(Drive(static_cast<int>(i)), image.data(), 200, report_.data()), 0);
        EXPECT_EQ(Code(), c.code) << "the nested step's failure comes first";
        EXPECT_EQ(Sub(), c.sub);
        const auto lines = Lines();
        EXPECT_TRUE(HasLine(lines, c.line));
        EXPECT_EQ(lines.back(), "Exit PtestDownloadMPISP, uStatus = 0");
    }
}

TEST_F(RunModeSteps, AFailedResetLogsItsWait) {
    Start("[Drive1]\nRunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C0/01\n", 1);
    EXPECT_EQ(VtlPtestResetDrive(Drive(0), 1, report_.data()), 0);
    EXPECT_EQ(Code(), 0x04);
    EXPECT_EQ(Sub(), 2);
    const auto lines = Lines();
    EXPECT_TRUE(HasLine(lines, "Delay 100ms"));
    // The wait is logged in hexadecimal: 0x0064 is the 100 ms of the delay line above.
    EXPECT_TRUE(HasLine(lines, "DriveReset Fail!! 0x0064ms"));
    EXPECT_TRUE(HasLine(lines, "Fail!(ErrorCode=02)"));
}

TEST_F(RunModeSteps, FlashIdFromTheIdReadOrInIspFromTheDriveInformation) {
    Start("[Drive1]\nRunMode=MPISP\n[Drive2]\nRunMode=FinalFW\n", 2);
    // Six ID bytes are followed by two zeros. The buffer starts as 0xEE, so the zeros show that
    // all eight bytes are written.
    const std::vector<std::uint8_t> expected = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0, 0};
    for (int drive : {0, 1}) {
        SCOPED_TRACE(drive);
        // Without this the first drive's 0x40 read would still be in the list and the second drive
        // would seem to have sent one too.
        Forget();
        ClearReport();
        std::vector<std::uint8_t> id(8, 0xEE);
        ASSERT_EQ(VtlPtestGetFlashId(Drive(drive), id.data(), report_.data()), 1);
        EXPECT_EQ(id, expected);
        const auto seen = Seen();
        const bool idRead = std::any_of(seen.begin(), seen.end(), [](const auto& s) { return s.SubOp() == 0x40; });
        // Both drives return the same ID, so only the recorded commands tell the two sources
        // apart: the MPISP drive sends sub op 0x40 and the FinalFW drive must not.
        EXPECT_EQ(idRead, drive == 0);
        EXPECT_EQ(Lines().back(), "Exit DriveInfoGetFlashID, uStatus = 1");
    }
}

}  // namespace
}  // namespace fabprobe
