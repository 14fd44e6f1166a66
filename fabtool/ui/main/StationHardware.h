#pragma once
// What the main form switches, scans and counts on the station: the controller objects and the
// device scan, the PCIe-switch fixture and its tester boards, the one-slot power boards, the
// device-management program and the host's NVMe counts. On the simulated drives the same calls
// reach the simulation. No widgets here.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "PortTable.h"
#include "SlotPowerBoard.h"
#include "fixture/FixtureControl.h"

namespace simdrive {
class Simulation;
}

namespace fabtool {
class UsbTesterBoards;
}

namespace fabtool::ui {

class StationHardware {
public:
    // simulation: the process's simulation, or null for the machine's own devices.
    StationHardware(std::filesystem::path toolFolder, simdrive::Simulation* simulation);
    ~StationHardware();
    StationHardware(const StationHardware&) = delete;
    StationHardware& operator=(const StationHardware&) = delete;

    const std::filesystem::path& toolFolder() const { return toolFolder_; }
    FixtureControl& fixture() { return *fixture_; }
    // Why the process's fixture control could not be made (empty when it was); the station then
    // keeps a control of its own so the window still opens.
    const std::string& startupError() const { return startupError_; }

    // Scans and attaches; fills what the placements read. Returns the attached count.
    int EnumerateDevices(bool useInboxDriver);
    const ScannedDevices& scanned() const { return scanned_; }
    bool usbBridgeMode() const { return usbBridgeMode_; }

    int CountNvmeControllers();
    int CountNvmeDisks();

    // The tester boards behind the fixture.
    bool PowerOnAllSlots();
    bool PowerOffAllSlots();
    bool SetAllSlotLeds();
    // A tester board was found that slot-power commands go to.
    bool TesterBoardsAttached();

    // One-slot power boards: physical drives 0..23, at most twelve boards.
    bool DetectOneSlotTesters();
    void ClearPowerBoards();
    void PowerOnOneSlotBoards();
    void PowerOffOneSlotBoards();
    int PowerBoardCount() const;

    void KestrupRescan();
    void RescanDeviceTree();
    void KestrupChangeBridgeProperty(int slotCount);
    void KestrupRestartDisks();

private:
    std::filesystem::path toolFolder_;
    simdrive::Simulation* simulation_;
    std::unique_ptr<UsbTesterBoards> boards_;
    std::unique_ptr<FixtureControl> ownFixture_;
    FixtureControl* fixture_ = nullptr;
    std::string startupError_;
    ScannedDevices scanned_{};
    bool usbBridgeMode_ = false;
    std::array<PowerBoardRecord, kPorts> powerBoards_{};
};

}  // namespace fabtool::ui
