#pragma once
#include <array>
#include <atomic>

#include "DriveAccess.h"
#include "simdrive/Simulation.h"
#include "simdrive/Transport.h"

namespace vendorlib {

// The drives of the in-process simulation. Open numbers the drives present at that moment in
// the simulation's drive order; the numbering holds until the next Open, even when a drive
// later drops off (its index then answers kNoDrive).
class SimulatedAccess final : public DriveAccess {
public:
    explicit SimulatedAccess(simdrive::Simulation& simulation) : simulation_(simulation) {}

    int Open() override;
    void Close() override;
    std::uint32_t Admin(int index, const std::uint8_t* command, std::uint8_t* data, std::uint32_t length) override;
    std::uint32_t ReadSectors(int index, std::uint64_t lba, std::uint32_t count, std::uint8_t* buffer) override;
    std::uint32_t WriteSectors(int index, std::uint64_t lba, std::uint32_t count, const std::uint8_t* buffer) override;
    std::uint32_t StopDriver(int index) override;
    std::uint32_t RecoverDriver(int index) override;
    std::uint32_t BusChanged(int index) override;
    std::uint32_t SetTimeout(int index, std::uint32_t seconds) override;
    std::uint32_t ShutdownNotification(int index) override;
    std::uint32_t Attribute(int index) override;
    bool LocationWord(int index, std::uint32_t& word) override;
    int PhysicalId(int index) override;
    bool UsbPortWord(int index, std::uint32_t& word) override;

private:
    simdrive::SimulatedDrive* DriveAt(int index);

    simdrive::Simulation& simulation_;
    // Written by Open/Close (no command in flight then), read lock-free by every command.
    std::array<std::atomic<int>, 256> driveOf_{};
    std::atomic<int> count_{0};
};

}  // namespace vendorlib
