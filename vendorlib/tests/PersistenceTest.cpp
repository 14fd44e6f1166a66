// What one process writes to the simulated drives, the next process finds.
#include <gtest/gtest.h>

#include <fstream>

#include "SimulationFixture.h"
#include "platform/Process.h"
#include "TestPaths.h"

namespace {

TEST(SimulationPersistence, ALaterProcessSeesWhatAnEarlierOneWrote) {
    TempDir dir;
    const auto file = dir / "Simulation.ini";
    std::ofstream(file) << kSmallPart << "[Drive1]\n";
    const std::string state = (dir / "state").string();
    auto first = platform::RunProgram({fabtest::BuildFile(FAB_PERSISTENCE_HELPER), file.string(), state, "write"});
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_EQ(*first, 0);
    auto second = platform::RunProgram({fabtest::BuildFile(FAB_PERSISTENCE_HELPER), file.string(), state, "check"});
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*second, 0);

    // A fresh state folder starts from a fresh drive: the check finds nothing.
    auto fresh = platform::RunProgram({fabtest::BuildFile(FAB_PERSISTENCE_HELPER), file.string(), (dir / "other").string(), "check"},
                                      {.workingDirectory = {}, .quiet = true});
    ASSERT_TRUE(fresh.ok());
    EXPECT_NE(*fresh, 0);
}

}  // namespace
