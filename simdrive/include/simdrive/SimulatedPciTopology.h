#pragma once
// The PCI buses of a simulated station as the fixture driver sees them: PLX switches (PEX 8748,
// PEX 8732, PEX 8618) with their downstream ports, the NVMe drives behind the ports and drives
// sitting directly on a bus. Configuration words answer through PCI configuration access and
// through the memory-mapped configuration pages; drives' BAR0 pages (with their MSI-X tables)
// and the PEX 8748's station registers answer through physical memory access.
//
// Downstream ports carry Link Control (word 0x78) and Slot Control (word 0x80). A port whose
// link is disabled hides its drive. On a PEX 8618 or PEX 8732 the slot-power bit of a port
// switches the simulation's slot that feeds the drive, so the drive leaves the program's device
// list too; slot power switched elsewhere (a tester board) hides the drive from the buses as
// well. A drive that comes back (link or power, wherever switched, even off and on between two
// looks at it) starts from a reset configuration header: the host assigns its BAR0 again,
// unless the drive is one that loses it.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/PciAccess.h"

namespace simdrive {

class Simulation;

enum class PlxSwitchKind { Pex8748, Pex8732, Pex8618 };

std::uint32_t PlxSwitchId(PlxSwitchKind kind);

struct SimulatedPciDrive {
    std::uint32_t pciId = 0x48101E5B;       // device id << 16 | vendor id
    std::uint32_t classWord = 0x01080201;   // NVM Express, revision 1
    std::uint64_t bar0 = 0;                 // what the host assigns at start-up
    bool msix = true;
    bool losesBar0 = false;                 // comes back from a reset with BAR0 0
    int slot = 0;                           // the simulation's power slot feeding it; 0 none
};

class SimulatedPciTopology final : public platform::PciConfigAccess, public platform::PhysicalMemoryAccess {
public:
    static constexpr std::uint64_t kConfigurationBase = 0xE0000000;
    static constexpr std::uint64_t kDriveBarBytes = 0x4000;
    static constexpr std::uint32_t kMsixTableOffset = 0x2000;
    static constexpr std::uint32_t kSwitchPayloadField = 0x20;   // 256-byte payloads

    explicit SimulatedPciTopology(Simulation* simulation = nullptr);
    ~SimulatedPciTopology() override;
    SimulatedPciTopology(const SimulatedPciTopology&) = delete;
    SimulatedPciTopology& operator=(const SimulatedPciTopology&) = delete;

    // A switch whose upstream port is bus `bus`, device 0; its ports sit on bus + 1. Returns
    // the switch's number (0, 1, ...).
    int AddSwitch(PlxSwitchKind kind, int bus);
    // The port's secondary bus is driveBus, with the drive at device 0 there.
    void AddDrive(int switchNumber, int port, int driveBus, const SimulatedPciDrive& drive);
    // Gives the port a secondary bus with nothing behind it.
    void AddEmptyPort(int switchNumber, int port, int bus);
    void AddDirectDrive(int bus, const SimulatedPciDrive& drive);
    // Any other function at (bus, 0, 0): answers with its id and class word only.
    void AddOtherFunction(int bus, std::uint32_t pciId, std::uint32_t classWord);

    // Drives of the simulation: those in a switch fixture behind switches of one kind at buses
    // 1, 5 and 9, port p on port (p - 1) mod n of switch (p - 1) / n for a switch of n ports,
    // each on its own PciBus; drives in PCIe slots directly on their PciBus.
    static std::unique_ptr<SimulatedPciTopology> ForSimulation(Simulation& simulation,
                                                               PlxSwitchKind fixtureKind = PlxSwitchKind::Pex8618);

    // Faults and what tests look at.
    void SetLinkStuck(int switchNumber, int port, int clears);   // link disable survives so many clears
    int LinkEnableAttempts(int switchNumber, int port) const;
    void SetStationsUnmapped(int switchNumber, bool unmapped);
    bool LinkUp(int switchNumber, int port) const;
    bool SlotPowerOn(int switchNumber, int port) const;
    std::uint32_t SlotControl(int switchNumber, int port) const;
    std::uint32_t StationControl(int switchNumber, int station) const;
    bool DriveVisible(int driveBus);
    std::uint32_t DriveWord(int driveBus, std::uint32_t offset);   // a live configuration word
    std::uint32_t DriveBar0(int driveBus);                          // low 32 bits, as the drive holds it
    std::uint64_t DriveBar0Assigned(int driveBus) const;

    std::uint32_t ReadConfigWord(platform::PciFunctionAddress pfa, std::uint32_t offset) override;
    void WriteConfigWord(platform::PciFunctionAddress pfa, std::uint32_t offset, std::uint32_t value) override;
    std::uint64_t ConfigurationBase() override { return kConfigurationBase; }
    bool ReadPhysical(std::uint64_t address, std::span<std::uint8_t> out) override;
    bool WritePhysical(std::uint64_t address, std::span<const std::uint8_t> data) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace simdrive
