#pragma once
// The disks the host sees of a simulation: every drive that is present now, numbered as the
// simulated DeviceIo backend numbers them (disk N is drive N of the simulation file). A drive in
// a PCIe slot or a switch fixture is an NVMe disk behind its PCI function, on SCSI port N; a
// drive behind a USB bridge is a USB disk on the port of a tester hub. The tester boards of a
// switch fixture follow as USB disks of their own, numbered after the one-slot power boards.
#include "platform/DeviceEnumerator.h"
#include "simdrive/Simulation.h"

namespace simdrive {

class SimulatedDeviceEnumerator final : public platform::DeviceEnumerator {
public:
    explicit SimulatedDeviceEnumerator(const Simulation& simulation) : simulation_(simulation) {}
    std::vector<platform::EnumeratedDisk> EnumerateDisks() override;

    // One disk as the host sees this drive (present or not).
    static platform::EnumeratedDisk DiskOf(const DeviceEntry& entry);

private:
    const Simulation& simulation_;
};

}  // namespace simdrive
