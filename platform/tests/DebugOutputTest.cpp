/*
 * Checks that debug lines stay off standard error by default and reach a sink only while it is
 * installed.
 */
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(DebugOutput, QuietByDefaultAndReadByAnInstalledSink) {
    // Unset, empty and "0" all count as not asking.
    if (const char* asked = std::getenv("FAB_DEBUG_OUTPUT"); asked && *asked && std::string(asked) != "0")
        GTEST_SKIP() << "FAB_DEBUG_OUTPUT asks for the lines on standard error";
    testing::internal::CaptureStderr();
    platform::DebugOutput("[FabTool] : PhysicalDrive13, Get handle fail\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a normal start shows no developer lines";

    std::vector<std::string> lines;
    // The sink refers to the local vector, so it must be taken out before the test returns.
    auto previous = platform::SetDebugOutputSink([&](std::string_view line) { lines.emplace_back(line); });
    platform::DebugOutput("one");
    platform::DebugOutput("two");
    platform::SetDebugOutputSink(previous);
    platform::DebugOutput("after");
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
