// The flash connectivity test and the CH/CE map against simulated drives: a full population,
// a missing CE, a channel that does not answer, channels that start above 0, a flash id that
// differs, a die count that differs; and the tolerant id compare.
#include "steps/ChCeMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BringUpTestSupport.h"

namespace fabprobe {
namespace {

using test::HasLine;

// Runs the flash connectivity test and then the CH/CE map step, and checks the layout they derive
// and the codes, marks and log lines they leave on failure. Connectivity() fills map_ from the
// drive and Map() turns it into the channel and CE masks and totals in param_, so Connectivity()
// has to come first. Both append to the shared report_, which is why tests clear it between the
// two calls. The drives' configuration text selects the fault, and setting_ holds what the steps
// compare against.
class ChCeMap : public test::BringUpDrives {
protected:
    // Fills the setting table only; each test starts its own drives, since the faults are part of
    // their configuration.
    void SetUp() override { SetUpSettingForTestPart(); }

    std::uint8_t Connectivity(int drive = 0) {
        return VtlPtestFlashConnectivityTest(Drive(drive), setting_.data(), map_.data(), 2, report_.data());
    }
    // Works on whatever map_ holds, so it can be called again with changed settings without a new
    // connectivity run.
    std::uint8_t Map() { return VtlPtestSetChCeMap(Drive(0), setting_.data(), map_.data(), param_.data(), report_.data()); }

    // One byte for each position at index channel * 4 + CE, with one bit per die: 0x03 is dies 0
    // and 1, and 0 is a position that is absent or was dropped.
    std::vector<std::uint8_t> map_ = std::vector<std::uint8_t>(1024);
};

TEST_F(ChCeMap, AFullPopulationMapsEveryChannelAndCe) {
    Start("[Drive1]\nRunMode=MPISP\n", 1);
    ASSERT_EQ(Connectivity(), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(map_.begin(), map_.begin() + 16), std::vector<std::uint8_t>(16, 0x03));
    const auto seen = Seen();
    ASSERT_EQ(seen.front().SubOp(), 0x80);
    // 2 dies per CE; die-address shift (6 + 0 + log2 1024) mod 8 = 0.
    EXPECT_EQ(seen.front().Dword(13), 0x0002u);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Enter PtestFlashConnectivityTest:",
                                                 "dataInVendorCmdFlashConnectivityTest Success",
                                                 "dataInVendorCmdReadFlashId Success", "Done!",
                                                 "Exit PtestFlashConnectivityTest, uStatus = 1"}));
    ClearReport();
    ASSERT_EQ(Map(), 1);
    const ConstParamTableView p(param_.data());
    EXPECT_EQ(p.ChMap(), 0x0F);
    EXPECT_EQ(p.CeMap(), 0x0F);
    EXPECT_EQ(p.TotalChNum(), 4);
    EXPECT_EQ(p.TotalCeNum(), 4);
    EXPECT_EQ(p.U8(param::kDieNumPerPkg), 2);
    // One byte for each of the four CEs, each 0x03 for two dies.
    EXPECT_EQ(p.U32(param::kCeDieMasks), 0x03030303u);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Enter PtestSetChCeMap:",
                                                 "uChMap: 0x0F, uCeMap: 0x0F, uTotalChNum: 4, uTotalCeNum: 4, uDieNumPerPkg: 2",
                                                 "Done!", "Exit PtestSetChCeMap, uStatus = 1"}));
}

TEST_F(ChCeMap, AMissingCeMakesTheLayoutUneven) {
    Start("[Drive1]\nRunMode=MPISP\nMissingCes=2:1\n", 1);
    ASSERT_EQ(Connectivity(), 1) << "an absent CE has no id to compare";
    EXPECT_EQ(map_[2 * 4 + 1], 0);
    ClearReport();
    // A nonzero marker: with a 0 here, a table that was cleared too early would look the same as
    // one left alone.
    param_[16] = 0xAA;
    // Channel 2 lacks CE 1, so its mask is binary 1101, 0x0D, against 0x0F for the CEs in use. The
    // sub code is 0x0D as well, but that is the error number and not the mask.
    EXPECT_EQ(Map(), 0);
    EXPECT_EQ(Code(), 0x0E);
    EXPECT_EQ(Sub(), 0x0D);
    // The mark is on the channel's first slot, index 8, and not on the missing CE at index 9,
    // because the uneven channel is what is reported.
    EXPECT_EQ(ResultByte(2 * 4), 1);
    const auto lines = Lines();
    EXPECT_TRUE(HasLine(lines, "PtestSetChCeMap: Ce location per Ch are different"));
    EXPECT_TRUE(HasLine(lines, "uCeMap=0x0F,uarChCeMap[2]=0x0D"));
    EXPECT_TRUE(HasLine(lines, "Fail!(ErrorCode=0x0D)"));
    EXPECT_EQ(param_[16], 0xAA) << "the table is written only after the checks pass";
}

TEST_F(ChCeMap, AChannelThatDoesNotAnswerAgainstTheManualMasks) {
    Start("[Drive1]\nRunMode=MPISP\nFaultSilentCes=1:0,1:1,1:2,1:3\n", 1);
    ASSERT_EQ(Connectivity(), 1);
    for (int ce = 0; ce < 4; ++ce) EXPECT_EQ(map_[4 + ce], 0);
    // Words 9 and 10 are the manual masks. Nonzero values make the map step compare the layout it
    // found with them; 0x0F asks for positions 0 to 3.
    SetWord(9, 0x0F);
    SetWord(10, 0x0F);
    ClearReport();
    EXPECT_EQ(Map(), 0);
    EXPECT_EQ(Code(), 0x0E);
    EXPECT_EQ(Sub(), 0x0F);
    const auto lines = Lines();
    EXPECT_TRUE(HasLine(lines, "PtestSetChCeMap: ChMap not match ManualChMap"));
    EXPECT_TRUE(HasLine(lines, "ChMap: 0x0D, Default Drive ChMap: 0x0F"));
    EXPECT_TRUE(HasLine(lines, "Fail Location: Ch 1"));
    EXPECT_EQ(ResultWord(0), 0x0Fu);
    EXPECT_EQ(ResultWord(1), 0x0Fu);
    // The channel mask that was found: 0x0D has bits 0, 2 and 3 set, and bit 1 is clear for the
    // silent channel.
    EXPECT_EQ(ResultWord(2), 0x0Du);
    EXPECT_EQ(ResultWord(3), 0x0Fu);

    // Without the manual masks the three answering channels are a valid layout.
    SetWord(9, 0);
    SetWord(10, 0);
    // The connectivity test is not repeated: the same map_ is judged again, so the changed result
    // comes from the masks alone.
    ClearReport();
    EXPECT_EQ(Map(), 1);
    EXPECT_EQ(param_[param::kChMap], 0x0D);
    EXPECT_EQ(param_[param::kTotalChNum], 3);
}

TEST_F(ChCeMap, ChannelsThatStartAboveZeroAreAValidLayout) {
    Start("[Drive1]\nRunMode=MPISP\nMissingChannels=0,1\n", 1);
    ASSERT_EQ(Connectivity(), 1);
    ClearReport();
    ASSERT_EQ(Map(), 1) << test::LogLinesOf(report_).back();
    const ConstParamTableView p(param_.data());
    // Bits 2 and 3. The total is the number of set bits, 2, and not the highest channel plus one;
    // the die masks below cannot come from channel 0, which is absent here.
    EXPECT_EQ(p.ChMap(), 0x0C);
    EXPECT_EQ(p.TotalChNum(), 2);
    EXPECT_EQ(p.U8(param::kDieNumPerPkg), 2);
    EXPECT_EQ(p.U32(param::kCeDieMasks), 0x03030303u);
}

TEST_F(ChCeMap, ADifferentFlashIdDropsOnlyItsPosition) {
    Start("[Drive1]\nRunMode=MPISP\nFlashIdMismatchCes=3:2\n", 1);
    // Returns 0 and yet leaves map_ usable: index 14, channel 3 CE 2, is cleared while its
    // neighbour keeps 0x03.
    EXPECT_EQ(Connectivity(), 0);
    EXPECT_EQ(Code(), 0x08);
    EXPECT_EQ(Sub(), 0x12);
    EXPECT_EQ(ResultByte(3 * 4 + 2), 1);
    EXPECT_EQ(map_[3 * 4 + 2], 0);
    EXPECT_EQ(map_[3 * 4 + 1], 0x03);
    const auto lines = Lines();
    EXPECT_TRUE(HasLine(lines, "FlashConnectivityTest: Flash ID is different with DB in Ch3,Ce2"));
    // The setting gives six id bytes, and the log prints eight, the last two as 0x00. The trailing
    // space belongs to the line.
    EXPECT_TRUE(HasLine(lines, "DB FlashId is 0x2C 0xA4 0x64 0x32 0xAA 0x04 0x00 0x00 "));
    EXPECT_TRUE(HasLine(lines, "Jdg FlashId is 0x2C 0xA4 0x64 0x32 0xAA 0x05 0x00 0x00 "));
    // The sub code 0x12 is printed in hex without a prefix here, unlike the map step's 0x0D.
    EXPECT_TRUE(HasLine(lines, "Fail!(ErrorCode=12)"));
}

TEST_F(ChCeMap, FailuresBeforeAnyCompare) {
    Start("[Drive1]\nRunMode=MPISP\n[Drive2]\nRunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C2/80\n"
          "[Drive3]\nRunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C2/40\n", 3);
    // Drive 0 has no fault, so this failure comes from the zero flash type alone. It gives the
    // same 0x12, 3 as a missing setting table.
    SetWord(29, 0);
    EXPECT_EQ(Connectivity(0), 0);
    EXPECT_EQ(Code(), 0x12);
    EXPECT_EQ(Sub(), 3);
    EXPECT_EQ(Lines().back(), "Fail!(ErrorCode=03)") << "no exit line";
    SetWord(29, 1);
    struct Case {
        int drive;
        std::uint8_t sub;
    };
    // Both drives log the same fail line, so the sub code is what tells them apart: 0x0B for the
    // fault on C2/80 and 0x0A for the one on C2/40.
    for (const Case& c : {Case{1, 0x0B}, Case{2, 0x0A}}) {
        ClearReport();
        std::fill(map_.begin(), map_.end(), 0x03);
        EXPECT_EQ(Connectivity(c.drive), 0);
        EXPECT_EQ(Code(), 0x08);
        EXPECT_EQ(Sub(), c.sub);
        EXPECT_TRUE(HasLine(Lines(), "dataInVendorCmdReadFlashId Fail"));
        EXPECT_EQ(map_[0], 0x03) << "no position is dropped on ids that were not read";
    }
}

TEST_F(ChCeMap, ADieCountOtherThanTheSettingFailsEachPosition) {
    Start("[Drive1]\nRunMode=MPISP\n", 1);
    // The drive answers two dies per CE while the setting now asks for four. The connectivity test
    // still passes, since the count is checked in the map step.
    SetWord(143, 4);
    ASSERT_EQ(Connectivity(), 1);
    ClearReport();
    EXPECT_EQ(Map(), 0);
    EXPECT_EQ(Sub(), 0x0C);
    // All 16 positions are marked, so the step does not stop at the first mismatch.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(ResultByte(i), 1);
}

// The expected id is two halves, A = 1 2 3 4 and B = 5 6 7 8. The judged id is compared over six
// bytes, a whole half and then the first two bytes of a half, so 9 9 at the end does no harm. The
// last case fails because 1 3 begins neither A nor B.
TEST(ChCeMapHelpers, TolerantCompareTriesTheFourArrangements) {
    const std::uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        std::uint8_t judged[8];
        std::uint8_t result;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 0, 0}, 1},   // A B
        {{5, 6, 7, 8, 1, 2, 9, 9}, 1},   // B A
        {{1, 2, 3, 4, 1, 2, 0, 0}, 1},   // A A
        {{5, 6, 7, 8, 5, 6, 0, 0}, 1},   // B B
        {{5, 6, 7, 8, 1, 3, 0, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(cmprB16SpecialId(expected, c.judged, nullptr), c.result);
    // 0x0B is binary 1011, three set bits, so it matches a count of 3 and not 2.
    EXPECT_EQ(chkBitCount(0x0B, 3), 1);
    EXPECT_EQ(chkBitCount(0x0B, 2), 0);
}

}  // namespace
}  // namespace fabprobe
