/*
 * Checks the wrapper that runs a step's body and turns its outcome into a result byte. The body
 * gets a log context laid over the caller's report block, and its return value is passed back. If
 * the body throws, the exception stops at the wrapper, which returns 0 and puts the given text in
 * a message box or in the report's log, as the handler kind says.
 */
#include "frame/StepExport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fabprobe/FabprobeLayout.h"
#include "platform/MessageService.h"
#include "TestSupport.h"

namespace fabprobe {
namespace {

using test::LogOf;

TEST(StepExport, BodyGetsAContextOverTheReportAndItsResultComesBack) {
    std::vector<std::uint8_t> block(status::kDefaultBlockSize, 0);
    const std::uint8_t result = RunStepExport(block.data(), "Func:VtlPtestSramTest Error", HandlerKind::Box,
                                              [&](LogCtx* ctx) -> std::uint8_t {
                                                  EXPECT_EQ(ctx->status, block.data());
                                                  // The log text lies inside the report block at
                                                  // 0x4200, which is why LogOf can read the body's
                                                  // line back from block.
                                                  EXPECT_EQ(ctx->text, reinterpret_cast<char*>(block.data() + 0x4200));
                                                  setLogInfo(ctx, "Enter PtestSramTest:");
                                                  return 1;
                                              });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(LogOf(block), "\nEnter PtestSramTest:\n");
}

TEST(StepExport, NullReportStillRunsTheBody) {
    bool ran = false;
    EXPECT_EQ(RunStepExport(nullptr, "x", HandlerKind::Box, [&](LogCtx* ctx) -> std::uint8_t {
                  ran = true;
                  // Without a report the body is handed a null context, so a step body must be
                  // able to run with one.
                  EXPECT_EQ(ctx, nullptr);
                  return 1;
              }),
              1);
    EXPECT_TRUE(ran);
}

TEST(StepExport, ExceptionsEndAsHandlerTextAndZero) {
    struct Case {
        HandlerKind kind;
        bool withReport;
        std::size_t wantBoxes;
        std::string wantLog;
    };
    // The two outlets are kept apart: Box leaves the log empty and Log shows no box, not even when
    // there is no report to write to.
    const Case cases[] = {
        {HandlerKind::Box, true, 1, ""},
        {HandlerKind::Log, true, 0, "\nFunc:VtlPtestCheckRunMode Exception Error\n"},
        {HandlerKind::Log, false, 0, ""},  // no report: the text goes nowhere
    };
    for (const Case& c : cases) {
        // A new sink and block for each case keep the counts and text from carrying over.
        platform::RecordingMessageSink boxes;
        std::vector<std::uint8_t> block(status::kDefaultBlockSize, 0);
        const std::uint8_t result =
            RunStepExport(c.withReport ? block.data() : nullptr, "Func:VtlPtestCheckRunMode Exception Error",
                          c.kind, [](LogCtx*) -> std::uint8_t { throw std::runtime_error("body"); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(boxes.Count(), c.wantBoxes);
        if (c.wantBoxes) {
            EXPECT_EQ(boxes.Messages()[0].text, "Func:VtlPtestCheckRunMode Exception Error");
        }
        EXPECT_EQ(LogOf(block), c.wantLog);
    }
}

}  // namespace
}  // namespace fabprobe
