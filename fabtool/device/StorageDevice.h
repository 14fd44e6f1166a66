#pragma once
// One storage device under one device name: a physical drive, a drive letter or a SCSI port.
// It keeps what the probes found out about the device (its kind flags, address, identity,
// capacity, location) and carries SCSI, ATA and CSMI commands to it. NVMe commands enter
// through RouteNvmeCommand (NvmeRoutes.h), which picks a transport from the kind flags.
//
// No handle is held between operations: a command opens the device unless the caller already
// did, and closes it again. A device object is used by one thread at a time (the scan, then
// the worker of the port it is attached to); nothing here takes a lock.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "ScsiCommandEncoders.h"
#include "platform/DeviceIo.h"

namespace fabtool {

// DeviceKindFlags: how a device was found and how commands reach it.
enum DeviceKindFlags : std::uint32_t {
    kKindPhysicalDrive = 0x1,
    kKindVolume = 0x2,
    kKindInquiry = 0x4,
    kKindScsiPortProbe = 0x8,
    kKindBridgeBuffer = 0x10,       // the maker's USB bridge, WRITE BUFFER/READ BUFFER
    kKindRst = 0x80,
    kKindBridgeCdb = 0x100,         // the maker's USB bridge, vendor CDBs
    kKindCsmi = 0x200,
    kKindBridgeVariant2 = 0x100000,
    kKindGenesysBridge = 0x1000000,
    kKindTesterBoard = 0x2000000,
    kKindVolumeLocked = 0x4000000,
    kKindPowerBoard = 0x8000000,
    kKindSat = 0x10000000,
    kKindNativeNvme = 0x20000000,
    kKindMiniportNvme = 0x40000000,
    kKindAta = 0x80000000,
};

// Filled by the scan per disk and copied into the device whole.
struct UsbLocationRecord {
    char hubVendorId[8] = {};
    char hubProductId[8] = {};
    char serial[30] = {};
    char vendorId[8] = {};
    char productId[10] = {};
    std::uint32_t portNumber = 0;
    std::uint32_t hubPortCount = 0;
    std::uint32_t hubOrdinal = 0;
    std::uint32_t hubNumber = 0;
    std::uint8_t knownHub = 0;
};

// The request record of ExecScsiCmd, as the execute-SCSI request block of the old ASPI layer.
enum ScsiExecCommand : std::uint8_t { kScsiExecInquiry = 0, kScsiExecExecute = 2, kScsiExecReset = 3 };
enum ScsiExecStatus : std::uint8_t {
    kScsiPending = 0,
    kScsiComplete = 1,
    kScsiError = 4,
    kScsiNoDevice = 0x82,
    kScsiBufferTooBig = 0xE6,
};
enum ScsiExecFlags : std::uint8_t { kScsiDataIn = 0x08, kScsiDataOut = 0x10 };

struct ScsiExecRequest {
    std::uint8_t command = kScsiExecExecute;
    std::uint8_t status = kScsiPending;
    std::uint8_t adapter = 0;
    std::uint8_t flags = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    std::uint32_t bufferLength = 0;
    std::uint8_t* buffer = nullptr;
    std::uint8_t senseLength = 0;
    std::uint8_t cdbLength = 0;
    std::uint8_t adapterStatus = 0;
    std::uint8_t targetStatus = 0;
    std::array<std::uint8_t, 16> cdb{};
    std::array<std::uint8_t, platform::kSenseBytes> sense{};
};

struct InquiryIds {
    int type = -1;
    bool removable = false;
    std::string vendor;
    std::string product;
    std::string revision;
};

class StorageDevice {
public:
    static constexpr std::uint32_t kDefaultTimeoutSeconds = 65536;
    static constexpr std::uint32_t kNoPort = 255;

    StorageDevice() = default;
    StorageDevice(const StorageDevice&) = delete;
    StorageDevice& operator=(const StorageDevice&) = delete;

    // ---- opening and closing ----
    bool OpenPhysicalDrive(int number);
    bool OpenScsiPort(int port);
    bool OpenVolume(char letter);
    bool OpenDevice(bool tolerant);
    bool OpenScsiPortOfDevice();
    void CloseDevice();
    bool IsOpen() const { return handle_ != nullptr; }
    bool LockVolume();
    bool UnlockVolume();
    // The open handle, for the routes; null when closed.
    platform::DeviceHandle* Handle() { return handle_.get(); }

    // ---- commands ----
    void ExecScsiCmd(ScsiExecRequest& request, bool tolerant);
    bool ExecAtaCmd(std::span<std::uint8_t> data, AtaPassThroughRecord& request, bool tolerant);
    bool ExecSatCommand(AtaPassThroughRecord& request, std::span<std::uint8_t> data);
    bool CsmiStpPassThrough(AtaPassThroughRecord& request, std::span<std::uint8_t> data);
    bool CsmiIoctl(std::uint32_t code, std::span<std::uint8_t> buffer);

    bool Inquiry(std::span<std::uint8_t, 56> out);
    bool InquiryLong(std::span<std::uint8_t, 46> out);
    InquiryIds ReadInquiryIds();
    bool Read10(std::uint32_t lba, std::uint16_t blocks, std::span<std::uint8_t> data);
    bool Write10(std::uint32_t lba, std::uint16_t blocks, std::span<const std::uint8_t> data);
    bool ReadBuffer10(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t units, std::span<std::uint8_t> data);
    bool WriteBuffer10(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t units,
                       std::span<const std::uint8_t> data);
    bool ExecVendorCdbIn(const std::array<std::uint8_t, 16>& cdb, std::span<std::uint8_t> data);
    bool ExecVendorCdbOut(const std::array<std::uint8_t, 16>& cdb, std::span<const std::uint8_t> data);
    bool SatIdentify(std::span<std::uint8_t, 512> out);
    bool AtaIdentify(std::span<std::uint8_t, 512> out);
    bool AtaReadSectors(std::uint32_t lba, std::uint8_t count, std::span<std::uint8_t> data, bool dma);
    // Capacity in 512-byte sectors and the block length; 0 and 0 when the device does not say.
    bool ReadCapacity(std::uint64_t& sectors, std::uint32_t& blockLength);

    // ---- state ----
    void ResetDevice();
    std::uint32_t SetTimeout(std::uint32_t seconds);
    void SetScsiAddressIfUnset(std::uint32_t port, std::uint32_t target, std::uint32_t lun);
    void SetSystemDisk(bool flag);
    void SetInterfaceIndex(int index) { interfaceIndex_ = index; }
    void SetUsbLocation(const UsbLocationRecord& record) { usbLocation_ = record; }
    void SetLocationId(std::uint32_t id) { locationId_ = id; }
    void SetDriveLetterMask(std::uint32_t mask) { driveLetters_ = mask; }
    void SetPathId(std::uint32_t id) { pathId_ = id; }
    void SetTargetId(std::uint32_t id) { targetId_ = id; }
    void SetCsmiPhyEntry(std::span<const std::uint8_t, 64> entry);
    void SetKindFlags(std::uint32_t flags) { kind_ = flags; }
    void AddKindFlags(std::uint32_t flags) { kind_ |= flags; }
    void ClearKindFlags(std::uint32_t flags) { kind_ &= ~flags; }
    void SetDiskNumber(int number) { diskNumber_ = number; }
    void SetBusType(platform::StorageBusType type) { busType_ = type; }
    void SetCapacity(std::uint64_t sectors) { capacity_ = sectors; }
    void SetShortName(const std::string& name) { shortName_ = name.substr(0, 52); }
    void SetRstPaths(std::uint32_t mask, std::uint32_t count) { rstPathMask_ = mask; rstPathCount_ = count; }
    void SetIdentity(const std::string& serial, const std::string& model, const std::string& revision);

    std::uint32_t GetKindFlags() const { return kind_; }
    std::uint32_t GetScsiAddress() const {
        return (port_ & 0xFF) << 16 | (targetId_ & 0xFF) << 8 | (lun_ & 0xFF);
    }
    std::uint32_t GetPortNumber() const { return port_; }
    std::uint32_t GetTargetId() const { return targetId_; }
    std::uint32_t GetLun() const { return lun_; }
    std::uint32_t GetPathId() const { return pathId_; }
    std::uint32_t GetLocationId() const { return locationId_; }
    std::uint32_t GetRstPathMask() const { return rstPathMask_; }
    std::uint32_t GetRstPathCount() const { return rstPathCount_; }
    std::uint64_t GetCapacity() const { return capacity_; }
    int GetDiskNumber() const { return diskNumber_; }
    int GetInterfaceIndex() const { return interfaceIndex_; }
    std::uint32_t GetDriveLetterMask() const { return driveLetters_; }
    std::uint32_t GetTimeout() const { return timeout_; }
    std::uint32_t GetSectorsPerBlock() const { return sectorsPerBlock_; }
    platform::StorageBusType GetBusType() const { return busType_; }
    bool IsSystemDisk() const { return systemDisk_; }
    bool HasPath() const { return (kind_ & (kKindPhysicalDrive | kKindVolume)) != 0; }
    const std::string& DevicePath() const { return devicePath_; }
    std::string FormatShortName() const { return shortName_; }
    UsbLocationRecord CopyUsbLocation() const { return usbLocation_; }
    const std::array<std::uint8_t, 64>& CsmiPhyEntry() const { return csmiPhy_; }
    const std::string& Serial() const { return serial_; }
    const std::string& Model() const { return model_; }
    const std::string& FirmwareRevision() const { return revision_; }

    // What the last request that failed reported (a DeviceIo error or the reason it was not
    // sent), for logs. Cleared by nothing; read it right after a false result.
    const platform::DeviceStatus& LastStatus() const { return lastStatus_; }
    bool Fail(platform::DeviceErrorKind kind, std::string message);
    bool Record(platform::DeviceStatus status);

private:
    bool OpenPath(const std::string& path);
    bool RunFixedCdb(const Cdb& cdb, std::uint8_t flags, std::span<std::uint8_t> data, bool tolerant);

    std::uint32_t port_ = kNoPort;
    std::uint32_t targetId_ = 0;
    std::uint32_t lun_ = 0;
    std::uint32_t pathId_ = 0;
    std::uint32_t locationId_ = 0;
    std::uint32_t driveLetters_ = 0;
    std::uint32_t rstPathMask_ = 0;
    std::uint32_t rstPathCount_ = 0;
    std::uint32_t kind_ = 0;
    std::uint32_t sectorsPerBlock_ = 1;
    std::uint32_t options_ = 0;
    std::unique_ptr<platform::DeviceHandle> handle_;
    UsbLocationRecord usbLocation_;
    bool systemDisk_ = false;
    std::string devicePath_;
    std::string shortName_;
    int diskNumber_ = 0;
    int interfaceIndex_ = -1;
    platform::StorageBusType busType_ = platform::StorageBusType::Unknown;
    std::uint64_t capacity_ = 0;
    // The locking rules of newer systems (dismount after lock) are the only ones we keep.
    int osMajorVersion_ = 10;
    std::uint32_t timeout_ = kDefaultTimeoutSeconds;
    std::string serial_;
    std::string model_;
    std::string revision_;
    std::array<std::uint8_t, 64> csmiPhy_{};
    platform::DeviceStatus lastStatus_;
};

}  // namespace fabtool
