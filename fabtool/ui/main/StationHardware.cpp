/*
 * Gives the main form one object for the station's devices: it scans the ports, counts NVMe
 * controllers and disks, and switches the tester boards and the one-slot power boards. Most calls
 * go on to functions of the fabtool namespace, with the tool folder or the process's boards filled
 * in. Three things are kept between calls: the last scan's rows, the bridge mode and the table of
 * one-slot boards. That table has to be filled by DetectOneSlotTesters before the one-slot power
 * calls have anything to switch.
 */
#include "StationHardware.h"

#include "DeviceList.h"
#include "KestrupLauncher.h"
#include "StorageDevice.h"
#include "TesterBoards.h"
#include "fixture/ProcessFixtureControl.h"
#include "fixture/UsbTesterBoards.h"
#include "mornel2/MakeFixtureDriverHost.h"
#include "platform/HostNotions.h"
#include "platform/LinuxSystem.h"
#include "simdrive/Simulation.h"

namespace fabtool::ui {

StationHardware::StationHardware(std::filesystem::path toolFolder, simdrive::Simulation* simulation)
    : toolFolder_(std::move(toolFolder)), simulation_(simulation) {
    // The main window and the run's workers (their tester lights) must reach one fixture
    // driver and one set of boards: the process's own control, made here at start-up.
    auto control = ProcessFixtureControl(toolFolder_);
    // On success fixture_ points to the process's control, which this object does not own.
    // Otherwise it points to ownFixture_, so fixture() has a target in both cases.
    if (control.ok()) {
        fixture_ = *control;
    } else {
        startupError_ = control.error();
        // boards_ is declared before ownFixture_ in the class, so the control built on these
        // boards is destroyed before them.
        boards_ = std::make_unique<UsbTesterBoards>(TesterBoards());
        ownFixture_ = std::make_unique<FixtureControl>(mornel2::MakeFixtureDriverHost(simulation), *boards_,
                                                       (toolFolder_ / "").string());
        fixture_ = ownFixture_.get();
    }
}

// Defined here because the header only forward-declares UsbTesterBoards, and unique_ptr needs the
// complete type to delete it.
StationHardware::~StationHardware() = default;

int StationHardware::EnumerateDevices(bool useInboxDriver) {
    const int count = fabtool::EnumerateDevices(useInboxDriver);
    auto& objects = NvmeDevices();
    for (int i = 0; i < kPorts; ++i) {
        VX4810QT& object = objects[static_cast<std::size_t>(i)];
        ScannedDevice& row = scanned_[static_cast<std::size_t>(i)];
        // The row is cleared before the attached test, so a port whose drive is gone does not keep
        // its old id and disk number.
        row = ScannedDevice{};
        if (!object.IsAttached()) continue;
        row.attached = true;
        row.id = PortLocationIdOf(object);
        auto device = object.Device();
        // An attached port without a device object gets disk number 0, which a reader cannot tell
        // from a real disk 0.
        row.diskNumber = device ? static_cast<std::int32_t>(device->GetDiskNumber()) : 0;
        // Once a bridge drive was seen the station stays a bridge station until the program ends.
        if (object.GetDeviceKindFlags() & kKindBridgeBuffer) usbBridgeMode_ = true;
    }
    return count;
}

int StationHardware::CountNvmeControllers() {
    // The simulation is asked on every call, so drives that come or go between two polls change
    // the count.
    if (simulation_) {
        int present = 0;
        for (std::size_t i = 0; i < simulation_->DriveCount(); ++i) present += simulation_->DrivePresent(i) ? 1 : 0;
        return present;
    }
    platform::HostLinuxSystem system;
    return platform::CountNvmeControllers(system);
}

int StationHardware::CountNvmeDisks() {
    // A simulated drive counts as controller and disk alike.
    if (simulation_) return CountNvmeControllers();
    platform::HostLinuxSystem system;
    return platform::CountNvmeDisks(system);
}

bool StationHardware::PowerOnAllSlots() { return fabtool::PowerOnAllSlots(TesterBoards()); }
bool StationHardware::PowerOffAllSlots() { return fabtool::PowerOffAllSlots(TesterBoards()); }
bool StationHardware::SetAllSlotLeds() { return fabtool::SetAllSlotLeds(TesterBoards()); }
bool StationHardware::TesterBoardsAttached() {
    // The list may hold null entries, so its length alone does not show that a board is there.
    for (const Tester582A* board : TesterBoards().attached)
        if (board != nullptr) return true;
    return false;
}

// New boards are added after those already held: with three in the table, the next goes to index
// 3. This relies on the records being packed from index 0, which holds because only records with
// found equal to 1 are stored and ClearPowerBoards empties the whole table. Call that first for a
// scan from the start. The search ends at drive 23 or when kPorts records are held, and the result
// is also true for boards from an earlier call.
bool StationHardware::DetectOneSlotTesters() {
    int found = PowerBoardCount();
    for (int drive = 0; drive < 24 && found < kPorts; ++drive) {
        PowerBoardRecord record;
        if (FindPowerBoard(drive, record) && record.found == 1) powerBoards_[static_cast<std::size_t>(found++)] = record;
    }
    return found > 0;
}

void StationHardware::ClearPowerBoards() { powerBoards_ = {}; }

int StationHardware::PowerBoardCount() const {
    int count = 0;
    for (const auto& record : powerBoards_) count += record.found == 1 ? 1 : 0;
    return count;
}

void StationHardware::PowerOnOneSlotBoards() {
    for (const auto& record : powerBoards_)
        if (record.found == 1) DoPowerOnOneSlot582Tester(record);
}

void StationHardware::PowerOffOneSlotBoards() {
    for (const auto& record : powerBoards_)
        if (record.found == 1) DoPowerOffOneSlot582Tester(record);
}

void StationHardware::KestrupRescan() { fabtool::KestrupRescan(toolFolder_); }
void StationHardware::RescanDeviceTree() { fabtool::RescanDeviceTree(toolFolder_); }
void StationHardware::KestrupChangeBridgeProperty(int slotCount) { fabtool::KestrupChangeBridgeProperty(toolFolder_, slotCount); }
// The outcome is dropped on purpose, so the caller does not learn whether the restart worked.
void StationHardware::KestrupRestartDisks() { (void)fabtool::KestrupRestartDisks(toolFolder_); }

}  // namespace fabtool::ui
