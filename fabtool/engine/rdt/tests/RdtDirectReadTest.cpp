// The RDT page's direct read through the real Fabprobe.dll on a simulated drive that ran its
// RDT firmware, as the program loads the library: from its FabpretestDll folder.
#include "RdtDirectRead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "RdtRecordView.h"
#include "RdtResult.h"
#include "RdtTestPart.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"
#include "TestPaths.h"

namespace fabtool {
namespace {

// Each test gets a new temporary folder, a simulation read from an ini file, and the library
// loaded, started and opened on one drive. The tests then build an input with Input() and hand it
// to ReadRdtResultByDll together with the bound exports.
class RdtDirectReadOnDrive : public ::testing::Test {
protected:
    // SetUp writes this value into the ini file. Overriding it works because SetUp runs after
    // construction; a call from the base constructor would still get "RDT".
    virtual const char* DriveRunMode() const { return "RDT"; }
    void SetUp() override {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Simulation::Open reads the file.
        std::ofstream(dir.path() / "Simulation.ini")
            << "[Simulation]\n" << fabtest::kRdtTestPart
            << "[Drive1]\nPort=1\nFlashPart=Rdt\nRunMode=" << DriveRunMode() << "\nSerial=RDTSN01\n";
        auto opened = simdrive::Simulation::Open(dir.path() / "Simulation.ini", dir.path() / "state");
        ASSERT_TRUE(opened.ok()) << opened.error();
        // The plain pointer is taken before ownership moves to the process-wide slot. The object
        // itself stays where it is, so the backend can keep referring to it.
        simulation = opened->get();
        simdrive::Simulation::ReplaceProcessSimulationForTest(std::move(*opened));
        backend = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));

        // The program makes FabpretestDll its current folder while it loads and starts the library.
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(fabtest::ToolDirText() + "/FabpretestDll");
        auto loaded = platform::Module::Load("Fabprobe.dll");
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        library = std::move(loaded.value());
        const auto init = library.Function<decltype(&VTLInitFabprobeDll)>("VTLInitFabprobeDll");
        ASSERT_NE(init, nullptr);
        const std::uint8_t ready = init();
        // The folder is put back before the start result is asserted, so a library that refuses to
        // start does not leave later tests running in FabpretestDll.
        std::filesystem::current_path(previous);
        ASSERT_EQ(ready, 1);
        exports = RdtLibraryExports::Bind(library);
        ASSERT_TRUE(exports.complete());
        const auto open = library.Function<decltype(&VtlNVMeOpenPCIeDrive)>("VtlNVMeOpenPCIeDrive");
        // The open call fills the fixture's drive list, whose first entry Input() passes on. The
        // ini file describes one drive, so any other count means that the library is not looking
        // at this simulation.
        ASSERT_EQ(open(drives.driveNumbers, &drives.driveCount, nullptr), 1);
        ASSERT_EQ(drives.driveCount, 1);

        std::filesystem::create_directories(dir.path() / "tool" / "RDT File" / "DBG");
        mpisp.assign(65537, 0x4D);
        seed.assign(4096, 0x5E);
    }
    // The order matters: the library is closed while still loaded, then unloaded, then the backend
    // goes, and the simulation it refers to goes last. GoogleTest also runs this after a failed
    // SetUp, hence the test for a loaded library.
    void TearDown() override {
        if (library.loaded()) {
            if (auto close = library.Function<decltype(&VTLCloseFabprobeDll)>("VTLCloseFabprobeDll")) close();
        }
        library.Unload();
        backend.reset();
        simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    }

    // Starts from a complete input that is expected to succeed, so a test changes just the field
    // it is about. The drive pointer and the callback refer to the fixture, so the input must not
    // outlive it.
    RdtDirectReadInput Input() {
        RdtDirectReadInput in;
        in.drive = &drives.driveNumbers[0];
        in.mpispImage = mpisp;
        in.seedTable = seed;
        in.driveSettingTable.assign(2048, 0);
        fabtest::FillRdtTestPartSettings(in.driveSettingTable);
        in.toolFolder = dir.path() / "tool";
        in.serial = "RDTSN01";
        in.pumpMessages = [this] { ++pumps; };
        return in;
    }

    TempDir dir;
    platform::FakeClock clock;
    // Must stay below clock: members are built in declaration order and destroyed in reverse, so
    // the scope ends before the clock it refers to.
    platform::ScopedClock clockScope{clock};
    // Not owned here; the process-wide slot holds the simulation until TearDown replaces it with
    // null.
    simdrive::Simulation* simulation = nullptr;
    std::unique_ptr<platform::ScopedDeviceBackend> backend;
    platform::Module library;
    RdtLibraryExports exports;
    DriveHandleInfo drives{};
    std::vector<std::uint8_t> mpisp, seed;
    int pumps = 0;
};

TEST_F(RdtDirectReadOnDrive, ReadsTheRecordAndLeavesTheDebugFiles) {
    const RdtDirectReadResult result = ReadRdtResultByDll(exports, Input());
    ASSERT_TRUE(result.ok) << result.errorText;
    const RdtRecordView record = DecodeRdtRecord(result.record);
    EXPECT_TRUE(record.hasSignature);
    EXPECT_TRUE(record.finished);
    const auto rdt = dir.path() / "tool" / "RDT File";
    EXPECT_EQ(std::filesystem::file_size(rdt / "RDTSN01_RDT.bin"), kRdtResultSize);
    EXPECT_EQ(std::filesystem::file_size(rdt / "DBG" / "Param.bin"), 1024u);
    EXPECT_EQ(std::filesystem::file_size(rdt / "DBG" / "CardMode.bin"), 9216u);
    EXPECT_EQ(std::filesystem::file_size(rdt / "DBG" / "Status.bin"), 1024000u);
    // Counted by the callback from Input(); a successful read calls it exactly three times.
    EXPECT_EQ(pumps, 3);
}

TEST_F(RdtDirectReadOnDrive, APortWithoutLibraryDriveStopsBeforeAnyCommand) {
    RdtDirectReadInput in = Input();
    in.drive = nullptr;
    const RdtDirectReadResult result = ReadRdtResultByDll(exports, in);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorText, kRdtNoLibraryDriveText);
    // Status.bin is written by a successful read, so its absence here shows that the read stopped
    // early.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tool" / "RDT File" / "DBG" / "Status.bin"));
}

TEST_F(RdtDirectReadOnDrive, AFailedStepNamesItselfWithTheLibraryCodes) {
    RdtDirectReadInput in = Input();
    in.driveSettingTable.assign(2048, 0);  // no flash id: the drive's flash does not match
    // The serial also becomes part of a file name: the two dots and the slash each turn into an
    // underscore, giving "___X", so the failure status stays inside DBG.
    in.serial = "../X";
    const RdtDirectReadResult result = ReadRdtResultByDll(exports, in);
    EXPECT_FALSE(result.ok);
    // rfind with position 0 matches only at the start of the text, which leaves the library codes
    // after the prefix free to vary.
    EXPECT_EQ(result.errorText.rfind("Check Flash Connectivity Fail(0x", 0), 0u) << result.errorText;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "tool" / "RDT File" / "DBG" / "___X_Fail_Status.bin"));
}

// A drive that never ran its RDT firmware: the library's check finds no save block.
class RdtDirectReadWithoutRecord : public RdtDirectReadOnDrive {
protected:
    const char* DriveRunMode() const override { return "MPISP"; }
};

TEST_F(RdtDirectReadWithoutRecord, TheLibraryCheckCodeBecomesThePageText) {
    const RdtDirectReadResult result = ReadRdtResultByDll(exports, Input());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorText, "Cannot Find RDT Block");
    // A failed check leaves no record file under the plain serial, but the parameters and a status
    // file marked as failed are still kept in DBG.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tool" / "RDT File" / "RDTSN01_RDT.bin"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "tool" / "RDT File" / "DBG" / "RDTSN01_Fail_Status.bin"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "tool" / "RDT File" / "DBG" / "Param.bin"));
}

TEST(RdtDirectRead, LocationsOfTheLibraryDrives) {
    const std::vector<std::int32_t> locations = {0x100, 0x200, -1, 0x300};
    EXPECT_EQ(LibraryDriveOfLocation(locations, 0x200), 1);
    EXPECT_EQ(LibraryDriveOfLocation(locations, 0x999), std::nullopt);
    // Index 25 lies past the searched range of 0 to 23, so the value 7 is not found although it is
    // in the list.
    std::vector<std::int32_t> long_(30, 0);
    long_[25] = 7;
    EXPECT_EQ(LibraryDriveOfLocation(long_, 7), std::nullopt);  // only the first 24 are searched
    // With no export bound, the call reports the load failure before it needs anything from the
    // input, which is left at its defaults.
    RdtLibraryExports none;
    RdtDirectReadInput in;
    EXPECT_EQ(ReadRdtResultByDll(none, in).errorText, "Load DLL API fail");
}

}  // namespace
}  // namespace fabtool
