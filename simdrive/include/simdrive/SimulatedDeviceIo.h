#pragma once
// The simulated backend of the platform's DeviceIo: the program's device names reach the drives
// of a Simulation. "\\.\PhysicalDriveN" and "\\.\ScsiN:" are drive N of the simulation (its
// index in the simulation file); drive letters do not exist. A drive in a PCIe slot or switch
// fixture shows as an NVMe disk on SCSI port N that takes NVMe commands, the maker's driver
// control codes and SCSI disk commands; a drive behind a USB bridge shows as a USB disk that
// takes SCSI commands only, the bridge carrying its NVMe commands. The one-slot power boards
// (drives with PowerBoard=1) follow the drives as further physical drives, in drive order, and
// the tester boards ([Tester<n>]) follow them.
//
// The backend must be installed before and removed after the simulation's life; handles
// check the drive on every request, so a drive that drops off the bus gives errors, never a
// crash.
#include <memory>

#include "platform/DeviceIo.h"
#include "simdrive/Simulation.h"

namespace simdrive {

class SimulatedDeviceBackend final : public platform::DeviceBackend {
public:
    explicit SimulatedDeviceBackend(Simulation& simulation);
    platform::DeviceStatus Open(const platform::DeviceName& name,
                                std::unique_ptr<platform::DeviceHandle>& out) override;

    struct Drives;

private:
    std::shared_ptr<Drives> drives_;
};

}  // namespace simdrive
