// The production-mode pass reads which firmware a port's drive runs through the program's own
// device objects; here against simulated drives in each run mode.
#include <gtest/gtest.h>

#include <fstream>

#include "DeviceList.h"
#include "DriveSettingTable.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace fabtool::engine::images {
namespace {

// Four drives with the same small part, 2 * 16 * 8 * 4096 bytes or 1 MiB each, so that only
// RunMode can explain a different answer.
constexpr const char* kDrives =
    "[Simulation]\nStateFolder=State\n"
    "[FlashPart.Small]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
    "PagesPerBlock=8\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n"
    "[Drive1]\nFlashPart=Small\nRunMode=ROM\n"
    "[Drive2]\nFlashPart=Small\nRunMode=MPISP\n"
    "[Drive3]\nFlashPart=Small\nRunMode=FinalFW\n"
    "[Drive4]\nFlashPart=Small\nRunMode=RDT\n";

// Wraps a port's two vendor reads, turning a failed command into an empty optional. The callbacks
// hold a reference to the port, so it must outlive them.
FirmwareStateReads ReadsOf(VX4810QT& port) {
    return {[&port]() -> std::optional<std::vector<std::uint8_t>> {
                std::vector<std::uint8_t> block(2048);
                if (port.ReadFlashId(block, 0) != kVendorOk) return std::nullopt;
                return block;
            },
            [&port]() -> std::optional<std::vector<std::uint8_t>> {
                std::vector<std::uint8_t> info(1024);
                if (port.ReadDriveInfo(info) != kVendorOk) return std::nullopt;
                return info;
            }};
}

TEST(ReadPortFirmwareState, SimulatedDrivesInEachRunMode) {
    TempDir dir;
    std::ofstream(dir / "Simulation.ini") << kDrives;
    auto opened = simdrive::Simulation::Open(dir / "Simulation.ini", dir / "State");
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto simulation = std::move(opened.value());
    platform::FakeClock clock;
    platform::ScopedClock clockScope(clock);
    // The simulated backend and enumerator must be installed before EnumerateDevices runs, since
    // that call is to find the four simulated drives.
    platform::ScopedDeviceBackend backend(std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
    platform::ScopedDeviceEnumerator enumerator(std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
    AspiLib aspi;
    std::array<VX4810QT, kPortCount> ports;
    ASSERT_EQ(EnumerateDevices(aspi, ports, false), 4);

    // In drive order: ROM and MPISP both give 0, FinalFW gives 2 and RDT gives 4.
    const int expected[] = {0, 0, 2, 4};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ReadPortFirmwareState(ReadsOf(ports[i])), expected[i]) << i;

    // A drive found on RDT firmware gets a table that keeps its RDT result.
    std::vector<std::uint8_t> table(kDriveSettingBytes, 0);
    SetWord(table, 6, 0);
    std::int32_t pretestOption = 0;
    settings::SYSTEM_INI system;
    // The table word and the option both start at 0, so the values checked below come from this
    // call. State 4 sets the top bit plus 3 in word 6, and the option to 3.
    WriteAutoDriveSettingTable(ReadPortFirmwareState(ReadsOf(ports[3])), table, pretestOption, system, dir.path(), 3);
    EXPECT_EQ(GetWord(table, 6), 0x80000003u);
    EXPECT_EQ(pretestOption, 3);

    // A drive that has left answers nothing: state 0.
    simulation->SetSlotPower(4, false);
    // Slots count from 1 and ports from 0, so slot 4 is ports[3]. The drive gave 4 before; state 0
    // alone does not tell an absent drive from one in ROM mode.
    EXPECT_EQ(ReadPortFirmwareState(ReadsOf(ports[3])), 0);
}

}  // namespace
}  // namespace fabtool::engine::images
