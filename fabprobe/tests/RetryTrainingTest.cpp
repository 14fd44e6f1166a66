// The read-retry table chosen from the flash's OTP copies, and the interface training's DLL
// windows, against simulated drives; the vote, the window search and their faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BringUpTestSupport.h"
#include "simdrive/BringUp.h"
#include "steps/ReadRetryTable.h"
#include "steps/TranAdj.h"

namespace fabprobe {
namespace {

using test::HasLine;
namespace sim = simdrive::bringup;

// The layout PtestSetChCeMap and the parameter-table build leave for the test part: four
// channels and CEs, 2 dies per CE, one way per channel.
void FillLayout(std::vector<std::uint8_t>& p) {
    // The view writes straight into p, so the caller's bytes hold the layout afterwards. Each map
    // value 0x0F has one bit for each of the four channels or CEs.
    ParamTableView table(p.data());
    table.SetChMap(0x0F);
    table.SetCeMap(0x0F);
    table.SetTotalChNum(4);
    table.SetTotalCeNum(4);
    table.SetDiesPerCe(2);
    table.SetWays(1);
    table.SetTotalFBlock(64);
}

// The step takes its flash type from the settings and the positions to try from the parameter
// table, so SetUp fills both before a test calls Run. The retry table it builds ends up in table_.
class ReadRetryTable : public test::BringUpDrives {
protected:
    void SetUp() override {
        SetUpSettingForTestPart();
        FillLayout(param_);
    }
    std::uint8_t Run(int drive = 0) {
        return VTLPtestRdRetryTab(Drive(drive), table_.data(), setting_.data(), param_.data(), report_.data());
    }
    std::vector<std::uint8_t> table_ = std::vector<std::uint8_t>(kRetryTableBytes);
};

TEST_F(ReadRetryTable, TheVoteSkipsTheOddAndTheBrokenCopy) {
    Start("[Drive1]\nRunMode=MPISP\n", 1);
    // Setting word 29 at 17 picks the flash type whose two passes read with parameters 0 and 1 and
    // whose rows are filled in. The next test keeps the fixture's own value and gets parameters
    // 0xB5 and 0x35 instead.
    SetWord(29, 17);
    report_[status::kStepResultArea + 100] = 0x99;
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(ResultByte(100), 0) << "the result area is cleared";
    const auto seen = Seen();
    std::vector<std::uint32_t> reads;
    for (const auto& s : seen)
        if (s.SubOp() == 0x68) reads.push_back(s.Dword(13));
    // Dword 13 holds the channel in its low byte, then the CE, the die and, on top, the parameter.
    // One good position serves the whole table, so just two reads go out although the layout has 4
    // x 4 x 2 = 32 positions.
    EXPECT_EQ(reads, (std::vector<std::uint32_t>{0x00000000, 0x01000000})) << "channel, CE, die 0; parameter = pass";
    // The eight leading bytes all hold the number of sets less one, which is the index of the last
    // set.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(table_[i], sim::kRetrySets - 1) << i;
    // Each set has a row of 8 bytes at 8 + 8 * s, with the registers from pass 1 at the front and
    // one value from pass 0 in byte 7. For set 2 the row starts at 24 and its pass 0 value is
    // table_[31]. The pass 0 values count as one flat list, hence the division and remainder
    // below.
    for (int s = 0; s < sim::kRetrySets; ++s) {
        for (int r = 0; r < sim::kRetryRegisters; ++r)
            EXPECT_EQ(table_[8 + 8 * s + r], sim::RetryOtpValue(0, 0, 0, 1, s, r)) << s << "," << r;
        // Pass 0: byte s of the chosen copy's values; copy 0 differs in its first byte and
        // loses the vote.
        EXPECT_EQ(table_[8 + 8 * s + 7], sim::RetryOtpValue(0, 0, 0, 0, s / sim::kRetryRegisters, s % sim::kRetryRegisters))
            << s;
    }
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Enter PtestRdRetryTab:", "update HYV4 retry table Done!",
                                                 "Exit PtestRdRetryTab, uStatus = 1"}));
}

TEST_F(ReadRetryTable, OtherFlashTypesGetOnlyTheSetCount) {
    Start("[Drive1]\nRunMode=MPISP\n", 1);
    // The fill makes untouched bytes visible: table_[0] must change to the set count, while
    // table_[8], the start of the first row, must keep 0xEE.
    std::fill(table_.begin(), table_.end(), 0xEE);
    ASSERT_EQ(Run(), 1);
    std::vector<std::uint32_t> parameters;
    for (const auto& s : Seen())
        if (s.SubOp() == 0x68) parameters.push_back(s.Dword(13) >> 24);
    EXPECT_EQ(parameters, (std::vector<std::uint32_t>{0xB5, 0x35}));
    EXPECT_EQ(table_[0], sim::kRetrySets - 1);
    EXPECT_EQ(table_[8], 0xEE);
}

TEST_F(ReadRetryTable, AnUnusablePositionIsMarkedAndTheNextOneServes) {
    Start("[Drive1]\nRunMode=MPISP\nRetryOtpBadCes=0:0\n", 1);
    ASSERT_EQ(Run(), 1);
    // Byte n of the result area belongs to channel n and has one bit for each failed CE. When no
    // position can be read, as in the next test, the four bits together give 0x0F.
    EXPECT_EQ(ResultByte(0), 0x01) << "channel 0: CE 0 failed";
    std::vector<std::uint32_t> reads;
    // The mask drops the parameter byte, so both passes at one position look alike, and a failed
    // position still costs two reads. Dies step before CEs: 0x010000 is die 1 of CE 0, and
    // 0x000100 is die 0 of CE 1.
    for (const auto& s : Seen())
        if (s.SubOp() == 0x68) reads.push_back(s.Dword(13) & 0xFFFFFF);
    // CE 0 die 0 and die 1 fail both passes; CE 1 die 0 serves.
    EXPECT_EQ(reads, (std::vector<std::uint32_t>{0x000000, 0x000000, 0x010000, 0x010000, 0x000100, 0x000100}));
}

TEST_F(ReadRetryTable, NoReadablePositionFailsWithEveryPositionMarked) {
    Start("[Drive1]\nRunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C2/68\n", 1);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Code(), 0x40);
    EXPECT_EQ(Sub(), 0x12);
    for (std::size_t ch = 0; ch < 4; ++ch) EXPECT_EQ(ResultByte(ch), 0x0F) << ch;
    const auto lines = Lines();
    // The log shows the sub code 0x12 as hex digits without a prefix.
    EXPECT_TRUE(HasLine(lines, "Fail!(ErrorCode=12)"));
    EXPECT_EQ(lines.back(), "Exit PtestRdRetryTab, uStatus = 0");
}

TEST(OtpVote, HeaderMajorityAndCopyChecks) {
    const std::array<std::uint8_t, 8> fiveVotes = {7, 7, 7, 7, 7, 0xFF, 3, 3};
    const std::array<std::uint8_t, 8> split = {7, 7, 7, 7, 3, 3, 3, 3};
    const std::array<std::uint8_t, 8> ffMajority = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 1};
    // Five equal votes out of eight decide, four against four do not. A majority of 0xFF gives 0
    // as well, just like no majority.
    EXPECT_EQ(MajorityOfEight(fiveVotes), 7);
    EXPECT_EQ(MajorityOfEight(split), 0);
    EXPECT_EQ(MajorityOfEight(ffMajority), 0);

    std::vector<std::uint8_t> otp(kOtpReadBytes);
    // Writes each number eight times, the form the vote works on: the sets in bytes 0 to 7, the
    // registers in bytes 8 to 15. The copies start at byte 16.
    auto header = [&](std::uint8_t sets, std::uint8_t registers) {
        std::fill(otp.begin(), otp.begin() + 8, sets);
        std::fill(otp.begin() + 8, otp.begin() + 16, registers);
    };
    auto choose = [&] { return ChooseOtpCopy(std::span<const std::uint8_t, kOtpReadBytes>(otp.data(), kOtpReadBytes)); };
    header(8, 48);
    EXPECT_EQ(choose().sets, 0u) << "16 + 16 x 384 bytes do not fit the read";
    header(64, 1);
    EXPECT_EQ(choose().sets, 0u) << "more sets than the table holds";

    // Two sets of two registers; every copy complements, but copy 0's last register does not.
    header(2, 2);
    for (std::size_t k = 0; k < 8; ++k)
        for (std::size_t i = 0; i < 4; ++i) {
            // A copy is its values followed by their complements. With 2 x 2 = 4 values, copy 0
            // has its values in bytes 16 to 19 and the complements in 20 to 23, and copy 1 starts
            // at 24.
            otp[16 + 2 * k * 4 + i] = static_cast<std::uint8_t>(0x10 + i);
            otp[16 + (2 * k + 1) * 4 + i] = static_cast<std::uint8_t>(0xFF - (0x10 + i));
        }
    // Byte 23 is the complement of copy 0's last value, 0x13. The flipped bit turns 0xEC into
    // 0xED, so copy 0 drops out while copies 1 to 7 remain equal and tie.
    otp[16 + 1 * 4 + 3] ^= 1;
    EXPECT_EQ(choose().copy, 1) << "the first valid copy wins a tie";
    // Copy 0 is still broken from the step above, so breaking the other seven leaves none to
    // choose.
    for (std::size_t k = 1; k < 8; ++k) otp[16 + (2 * k + 1) * 4 + 3] ^= 1;
    EXPECT_EQ(choose().copy, -1) << "no copy passes its complement check";
}

class TranAdj : public test::BringUpDrives {
protected:
    void SetUp() override {
        SetUpSettingForTestPart();
        FillLayout(param_);
        param_[param::kFormFactor] = 2;
        // The clock is stored low byte first: 0x0145 is 325, the figure in the log lines.
        param_[param::kFlashClockMhz] = 0x45;
        param_[param::kFlashClockMhz + 1] = 0x01;
        // The sixteen bytes run from 0x10 to 0x1F, all different, so a logged record shows which
        // byte it came from. The test below looks at 0x10 for channel 0 and at 0x1F for channel 3.
        for (std::size_t i = 0; i < 16; ++i) param_[param::kInterfaceRecords + i] = static_cast<std::uint8_t>(0x10 + i);
    }
    std::uint8_t Run(int drive = 0) {
        return VtlPtestTranAdj(Drive(drive), window_.data(), param_.data(), setting_.data(), report_.data());
    }
    std::vector<std::uint8_t> window_ = std::vector<std::uint8_t>(5 * 512);
};

TEST_F(TranAdj, BothPassesSetEveryChannelsDll) {
    Start("[Drive1]\nRunMode=MPISP\n", 1);
    // A successful run leaves one byte per channel from param_[100] on, the program DLL in the
    // high nibble and the read DLL in the low one, so 1 and 8 give 0x18. The fifth byte stays 0
    // because the layout has four channels.
    ASSERT_EQ(Run(), 1);
    // Read window 3..10: centre 7, DLL 8. Program window 5..12: centre 9, DLL 1.
    EXPECT_EQ(std::vector<std::uint8_t>(param_.begin() + 100, param_.begin() + 105),
              (std::vector<std::uint8_t>{0x18, 0x18, 0x18, 0x18, 0x00}));
    std::vector<std::uint32_t> cdw;
    for (const auto& s : Seen())
        if (s.SubOp() == 0x81) {
            // The second byte of dword 12 tells the passes apart, 1 for read and 2 for program.
            // The low half of dword 13 is the clock, 0x0145. Dword 14 has one byte per channel for
            // the read DLL and is 0 in the read pass, before any is known.
            cdw.push_back(s.Dword(12));
            cdw.push_back(s.Dword(13));
            cdw.push_back(s.Dword(14));
        }
    EXPECT_EQ(cdw, (std::vector<std::uint32_t>{0x0181, 0x77770145, 0, 0x0281, 0x77770145, 0x08080808}))
        << "the program pass carries the read DLLs";
    const auto lines = Lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"Enter PtestTranAdj:", "Form Factor: 2", "Flash Clock: 325Mhz",
                                        "DataBase Flash Interface: ", "gCh0FshODTAndDrv: 0x10"}));
    EXPECT_TRUE(HasLine(lines, "gCh3SchmtWindAndODT: 0x1F"));
    EXPECT_TRUE(HasLine(lines, "Get the read dll in ch0 :MaxDll is 10 MinDll is 3 Dll is 8"));
    EXPECT_TRUE(HasLine(lines, "Get the write dll in ch3 :MaxDll is 12 MinDll is 5 Dll is 1"));
    EXPECT_TRUE(HasLine(lines, "Tran Read Dll Success. Flash Clock: 0x325  MHz"));
    EXPECT_TRUE(HasLine(lines, "Tran Prog Dll Success. Flash Clock: 0x325  MHz"));
    EXPECT_EQ(lines.back(), "Exit PtestTranAdj, uStatus = 1");
}

TEST_F(TranAdj, AChannelWithoutAWindowBelowTheLimitFailsItsPass) {
    Start("[Drive1]\nRunMode=MPISP\nTrainFailChannels=2\n", 1);
    // Setting byte 44 is the highest error level a window may have. Channel 2 shows 48 at position
    // 3, over this limit of 8, while the 0xFF set further down lets it through.
    setting_[44] = 8;
    param_[100] = 0x99;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Code(), 0x0C);
    EXPECT_EQ(Sub(), 1);
    EXPECT_EQ(param_[100], 0x99) << "the table is written only when both passes succeed";
    const auto lines = Lines();
    EXPECT_TRUE(HasLine(lines, "Tran Read Dll Fail: no accepted windows"));
    EXPECT_TRUE(HasLine(lines, "Ecc bit>0 Location: Ch 0x02 ,Ce 0x00 ,Die 0x00 ,Dll 3:48"));
    EXPECT_TRUE(HasLine(lines, "Fail Location: Ch 0x02 ,Ce 0x00 ,Die 0x00"));
    EXPECT_FALSE(HasLine(lines, "Tran Read Dll Success. Flash Clock: 0x325  MHz"));
    // The masks are indexed by channel * 4 + CE, and bit n stands for die n.
    EXPECT_EQ(ResultByte(2 * 4), 0x01) << "the mask of channel 2, CE 0: die 0";
    // 0x30 is 48, the same count that the log gives as "Dll 3:48".
    EXPECT_EQ(ResultByte(2 * 16 + 3), 0x30) << "the window dump of logical channel 2, position 3";

    // The same channel trains when the limit allows its level.
    setting_[44] = 0xFF;
    ClearReport();
    EXPECT_EQ(Run(), 1);
}

TEST_F(TranAdj, DebugInformationFailuresAndTheirLocations) {
    Start("[Drive1]\nRunMode=MPISP\nTrainFault=Read:SyncReset\nTrainFaultCes=1:2\n"
          "[Drive2]\nRunMode=MPISP\nTrainFault=Read:Interface\nTrainFaultCes=0:0\n"
          "[Drive3]\nRunMode=MPISP\nTrainFault=Program:ProgAll\nTrainFaultCes=3:1\n"
          "[Drive4]\nRunMode=MPISP\nTrainFault=Read:ReadAll\nTrainFaultCes=2:3\n",
          4);
    struct Case {
        int drive;
        std::uint8_t sub;
        const char* passLine;
        const char* causeLine;
        std::size_t position;
        const char* locationLine;
    };
    // The position is channel * 4 + CE of the fault: 1:2 gives 6, 3:1 gives 13 and 2:3 gives 11.
    // Two causes share sub code 8, so only the log line tells a failed SyncReset from a failed
    // interface activation.
    const Case cases[] = {
        {0, 8, "Tran Read Dll Fail:  ", "SyncReset Fail in Physical Location: ", 6, "Ch: 01, Ce: 02, Die: 01"},
        {1, 8, "Tran Read Dll Fail:  ", "Activating Interface Fail in Physical Location: ", 0, "Ch: 00, Ce: 00, Die: 00"},
        {2, 5, "Tran Prog Dll Fail:  ", "ProgAll Fail in Physical Location: ", 13, "Ch: 03, Ce: 01, Die: 01"},
        {3, 4, "Tran Read Dll Fail:  ", "ReadAll Fail in Physical Location: ", 11, "Ch: 02, Ce: 03, Die: 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.causeLine);
        ClearReport();
        EXPECT_EQ(Run(c.drive), 0);
        EXPECT_EQ(Code(), 0x0C);
        EXPECT_EQ(Sub(), c.sub);
        const auto lines = Lines();
        EXPECT_TRUE(HasLine(lines, c.passLine));
        EXPECT_TRUE(HasLine(lines, c.causeLine));
        EXPECT_TRUE(HasLine(lines, c.locationLine));
        // The mask 0x03 marks both dies of the faulty CE, although the location line checked above
        // names just one. The other bytes must stay 0.
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(ResultByte(i), i == c.position ? 0x03 : 0x00) << i;
    }
}

// A channel of the training table for the window search, its ways by the layout below.
class WindowSearch : public ::testing::Test {
protected:
    // Must run before Set, which takes its number of ways from param_; with the zeroed table it
    // would write nothing.
    void SetWays(std::uint8_t ways) {
        ParamTableView p(param_.data());
        p.SetCeMap(0x0F);
        p.SetDiesPerCe(2);
        p.SetWays(ways);
    }
    void Set(std::uint8_t position, std::uint8_t count) {
        // A position takes 128 bytes, a CE 8 of them and a die one. Way 5 at position 2 is CE 2,
        // die 1, and so lands at 256 + 16 + 1 = 273.
        for (std::uint8_t w = 0; w < param_[param::kWays]; ++w)
            table_[position * 128u + (w / 2u) * 8u + (w % 2u)] = count;
    }
    TranAdjWindow Find(std::uint8_t limit = 0xFF) {
        return FindTranAdjWindow(TranAdjChannel{table_.data(), param_.data(), 0}, limit);
    }
    std::vector<std::uint8_t> param_ = std::vector<std::uint8_t>(param::kSize);
    std::vector<std::uint8_t> table_ = std::vector<std::uint8_t>(kTrainingTableBytes);
};

TEST_F(WindowSearch, WindowsByLevelAndWhereTheyClose) {
    SetWays(1);
    struct Case {
        std::vector<std::uint8_t> counts;
        std::uint8_t level, min, max;
    };
    // The level is the lowest count that forms a window, such as 2 in the second row. In the third
    // row the first window, 1 to 3, wins over the longer one from 9 to 12. In the fourth the
    // single bad position 1 does not close the window, which runs from 0 to 5.
    const std::vector<Case> cases = {
        {{1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, 0, 3, 10},
        {{5, 5, 5, 5, 2, 2, 2, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 2, 4, 6},
        {{1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1}, 0, 1, 3},
        {{0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 0, 5},
    };
    for (const Case& c : cases) {
        for (std::uint8_t p = 0; p < 16; ++p) Set(p, c.counts[p]);
        const TranAdjWindow w = Find();
        EXPECT_EQ(w.level, c.level);
        EXPECT_EQ(w.min, c.min);
        EXPECT_EQ(w.max, c.max);
    }
    // The centre is rounded up at a half, and the table then turns the position into a DLL value:
    // 14 / 2 is position 7 with DLL 8, and 11 / 2 is position 5 with DLL 10.
    EXPECT_EQ(kDllOfPosition[(3 + 10 + 1) / 2], 8);
    EXPECT_EQ(kDllOfPosition[(4 + 6 + 1) / 2], 10);
    // The only window lies on level 2: above a limit of 1 there is none.
    for (std::uint8_t p = 0; p < 16; ++p) Set(p, cases[1].counts[p]);
    EXPECT_EQ(Find(1).level, kNoLevel);
}

TEST_F(WindowSearch, ExcessOfManyWaysDoesNotWrapToAnAcceptedPosition) {
    // Eight ways 32 over the level at position 0 add up to 256: never a clean position.
    SetWays(8);
    for (std::uint8_t p = 0; p < 16; ++p) Set(p, 1);
    Set(0, 32);
    Set(2, 0);
    Set(3, 0);
    Set(4, 0);
    // The sum is 8 x 32 = 256, which would become 0 in eight bits. Position 0 would then pass as
    // clean, and since one bad position does not close a window, the minimum below could come out
    // as 0 instead of 2.
    EXPECT_EQ(tranAdjSumExcess(TranAdjChannel{table_.data(), param_.data(), 0}, 0, 0), 256u);
    const TranAdjWindow w = Find();
    EXPECT_EQ(w.level, 0);
    EXPECT_EQ(w.min, 2);
    EXPECT_EQ(w.max, 4);
}

}  // namespace
}  // namespace fabprobe
