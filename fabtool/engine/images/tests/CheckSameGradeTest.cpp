// The pretest's same-grade check over the bound library calls: which parts are checked at all,
// the grade table of a drive, mixed grades, and the failed library calls with their codes.
#include "CheckSameGrade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace fabtool::engine::images {
namespace {

// Hand-made answers: the library's grade read and drive information are chosen per case.
struct Answers {
    // A result of 1 stands for success and 0 for failure, for both library calls.
    std::uint8_t gradeResult = 1, infoResult = 1;
    // Both are bit masks: 0x0F reports channels 0 to 3 as present and 0x01 reports CE 0 alone, so
    // 4 of the 16 slots are in use.
    std::uint8_t channels = 0x0F, ces = 0x01;
    bool mixed = false;
    int gradeCalls = 0, infoCalls = 0;
};
// The two fakes are bound as plain function pointers and cannot carry a context, so their answers
// and call counters live in this shared object.
Answers answers;

std::uint8_t Grade(DriveRef, std::uint8_t* buffer, std::uint32_t sectors, std::uint32_t, std::uint8_t*) {
    ++answers.gradeCalls;
    EXPECT_EQ(sectors, 4u);
    // The grade table starts at byte 1024 and has 16 slots of 16 bytes, a slot's index being
    // channel * 4 + CE.
    for (int slot = 0; slot < 16; ++slot) std::memset(buffer + 1024 + slot * 16, 0x47, 16);
    // The slot is 2 * 4 + 0 = 8, so the changed byte is 1024 + 128 + 15 = 1167.
    if (answers.mixed) buffer[1024 + 2 * 4 * 16 + 15] = 0x48;  // channel 2, CE 0: last byte differs
    return answers.gradeResult;
}
std::uint8_t Info(DriveRef, std::uint8_t* buffer, std::uint32_t, std::uint8_t*) {
    ++answers.infoCalls;
    buffer[16] = answers.channels;
    buffer[17] = answers.ces;
    return answers.infoResult;
}

class SameGrade : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears answers and counters left by the test before, since the object outlives the
        // fixture.
        answers = Answers{};
        exports_.dll_VtlPtestDistinguishGrade = Grade;
        exports_.dll_VtlPtestReadDriveInfo = Info;
        in_.partNumber = "MT29F-B16-demo";
        // The inputs point into the fixture's own vectors, which must therefore not be resized
        // once this has run.
        in_.paramTable = param_.data();
        in_.report = report_.data();
        in_.trace = [this](std::string_view line) { traced_.emplace_back(line); };
    }
    SameGradeResult Check() { return CheckSameGrade(exports_, drive_, in_, grade_); }

    TestLibraryExports exports_;
    // Just a non-null value; the fakes never look at the drive they are given.
    DriveRef drive_ = reinterpret_cast<DriveRef>(0x1000);
    std::vector<std::uint8_t> param_ = std::vector<std::uint8_t>(1024, 0);
    std::vector<std::uint8_t> report_ = std::vector<std::uint8_t>(4096, 0);
    // Filled with 0xEE so that an untouched byte can be told from a cleared one, an 'X' or a
    // grade.
    std::vector<std::uint8_t> grade_ = std::vector<std::uint8_t>(256, 0xEE);
    std::vector<std::string> traced_;
    SameGradeInputs in_;
};

TEST_F(SameGrade, OneGradeFillsThePresentSlotsAndMarksTheOthers) {
    const auto result = Check();
    EXPECT_TRUE(result.pass);
    // The dump is the whole buffer that was read: 4 sectors of 512 bytes.
    EXPECT_EQ(result.gradeDump.size(), 2048u);
    EXPECT_EQ(traced_, std::vector<std::string>{"       <13-1>VtlPtestDistinguishGrade()"});
    for (int channel = 0; channel < 4; ++channel)
        for (int ce = 0; ce < 4; ++ce) {
            // The first byte of a slot holds the grade 0x47 where CE 0 is present, and 'X' for the
            // CEs the drive does not report.
            const std::uint8_t want = ce == 0 ? 0x47 : 'X';
            EXPECT_EQ(grade_[static_cast<std::size_t>((channel * 4 + ce) * 16)], want) << channel << "/" << ce;
        }
}

TEST_F(SameGrade, MixedGradesFailWithTheirSubCode) {
    answers.mixed = true;
    const auto result = Check();
    EXPECT_FALSE(result.pass);
    EXPECT_EQ(result.subCode, 0x39);
    EXPECT_FALSE(result.keepDllStatus);

    // Intel flash compares 8-byte entries: a difference past them is no difference.
    answers = Answers{};
    answers.mixed = true;
    in_.flashMakerId = 0x89;
    // The differing byte is number 15 of its slot, outside the first 8 that are compared for this
    // maker.
    EXPECT_TRUE(Check().pass);
}

TEST_F(SameGrade, FailedLibraryCallsKeepTheLibrarysStatus) {
    struct Case {
        std::uint8_t grade, info, sub, api;
        int infoCalls;
        bool dumped;
    };
    // The grade read comes first: if it fails, the drive information is never asked for and there
    // is no dump. If the information call fails, the grades have already been read, so the dump is
    // kept.
    for (const Case& c : {Case{0, 1, 0x38, 0x27, 0, false}, Case{1, 0, 0x25, 0x1D, 1, true}}) {
        SCOPED_TRACE(c.sub);
        answers = Answers{};
        answers.gradeResult = c.grade;
        answers.infoResult = c.info;
        const auto result = Check();
        EXPECT_FALSE(result.pass);
        EXPECT_EQ(result.subCode, c.sub);
        EXPECT_EQ(result.apiCode, c.api);
        EXPECT_TRUE(result.keepDllStatus);
        EXPECT_EQ(answers.infoCalls, c.infoCalls);
        EXPECT_EQ(!result.gradeDump.empty(), c.dumped);
    }
}

TEST_F(SameGrade, PartsOutsideTheBSeriesPassWithoutALibraryCall) {
    in_.partNumber = "TH58-BiCS4-demo";
    const auto result = Check();
    EXPECT_TRUE(result.pass);
    EXPECT_EQ(answers.gradeCalls, 0);
    EXPECT_TRUE(traced_.empty());
    EXPECT_EQ(grade_, std::vector<std::uint8_t>(256, 0)) << "the table is cleared all the same";
}

}  // namespace
}  // namespace fabtool::engine::images
