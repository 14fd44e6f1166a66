#pragma once
// The controller objects: one NVMe controller of the maker's family on one tool port. An object
// attaches to a device of the scan's list, recognises the controller by the signature in its
// flash-id block, caches its identity, sends every command as a pass-through packet, keeps the
// status of the last one and, when asked, traces each command to its port's trace file.
//
//   NVMeSsdHba  generic NVMe commands, trace, the USB bridge's pages
//   VX4807      the maker's vendor command set
//   VX4807QT    raw-address page reads
//   VX4810QT    the controller this tool produces
//
// The object shares ownership of its device: a rescan builds new devices and detaches every
// object, but a command already on its way keeps the device it started with alive until it
// returns. Each object is used by one thread at a time (its port's worker, or the UI outside a
// run); no lock is taken on the command path.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "CommandTrace.h"
#include "NvmePassThroughPacket.h"
#include "StorageDevice.h"

namespace fabtool {

// The 64-byte submission entry handed to SendVendorCommand, as sixteen dwords.
struct NvmeCommandImage {
    std::array<std::uint32_t, 16> dw{};
};

// Results of the vendor command family.
enum VendorResultCode : std::uint8_t {
    kVendorOk = 0,
    kVendorNoMemory = 0x80,
    kVendorNotCarried = 0xFD,
    kVendorBadArguments = 0xFE,
    kVendorStatus = 0xFF,
};
// Results of the standard commands.
inline constexpr int kStandardNotCarried = 0xFD;
inline constexpr int kStandardStatus = 0x81;

inline constexpr std::size_t kTracePathCount = 17;
inline constexpr std::size_t kTracePathChars = 260;

class NVMeSsdHba {
public:
    NVMeSsdHba() = default;
    virtual ~NVMeSsdHba() = default;
    NVMeSsdHba(const NVMeSsdHba&) = delete;
    NVMeSsdHba& operator=(const NVMeSsdHba&) = delete;

    virtual bool AttachDevice(std::shared_ptr<StorageDevice> device) = 0;

    // True when the route carried the command; the status is then GetStatusCode/Type. A command
    // that is not carried leaves type 7 (and the code as it was).
    bool SendNvmeCommand(NvmePassThroughPacket& packet, std::uint32_t dataLength, std::uint32_t metaLength,
                         bool admin, bool tolerant);
    std::uint16_t GetStatusCode() const { return statusCode_; }
    std::uint16_t GetStatusType() const { return statusType_; }
    const std::array<std::uint8_t, 16>& LastCompletion() const { return lastCompletion_; }

    bool IsAttached() const { return attached_.load(); }
    void Detach();
    std::uint32_t GetDeviceKindFlags() const;
    std::string CopyShortName() const { return shortName_; }
    void SetCommandTimeout(std::uint32_t seconds);
    // The device the object stands on (null when detached). Holding it keeps it alive.
    std::shared_ptr<StorageDevice> Device() const { return device_.load(); }

    // mode: 0 off, 1 full, 2 short; paths: up to 17 trace files, the port index picks one.
    // 0, or 1 when a path does not fit.
    int SetCommandTrace(int driveIndex, std::uint32_t portIndex, std::uint32_t mode,
                        const std::vector<std::string>& paths);

    int FirmwareCommit(std::uint32_t action, std::uint32_t slot, std::uint32_t bpid);
    int CommitFirmware(std::uint32_t action, std::uint32_t slot) { return FirmwareCommit(action, slot, 0); }
    int FirmwareImageDownload(const std::uint8_t* data, std::uint32_t length, std::uint32_t offset);

    bool BridgePowerOff(bool page5First, std::uint32_t milliseconds);
    bool BridgePowerOn(std::uint32_t milliseconds);
    bool SetBridgePortId(std::uint32_t id);
    bool GetBridgePortId(std::uint32_t& id);
    bool GetBridgeLocationId(std::uint32_t& id);

protected:
    // Binds or forgets the device; the previous one stays alive for whoever still holds it.
    void SetDevice(std::shared_ptr<StorageDevice> device) { device_.store(std::move(device)); }
    void SetAttached(bool attached) { attached_.store(attached); }
    void SetShortName(std::string name) { shortName_ = std::move(name); }
    // The command path's data: the status of the last command, and the cache of identity.
    std::uint64_t namespaceCapacity_ = 0;
    std::uint64_t namespaceSize_ = 0;
    std::array<char, 32> serial_{};
    std::array<char, 64> model_{};
    std::array<char, 16> revision_{};
    std::array<std::uint8_t, 4> pciIds_{};
    std::array<std::uint8_t, 8> eui64_{};
    std::uint32_t scsiPort_ = 0;
    std::uint32_t targetId_ = 0;
    std::uint32_t lun_ = 0;

private:
    std::atomic<std::shared_ptr<StorageDevice>> device_;
    std::atomic<bool> attached_{false};
    std::string shortName_;
    std::uint16_t statusCode_ = 0;
    std::uint16_t statusType_ = 0;
    TraceMode traceMode_ = TraceMode::Off;
    std::uint32_t tracePort_ = 0;
    std::array<std::string, kTracePathCount> tracePaths_;
    std::array<std::uint8_t, 16> lastCompletion_{};
};

// The firmware blocks the program reads, and the bytes it reads of them.
namespace flashid {
inline constexpr std::size_t kBytes = 2048;
inline constexpr std::size_t kRunModeAt = 4;
inline constexpr std::size_t kSignatureAt = 496;
inline constexpr std::size_t SlotOffset(int channel, int ce) { return 48 + static_cast<std::size_t>(ce * 4 + channel) * 8; }
}  // namespace flashid

// Run modes as the flash-id block reports them.
enum RunModeByte : std::uint8_t { kRunModeRom = 0, kRunModeMpisp = 1, kRunModeIsp = 2, kRunModeRdt = 4 };

namespace driveinfo {
inline constexpr std::string_view kTag = "VX4810PARA";
inline constexpr std::size_t kChannelMapAt = 16;
inline constexpr std::size_t kCeMapAt = 17;
inline constexpr std::size_t kMpInfoBlockAt = 34;
inline constexpr std::size_t kVersionTextAt = 512;
inline constexpr std::size_t kRdtMarkAt = 518;
}  // namespace driveinfo

class VX4807 : public NVMeSsdHba {
public:
    VX4807();
    bool AttachDevice(std::shared_ptr<StorageDevice> device) override;
    bool AttachDeviceById(std::shared_ptr<StorageDevice> device);

    // 1 on success, 0 otherwise; caches identity (controller) or size and EUI-64 (namespace).
    int IdentifyNvme(std::span<std::uint8_t, 4096> out, std::uint32_t nsid, bool controller);

    std::uint8_t SendVendorCommand(std::uint8_t* data, std::uint32_t length, const NvmeCommandImage& image);
    int SendVendorCommandFull(std::uint8_t* data, std::uint32_t length, const NvmeCommandImage& image, bool admin);
    int SendDriverControl(std::uint8_t* data, std::uint32_t length, std::uint32_t code);
    std::uint32_t GetDriverLocationId();

    int GetLogPage(std::uint8_t* data, std::uint8_t logId, std::uint8_t lsp, std::uint32_t length, std::uint32_t nsid,
                   std::uint32_t offsetLow, std::uint32_t offsetHigh);
    int GetLogPage(std::uint8_t* data, std::uint8_t logId, std::uint32_t length, std::uint32_t nsid) {
        return GetLogPage(data, logId, 0, length, nsid, 0, 0);
    }
    int GetLogPage(std::uint8_t* data, std::uint8_t logId, std::uint32_t length) { return GetLogPage(data, logId, length, 0xFFFFFFFF); }
    int SecuritySend(std::uint8_t* data, std::uint16_t spsp, std::uint8_t secp, std::uint32_t length, std::uint32_t nsid);
    int SecurityReceive(std::uint8_t* data, std::uint16_t spsp, std::uint8_t secp, std::uint32_t length, std::uint32_t nsid);
    int FormatNvm(std::uint32_t nsid);
    int WriteSectors10(std::uint32_t lba, std::uint16_t blocks, std::span<const std::uint8_t> data);

    // ---- the vendor commands; 0 or a VendorResultCode unless noted "1/0" ----
    std::uint8_t ResetCpu(bool forceRom);
    std::uint8_t ErasePhysicalBlock(std::uint16_t block, std::uint8_t channel, std::uint8_t ce, std::uint8_t mode);
    std::uint8_t WriteIndexBlock();
    std::uint8_t ProgramProductionFlag();
    std::uint8_t ProgramEfuseKey();
    std::uint8_t ClearSmart();
    std::uint8_t ReadFlashId(std::span<std::uint8_t> data, std::uint8_t select);
    std::uint8_t ReadRam(std::span<std::uint8_t> data, std::uint32_t address);
    std::uint8_t ReadGlobalEraseCount(std::span<std::uint8_t> data);
    std::uint8_t ReadMpInfo(std::span<std::uint8_t> data);
    std::uint8_t ReadWproPage(std::span<std::uint8_t> data, std::uint8_t a, std::uint8_t b);
    int ReadPhysicalPage(std::span<std::uint8_t> data, std::uint16_t block, std::uint16_t page, std::uint8_t plane,
                         std::uint8_t extra, std::uint8_t channel, std::uint8_t ce, std::uint8_t die, std::uint8_t mode);  // 1/0
    std::uint8_t ReadDriveInfo(std::span<std::uint8_t> data);
    int ReadVendorCmdDebugInfo(std::span<std::uint8_t> data);  // 1/0
    std::uint8_t ReadPcieConfig(std::span<std::uint8_t> data);
    std::uint8_t RunFirmwarePretest(std::span<std::uint8_t> data);
    std::uint8_t WriteRam(std::span<const std::uint8_t> data, std::uint32_t address);
    int WritePhysicalPage(std::span<const std::uint8_t> data, std::uint16_t block, std::uint16_t page, std::uint8_t plane,
                          std::uint8_t extra, std::uint8_t channel, std::uint8_t ce, std::uint8_t die, std::uint8_t mode);  // 1/0
    std::uint8_t DownloadEfuseKey(std::span<const std::uint8_t> data);
    std::uint8_t DownloadFirmwareSingle(std::span<const std::uint8_t> data, std::uint32_t index, bool flag);
    std::uint8_t DownloadFirmwareChunk(std::span<const std::uint8_t> data, std::uint32_t index, bool last, bool flag);
    int ProgramSpiRom(std::span<const std::uint8_t> data);  // 1/0
    std::uint8_t DownloadBootIsp(std::span<const std::uint8_t> data);
    std::uint8_t DownloadIspChunk(std::span<const std::uint8_t> data, std::uint32_t index);
    std::uint8_t SendLsChangeCommand(std::span<const std::uint8_t> data);
    std::uint8_t WriteMpInfo(std::span<const std::uint8_t> data);
    std::uint8_t SetPsidMsid(std::span<const std::uint8_t> data);
    std::uint8_t SetPsidMsidNew(std::span<const std::uint8_t> data);

    // A whole image in pieces of chunkSectors sectors, the last one zero-padded to whole sectors.
    std::uint8_t DownloadFirmware(std::span<const std::uint8_t> image, std::uint32_t chunkSectors,
                                  std::uint32_t startSector, bool flag);
    // An MPISP image in 0x4000-byte pieces; true when every piece was taken.
    bool DownloadMpispInChunks(std::span<const std::uint8_t> image);

    // ---- cached identity ----
    std::string GetModelName() const;         // at most 63 characters
    std::string GetSerialNumber() const;      // up to 32 bytes
    std::string GetFirmwareRevision() const;  // up to 16 bytes
    std::uint64_t GetCapacitySectors() const;
    std::string GetShortName() const;
    std::uint64_t GetNamespaceSize() const { return namespaceSize_; }
    std::uint64_t GetNamespaceCapacity() const { return namespaceCapacity_; }

    // Which of the object's opcode bytes a vendor command takes, and one row of the family.
    enum class OpcodeSlot : std::uint8_t { NonData, Write, Read, Reset, FirmwareDownload, FlashIdRead };
    struct VendorCommand {
        OpcodeSlot opcode;
        std::uint16_t cdw12;    // sub-code, with the mode byte where the command fixes it
        bool oneZeroResult;     // 1 on success and 0 otherwise, instead of the result code
    };

protected:
    explicit VX4807(std::string_view signature);
    std::uint8_t SendVendor(const VendorCommand& command, std::uint8_t* data, std::uint32_t length,
                            std::uint32_t cdw12High, std::uint32_t cdw13, std::uint32_t cdw14);
    // Step 3 of attaching: open the device for the flash-id read when it is not open.
    bool OpenForAttach(StorageDevice& device, bool& opened);
    bool SignatureMatches(std::span<const std::uint8_t> flashIdBlock) const;
    // Attaching as the family does: the flash-id block must carry the object's signature.
    bool AttachByFlashId(const std::shared_ptr<StorageDevice>& device);
    void KeepAddress(bool attached);

    std::array<std::uint8_t, 6> opcodes_{0xC0, 0xC1, 0xC2, 0xC0, 0xC1, 0xC2};
    std::string signature_;
    std::array<std::uint32_t, 10> pciIdList_{};
};

class VX4807QT : public VX4807 {
public:
    VX4807QT() : VX4807("VX4807") {}
    bool AttachDevice(std::shared_ptr<StorageDevice> device) override;
    std::uint8_t ReadPhysicalPageRaw(std::span<std::uint8_t> data, std::uint16_t block, std::uint16_t page,
                                     std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                                     std::uint8_t mode);

protected:
    explicit VX4807QT(std::string_view signature) : VX4807(signature) {}
};

class VX4810QT : public VX4807QT {
public:
    VX4810QT() : VX4807QT("VX4810") {}
    bool AttachDevice(std::shared_ptr<StorageDevice> device) override;

    std::uint32_t GetBridgePortIdCached() const { return bridgePortId_; }
    std::uint32_t GetLocationId() const { return locationId_; }
    const std::string& IdentitySerial() const { return idSerial_; }
    const std::string& IdentityRevision() const { return idRevision_; }
    const std::string& IdentityModel() const { return idModel_; }
    // Why the last AttachDevice left the device alone; empty after an attach.
    const std::string& AttachMiss() const { return attachMiss_; }

private:
    std::uint32_t bridgePortId_ = 0;
    std::uint32_t locationId_ = 0;
    std::string idSerial_;
    std::string idRevision_;
    std::string idModel_;
    std::string attachMiss_;
};

}  // namespace fabtool
