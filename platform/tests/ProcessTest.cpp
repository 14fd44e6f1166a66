/*
 * Runs real host programs through RunProgram and separates its two outcomes: a program that ran
 * yields its exit code, even a nonzero one, while one that could not be started yields an error.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

TEST(Process, RunsWithAnArgumentVectorNeverAShell) {
    TempDir dir;
    auto marker = dir / "injected";
    // Were this passed to a shell, the ';' would run touch.
    auto result = platform::RunProgram({"echo", "x; touch " + marker.string()}, {.quiet = true});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Process, ReportsExitCodesAndMissingPrograms) {
    auto fails = platform::RunProgram({"sh", "-c", "exit 3"});
    ASSERT_TRUE(fails);
    EXPECT_EQ(*fails, 3);
    EXPECT_FALSE(platform::RunProgram({"/no/such/program"}));
    // An empty vector names no program, so it counts as a failure to start.
    EXPECT_FALSE(platform::RunProgram({}));
}

TEST(Process, RunsInTheWorkingDirectoryAskedFor) {
    TempDir dir;
    auto result = platform::RunProgram({"touch", "here"}, {.workingDirectory = dir.path().string()});
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::filesystem::exists(dir / "here"));
}

}  // namespace
