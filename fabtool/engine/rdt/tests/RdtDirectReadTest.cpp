// The RDT page's direct read through the real Fabprobe.dll on a simulated drive that ran its
// RDT firmware, as the program loads the library: from its FabpretestDll folder.
#include "RdtDirectRead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "RdtRecordView.h"
#include "RdtResult.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"
#include "TestPaths.h"

namespace fabtool {
namespace {

void SetWord(std::vector<std::uint8_t>& t, std::size_t word, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) t[4 * word + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The drive-setting table the program builds for the part below (2 channels x 1 CE x 1 die x
// 2 planes of 64 blocks, 16 pages of 16 KB): flash type 13, its id and geometry.
std::vector<std::uint8_t> DriveSettingTable() {
    std::vector<std::uint8_t> t(2048, 0);
    const std::uint8_t id[6] = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04};
    for (std::size_t i = 0; i < 6; ++i) SetWord(t, 128 + i, id[i]);
    SetWord(t, 0, 400);
    SetWord(t, 29, 13);
    SetWord(t, 134, 4);
    SetWord(t, 135, 16);
    SetWord(t, 136, 1024);
    SetWord(t, 138, 16);
    SetWord(t, 139, 128);
    SetWord(t, 141, 128);
    SetWord(t, 142, 2);
    SetWord(t, 143, 1);
    SetWord(t, 4, 0x80000000u);
    return t;
}

class RdtDirectReadOnDrive : public ::testing::Test {
protected:
    virtual const char* DriveRunMode() const { return "RDT"; }
    void SetUp() override {
        std::ofstream(dir.path() / "Simulation.ini")
            << "[Simulation]\n[FlashPart.Rdt]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=2\n"
               "BlocksPerPlane=64\nPagesPerBlock=16\nPageDataBytes=16384\nSpareBytes=1024\n"
               "FlashId=2C A4 64 32 AA 04\n"
               "[Drive1]\nPort=1\nFlashPart=Rdt\nRunMode=" << DriveRunMode() << "\nSerial=RDTSN01\n";
        auto opened = simdrive::Simulation::Open(dir.path() / "Simulation.ini", dir.path() / "state");
        ASSERT_TRUE(opened.ok()) << opened.error();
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
        std::filesystem::current_path(previous);
        ASSERT_EQ(ready, 1);
        exports = RdtLibraryExports::Bind(library);
        ASSERT_TRUE(exports.complete());
        const auto open = library.Function<decltype(&VtlNVMeOpenPCIeDrive)>("VtlNVMeOpenPCIeDrive");
        ASSERT_EQ(open(drives.driveNumbers, &drives.driveCount, nullptr), 1);
        ASSERT_EQ(drives.driveCount, 1);

        std::filesystem::create_directories(dir.path() / "tool" / "RDT File" / "DBG");
        mpisp.assign(65537, 0x4D);
        seed.assign(4096, 0x5E);
    }
    void TearDown() override {
        if (library.loaded()) {
            if (auto close = library.Function<decltype(&VTLCloseFabprobeDll)>("VTLCloseFabprobeDll")) close();
        }
        library.Unload();
        backend.reset();
        simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    }

    RdtDirectReadInput Input() {
        RdtDirectReadInput in;
        in.drive = &drives.driveNumbers[0];
        in.mpispImage = mpisp;
        in.seedTable = seed;
        in.driveSettingTable = DriveSettingTable();
        in.toolFolder = dir.path() / "tool";
        in.serial = "RDTSN01";
        in.pumpMessages = [this] { ++pumps; };
        return in;
    }

    TempDir dir;
    platform::FakeClock clock;
    platform::ScopedClock clockScope{clock};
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
    EXPECT_EQ(pumps, 3);
}

TEST_F(RdtDirectReadOnDrive, APortWithoutLibraryDriveStopsBeforeAnyCommand) {
    RdtDirectReadInput in = Input();
    in.drive = nullptr;
    const RdtDirectReadResult result = ReadRdtResultByDll(exports, in);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorText, kRdtNoLibraryDriveText);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tool" / "RDT File" / "DBG" / "Status.bin"));
}

TEST_F(RdtDirectReadOnDrive, AFailedStepNamesItselfWithTheLibraryCodes) {
    RdtDirectReadInput in = Input();
    in.driveSettingTable.assign(2048, 0);  // no flash id: the drive's flash does not match
    in.serial = "../X";
    const RdtDirectReadResult result = ReadRdtResultByDll(exports, in);
    EXPECT_FALSE(result.ok);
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
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tool" / "RDT File" / "RDTSN01_RDT.bin"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "tool" / "RDT File" / "DBG" / "RDTSN01_Fail_Status.bin"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "tool" / "RDT File" / "DBG" / "Param.bin"));
}

TEST(RdtDirectRead, LocationsOfTheLibraryDrives) {
    const std::vector<std::int32_t> locations = {0x100, 0x200, -1, 0x300};
    EXPECT_EQ(LibraryDriveOfLocation(locations, 0x200), 1);
    EXPECT_EQ(LibraryDriveOfLocation(locations, 0x999), std::nullopt);
    std::vector<std::int32_t> long_(30, 0);
    long_[25] = 7;
    EXPECT_EQ(LibraryDriveOfLocation(long_, 7), std::nullopt);  // only the first 24 are searched
    RdtLibraryExports none;
    RdtDirectReadInput in;
    EXPECT_EQ(ReadRdtResultByDll(none, in).errorText, "Load DLL API fail");
}

}  // namespace
}  // namespace fabtool
