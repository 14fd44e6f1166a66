// The pretest in the program's step order on the twelve drives of the shipped simulation
// file, in parallel, each drive's system area read back and compared with what was written.
#include <gtest/gtest.h>

#include "DemoToolFolder.h"
#include "SaveFileForLinuxBin.h"
#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "pretest/PretestDrives.h"
#include "TestPaths.h"

namespace {

const std::filesystem::path kTool = fabtest::ToolDir();

simdrive::SimulationSettings ShippedDrives() {
    auto settings = simdrive::ReadSimulationFile(kTool / "Simulation.ini");
    EXPECT_TRUE(settings.ok()) << settings.error();
    if (!settings) return {};
    settings->stateFolder.clear();
    return *settings;
}

TEST(Pretest, TwelveDrivesInParallelReadBackWhatWasWritten) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    platform::RecordingMessageSink boxes;
    auto settings = ShippedDrives();
    ASSERT_EQ(settings.drives.size(), 12u);
    for (auto& drive : settings.drives) drive.timing = {20, 60, 500, 3000};
    auto drives = pretest::PretestDrives::Open(settings, 0, kTool / "FabpretestDll");
    ASSERT_TRUE(drives.ok()) << drives.error();
    pretest::PretestOptions options;
    options.keepRdtResult = true;
    const auto figures = (*drives)->RunAll(options);
    ASSERT_EQ(figures.ports.size(), 12u);
    for (const auto& port : figures.ports) {
        EXPECT_TRUE(port.passed) << "port " << port.port << ": " << port.failedStep << " code " << int(port.errorCode)
                                 << " sub " << int(port.subCode) << " " << port.detail;
        EXPECT_TRUE(port.rdtChecked) << "port " << port.port;
    }
    // The run's floor: the drive's modelled time and the steps' own waits, told apart.
    EXPECT_GT(figures.busySeconds, 0.0);
    EXPECT_GT(figures.waitSeconds, 0.0);
}

// The RDT report check runs only when the configuration asks for the RDT result, and the
// record it reads is judged: a drive that never ran RDT, or whose RDT failed, fails the pretest.
TEST(Pretest, TheRdtCheckFollowsTheConfigurationAndJudgesTheRecord) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    platform::RecordingMessageSink boxes;
    const struct {
        const char* name;
        simdrive::RunMode mode;
        std::uint16_t rdtErrorBits;
        bool keepRdtResult;
        bool passed;
        bool rdtChecked;
        const char* failedStep;
        std::uint8_t code, sub;
    } cases[] = {
        {"no RDT, not asked for", simdrive::RunMode::Rom, 0, false, true, false, "", 0, 0},
        {"RDT ran, not asked for", simdrive::RunMode::Rdt, 0x0010, false, true, false, "", 0, 0},
        {"no RDT, result kept", simdrive::RunMode::Rom, 0, true, false, false, "the pretest", 0x35, 0x02},
        {"RDT failed, result kept", simdrive::RunMode::Rdt, 0x0010, true, false, false, "the pretest", 0x31,
         0x21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = ShippedDrives();
        settings.drives.resize(1);
        settings.drives[0].runMode = c.mode;
        settings.drives[0].rdt.extraErrorBits = c.rdtErrorBits;
        auto drives = pretest::PretestDrives::Open(settings, 1, kTool / "FabpretestDll");
        ASSERT_TRUE(drives.ok()) << drives.error();
        pretest::PretestOptions options;
        options.keepRdtResult = c.keepRdtResult;
        const auto figures = (*drives)->RunAll(options);
        ASSERT_EQ(figures.ports.size(), 1u);
        const auto& port = figures.ports[0];
        EXPECT_EQ(port.passed, c.passed) << port.failedStep << " " << port.detail;
        EXPECT_EQ(port.rdtChecked, c.rdtChecked);
        EXPECT_EQ(port.failedStep, c.failedStep);
        EXPECT_EQ(port.errorCode, c.code);
        EXPECT_EQ(port.subCode, c.sub);
    }
}

// The demo product's drive-setting table, as the export writes it from Demo.ini and the flash
// database entry of the demo part, carries the shipped drives through the whole pretest.
TEST(Pretest, DemoProductTableRunsThePretest) {
    using namespace fabtool::engine::images;
    fabtool::engine::images::testing::DemoToolFolder tool;
    ExportInputs in;
    in.load.toolFolder = tool.path();
    in.load.flashListText = kDemoFlashPart;
    in.driveSettingControls.flashListText = kDemoFlashPart;
    auto exported = SaveFileForLinuxBin(*tool.images, tool.settings, tool.system, in);
    ASSERT_TRUE(exported.ok);
    const auto table = fabtool::engine::images::testing::ReadBytes(tool.Export("DriveSettingTable.bin"));
    ASSERT_EQ(table.size(), 2048u);

    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    platform::RecordingMessageSink boxes;
    auto settings = ShippedDrives();
    settings.drives.resize(2);
    auto drives = pretest::PretestDrives::Open(settings, 2, kTool / "FabpretestDll");
    ASSERT_TRUE(drives.ok()) << drives.error();
    pretest::PretestOptions options;
    options.keepRdtResult = tool.settings.KeepRDTResult != 0;
    options.pretestOption = tool.settings.PretestOption;
    options.driveSettingTable = table;
    const auto figures = (*drives)->RunAll(options);
    ASSERT_EQ(figures.ports.size(), 2u);
    for (const auto& port : figures.ports) {
        EXPECT_TRUE(port.passed) << "port " << port.port << ": " << port.failedStep << " code " << int(port.errorCode)
                                 << " sub " << int(port.subCode) << " " << port.detail;
        EXPECT_TRUE(port.systemAreaMatches) << "port " << port.port;
    }
}

}  // namespace
