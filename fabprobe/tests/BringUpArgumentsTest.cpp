// Bring-up steps handed a missing table or buffer: each fails with its own code instead of
// taking a layout from nowhere; and a read-retry header whose register count has no vote.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BringUpTestSupport.h"
#include "steps/ChCeMap.h"
#include "steps/ControllerChecks.h"
#include "steps/ReadRetryTable.h"

namespace fabprobe {
namespace {

// Calls the bring-up steps with one table or buffer left out and checks that they return 0 with
// the expected code and sub code. Further tests give the read-retry code a header without a
// register count and a first read that is too large. The fixture first runs the connectivity test
// and the map step on a healthy drive, so setting_, map_ and param_ hold a real layout and the
// null pointer is the one thing wrong. Results come back through the shared report_, which has to
// be cleared between runs.
class MissingArguments : public test::BringUpDrives {
protected:
    // The order matters: the setting table is filled first, the connectivity test compares against
    // it and fills map_, and the map step reads map_. A failed ASSERT here keeps the test body
    // from running on a half-built layout.
    void SetUp() override {
        SetUpSettingForTestPart();
        Start("[Drive1]\nRunMode=MPISP\n", 1);
        // The layout the connectivity test and the map leave for the test part.
        ASSERT_EQ(VtlPtestFlashConnectivityTest(Drive(0), setting_.data(), map_.data(), 2, report_.data()), 1);
        ASSERT_EQ(VtlPtestSetChCeMap(Drive(0), setting_.data(), map_.data(), param_.data(), report_.data()), 1);
        // Written after the map step so that nothing the step stores can replace it; 2 agrees with
        // the die count in setting word 143.
        param_[param::kDiesPerCe] = 2;
        // TheMapFailureKeepsItsLines compares the whole log, so the lines of these two steps must
        // be gone.
        ClearReport();
    }
    std::vector<std::uint8_t> map_ = std::vector<std::uint8_t>(1024);
    std::vector<std::uint8_t> buf_ = std::vector<std::uint8_t>(1024);
};

TEST_F(MissingArguments, EachStepFailsWithItsCode) {
    struct Case {
        std::string name;
        std::function<std::uint8_t()> run;
        std::uint8_t code, sub;
    };
    std::uint8_t version = 0x01;
    std::vector<std::uint8_t> retry(kRetryTableBytes);
    // An expected pair of 0, 0 means that the step refuses by its return value alone and records
    // no code. The lambdas capture by reference, so version and retry have to outlive the loop
    // below.
    const std::vector<Case> cases = {
        {"connectivity without setting",
         [&] { return VtlPtestFlashConnectivityTest(Drive(0), nullptr, map_.data(), 2, report_.data()); }, 0x12, 3},
        {"connectivity without map",
         [&] { return VtlPtestFlashConnectivityTest(Drive(0), setting_.data(), nullptr, 0, report_.data()); }, 0x08,
         0x0B},
        {"map without setting",
         [&] { return VtlPtestSetChCeMap(Drive(0), nullptr, map_.data(), param_.data(), report_.data()); }, 0x0E, 0x10},
        {"map without connect map",
         [&] { return VtlPtestSetChCeMap(Drive(0), setting_.data(), nullptr, param_.data(), report_.data()); }, 0x0E,
         0x10},
        {"map without parameter table",
         [&] { return VtlPtestSetChCeMap(Drive(0), setting_.data(), map_.data(), nullptr, report_.data()); }, 0x0E,
         0x10},
        {"ROM code tag without parameter table",
         [&] { return VtlPtestRomCodeTag(Drive(0), &version, nullptr, report_.data()); }, 0, 0},
        {"RTC without parameter table", [&] { return VtlPtestTranRTC(Drive(0), nullptr, report_.data()); }, 0x15, 2},
        {"shallow erase without parameter table",
         [&] { return VTLPtestShallowEraseFix(Drive(0), buf_.data(), nullptr, report_.data()); }, 0x38, 2},
        {"program time without parameter table",
         [&] { return VtlPtestChkProgTime(Drive(0), buf_.data(), 0, nullptr, report_.data()); }, 0x39, 1},
        {"serial number without identify buffer",
         [&] { return VTLPtestSetDriveSerialNumber(nullptr, "ABCD", report_.data()); }, 0, 0},
        {"retry table without its table",
         [&] { return VTLPtestRdRetryTab(Drive(0), nullptr, setting_.data(), param_.data(), report_.data()); }, 0x40,
         1},
        {"retry table without setting",
         [&] { return VTLPtestRdRetryTab(Drive(0), retry.data(), nullptr, param_.data(), report_.data()); }, 0x40, 1},
        {"retry table without parameter table",
         [&] { return VTLPtestRdRetryTab(Drive(0), retry.data(), setting_.data(), nullptr, report_.data()); }, 0x40, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a step that records nothing would show the codes of the case before it: the
        // ROM code tag case expects 0, 0 right after a map case that leaves 0x0E, 0x10.
        ClearReport();
        EXPECT_EQ(c.run(), 0);
        EXPECT_EQ(Code(), c.code);
        EXPECT_EQ(Sub(), c.sub);
    }
}

TEST_F(MissingArguments, TheMapFailureKeepsItsLines) {
    EXPECT_EQ(VtlPtestSetChCeMap(Drive(0), setting_.data(), map_.data(), nullptr, report_.data()), 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Enter PtestSetChCeMap:", "Fail!(ErrorCode=0x10)",
                                                 "Exit PtestSetChCeMap, uStatus = 0"}));
}

TEST(OtpVoteRegisters, AHeaderWithoutARegisterVoteStillGivesTheSetCount) {
    std::vector<std::uint8_t> otp(kOtpReadBytes);
    // Eight equal bytes agree on 5 sets. The next eight, all 0xFF, must count as no register
    // number at all, so the result is 0 and not 255.
    std::fill(otp.begin(), otp.begin() + 8, 5);
    std::fill(otp.begin() + 8, otp.begin() + 16, 0xFF);
    const OtpChoice choice = ChooseOtpCopy(std::span<const std::uint8_t, kOtpReadBytes>(otp.data(), kOtpReadBytes));
    EXPECT_EQ(choice.sets, 5u);
    EXPECT_EQ(choice.registers, 0u);
    EXPECT_EQ(choice.copy, 0) << "no register to disagree on: every copy is valid, the first is taken";
}

}  // namespace
}  // namespace fabprobe

namespace fabprobe {
namespace {

// Has no SetUp of its own, because the test must start its drive with the oversize parameter in
// the configuration.
class RetryFirstPass : public test::BringUpDrives {};

TEST_F(RetryFirstPass, AnUnusableFirstReadStillGivesItsSetCountToTheTable) {
    // Pass 0 (parameter 0xB5) answers 8 sets of 48 registers, too large for the read; pass 1
    // answers the usual table.
    Start("[Drive1]\nRunMode=MPISP\nRetryOtpOversizeParameter=0xB5\n", 1);
    SetUpSettingForTestPart();
    ParamTableView table(param_.data());
    // Fills in by hand the layout that the connectivity and map steps would leave: 0x0F sets bits
    // 0 to 3, which matches the totals of 4.
    table.SetChMap(0x0F);
    table.SetCeMap(0x0F);
    table.SetTotalChNum(4);
    table.SetTotalCeNum(4);
    table.SetDiesPerCe(2);
    std::vector<std::uint8_t> retry(kRetryTableBytes);
    ASSERT_EQ(VTLPtestRdRetryTab(Drive(0), retry.data(), setting_.data(), param_.data(), report_.data()), 1);
    // Counts are stored less one: the first read's 8 sets give the 7 in byte 3, and each 6 stands
    // for 7 sets from the second read.
    EXPECT_EQ(std::vector<std::uint8_t>(retry.begin(), retry.begin() + 8),
              (std::vector<std::uint8_t>{6, 6, 6, 7, 6, 6, 6, 6}))
        << "bytes 0..7 the second read's sets - 1, byte 3 the first read's";
    // The step has returned 1 and still leaves a mark here, so a filled result area does not by
    // itself mean failure.
    EXPECT_EQ(ResultByte(0), 0x01) << "the unusable first read marks its CE";
}

}  // namespace
}  // namespace fabprobe
