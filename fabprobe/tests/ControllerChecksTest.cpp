// The controller checks against simulated drives: the boot ROM's tag, SRAM, GPIO, RTC, PMIC,
// grade and identification answers, shallow erase, program time, card mode; and the serial
// number put into an identify buffer.
#include "steps/ControllerChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BringUpTestSupport.h"

namespace fabprobe {
namespace {

using test::HasLine;

// Runs the controller steps one at a time against simulated drives and checks the return value,
// the code pair, the log and any value a step stores. Most tests start one healthy drive and
// further ones with a configured fault, then run the same step on each. report_, buf_ and param_
// are shared by the runs within a test, so they are cleared or preset wherever an old value could
// pass for a new one. Some steps build on earlier ones, such as the shallow erase, which follows
// the card mode on the same drive. The serial number test needs no drive.
class ControllerChecks : public test::BringUpDrives {
protected:
    std::vector<std::uint8_t> buf_ = std::vector<std::uint8_t>(1024);
};

TEST_F(ControllerChecks, RomTagsSetTheirVersionBitAndTheCodeTag) {
    // The second drive names no tag and answers the simulator's default, which sets bit 3.
    Start("[Drive1]\nRunMode=ROM\nRomTag=4810ROM:SVN02777\n[Drive2]\nRunMode=ROM\n"
          "[Drive3]\nRunMode=ROM\nRomTag=4810ROM:SVN99999\n", 3);
    std::uint8_t version = 0;
    ASSERT_EQ(VtlPtestReadRomVersion(Drive(0), buf_.data(), 1, &version, report_.data()), 1);
    EXPECT_EQ(version, 0x04);
    auto lines = Lines();
    EXPECT_TRUE(HasLine(lines, "Rom Tag is 4810ROM:SVN02777"));
    EXPECT_TRUE(HasLine(lines, "Rom Version is A3"));
    EXPECT_EQ(lines.back(), "upRomVersion is 4");
    ASSERT_EQ(VtlPtestRomCodeTag(Drive(0), &version, param_.data(), report_.data()), 1);
    EXPECT_EQ(param_[param::kRomCodeTag], 0x04);

    // Starts with bit 0 already set: 0x01 with the new 0x08 gives 0x09. A caller that wants one
    // version's bit has to pass a zeroed byte.
    version = 0x01;
    ASSERT_EQ(VtlPtestReadRomVersion(Drive(1), buf_.data(), 1, &version, report_.data()), 1);
    EXPECT_EQ(version, 0x09) << "the bit is ORed in, the byte is not cleared";
    // Removes the 0x04 left by the first drive, so the tag read below comes from this call.
    param_[param::kRomCodeTag] = 0;
    // Two bits set, as repeated reads into one byte can leave; the code tag takes the lowest one,
    // 0x01.
    std::uint8_t both = 0x03;
    ASSERT_EQ(VtlPtestRomCodeTag(Drive(1), &both, param_.data(), report_.data()), 1);
    EXPECT_EQ(param_[param::kRomCodeTag], 0x01) << "only the first bit set";

    // The check for no code and the search for the rejection line must see this drive's run alone.
    ClearReport();
    version = 0;
    EXPECT_EQ(VtlPtestReadRomVersion(Drive(2), buf_.data(), 1, &version, report_.data()), 0);
    EXPECT_EQ(version, 0);
    lines = Lines();
    EXPECT_TRUE(HasLine(lines, "Not A1, A2 or A3 Rom version, please check your source of rom version."));
    EXPECT_EQ(Code(), 0) << "the ROM-version step records no code";
}

TEST_F(ControllerChecks, SramGroupsReportEachFlag) {
    Start("[Drive1]\nRunMode=MPISP\n[Drive2]\nRunMode=MPISP\nSramFailGroups=2,5\n", 2);
    ASSERT_EQ(VtlPtestSramTest(Drive(0), report_.data()), 1);
    EXPECT_TRUE(HasLine(Lines(), "PtestSramTest PASS!!"));
    ClearReport();
    // Two groups fail and each gets its own line, so the step goes on after the first failure. The
    // two index texts have different forms and are compared exactly as logged.
    EXPECT_EQ(VtlPtestSramTest(Drive(1), report_.data()), 0);
    EXPECT_EQ(Code(), 0x07);
    EXPECT_EQ(Sub(), 2);
    const auto lines = Lines();
    EXPECT_TRUE(HasLine(lines, "SRAM Group Error!! ErrorIndex : 0x0002"));
    EXPECT_TRUE(HasLine(lines, "SRAM Group Error!! ErrorIndex : 0x01+0001"));
    EXPECT_TRUE(HasLine(lines, "Fail!(ErrorCode=02)"));
    EXPECT_EQ(lines.back(), "Exit PtestSramTest, uStatus = 0");
}

TEST_F(ControllerChecks, GpioPinErrors) {
    Start("[Drive1]\nRunMode=MPISP\n[Drive2]\nRunMode=MPISP\nGpioErrorBits=1\n[Drive3]\nRunMode=MPISP\nGpioErrorBits=3\n", 3);
    // Byte 512 is the low byte of setting word 128, since 4 * 128 = 512, where the first flash id
    // byte is kept. The step passes it to the drive in dword 13.
    setting_[512] = 0x2C;
    ASSERT_EQ(VtlPtestChkGPIOSetting(Drive(0), setting_.data(), buf_.data(), 1, report_.data()), 1);
    EXPECT_EQ(Seen().front().Dword(13), 0x2Cu);
    EXPECT_EQ(Lines().back(), "VtlPtestGPIOSetting:completed.");
    // Error bits 1 give the toggle line and sub code 1. Error bits 3 add the reliable line and
    // raise the sub code to 2, so the toggle line appears for both drives.
    for (auto [drive, sub] : {std::pair{1, 1}, std::pair{2, 2}}) {
        ClearReport();
        EXPECT_EQ(VtlPtestChkGPIOSetting(Drive(drive), setting_.data(), buf_.data(), 1, report_.data()), 0);
        EXPECT_EQ(Code(), 0x37);
        EXPECT_EQ(Sub(), sub);
        EXPECT_TRUE(HasLine(Lines(), "GPIO Toggle Pin error"));
        EXPECT_EQ(HasLine(Lines(), "GPIO Reliable Pin error"), sub == 2);
    }
}

TEST_F(ControllerChecks, RtcValueIsStoredUpToItsLimit) {
    // 0x1FF is the largest value accepted and 0x200 the first one refused, with sub code 1; the
    // third drive fails the command itself, with sub code 2.
    Start("[Drive1]\nRunMode=MPISP\nRtcValue=0x1FF\n[Drive2]\nRunMode=MPISP\nRtcValue=0x200\n"
          "[Drive3]\nRunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C2/8B\n", 3);
    // Has to run before the failing drives: the 0x1FF stored here is the value they must leave in
    // place.
    ASSERT_EQ(VtlPtestTranRTC(Drive(0), param_.data(), report_.data()), 1);
    EXPECT_EQ(ConstParamTableView(param_.data()).U16(param::kRtc), 0x1FF);
    for (auto [drive, sub] : {std::pair{1, 1}, std::pair{2, 2}}) {
        ClearReport();
        EXPECT_EQ(VtlPtestTranRTC(Drive(drive), param_.data(), report_.data()), 0);
        EXPECT_EQ(Code(), 0x15);
        EXPECT_EQ(Sub(), sub);
        const auto lines = Lines();
        // Guards the end() - 2 below, which would be undefined on a shorter log.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  (std::vector<std::string>{"Fail!(ErrorCode=0" + std::to_string(sub) + ")", "TranRTC fail."}));
        EXPECT_EQ(ConstParamTableView(param_.data()).U16(param::kRtc), 0x1FF) << "the stored value stays";
    }
}

TEST_F(ControllerChecks, PmicSettingGoesThroughControllerRam) {
    Start("[Drive1]\nRunMode=MPISP\n[Drive2]\nRunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C1/80\n", 2);
    std::vector<std::uint8_t> pmic(512);
    // Neighbouring bytes differ, so a shifted transfer would show. The value wraps at 256: index
    // 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < pmic.size(); ++i) pmic[i] = static_cast<std::uint8_t>(i * 7);
    // Kept apart because the step writes the drive's answer back into pmic.
    const auto sent = pmic;
    ASSERT_EQ(VtlPtestSetPMIC(Drive(0), param_.data(), pmic.data(), report_.data()), 1);
    EXPECT_EQ(pmic, sent) << "the drive answers the setting it applied";
    const auto seen = Seen();
    // Entries 0 and 2 are read below, so a shorter list must stop the test here.
    ASSERT_GE(seen.size(), 3u);
    // The setting is written first, with opcode C1, and the command that applies it, 0x8C, comes
    // later as the third.
    EXPECT_EQ(seen[0].Opcode(), 0xC1);
    EXPECT_EQ(seen[0].Dword(13), 0x40040000u);
    EXPECT_EQ(seen[2].SubOp(), 0x8C);
    // Drops the first drive's commands; its 0x8C would otherwise fail the loop below.
    Forget();
    EXPECT_EQ(VtlPtestSetPMIC(Drive(1), param_.data(), pmic.data(), report_.data()), 0)
        << "a setting that did not reach the controller is not applied";
    for (const auto& s : Seen()) EXPECT_NE(s.SubOp(), 0x8C);
}

TEST_F(ControllerChecks, OneCommandStepsAndTheirFailLines) {
    Start("[Drive1]\nRunMode=MPISP\nGrade=3\n[Drive2]\nRunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C2/7F\n"
          "[Drive3]\nRunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C2/30\n", 3);
    ASSERT_EQ(VtlPtestDistinguishGrade(Drive(0), buf_.data(), 1, 0, report_.data()), 1);
    EXPECT_EQ(buf_[0], 3);
    ASSERT_EQ(VtlPtestChangeId(Drive(0), 0, 0, buf_.data(), 1, report_.data()), 1);
    // The same buffer held the grade 3 a moment ago, so 0x2C shows that this step wrote its own
    // answer. It is the first id byte of the test part.
    EXPECT_EQ(buf_[0], 0x2C);
    EXPECT_EQ(Code(), 0);
    ClearReport();
    EXPECT_EQ(VtlPtestDistinguishGrade(Drive(1), buf_.data(), 1, 0, report_.data()), 0);
    EXPECT_EQ(Code(), 0x3A);
    EXPECT_EQ(Sub(), 1);
    EXPECT_EQ(Lines().back(), "Exit DistinguishGrade, uStatus = 0");
    // This step logs a space and a 0x prefix in its fail line, unlike the other controller steps.
    EXPECT_TRUE(HasLine(Lines(), "Fail!(ErrorCode= 0x01)"));
    ClearReport();
    EXPECT_EQ(VtlPtestChangeId(Drive(2), 0, 0, buf_.data(), 1, report_.data()), 0);
    EXPECT_EQ(Code(), 0x3C);
    EXPECT_EQ(Sub(), 1);
}

TEST_F(ControllerChecks, ShallowEraseStateFromTheWaysAfterTheCardMode) {
    Start("[Drive1]\nRunMode=MPISP\n[Drive2]\nRunMode=MPISP\nShallowEraseFlag=0\n"
          "[Drive3]\nRunMode=MPISP\nShallowEraseFlag=2\n[Drive4]\nRunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C2/8F\n",
          4);
    // Set before the loop copies param_ into the card buffer, so the drive receives the way count
    // with the card mode.
    param_[param::kInterleaves] = 4;
    struct Case {
        int drive;
        std::uint8_t result, sub, state;
    };
    // Flag 0 gives state 1, and the first drive, which sets no flag, gives state 0. Flag 2 is
    // refused with sub code 3, and a failed command gives sub code 1; both leave the state byte as
    // it was.
    for (const Case& c : {Case{0, 1, 0, 0}, Case{1, 1, 0, 1}, Case{2, 0, 3, 0x77}, Case{3, 0, 1, 0x77}}) {
        SCOPED_TRACE(c.drive);
        ClearReport();
        std::vector<std::uint8_t> card(param_);
        card.resize(2 * 512);
        ASSERT_EQ(VtlPtestSetCardMode(Drive(c.drive), card.data(), 2, report_.data()), 1);
        EXPECT_TRUE(HasLine(Lines(), "PtestSetCardMode::dataOutVendorCmdSetCardMode: Passed."));
        // A marker that is neither of the two valid states, so an untouched byte can be told from
        // a written one. It is set after the card copy, so the drive does not see it.
        param_[param::kShallowEraseState] = 0x77;
        std::vector<std::uint8_t> answer(1024);
        EXPECT_EQ(VTLPtestShallowEraseFix(Drive(c.drive), answer.data(), param_.data(), report_.data()), c.result);
        EXPECT_EQ(Sub(), c.sub);
        // The report still holds the card mode's run, so a 0 here also means that the card mode
        // recorded no code.
        EXPECT_EQ(Code(), c.sub ? 0x38 : 0);
        EXPECT_EQ(param_[param::kShallowEraseState], c.state);
        EXPECT_EQ(Lines().back(), "Exit PtestShallowEraseFix, uStatus = " + std::to_string(c.result));
    }
}

TEST_F(ControllerChecks, ProgramTimeCountersAreScaledAndLogged) {
    Start("[Drive1]\nRunMode=MPISP\nMissingCes=0:1\n", 1);
    // Stored low byte first: 0x23 then 0x01 is read as 0x0123 and sent in dword 13.
    param_[param::kRtc] = 0x23;
    param_[param::kRtc + 1] = 0x01;
    ASSERT_EQ(VtlPtestChkProgTime(Drive(0), buf_.data(), 2, param_.data(), report_.data()), 1);
    EXPECT_EQ(Seen().front().Dword(13), 0x0123u);
    EXPECT_EQ(ReadLe32(buf_.data()), 3100u);
    // CE 1 of channel 0 starts at byte 32, after eight 32-bit counters for CE 0.
    EXPECT_EQ(ReadLe32(buf_.data() + 32), 0u) << "a missing CE counts nothing";
    const auto lines = Lines();
    EXPECT_TRUE(HasLine(lines, "Ch:0 Ce:0 Die:1 ProgTime:3100"));
    EXPECT_FALSE(HasLine(lines, "Ch:0 Ce:1 Die:0 ProgTime:0"));
    // 16 positions less the missing one, with two dies each, make 30 lines; a counter of 0 gets no
    // line. Searching from position 0 matches the prefix only.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Ch:", 0) == 0; }),
              15 * 2);
}

TEST_F(ControllerChecks, ACardModeThatFailsIsRecorded) {
    Start("[Drive1]\nRunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C1/90\n", 1);
    std::vector<std::uint8_t> card(1024);
    EXPECT_EQ(VtlPtestSetCardMode(Drive(0), card.data(), 2, report_.data()), 0);
    EXPECT_EQ(Code(), 0x26);
    EXPECT_EQ(Sub(), 1);
    // The completed line is logged after a failure too, so the return value and the code pair have
    // to decide the result.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"VtlPtestSetCardMode:Enter.",
                                                 "PtestSetCardMode::dataOutVendorCmdSetCardMode: fail!",
                                                 "Fail!(ErrorCode=01)", "VtlPtestSetCardMode:completed."}));
}

TEST(SerialNumber, PairsAreSwappedAndAShortSerialIsPadded) {
    std::vector<std::uint8_t> report(status::kDefaultBlockSize);
    // The filler shows any write outside the 20-byte serial field at offsets 20 to 39.
    std::vector<std::uint8_t> identify(512, 0xEE);
    ASSERT_EQ(VTLPtestSetDriveSerialNumber(identify.data(), "ABCDEFGHIJKLMNOPQRST", report.data()), 1);
    EXPECT_EQ(std::string(identify.begin() + 20, identify.begin() + 40), "BADCFEHGJILKNMPORQTS");
    EXPECT_EQ(identify[19], 0xEE);
    EXPECT_EQ(identify[40], 0xEE);
    // The log has the serial in its given order; only the identify buffer gets the swapped pairs.
    EXPECT_EQ(test::LogLinesOf(report), (std::vector<std::string>{"Enter PtestSetDriveSerialNumber:",
                                                                  "ABCDEFGHIJKLMNOPQRST",
                                                                  "Exit PtestSetDriveSerialNumber:"}));
    // Reuses the buffer, so the padding must also overwrite the longer serial. Spaces are added
    // before the swap: "S1" becomes "1S", and "2" with its space becomes a space and "2".
    ASSERT_EQ(VTLPtestSetDriveSerialNumber(identify.data(), "S12", report.data()), 1);
    EXPECT_EQ(std::string(identify.begin() + 20, identify.begin() + 40), "1S 2                ");
}

}  // namespace
}  // namespace fabprobe
