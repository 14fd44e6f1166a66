#pragma once
// Device access by the program's own device names. The program names its devices the way the
// production line's Windows tools always did ("\\.\PhysicalDrive3", "\\.\Scsi2:", "\\.\E:");
// a backend maps a name to something it can reach: the Linux backend to /dev/sg* and /dev/nvme*,
// the simulated backend to a simulated drive. Commands travel as typed requests, so callers never
// build an operating-system structure themselves.
//
// A handle is used by one thread at a time; different handles (the twelve ports) run in
// parallel. Nothing on the command path takes a process-wide lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Largest data area any single request may carry. Outside lengths are checked against it
// before a byte moves; the firmware images of the tool are sent in far smaller pieces.
inline constexpr std::size_t kMaxDeviceTransferBytes = 16u * 1024u * 1024u;
inline constexpr std::size_t kSenseBytes = 32;

enum class DeviceErrorKind {
    None,
    NotAvailable,     // this backend has no such device kind or request (an honest "no")
    NoDevice,         // the name maps to nothing, or the device went away
    InvalidRequest,   // the request itself is malformed or too large
    Failed,           // the device or its driver refused or failed the request
    TimedOut,
};

// The result of every request: success, or what went wrong and a text for logs.
struct DeviceStatus {
    DeviceErrorKind kind = DeviceErrorKind::None;
    std::string message;

    bool ok() const { return kind == DeviceErrorKind::None; }
    explicit operator bool() const { return ok(); }

    static DeviceStatus Ok() { return {}; }
    static DeviceStatus Error(DeviceErrorKind kind, std::string message) {
        return DeviceStatus{kind, std::move(message)};
    }
};

// ---- names ----------------------------------------------------------------------------------

enum class DeviceNameKind { PhysicalDrive, ScsiPort, Volume };

struct DeviceName {
    DeviceNameKind kind = DeviceNameKind::PhysicalDrive;
    int number = 0;        // disk number or SCSI port number
    char letter = 0;       // upper-case volume letter
};

// Parses "\\.\PhysicalDriveN", "\\.\ScsiN:" and "\\.\X:" without regard to case. N is 0..999.
std::optional<DeviceName> ParseDeviceName(std::string_view name);
std::string FormatDeviceName(const DeviceName& name);

// ---- requests -------------------------------------------------------------------------------

enum class DataDirection : std::uint8_t { None, In, Out };

// STORAGE_BUS_TYPE values the program tests.
enum class StorageBusType : std::uint32_t {
    Unknown = 0, Scsi = 1, Ata = 3, Usb = 7, Raid = 8, Sata = 11, Nvme = 17,
};

struct ScsiAddress {
    std::uint8_t portNumber = 0;
    std::uint8_t pathId = 0;
    std::uint8_t targetId = 0;
    std::uint8_t lun = 0;
};

// What a storage query tells about the device behind a handle.
struct DeviceProperties {
    StorageBusType busType = StorageBusType::Unknown;
    std::optional<ScsiAddress> scsiAddress;   // absent where the bus has none (USB, NVMe)
    int diskNumber = -1;                      // the disk a volume lies on; -1 when unknown
    // The host uses the disk itself (a mounted file system, swap, or a volume built on it):
    // tools that write raw sectors must leave it alone.
    bool systemDisk = false;
};

struct ScsiRequest {
    std::array<std::uint8_t, 16> cdb{};
    std::uint8_t cdbLength = 0;               // 6..16
    DataDirection direction = DataDirection::None;
    std::span<std::uint8_t> data;             // read from for Out, written to for In
    std::uint32_t timeoutSeconds = 0;         // 0: the backend's default
    // Answer.
    std::uint8_t scsiStatus = 0;              // 0 good, 2 check condition, ...
    std::array<std::uint8_t, kSenseBytes> sense{};
    std::uint8_t senseLength = 0;             // valid bytes of sense
    std::uint32_t transferred = 0;            // bytes actually moved
};

struct AtaTaskFile {
    std::uint8_t features = 0;   // error on return
    std::uint8_t sectorCount = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t device = 0;
    std::uint8_t command = 0;    // status on return
};

struct AtaRequest {
    bool extended = false;       // 48-bit command: the previous task file counts
    bool dma = false;
    DataDirection direction = DataDirection::None;
    AtaTaskFile previous;
    AtaTaskFile current;         // on return: error, count, lba, device, status
    std::span<std::uint8_t> data;
    std::uint32_t timeoutSeconds = 0;
};

enum class NvmeQueue : std::uint8_t { Admin, Io };

// One NVMe command, its 64-byte submission entry as the controller sees it (little-endian) and
// the 16-byte completion entry read back, DW3 bits 17..31 holding the status field.
struct NvmeRequest {
    std::array<std::uint8_t, 64> submission{};
    NvmeQueue queue = NvmeQueue::Admin;
    DataDirection direction = DataDirection::None;
    std::span<std::uint8_t> data;
    std::uint32_t timeoutSeconds = 0;
    // Answer.
    std::array<std::uint8_t, 16> completion{};

    std::uint8_t Opcode() const { return submission[0]; }
    std::uint16_t StatusField() const {
        return static_cast<std::uint16_t>((completion[14] | completion[15] << 8) >> 1);
    }
};

// Control codes of the maker's NVMe driver.
enum : std::uint32_t {
    kDriverControlLocationId = 0xE0001C00,
    kDriverControlStop = 0xE0001C10,
    kDriverControlResume = 0xE0001C14,
    kDriverControlMaxPayload = 0xE0001E44,
};

struct DriverControlRequest {
    std::uint32_t code = 0;
    std::span<std::uint8_t> data;             // in and out
    std::uint32_t timeoutSeconds = 0;
    std::uint32_t returnCode = 0;             // the driver's own code; 0 when it answered
};

enum class VolumeOperation { Lock, Unlock, Dismount, IsMounted };

// ---- handles and backends -------------------------------------------------------------------

class DeviceHandle {
public:
    virtual ~DeviceHandle() = default;

    virtual DeviceStatus QueryProperties(DeviceProperties& out) = 0;
    virtual DeviceStatus ScsiPassThrough(ScsiRequest& request) = 0;
    virtual DeviceStatus AtaPassThrough(AtaRequest& request) = 0;
    virtual DeviceStatus NvmeCommand(NvmeRequest& request) = 0;
    virtual DeviceStatus DriverControl(DriverControlRequest& request) = 0;
    virtual DeviceStatus VolumeControl(VolumeOperation operation) = 0;
};

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    // Opens the device for reading and writing, shared, existing only.
    virtual DeviceStatus Open(const DeviceName& name, std::unique_ptr<DeviceHandle>& out) = 0;
};

// The process-wide backend: the Linux one unless the simulation (or a test) installed another.
// Install at start-up (or in a test) before devices are opened: opening looks the backend up
// without a lock, so a backend must not be replaced while another thread opens a device.
std::shared_ptr<DeviceBackend> CurrentDeviceBackend();
std::shared_ptr<DeviceBackend> SetDeviceBackend(std::shared_ptr<DeviceBackend> backend);

class ScopedDeviceBackend {
public:
    explicit ScopedDeviceBackend(std::shared_ptr<DeviceBackend> backend)
        : previous_(SetDeviceBackend(std::move(backend))) {}
    ~ScopedDeviceBackend() { SetDeviceBackend(previous_); }
    ScopedDeviceBackend(const ScopedDeviceBackend&) = delete;
    ScopedDeviceBackend& operator=(const ScopedDeviceBackend&) = delete;

private:
    std::shared_ptr<DeviceBackend> previous_;
};

// Parses the name and opens it through the current backend.
DeviceStatus OpenDevice(std::string_view name, std::unique_ptr<DeviceHandle>& out);

// Checks what every backend must check before a request reaches a device.
DeviceStatus ValidateRequest(const ScsiRequest& request);
DeviceStatus ValidateRequest(const AtaRequest& request);
DeviceStatus ValidateRequest(const NvmeRequest& request);
DeviceStatus ValidateRequest(const DriverControlRequest& request);

// Little-endian field access in submission and completion entries.
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace platform
