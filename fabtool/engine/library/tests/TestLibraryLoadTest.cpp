// Loading, binding and initialising the real Fabprobe.dll and the stand-in maker library from
// the built tool folder, against the twelve simulated drives of its simulation file (in a state
// folder of the test's own); and each way start-up fails, with the one message it shows.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "DeviceList.h"
#include "LibraryDrives.h"
#include "ReportBlock.h"
#include "StubLibraries.h"
#include "TempDir.h"
#include "TestLibrary.h"
#include "WorkingFolder.h"
#include "platform/Clock.h"
#include "platform/DeviceEnumerator.h"
#include "platform/DeviceIo.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"
#include "TestPaths.h"

namespace fabtool::engine {
namespace {

namespace fs = std::filesystem;

// Fixed-width text fields are padded at the end, and the two serials compared below may be padded
// differently. Only trailing spaces and zero bytes go; padding inside or in front stays, and a
// text of nothing but padding becomes empty.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// Gives the count check a fixed number to compare with. A rescan changes nothing, so a mismatch
// would stay a mismatch however often the check asked again.
class ToolCount final : public ToolDevices {
public:
    explicit ToolCount(int count) : count_(count) {}
    int CountAttachedDevices() override { return count_; }
    void RescanDevices() override {}

private:
    int count_;
};

// Each test runs with the tool folder as its working folder and with process-wide settings
// changed, namely the folder, an environment variable and the simulation, so what SetUp changes
// TearDown has to put back.
class RealLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the switch, because TearDown has no other record of where the process
        // started.
        previousFolder_ = fs::current_path();
        ASSERT_TRUE(EnterToolFolder(fabtest::ToolDir()).ok());
        // The maker library finds the tool folder's simulation file itself; its state goes to a
        // folder of this test's own so the shipped state stays as it is.
        ::setenv(simdrive::kStateFolderVariable, state_.path().c_str(), 1);
        // Done after the variable is set, so that a simulation left by an earlier test is not
        // carried on with that test's state folder.
        simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    }
    void TearDown() override {
        // Closing comes before freeing, since closing needs the library's code still loaded. Both
        // run here even when the test stopped early at a failed ASSERT.
        library_.CloseTestLibrary();
        library_.FreeTestLibraries();
        simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
        ::unsetenv(simdrive::kStateFolderVariable);
        // The overload with an error code does not throw, so a folder that cannot be restored does
        // not end the teardown with an exception.
        std::error_code error;
        fs::current_path(previousFolder_, error);
    }

    // Members are built in the order declared and destroyed in reverse, so the clock exists before
    // scopedClock_ takes it and outlives it. Swapping the two lines would hand over a clock that
    // is not built yet.
    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    TempDir state_;
    fs::path previousFolder_;
    TestLibrary library_;
    RecordingReporter reporter_;
};

TEST_F(RealLibraries, LoadBindInitialiseAndOpenTheTwelveDrivesEachAtItsLocation) {
    const fs::path tool = fabtest::ToolDir();
    ASSERT_TRUE(fs::equivalent(tool / "VX4807QTDLL.dll", tool / "FabpretestDll" / "VX4807QTDLL.dll"))
        << "the tool folder's maker library is the one in FabpretestDll";

    settings::SYSTEM_INI system;
    // This is an ASSERT because the rest of the test calls through the bound pointers; going on
    // after a failed load would call null functions.
    ASSERT_EQ(library_.LoadTestLibraries(tool, system, reporter_), 1) << ::testing::PrintToString(reporter_.Messages());
    EXPECT_TRUE(reporter_.Messages().empty());
    // The library offers every export but the flash unique-id read; its version text carries no
    // date, so the ROM-code-tag step is not looked up.
    const std::string uniqueIdMiss = "Null dll__VtlDataInVendorCmdReadFlashUniqueId\n";
    EXPECT_EQ(reporter_.DebuggerTexts(), std::vector<std::string>{uniqueIdMiss});
    EXPECT_EQ(library_.bindErrorText(), uniqueIdMiss);
    EXPECT_EQ(library_.versionDate(), 0u);
    EXPECT_EQ(system.RomCodeTagBound, 0);
    EXPECT_EQ(library_.exports().dll_VtlDataInVendorCmdReadFlashUniqueId, nullptr);
    EXPECT_EQ(fs::current_path(), tool) << "loading leaves the working folder as it was";

    // Drives are reached through the tables that library_ owns, so this object is of use only
    // while library_ stays loaded. TearDown frees the libraries after this local is gone.
    LibraryDrives drives(library_.exports(), library_.passThrough());
    ASSERT_EQ(drives.ScanLibraryDrives(true, {}, reporter_), 1);
    ASSERT_EQ(drives.driveCount(), 12);

    // The program's own device list over the same simulated drives.
    auto simulation = simdrive::Simulation::ForProcess(tool);
    ASSERT_TRUE(simulation.ok()) << simulation.error();
    ASSERT_NE(*simulation, nullptr) << "the maker library runs on the tool folder's simulation";
    // Both scopes are declared after the simulation they draw on, so they end before it does.
    platform::ScopedDeviceBackend backend(std::make_shared<simdrive::SimulatedDeviceBackend>(**simulation));
    platform::ScopedDeviceEnumerator enumerator(std::make_shared<simdrive::SimulatedDeviceEnumerator>(**simulation));
    std::array<VX4810QT, kPortCount> ports;
    AspiLib list;
    ASSERT_EQ(EnumerateDevices(list, ports, false), 12);

    std::set<int> matched;
    for (int port = 0; port < kPortCount; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        VX4810QT& device = ports[static_cast<std::size_t>(port)];
        // The library's list and the port list are not assumed to share an order; the location id
        // is what joins them. The index found is a position among the library's drives, while port
        // is a position in the program's own array.
        const int index = drives.DriveIndexOfLocation(PortLocationIdOf(device));
        ASSERT_GE(index, 0);
        const DriveRef drive = drives.DriveRefOf(index);
        ASSERT_NE(drive, nullptr);
        // A set drops repeats, so two ports that resolve to the same library drive would leave
        // fewer than twelve entries and fail the size check after the loop.
        matched.insert(index);
        // Through the library, the drive at that entry is the port's own drive.
        std::vector<std::uint8_t> identify(4096, 0);
        ReportBlock report;
        ASSERT_NE(library_.exports().dll_VtlNVMeIdentifyDevice(drive, identify.data(), 8, 0, 1, report.data()), 0);
        // In NVMe identify controller data the serial number is the 20 bytes from byte 4, space
        // padded and without a terminator, which is why the length is given explicitly.
        EXPECT_EQ(Trimmed(std::string(reinterpret_cast<const char*>(identify.data() + 4), 20)),
                  Trimmed(device.IdentitySerial()));
        // The maker library's slot index agrees with the placement by location.
        EXPECT_EQ(library_.passThrough().dll_GetPhysicalId(index), port);
    }
    EXPECT_EQ(matched.size(), 12u) << "every port has a drive of its own";

    ToolCount tool12(12);
    EXPECT_EQ(drives.CheckDLLScanCountSameAsFabTool(drives.driveCount(), tool12, reporter_), 1);
    EXPECT_TRUE(reporter_.EventsOf(RecordingReporter::Event::Kind::CountMismatch).empty());
    drives.CloseLibraryDrives(reporter_);
    EXPECT_TRUE(reporter_.Messages().empty());
}

// Each row builds a tool folder of its own and compares the whole message list, so a second
// message fails a row just as a missing or wrong one does.
TEST(TestLibraryLoad, EachFailureShowsItsOneMessage) {
    struct Case {
        const char* what;
        const char* testLibrary;   // stand-in variant; "" a file that is no library; nullptr none
        const char* makerLibrary;  // stand-in variant or nullptr
        bool firmwarePretest;
        int result;
        std::vector<std::string> messages;
    };
    // The rows go from nothing present to everything present. Result 1 with an empty list appears
    // twice: once with both libraries in place, and once in firmware-pretest mode with neither.
    const Case cases[] = {
        {"no test library", nullptr, nullptr, false, 0, {"Load DLL fail,Error Code=2"}},
        {"a test library that does not load", "", nullptr, false, 0, {"Load DLL fail,Error Code=8"}},
        {"firmware-pretest mode needs neither", nullptr, nullptr, true, 1, {}},
        {"a required export missing", "engine_stub_test_lean", nullptr, false, 0,
         {"Load DLL API fail,Error Code=36\n\rNull dll_VtlPtestSaveInfoBlockOnly\n"}},
        {"init answers 0", "engine_stub_test_old_init", "engine_stub_maker_full", false, 0,
         {"Init Fabprobe fail,Error Code=0"}},
        {"no maker library", "engine_stub_test_plain", nullptr, false, 0, {"Load VX4807QT DLL fail,Error Code=2"}},
        {"a maker function missing", "engine_stub_test_plain", "engine_stub_maker_no_physical_id", false, 0,
         {"Load 4807QT DLL API fail,Error Code=80"}},
        {"everything there", "engine_stub_test_plain", "engine_stub_maker_full", false, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tool;
        // The null test must come before the look at the first character below. Null leaves the
        // folder without FabpretestDll, while "" creates the library file with plain text in it,
        // so a missing file and an unloadable one are told apart by their codes, 2 and 8.
        if (c.testLibrary) {
            fs::create_directories(tool.path() / "FabpretestDll");
            const fs::path target = tool.path() / "FabpretestDll" / "Fabprobe.dll";
            if (*c.testLibrary) fs::copy_file(test::StubPath(c.testLibrary), target);
            else std::ofstream(target) << "not a library\n";
        }
        // The maker library goes into the tool folder itself, not into FabpretestDll beside the
        // test library.
        if (c.makerLibrary) fs::copy_file(test::StubPath(c.makerLibrary), tool.path() / "VX4807QTDLL.dll");
        settings::SYSTEM_INI system;
        system.EnableFWPretest = c.firmwarePretest ? 1 : 0;
        RecordingReporter reporter;
        // Made anew for each row so that no binding carries over, and declared after the folder so
        // that it is destroyed before the folder its files were loaded from.
        TestLibrary library;
        EXPECT_EQ(library.LoadTestLibraries(tool.path(), system, reporter), c.result);
        EXPECT_EQ(reporter.Messages(), c.messages);
        for (const auto& box : reporter.EventsOf(RecordingReporter::Event::Kind::Message)) {
            EXPECT_EQ(box.caption, "Error");
            EXPECT_EQ(box.icon, platform::MessageIcon::Error);
        }
        // Here the result 1 does not mean that a library was loaded, so that is checked
        // separately.
        if (c.firmwarePretest) {
            EXPECT_FALSE(library.testLibraryLoaded());
        }
    }
}

TEST(WorkingFolder, TheToolFolderBecomesTheWorkingFolder) {
    const fs::path previous = fs::current_path();
    TempDir folder;
    ASSERT_TRUE(EnterToolFolder(folder.path()).ok());
    EXPECT_TRUE(fs::equivalent(fs::current_path(), folder.path()));
    EXPECT_FALSE(EnterToolFolder(folder.path() / "missing").ok());
    EXPECT_TRUE(fs::equivalent(fs::current_path(), folder.path())) << "a failed switch leaves it";
    // Restored before the temporary folder is removed at the end of the test, so the process is
    // not left standing in a deleted folder.
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_directory(ProgramToolFolder()));
}

}  // namespace
}  // namespace fabtool::engine
