#pragma once
// The simulated hardware of one process: the drives of the simulation file, the slots that
// power them and the device list the host sees. The stand-in maker library and the program's
// device layer reach the same instance through ForProcess(), so both see one drive numbering.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "simdrive/NvmeCommand.h"
#include "simdrive/SimulatedDrive.h"
#include "simdrive/SimulationFile.h"
#include "simdrive/Transport.h"

namespace simdrive {

class TesterBoard;

// Environment variables: another simulation file, and another state folder.
inline constexpr const char* kSimulationFileVariable = "FAB_SIMULATION";
inline constexpr const char* kStateFolderVariable = "FAB_SIMULATION_STATE";
inline constexpr const char* kSimulationFileName = "Simulation.ini";

// One row of the device list, in drive order.
struct DeviceEntry {
    std::size_t driveIndex = 0;
    int port = 1;
    int slot = 1;
    Transport transport = Transport::PcieSlot;
    int pciBus = 0;
    int pciDevice = 0;
    int pciFunction = 0;
    std::uint32_t usbPortWord = 0;
    std::string serial;
    std::string model;
    bool present = false;

    std::uint32_t locationWord = 0;   // see Transport.h

    // The location id the host's device list shows: bus in the high byte, device in the low.
    std::uint32_t LocationId() const { return LocationIdOfWord(locationWord); }
};

class Simulation {
public:
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    // Builds the drives and loads their state folder (a fresh state when it is empty). The
    // state folder is locked for this process: a second process on the same folder gets an
    // error instead of two writers in one journal.
    static platform::Expected<std::unique_ptr<Simulation>> Open(const SimulationSettings& settings);
    static platform::Expected<std::unique_ptr<Simulation>> Open(const std::filesystem::path& file,
                                                                const std::filesystem::path& stateFolder = {});

    // The simulation file that switches the simulation on for a tool folder: the file named by
    // FAB_SIMULATION, else Simulation.ini in the tool folder; empty when there is none.
    static std::filesystem::path FindSimulationFile(const std::filesystem::path& toolFolder);
    // The process's simulation, loaded at the first call (later calls return the same result,
    // whatever folder they pass). A null value means no simulation: use the real devices.
    static platform::Expected<Simulation*> ForProcess(const std::filesystem::path& toolFolder);
    // Tests: make `simulation` the process's simulation (nullptr = forget it, so the next
    // ForProcess loads again). Only while no other thread uses the simulation.
    static void ReplaceProcessSimulationForTest(std::unique_ptr<Simulation> simulation);

    const SimulationSettings& settings() const { return settings_; }
    std::size_t DriveCount() const { return drives_.size(); }
    SimulatedDrive* Drive(std::size_t index);          // nullptr when out of range
    const SimulatedDrive* Drive(std::size_t index) const;

    // Out-of-range drives answer kNoDrive.
    Completion SubmitAdmin(std::size_t driveIndex, const NvmeCommand& command, std::span<std::uint8_t> data);

    std::vector<DeviceEntry> Devices() const;           // every drive, present or not
    bool DrivePresent(std::size_t driveIndex) const;

    // Slot power: a drive whose slot goes off drops out of the device list; when it comes back
    // on the drive boots again as after a reset.
    void SetSlotPower(int slot, bool on);
    bool SlotPowered(int slot) const;
    // How often the slot's power has come back on after being off. Whoever saw the slot's drive
    // before (the PCI buses of a fixture) tells from it that the drive was reset, even when
    // nothing looked at the drive while it was off.
    std::uint64_t SlotPowerCycles(int slot) const;

    // The USB tester boards of the simulation file, in board order. On the host they follow
    // the one-slot power boards as further USB disks.
    std::size_t TesterBoardCount() const { return testerBoards_.size(); }
    TesterBoard* TesterBoardAt(std::size_t index);   // nullptr when out of range
    std::size_t PowerBoardCount() const;

private:
    Simulation() = default;
    SimulationSettings settings_;
    std::vector<std::unique_ptr<SimulatedDrive>> drives_;
    std::vector<std::unique_ptr<TesterBoard>> testerBoards_;
    int stateLockFd_ = -1;
    // Slot power is switched from the UI thread, tester boards and power boards alike; the lock
    // keeps a slot's switch and its count together. Not on the drives' command path.
    mutable std::mutex slotPowerLock_;
    std::map<int, std::uint64_t> slotPowerCycles_;
};

}  // namespace simdrive
