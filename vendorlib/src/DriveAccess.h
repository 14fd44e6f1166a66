#pragma once
// How the stand-in maker library reaches its drives: the simulation, or real NVMe controllers
// through the kernel's pass-through. The exported functions only translate arguments and
// results; everything about the drives is behind this interface.
#include <cstdint>

namespace vendorlib {

// Results follow the completion status of the simulation: 0 = success, a non-zero low byte =
// failure (see simdrive/NvmeCommand.h); kNoDrive for an index that names no open drive.
inline constexpr std::uint32_t kNoDrive = 0x10002;
inline constexpr std::uint32_t kBadArgument = 0x0002;

// Device attribute bits the reset flow of the test library reads.
inline constexpr std::uint32_t kAttributeRestartDriver = 1u << 30;   // stop/recover the driver after a CPU reset
inline constexpr std::uint32_t kAttributeSelfRecovering = 1u << 29;  // the bridge brings the drive back itself

class DriveAccess {
public:
    virtual ~DriveAccess() = default;

    // Finds the drives; returns how many, in drive-index order.
    virtual int Open() = 0;
    virtual void Close() = 0;

    virtual std::uint32_t Admin(int index, const std::uint8_t* command, std::uint8_t* data, std::uint32_t length) = 0;
    virtual std::uint32_t ReadSectors(int index, std::uint64_t lba, std::uint32_t count, std::uint8_t* buffer) = 0;
    virtual std::uint32_t WriteSectors(int index, std::uint64_t lba, std::uint32_t count, const std::uint8_t* buffer) = 0;

    virtual std::uint32_t StopDriver(int index) = 0;
    virtual std::uint32_t RecoverDriver(int index) = 0;
    virtual std::uint32_t BusChanged(int index) = 0;
    virtual std::uint32_t SetTimeout(int index, std::uint32_t seconds) = 0;
    virtual std::uint32_t ShutdownNotification(int index) = 0;
    virtual std::uint32_t Attribute(int index) = 0;

    // The drive's PCI location word: bus in byte 2, function in byte 1, device in byte 0.
    virtual bool LocationWord(int index, std::uint32_t& word) = 0;
    virtual int PhysicalId(int index) = 0;                      // -1 when unknown
    virtual bool UsbPortWord(int index, std::uint32_t& word) = 0;   // false: not behind a bridge
};

}  // namespace vendorlib
