// The library against the simulated drives through the real VX4807QTDLL.dll, as the program
// runs it: vendor commands with their debug information, bridge exports, twelve ports at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/VendorCommand.h"
#include "fabprobe/FabprobeApi.h"
#include "platform/MessageService.h"
#include "TestSupport.h"
#include "TestPaths.h"

namespace fabprobe {
namespace {

// Twelve drives of a small part: drive 2 runs the test firmware, drive 3 answers every debug
// read with a corrupted block, drive 4 runs its final firmware (namespace reads and writes).
std::string SimulationFile() {
    std::string text = R"([Simulation]
[FlashPart.Small]
Channels=2
CesPerChannel=2
DiesPerCe=1
PlanesPerDie=2
BlocksPerPlane=64
PagesPerBlock=16
PageDataBytes=4096
SpareBytes=256
FlashId=2C A4 64 32 AA 04
)";
    for (int drive = 1; drive <= 12; ++drive) {
        text += "[Drive" + std::to_string(drive) + "]\nPort=" + std::to_string(drive) + "\nFlashPart=Small\n";
        if (drive == 2) text += "RunMode=MPISP\n";
        if (drive == 3) text += "FaultCorruptDebugInfo=1\n";
        if (drive == 4) text += "RunMode=FinalFW\n";
    }
    return text;
}

constexpr VendorCommandRow kReadDriveInfo{"dataInVendorCmdReadDriveInfo", kOpcodeDataIn, 0x87, DebugRead::Separate,
                                          ShowIn::Log, ShowIn::Log};

class SimulatedDrives : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(folder_.path() / "Simulation.ini") << SimulationFile();
        ::setenv("FAB_SIMULATION", (folder_.path() / "Simulation.ini").c_str(), 1);
        ::setenv("FAB_SIMULATION_STATE", (folder_.path() / "state").c_str(), 1);
        // The maker library is found in the directory current at init: the tool's library folder.
        const auto here = std::filesystem::current_path();
        std::filesystem::current_path(fabtest::ToolDir() / "FabpretestDll");
        const std::uint8_t init = VTLInitFabprobeDll();
        std::filesystem::current_path(here);
        ASSERT_EQ(init, 1) << test::Texts(boxes_).size();
        ASSERT_EQ(VtlNVMeOpenPCIeDrive(table_.driveNumbers, &table_.driveCount, nullptr), 1);
        ASSERT_EQ(table_.driveCount, 12);
    }
    void TearDown() override {
        VtlNVMeClosePCIeDrive();
        VTLCloseFabprobeDll();
        ::unsetenv("FAB_SIMULATION");
        ::unsetenv("FAB_SIMULATION_STATE");
    }
    DriveRef Drive(int number) { return &table_.driveNumbers[number - 1]; }

    platform::RecordingMessageSink boxes_;
    test::ScratchFolder folder_;
    DriveHandleInfo table_{};
    std::vector<std::uint8_t> report_ = std::vector<std::uint8_t>(status::kDefaultBlockSize, 0);
};

TEST_F(SimulatedDrives, VendorCommandThenItsDebugInformation) {
    struct Case {
        int drive;
        std::uint8_t runMode;
    };
    for (const Case& c : {Case{1, 0}, Case{2, 1}}) {
        SCOPED_TRACE(c.drive);
        std::vector<std::uint8_t> info(1024, 0xEE), debug(512, 0);
        ReportContext context(report_.data());
        ASSERT_EQ(SendVendorCommand(Drive(c.drive), kReadDriveInfo, {}, {info.data(), 2, debug.data(), 1}, context.get()), 1);
        EXPECT_EQ(info[528], c.runMode) << "run mode of the drive information";
        // The boot ROM answers without the tag, so its run mode reads as 0 either way.
        EXPECT_EQ(std::string(debug.begin(), debug.begin() + 14),
                  c.runMode == 0 ? std::string(14, '\0') : "VNDRCMDDBGINFO");
        EXPECT_EQ(debug[16], c.runMode);
        EXPECT_EQ(debug[17], 1) << "the drive-information read completed";
        EXPECT_EQ(debug[21], 0x87) << "the debug information describes the command before it";
    }
    EXPECT_EQ(report_[4] | report_[5] << 8, 0) << "nothing logged on success";
}

// An untagged debug block is still the drive's answer: the command succeeds with its data, and
// the block reads as run mode 0.
TEST_F(SimulatedDrives, AnUntaggedDebugBlockIsStillTheDrivesAnswer) {
    std::vector<std::uint8_t> info(1024, 0xEE), debug(512, 0x66);
    ReportContext context(report_.data());
    EXPECT_EQ(SendVendorCommand(Drive(3), kReadDriveInfo, {}, {info.data(), 2, debug.data(), 1}, context.get()), 1);
    EXPECT_NE(info, std::vector<std::uint8_t>(1024, 0xEE));
    EXPECT_NE(debug, std::vector<std::uint8_t>(512, 0x66));
    std::uint8_t mode = 0xFF;
    getDriveRunMode(debug.data(), &mode);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(report_[4] | report_[5] << 8, 0) << "nothing logged";
}

// Flash addresses packed by the library reach the drive's flash as meant: each page programmed at
// one address reads back there, and only there.
TEST_F(SimulatedDrives, FlashAddressesReachTheirPlaneBlocks) {
    constexpr VendorCommandRow kErase{"nonDataVendorCmdErasePhysicalBlock", kOpcodeNonData, 0x03, DebugRead::Separate,
                                      ShowIn::Log, ShowIn::Log};
    constexpr VendorCommandRow kProgram{"dataOutVendorCmdWritePhysicalPage", kOpcodeDataOut, 0x83, DebugRead::Separate,
                                        ShowIn::Log, ShowIn::Log};
    constexpr VendorCommandRow kRead{"dataInVendorCmdReadPhysicalPage", kOpcodeDataIn, 0x4E, DebugRead::Separate,
                                     ShowIn::Log, ShowIn::Log};
    constexpr std::uint32_t kPageSectors = 8 + 1;  // the data sectors and the spare sector
    const FlashAddress addresses[] = {
        {5, 3, 1, 0, 0, 0x81, 0},
        {7, 9, 0, 1, 0, 0x80, 0},
        {63, 15, 1, 1, 0, 0x81, 0},
        {5, 3, 1, 1, 0, 0x81, 0},  // differs from the first in the CE alone
    };
    ReportContext context(report_.data());
    std::vector<std::uint8_t> debug(512);
    for (std::size_t i = 0; i < std::size(addresses); ++i) {
        SCOPED_TRACE(i);
        const FlashAddress& a = addresses[i];
        ASSERT_EQ(SendVendorCommand(Drive(2), kErase, FlashAddressParams(a, PlaneForm::Split, ExtraByte::Dropped, 0x84),
                                    {nullptr, 0, debug.data(), 1}, context.get()),
                  1);
        std::vector<std::uint8_t> page(kPageSectors * 512, static_cast<std::uint8_t>(0x10 + i));
        ASSERT_EQ(SendVendorCommand(Drive(2), kProgram, FlashAddressParams(a, PlaneForm::Split, ExtraByte::Dropped, 0xC5),
                                    {page.data(), kPageSectors, debug.data(), 1}, context.get()),
                  1);
        EXPECT_EQ(debug[17], 1);
        EXPECT_EQ(debug[21], 0x83);
    }
    for (std::size_t i = 0; i < std::size(addresses); ++i) {
        SCOPED_TRACE(i);
        std::vector<std::uint8_t> page(kPageSectors * 512, 0);
        ASSERT_EQ(SendVendorCommand(Drive(2), kRead,
                                    FlashAddressParams(addresses[i], PlaneForm::Split, ExtraByte::Dropped, 0xC5),
                                    {page.data(), kPageSectors, debug.data(), 1}, context.get()),
                  1);
        EXPECT_EQ(page[0], 0x10 + i);
        EXPECT_EQ(page[8 * 512 - 1], 0x10 + i);
    }
    EXPECT_EQ(report_[4] | report_[5] << 8, 0) << reinterpret_cast<const char*>(report_.data() + status::kLogText);
}

TEST_F(SimulatedDrives, BridgeExportsReachTheDrive) {
    std::vector<std::uint8_t> identify(4096, 0);
    EXPECT_EQ(VtlNVMeIdentifyDevice(Drive(1), identify.data(), 8, 0, 1, report_.data()), 1);
    std::vector<std::uint8_t> out(128 * 512), in(128 * 512, 0);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 13 + 1);
    EXPECT_EQ(VtlNVMeWriteLba(Drive(4), out.data(), 2048, 128, 10000), 1);
    EXPECT_EQ(VtlNVMeReadLba(Drive(4), in.data(), 2048, 128, 10000), 1);
    EXPECT_EQ(in, out);
    std::vector<std::uint8_t> info(1024, 0);
    EXPECT_EQ(VtlNVMePassThrough(Drive(2), info.data(), 2, 0xC2, 0x87, 0, 0, 0), 1);
    EXPECT_EQ(info[528], 1);
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(SimulatedDrives, TwelvePortsSendAtOnce) {
    std::vector<std::thread> ports;
    std::vector<int> failures(12, 0);
    for (int port = 0; port < 12; ++port) {
        ports.emplace_back([&, port] {
            if (port + 1 == 3) return;  // the drive with the corrupt debug block
            std::vector<std::uint8_t> info(1024), debug(512), report(status::kDefaultBlockSize, 0);
            ReportContext context(report.data());
            for (int i = 0; i < 200; ++i) {
                if (SendVendorCommand(Drive(port + 1), kReadDriveInfo, {}, {info.data(), 2, debug.data(), 1},
                                      context.get()) != 1) {
                    ++failures[port];
                }
            }
        });
    }
    for (auto& port : ports) port.join();
    EXPECT_EQ(failures, std::vector<int>(12, 0));
}

}  // namespace
}  // namespace fabprobe
