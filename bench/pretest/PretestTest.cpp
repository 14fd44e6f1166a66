// The pretest in the program's step order on the twelve drives of the shipped simulation
// file, in parallel, each drive's system area read back and compared with what was written.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "pretest/PretestDrives.h"

namespace {

TEST(Pretest, TwelveDrivesInParallelReadBackWhatWasWritten) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    platform::RecordingMessageSink boxes;
    auto settings = simdrive::ReadSimulationFile(std::filesystem::path(FAB_TOOL_DIR) / "Simulation.ini");
    ASSERT_TRUE(settings.ok()) << settings.error();
    settings->stateFolder.clear();
    ASSERT_EQ(settings->drives.size(), 12u);
    auto drives = pretest::PretestDrives::Open(*settings, 0, std::filesystem::path(FAB_TOOL_DIR) / "FabpretestDll");
    ASSERT_TRUE(drives.ok()) << drives.error();
    const auto figures = (*drives)->RunAll();
    ASSERT_EQ(figures.ports.size(), 12u);
    for (const auto& port : figures.ports) {
        EXPECT_TRUE(port.passed) << "port " << port.port << ": " << port.failedStep << " code " << int(port.errorCode)
                                 << " sub " << int(port.subCode) << " " << port.detail;
    }
}

}  // namespace
