/*
 * Exercises the services a flow step uses through its context: showing status, dumping files,
 * noticing a stop request and writing the trace log. The fixture builds a context for port index 3
 * whose callbacks write into the fixture's own members, so a test acts on the context and then
 * looks at what was shown, slept or stored. The fake clock records waits instead of spending them,
 * and dump files go to a temporary folder.
 */
#include "FlowContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "TempDir.h"
#include "platform/Clock.h"

namespace fabtool::engine {
namespace {

struct Shown {
    int percent;
    std::string text;
    int colour;
};

class FlowContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = MakePortRunRecords();
        settings_.dumpFolder = dir_.path().string();
    }
    // The callbacks hold the fixture's address and read its members when called, so stop_ can
    // still be changed after the context is made.
    FlowContext Make() {
        FlowServices services;
        services.showProgress = [this](int p, std::string_view t, int c) { shown_.push_back({p, std::string(t), c}); };
        services.stopRequested = [this] { return stop_; };
        return FlowContext((*record_)[3], dll_, settings_, services);
    }

    ::TempDir dir_;
    std::unique_ptr<PortRunRecords> record_;
    TestLibraryExports dll_{};
    FlowSettings settings_;
    std::vector<Shown> shown_;
    bool stop_ = false;
    platform::FakeClock clock_;
    platform::ScopedClock scoped_{clock_};
};

TEST_F(FlowContextTest, StepStatusColoursAndWaits) {
    auto context = Make();
    context.ShowStepStatus("Download Isp", 75, 1);
    context.ShowStepStatus("Download Isp Fail", 75, 0);
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[0].colour, kColourGreen);
    EXPECT_EQ(shown_[1].colour, kColourRed);
    // The wait depends on the outcome: 200 after a passing step, 50 after a failing one.
    EXPECT_EQ(clock_.Sleeps(), (std::vector<std::uint32_t>{200, 50}));

    // Product-level stations draw every text black; Zov mode shows no step status at all.
    settings_.system.EnableProductLevel = 1;
    context.ShowStepStatus("Reset Drive", 88, 0);
    EXPECT_EQ(shown_.back().colour, kColourBlack);
    // Zov mode is checked after a normal call, so the count staying at 3 shows that this status
    // was held back.
    context.record.zovMode = 1;
    context.ShowStepStatus("Reset Drive", 88, 1);
    EXPECT_EQ(shown_.size(), 3u);
}

TEST_F(FlowContextTest, DumpFilesAreNamedByPortAndOutcome) {
    auto context = Make();
    CopyText(context.record.portSerial, "../SN 01");
    const std::uint8_t bytes[3] = {1, 2, 3};
    context.DumpPortFile("DumpMPInfo.bin", bytes, sizeof bytes, true);
    // A failure dump goes to the Fail subfolder and carries the serial in its name, unlike the
    // passing dump above.
    context.DumpPortFile("FWPtestDbgInfo.bin", bytes, sizeof bytes, false);
    EXPECT_EQ(std::filesystem::file_size(dir_.path() / "Port3_DumpMPInfo.bin"), 3u);
    // A serial read from a drive never leads the file out of the fail folder.
    std::size_t failFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "Fail")) {
        ++failFiles;
        EXPECT_NE(entry.path().filename().string().find("Port3_Fail_"), std::string::npos);
        EXPECT_NE(entry.path().filename().string().find("_FWPtestDbgInfo.bin"), std::string::npos);
    }
    EXPECT_EQ(failFiles, 1u);
}

TEST_F(FlowContextTest, StopMarksTheRecordStopped) {
    auto context = Make();
    EXPECT_FALSE(context.StopRequested());
    EXPECT_EQ(context.record.majorCode, 0);
    stop_ = true;
    EXPECT_TRUE(context.StopRequested());
    // The request itself writes the stop codes 0xF0/0x90 into the record; while nobody asks for a
    // stop, the codes stay untouched.
    EXPECT_EQ(context.record.majorCode, 0xF0);
    EXPECT_EQ(context.record.subCode, 0x90);
}

TEST_F(FlowContextTest, TraceGoesToTheOpenLogOnly) {
    auto context = Make();
    // Without an open log the line is lost, not kept for later: the file opened next holds only
    // the second line.
    context.Trace("dropped\r\n");
    const auto path = (dir_.path() / "Port3.log").string();
    ASSERT_TRUE(context.OpenTraceLog(path));
    context.Trace("Step0: Init Memory\r\n");
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "Step0: Init Memory\r\n");
}

}  // namespace
}  // namespace fabtool::engine
