/*
 * Builds NVMe and vendor commands as pass-through packets, hands them to a storage device and
 * turns the outcome into result codes. NVMe commands meet in SendNvmeCommand, which also writes
 * the optional trace and keeps the last status in the object, so a caller must read that status
 * before sending anything else. Vendor commands pass from a constant table row through SendVendor
 * and SendVendorCommand to the same point. Attaching binds the device first, because commands
 * reach it through Device(), and then accepts or refuses it by its flash-id block or PCI id.
 * Bridge pages, bridge power and SCSI writes go to the device directly.
 */
#include "NvmeController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "NvmeRoutes.h"
#include "platform/Clock.h"

namespace fabtool {
namespace {

using Packet = NvmePassThroughPacket;

constexpr std::uint32_t kIdentifyBytes = 4096;
constexpr std::uint32_t kDriverControlPciId = 0xE0001C28;
// 16384 bytes, or 32 sectors. It must stay a multiple of 512, because DownloadMpispInChunks
// advances its sector index by this value divided by 512.
constexpr std::uint32_t kMpispPieceBytes = 0x4000;
constexpr std::uint32_t kLastPiece = 0x80000000;

// The Windows error number old traces carry for a command that did not go out.
int HostErrorNumber(platform::DeviceErrorKind kind) {
    switch (kind) {
    case platform::DeviceErrorKind::None: return 0;
    case platform::DeviceErrorKind::NoDevice: return 2;         // file not found
    case platform::DeviceErrorKind::NotAvailable: return 50;    // not supported
    case platform::DeviceErrorKind::InvalidRequest: return 87;  // invalid parameter
    case platform::DeviceErrorKind::TimedOut: return 121;       // semaphore time-out
    case platform::DeviceErrorKind::Failed: return 31;          // device not functioning
    }
    // Reached only by a value outside the enumeration. The switch has no default case, so a
    // compiler can still warn when a new kind is left unhandled.
    return 31;
}

// Closes the file at the end of a traced command, whatever way the command ends.
struct TraceFile {
    std::FILE* file = nullptr;
    ~TraceFile() {
        if (file) std::fclose(file);
    }
    void Write(const std::string& text) const {
        if (file) std::fwrite(text.data(), 1, text.size(), file);
    }
};

// Vendor commands have two success statuses: 0/0 and type 7 with code 0xC0. SendNvmeCommand also
// sets type 7 when a command was not carried, so callers must test its return value before they
// ask this function.
bool VendorSuccess(std::uint16_t type, std::uint16_t code) { return (type == 0 && code == 0) || (type == 7 && code == 0xC0); }

std::uint32_t Le32(const std::uint8_t* p) { return platform::LoadLe32(p); }

// The zero fill ends a short field with NULs. Input longer than N is cut and then has no
// terminator, which FieldText copes with by also stopping at the end of the array.
template <std::size_t N>
void CopyField(std::array<char, N>& out, std::span<const std::uint8_t> in) {
    out.fill(0);
    std::copy_n(in.begin(), std::min(in.size(), N), reinterpret_cast<std::uint8_t*>(out.data()));
}

template <std::size_t N>
std::string FieldText(const std::array<char, N>& field, std::size_t limit) {
    const std::size_t length = std::min<std::size_t>(limit, std::find(field.begin(), field.end(), '\0') - field.begin());
    return std::string(field.data(), length);
}

// Without a NUL, find returns npos and substr keeps the whole field. Padding spaces are kept as
// well.
std::string IdentifyText(std::span<const std::uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\0'));
}

// Zero does not mean "no wait": it selects the default of 5000 ms.
void WaitMs(std::uint32_t milliseconds) { platform::CurrentClock().SleepMs(milliseconds ? milliseconds : 5000); }

// The device kinds that VX4807's AttachDevice and AttachDeviceById are willing to probe; other
// kinds are turned away before the current attachment is touched.
constexpr std::uint32_t kNvmeReachable = kKindBridgeBuffer | kKindRst | kKindNativeNvme | kKindMiniportNvme;

}  // namespace

// ---- NVMeSsdHba ---------------------------------------------------------------------------------

bool NVMeSsdHba::SendNvmeCommand(Packet& packet, std::uint32_t dataLength, std::uint32_t metaLength, bool admin,
                                 bool tolerant) {
    TraceFile trace;
    if (traceMode_ != TraceMode::Off) {
        // A port number beyond the table gives an empty path, the same as a port without one.
        // While tracing is on, such a command is refused before it is sent, so it cannot run
        // without leaving a trace.
        const std::string& path = tracePort_ < tracePaths_.size() ? tracePaths_[tracePort_] : std::string();
        if (path.empty()) return false;
        // Append mode, since the file is opened and closed once per command; binary mode keeps the
        // text free of newline translation.
        trace.file = std::fopen(path.c_str(), "ab");
        if (!trace.file) {
            std::printf("Cannot open %s\n", path.c_str());
            return false;
        }
        // CDW10 to CDW15 are recorded before routing, so the header shows the request as it was
        // built, whatever the route does to the packet.
        std::array<std::uint32_t, 6> dwords{};
        for (int i = 0; i < 6; ++i) dwords[static_cast<std::size_t>(i)] = packet.Cdw(10 + i);
        trace.Write(FormatTraceHeader(tracePort_, dataLength, packet.Opcode(), dwords));
    }
    // The device is held for the whole command: a rescan meanwhile cannot free it.
    const std::shared_ptr<StorageDevice> device = Device();
    const bool carried = device && RouteNvmeCommand(*device, packet, dataLength, metaLength, admin, tolerant);
    if (carried) {
        // The last completion dword holds the status code in bits 17 to 24 and the type in bits 25
        // to 27, above the phase bit. For example 0x0F800000 gives code 0xC0 and type 7.
        const std::uint32_t dw3 = packet.Field(Packet::kCompletionOffset + 12);
        statusCode_ = static_cast<std::uint16_t>(dw3 >> 17 & 0xFF);
        statusType_ = static_cast<std::uint16_t>(dw3 >> 25 & 0x7);
        std::copy_n(packet.Completion().begin(), 16, lastCompletion_.begin());
    } else {
        // Only the type is set for a command that was not carried; the code and lastCompletion_
        // still hold the values of an earlier command.
        statusType_ = 7;
    }
    if (trace.file) {
        // Capped to the packet's own buffer, because first() with a count beyond the span is
        // undefined behaviour.
        const std::size_t shown = std::min<std::size_t>(dataLength, packet.DataCapacity());
        trace.Write(FormatTraceData(traceMode_, packet.Opcode(), packet.Data().first(shown)));
        const int lastError = carried ? 0 : device ? HostErrorNumber(device->LastStatus().kind) : 2;
        trace.Write(FormatTraceStatus(tracePort_, packet.Completion(), carried, lastError));
    }
    // True means only that the command was carried. The drive may still have reported an error, so
    // callers check the status code and type next.
    return carried;
}

void NVMeSsdHba::Detach() {
    SetAttached(false);
    SetDevice(nullptr);
}

std::uint32_t NVMeSsdHba::GetDeviceKindFlags() const {
    auto device = Device();
    return device ? device->GetKindFlags() : 0;
}

void NVMeSsdHba::SetCommandTimeout(std::uint32_t seconds) {
    if (auto device = Device()) device->SetTimeout(seconds);
}

// Old paths are cleared first, so a port left out of the new list ends up without one. A mode
// other than 1 or 2 switches tracing off. Paths beyond kTracePathCount are ignored without
// changing the result, and one path that is too long does not stop the others from being stored.
// The first parameter is unused.
int NVMeSsdHba::SetCommandTrace(int, std::uint32_t portIndex, std::uint32_t mode, const std::vector<std::string>& paths) {
    for (auto& path : tracePaths_) path.clear();
    traceMode_ = mode == 1 ? TraceMode::Full : mode == 2 ? TraceMode::Short : TraceMode::Off;
    tracePort_ = portIndex;
    int result = 0;
    for (std::size_t i = 0; i < paths.size() && i < kTracePathCount; ++i) {
        if (paths[i].size() >= kTracePathChars) {
            result = 1;   // a path that does not fit its 260 characters is not kept
            continue;
        }
        tracePaths_[i] = paths[i];
    }
    return result;
}

int NVMeSsdHba::FirmwareCommit(std::uint32_t action, std::uint32_t slot, std::uint32_t bpid) {
    if (action > 7 || slot > 7) return -1;
    Packet packet;
    packet.SetCdw(0, 0x10);
    // The slot sits in bits 0 to 2, the action in bits 3 to 5 and the low bit of bpid in bit 31.
    // The range check above keeps slot and action from running into each other. Slot 2 with action
    // 1 gives 0x0A.
    packet.SetCdw(10, slot | action << 3 | (bpid & 1u) << 31);
    if (!SendNvmeCommand(packet, 0, 0, true, true)) return kStandardNotCarried;
    return statusCode_ == 0 && statusType_ == 0 ? 0 : kStandardStatus;
}

int NVMeSsdHba::FirmwareImageDownload(const std::uint8_t* data, std::uint32_t length, std::uint32_t offset) {
    if (!data || length == 0 || length > platform::kMaxDeviceTransferBytes) return kVendorBadArguments;
    try {
        Packet packet(length);
        packet.SetCdw(0, 0x11);
        // The length goes out as a zero-based dword count and the offset as a plain dword count:
        // 4096 bytes at byte offset 8192 become 1023 and 2048. Both must be multiples of 4,
        // because the division drops any remainder.
        packet.SetCdw(10, length / 4 - 1);
        packet.SetCdw(11, offset / 4);
        std::copy_n(data, length, packet.Data().begin());
        if (!SendNvmeCommand(packet, length, 0, true, true)) return kStandardNotCarried;
        return statusCode_ == 0 && statusType_ == 0 ? 0 : kStandardStatus;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported as a result code, so callers need not expect this
        // exception from here.
        return -1;
    }
}

bool NVMeSsdHba::BridgePowerOff(bool page5First, std::uint32_t milliseconds) {
    auto device = Device();
    if (!device) return false;
    // The result of this first write is ignored; only the write to 2 decides whether power-off
    // succeeded. BridgePowerOn writes 1 to that same number.
    if (page5First) WriteBridgeGpio(*device, 5, 0);
    if (!WriteBridgeGpio(*device, 2, 0)) return false;
    WaitMs(milliseconds);
    return true;
}

bool NVMeSsdHba::BridgePowerOn(std::uint32_t milliseconds) {
    auto device = Device();
    if (!device || !WriteBridgeGpio(*device, 2, 1)) return false;
    WaitMs(milliseconds);
    return true;
}

bool NVMeSsdHba::SetBridgePortId(std::uint32_t id) {
    auto device = Device();
    if (!device) return false;
    std::array<std::uint8_t, 512> page{};
    // The whole page is read before it is changed, so that bytes outside 8 to 15 survive the
    // write. They include the "GPIO" tag and the byte after it that GetBridgeLocationId uses. If
    // the read fails, nothing is written.
    if (!ReadBridgePage(*device, 6, page)) return false;
    if (std::memcmp(page.data() + 8, "PORT", 4) != 0) std::fill(page.begin() + 8, page.begin() + 16, 0);
    std::memcpy(page.data() + 8, "PORT", 4);
    platform::StoreLe32(page.data() + 12, id);
    return WriteBridgePage(*device, 6, page);
}

bool NVMeSsdHba::GetBridgePortId(std::uint32_t& id) {
    id = 0;
    auto device = Device();
    if (!device) return false;
    std::array<std::uint8_t, 512> page{};
    // The "PORT" tag distinguishes an id stored by SetBridgePortId from other page content.
    // Without it the call fails and id stays 0.
    if (!ReadBridgePage(*device, 6, page) || std::memcmp(page.data() + 8, "PORT", 4) != 0) return false;
    id = Le32(page.data() + 12);
    return true;
}

bool NVMeSsdHba::GetBridgeLocationId(std::uint32_t& id) {
    id = 0;
    auto device = Device();
    if (!device) return false;
    const UsbLocationRecord usb = device->CopyUsbLocation();
    // The low three bytes are the port, the hub's port count and the hub number. Port 3 of 4 on
    // hub 2 gives 0x020403. A known hub whose page holds 5 after "GPIO" makes that 0x85020403, and
    // an unknown hub makes it 0xFF020403. Both branches set bit 31, so the call fails only when
    // there is no device.
    id = (usb.portNumber & 0xFF) | (usb.hubPortCount & 0xFF) << 8 | (usb.hubNumber & 0xFF) << 16;
    if (usb.knownHub) {
        id |= 0x80000000u;
        std::array<std::uint8_t, 512> page{};
        // The page is optional detail: if it cannot be read or lacks the tag, bits 24 to 30 stay 0
        // and the location is still returned.
        if (ReadBridgePage(*device, 6, page) && std::memcmp(page.data(), "GPIO", 4) == 0)
            id |= static_cast<std::uint32_t>(page[4] & 0x7F) << 24;
    } else {
        id |= 0xFF000000u;
    }
    return id != 0;
}

// ---- VX4807: attaching and standard commands -----------------------------------------------------

VX4807::VX4807() : VX4807("VX4807") {}

// The list entry packs its two halves into one value, 0x48071E5B, the form AttachDeviceById
// compares with the first little-endian dword of the driver's answer. The signature is what
// SignatureMatches looks for in the flash-id block.
VX4807::VX4807(std::string_view signature) : signature_(signature) {
    // The maker's own controller; ids of other firms' drives on the maker's controllers are
    // configuration and are added where a product needs them.
    pciIdList_[0] = 0x4807u << 16 | 0x1E5Bu;
}

// The opened output tells the caller whether it must close the device again. A device that was
// already open counts as success with opened false, so its handle is left to whoever opened it.
// Native NVMe devices and bridges open by OpenDevice, other kinds through their SCSI port.
bool VX4807::OpenForAttach(StorageDevice& device, bool& opened) {
    opened = false;
    if (device.IsOpen()) return true;
    const bool byPath = device.GetKindFlags() & (kKindNativeNvme | kKindBridgeBuffer);
    opened = byPath ? device.OpenDevice(true) : device.OpenScsiPortOfDevice();
    return opened;
}

// The size is tested first to keep the comparison inside the block. Only as many bytes as the
// signature has are compared, so a longer name that begins with the signature matches too.
bool VX4807::SignatureMatches(std::span<const std::uint8_t> block) const {
    return block.size() >= flashid::kSignatureAt + signature_.size() &&
           std::memcmp(block.data() + flashid::kSignatureAt, signature_.data(), signature_.size()) == 0;
}

// Copies the device's address for an attached controller. Otherwise it zeroes the address and the
// namespace sizes, so values of an earlier drive do not linger.
void VX4807::KeepAddress(bool attached) {
    auto device = Device();
    if (attached && device) {
        scsiPort_ = device->GetPortNumber();
        targetId_ = device->GetTargetId();
        lun_ = device->GetLun();
        return;
    }
    scsiPort_ = targetId_ = lun_ = 0;
    namespaceSize_ = namespaceCapacity_ = 0;
}

bool VX4807::AttachByFlashId(const std::shared_ptr<StorageDevice>& device) {
    if (!device) return false;
    // The attached state is cleared before the unproven device is bound, and the device is bound
    // before the read, because ReadFlashId finds it through Device().
    SetAttached(false);
    SetDevice(device);
    bool opened = false;
    // The result of opening is not tested here; the flash-id read decides. A bridge can therefore
    // be accepted even when that read fails.
    OpenForAttach(*device, opened);
    std::vector<std::uint8_t> block(flashid::kBytes);
    const bool read = ReadFlashId(block, 0) == kVendorOk;
    if (opened) device->CloseDevice();
    // A bridge whose drive does not answer yet is still the tool's: its slot may be unpowered.
    const bool bridge = device->GetKindFlags() & kKindBridgeBuffer;
    // Only a failed read is forgiven on a bridge. If the drive behind it answers with another
    // signature, it is refused like any other device.
    const bool accept = (read && SignatureMatches(block)) || (!read && bridge);
    if (accept) {
        SetAttached(true);
        SetShortName(device->FormatShortName());
    }
    // After a refusal the device stays bound although it is not attached, whereas
    // VX4810QT::AttachDevice drops it.
    KeepAddress(accept);
    return accept;
}

bool VX4807::AttachDevice(std::shared_ptr<StorageDevice> device) {
    // Tested before AttachByFlashId changes anything, so an unsuitable device leaves the existing
    // attachment as it was.
    if (!device || !(device->GetKindFlags() & kNvmeReachable)) return false;
    return AttachByFlashId(device);
}

// Has no test of the device kind, unlike the VX4807 version: any device that is not null gets
// probed.
bool VX4807QT::AttachDevice(std::shared_ptr<StorageDevice> device) { return AttachByFlashId(device); }

}  // namespace fabtool

namespace fabtool {

bool VX4807::AttachDeviceById(std::shared_ptr<StorageDevice> device) {
    if (!device || !(device->GetKindFlags() & kNvmeReachable)) return false;
    SetAttached(false);
    SetDevice(device);
    bool opened = false;
    OpenForAttach(*device, opened);
    // Must start as zeros. For native, RST and bridge devices SendDriverControl reports success
    // without filling the buffer for this code, and the zero id that remains is then refused
    // below.
    std::array<std::uint8_t, 8> ids{};
    bool accept = false;
    if (SendDriverControl(ids.data(), static_cast<std::uint32_t>(ids.size()), kDriverControlPciId) == 0) {
        const std::uint32_t id = Le32(ids.data());
        // Zero is ruled out before the search, so a zero entry in the list cannot match an
        // unanswered request.
        accept = id != 0 && std::find(pciIdList_.begin(), pciIdList_.end(), id) != pciIdList_.end();
    }
    // A bridge is accepted whatever the id says, since its driver control call returns no id.
    if (!accept && (device->GetKindFlags() & kKindBridgeBuffer)) accept = true;
    if (opened) device->CloseDevice();
    if (accept) {
        SetAttached(true);
        SetShortName(device->FormatShortName());
    }
    KeepAddress(accept);
    return accept;
}

// Returns 1 for success and 0 for failure, the reverse of the zero-is-success methods around it.
// Besides filling out, it refreshes the cached identity or the namespace sizes; after a failure
// both the output and the cache keep their old contents. With controller set, nsid is ignored.
int VX4807::IdentifyNvme(std::span<std::uint8_t, 4096> out, std::uint32_t nsid, bool controller) {
    Packet packet(kIdentifyBytes);
    packet.SetCdw(0, 0x06);
    packet.SetCdw(1, controller ? 0 : nsid);
    packet.SetCdw(10, controller ? 1 : 0);
    if (!SendNvmeCommand(packet, kIdentifyBytes, 0, true, true) || GetStatusCode() != 0 || GetStatusType() != 0) return 0;
    const auto data = packet.Data().first(kIdentifyBytes);
    std::copy(data.begin(), data.end(), out.begin());
    if (controller) {
        std::copy_n(data.begin(), 4, pciIds_.begin());
        CopyField(serial_, data.subspan(4, 20));
        CopyField(model_, data.subspan(24, 40));
        CopyField(revision_, data.subspan(64, 8));
    } else {
        // Two little-endian dwords are joined, low one first: 0x10 followed by 1 gives
        // 0x100000010. The sizes count logical blocks, not bytes.
        namespaceSize_ = static_cast<std::uint64_t>(Le32(data.data())) | static_cast<std::uint64_t>(Le32(data.data() + 4)) << 32;
        namespaceCapacity_ =
            static_cast<std::uint64_t>(Le32(data.data() + 8)) | static_cast<std::uint64_t>(Le32(data.data() + 12)) << 32;
        std::copy_n(data.begin() + 120, 8, eui64_.begin());
    }
    return 1;
}

std::uint8_t VX4807::SendVendorCommand(std::uint8_t* data, std::uint32_t length, const NvmeCommandImage& image) {
    // Pointer and length must agree: both empty or both set. A pointer with length 0 is refused,
    // which is why SendVendor passes null in that case.
    if ((data == nullptr) != (length == 0) || length > platform::kMaxDeviceTransferBytes) return kVendorBadArguments;
    try {
        Packet packet(length);
        packet.SetCdw(0, image.dw[0]);
        packet.SetCdw(1, image.dw[1]);
        // Only CDW0, CDW1 and CDW10 to CDW15 are taken from the image. A command that needs CDW2
        // to CDW9 has to go through SendVendorCommandFull.
        for (int i = 10; i < 16; ++i) packet.SetCdw(i, image.dw[static_cast<std::size_t>(i)]);
        // The low two opcode bits give the data direction. 0x81 has bit 0 set and copies the
        // caller's data in here; 0x82 has bit 1 set and copies the answer out below, once the
        // status is good. On failure the caller's buffer is untouched.
        if ((image.dw[0] & 0x1) && length) std::copy_n(data, length, packet.Data().begin());
        if (!SendNvmeCommand(packet, length, 0, true, true)) return kVendorNotCarried;
        if (!VendorSuccess(GetStatusType(), GetStatusCode())) return kVendorStatus;
        if ((image.dw[0] & 0x2) && length) std::copy_n(packet.Data().begin(), length, data);
        return kVendorOk;
    } catch (const std::bad_alloc&) {
        return kVendorNoMemory;
    }
}

// Differs from SendVendorCommand in passing all 16 dwords, in letting the caller choose admin or
// not, and in its results: -2 for bad arguments, -3 for not carried, -1 for a bad status and 128
// for no memory. The two sets of codes must not be mixed.
int VX4807::SendVendorCommandFull(std::uint8_t* data, std::uint32_t length, const NvmeCommandImage& image, bool admin) {
    if ((data == nullptr) != (length == 0) || length > platform::kMaxDeviceTransferBytes) return -2;
    try {
        Packet packet(length);
        for (int i = 0; i < 16; ++i) packet.SetCdw(i, image.dw[static_cast<std::size_t>(i)]);
        if ((image.dw[0] & 0x1) && length) std::copy_n(data, length, packet.Data().begin());
        if (!SendNvmeCommand(packet, length, 0, admin, true)) return -3;
        if (!VendorSuccess(GetStatusType(), GetStatusCode())) return -1;
        if ((image.dw[0] & 0x2) && length) std::copy_n(packet.Data().begin(), length, data);
        return 0;
    } catch (const std::bad_alloc&) {
        return 128;
    }
}

int VX4807::SendDriverControl(std::uint8_t* data, std::uint32_t length, std::uint32_t code) {
    if ((length != 0 && data == nullptr) || length > platform::kMaxDeviceTransferBytes) return -2;
    auto device = Device();
    if (!device) return -3;
    const std::uint32_t kind = device->GetKindFlags();
    // Only the maker's own driver takes these codes; the inbox and RST drivers and the bridges
    // know the location some other way and take nothing else.
    if (code == platform::kDriverControlLocationId && (kind & (kKindNativeNvme | kKindRst))) {
        std::array<std::uint8_t, 4> id{};
        platform::StoreLe32(id.data(), device->GetLocationId());
        // A buffer shorter than 4 bytes gets just the low bytes, and length 0 copies nothing, so
        // null data is harmless here.
        std::copy_n(id.begin(), std::min<std::uint32_t>(length, 4), data);
        return 0;
    }
    if (code == platform::kDriverControlLocationId && (kind & kKindBridgeBuffer)) {
        std::uint32_t value = 0;
        if (!GetBridgeLocationId(value)) return -3;
        std::array<std::uint8_t, 4> id{};
        platform::StoreLe32(id.data(), value);
        std::copy_n(id.begin(), std::min<std::uint32_t>(length, 4), data);
        return 0;
    }
    // For these kinds any remaining code counts as done with the data left as it was, so a caller
    // must preset its buffer to notice. The location requests have to be handled above this line
    // or they would end here too.
    if (kind & (kKindNativeNvme | kKindRst | kKindBridgeBuffer)) return 0;
    try {
        Packet packet(length);
        // The signature and the control code mark the packet as a driver request; it then takes
        // the same route and trace as an NVMe command.
        packet.SetSignature(Packet::kControlSignature);
        packet.SetField(Packet::kControlCodeOffset, code);
        if (length) std::copy_n(data, length, packet.Data().begin());
        // Success here means the request was carried. The NVMe status fields are not examined for
        // driver requests.
        if (!SendNvmeCommand(packet, length, 0, true, true)) return -3;
        if (length) std::copy_n(packet.Data().begin(), length, data);
        return 0;
    } catch (const std::bad_alloc&) {
        return 128;
    }
}

std::uint32_t VX4807::GetDriverLocationId() {
    std::array<std::uint8_t, 4> id{};
    if (SendDriverControl(id.data(), 4, platform::kDriverControlLocationId) != 0) return 0;
    // A bridge location uses all four bytes. For the other kinds only bytes 0 and 2 count: 03 00
    // 05 00 becomes 0x0503. Zero is returned when the request fails.
    if (GetDeviceKindFlags() & kKindBridgeBuffer) return Le32(id.data());
    return static_cast<std::uint32_t>(id[0]) | static_cast<std::uint32_t>(id[2]) << 8;
}

int VX4807::GetLogPage(std::uint8_t* data, std::uint8_t logId, std::uint8_t lsp, std::uint32_t length,
                       std::uint32_t nsid, std::uint32_t offsetLow, std::uint32_t offsetHigh) {
    // At least 4 bytes are required because the dword count is zero-based; a shorter length would
    // wrap it around to a huge value.
    if (!data || length < 4 || length > platform::kMaxDeviceTransferBytes) return -2;
    try {
        Packet packet(length);
        const std::uint32_t dwords = length / 4 - 1;
        packet.SetCdw(0, 0x02);
        packet.SetCdw(1, nsid);
        // The zero-based count is split, with its low 16 bits in the upper half of CDW10 and the
        // rest in CDW11. Reading 4096 bytes of log 2 with lsp 0 gives 0x3FF and so 0x03FF0002.
        packet.SetCdw(10, (dwords & 0xFFFF) << 16 | static_cast<std::uint32_t>(lsp) << 8 | logId);
        packet.SetCdw(11, dwords >> 16);
        packet.SetCdw(12, offsetLow);
        packet.SetCdw(13, offsetHigh);
        if (!SendNvmeCommand(packet, length, 0, true, true)) return kStandardNotCarried;
        if (GetStatusCode() != 0 || GetStatusType() != 0) return kStandardStatus;
        std::copy_n(packet.Data().begin(), length, data);
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

namespace {

int SecurityCommand(VX4807& controller, std::uint8_t opcode, std::uint8_t* data, std::uint16_t spsp, std::uint8_t secp,
                    std::uint32_t length, std::uint32_t nsid) {
    if (!data || length == 0 || length > platform::kMaxDeviceTransferBytes) return -2;
    try {
        Packet packet(length);
        packet.SetCdw(0, opcode);
        packet.SetCdw(1, nsid);
        // secp fills the top byte and spsp the middle two, leaving the low byte 0: secp 1 with
        // spsp 1 gives 0x01000100. CDW11 then takes the length in bytes, not in dwords as
        // GetLogPage does.
        packet.SetCdw(10, static_cast<std::uint32_t>(secp) << 24 | static_cast<std::uint32_t>(spsp) << 8);
        packet.SetCdw(11, length);
        if (opcode & 1) std::copy_n(data, length, packet.Data().begin());
        if (!controller.SendNvmeCommand(packet, length, 0, true, true)) return kStandardNotCarried;
        if (controller.GetStatusCode() != 0 || controller.GetStatusType() != 0) return kStandardStatus;
        if (opcode & 2) std::copy_n(packet.Data().begin(), length, data);
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// The request record of a data-out command carries one buffer for both directions; the device
// only reads it (CDW0 bit 1 clear: nothing is copied back).
std::uint8_t* Writable(std::span<const std::uint8_t> data) { return const_cast<std::uint8_t*>(data.data()); }
std::uint32_t Length(std::span<const std::uint8_t> data) { return static_cast<std::uint32_t>(data.size()); }

// Packs die, extra and plane as whole bytes, then ce and channel as four bits each, cut so that
// neither spills into its neighbour. Plane 1, extra 0, channel 3, ce 2 and die 1 give 0x01000123.
// The parameter order is not the bit order.
std::uint32_t FlashAddress(std::uint8_t plane, std::uint8_t extra, std::uint8_t channel, std::uint8_t ce, std::uint8_t die) {
    return static_cast<std::uint32_t>(die) << 24 | static_cast<std::uint32_t>(extra) << 16 |
           static_cast<std::uint32_t>(plane) << 8 | static_cast<std::uint32_t>(ce & 0xF) << 4 | (channel & 0xFu);
}

std::vector<std::uint8_t> PaddedToSectors(std::span<const std::uint8_t> tail) {
    // Rounds up to whole sectors: 513 bytes become 1024, 512 stay 512, and an empty tail stays
    // empty.
    std::vector<std::uint8_t> bytes((tail.size() + 511) / 512 * 512, 0);
    std::copy(tail.begin(), tail.end(), bytes.begin());
    return bytes;
}

}  // namespace

int VX4807::SecuritySend(std::uint8_t* data, std::uint16_t spsp, std::uint8_t secp, std::uint32_t length, std::uint32_t nsid) {
    return SecurityCommand(*this, 0x81, data, spsp, secp, length, nsid);
}

int VX4807::SecurityReceive(std::uint8_t* data, std::uint16_t spsp, std::uint8_t secp, std::uint32_t length,
                            std::uint32_t nsid) {
    return SecurityCommand(*this, 0x82, data, spsp, secp, length, nsid);
}

int VX4807::FormatNvm(std::uint32_t nsid) {
    NvmeCommandImage image;
    // Opcode 0x80 has neither direction bit set, which fits the null buffer. Formatting destroys
    // the data in the namespace, and the vendor success rule applies, so type 7 with code 0xC0
    // also returns 0.
    image.dw[0] = 0x80;
    image.dw[1] = nsid;
    return SendVendorCommandFull(nullptr, 0, image, true);
}

int VX4807::WriteSectors10(std::uint32_t lba, std::uint16_t blocks, std::span<const std::uint8_t> data) {
    auto device = Device();
    if (!device) return -12;
    // The device is closed again only if it was opened here. -12 means that there was no usable
    // device, -127 that the write itself failed. This path leaves the controller's NVMe status
    // fields and trace alone.
    const bool opened = !device->IsOpen();
    if (opened && !device->OpenDevice(true)) return -12;
    const bool ok = device->Write10(lba, blocks, data);
    if (opened) device->CloseDevice();
    return ok ? 0 : -127;
}

// ---- VX4807: the vendor command family ----------------------------------------------------------

namespace {

using Op = VX4807::OpcodeSlot;
using Vendor = VX4807::VendorCommand;

// One row per command: which opcode byte, the sub-code, how it reports.
constexpr Vendor kResetCpu{Op::Reset, 0x01, false};
constexpr Vendor kErasePhysicalBlock{Op::NonData, 0x03, false};
constexpr Vendor kWriteIndexBlock{Op::NonData, 0x04, false};
constexpr Vendor kProgramProductionFlag{Op::NonData, 0x07, false};
constexpr Vendor kProgramEfuseKey{Op::NonData, 0x0C, false};
constexpr Vendor kClearSmart{Op::NonData, 0x0E, false};
constexpr Vendor kReadFlashId{Op::FlashIdRead, 0x40, false};
constexpr Vendor kReadPhysicalPage{Op::Read, 0x4E, true};
// Same opcode slot and sub-code as the row above. Only the reporting differs: this one returns the
// vendor result code, the other 1 or 0.
constexpr Vendor kReadPhysicalPageRaw{Op::Read, 0x4E, false};
constexpr Vendor kReadRam{Op::Read, 0x52, false};
constexpr Vendor kReadGlobalEraseCount{Op::Read, 0x53, false};
constexpr Vendor kReadMpInfo{Op::Read, 0x58, false};
constexpr Vendor kReadWproPage{Op::Read, 0x5B, false};
constexpr Vendor kReadDriveInfo{Op::Read, 0x87, false};
constexpr Vendor kReadVendorCmdDebugInfo{Op::Read, 0x88, true};
constexpr Vendor kReadPcieConfig{Op::Read, 0x90, false};
constexpr Vendor kWriteRam{Op::Write, 0x80, false};
constexpr Vendor kWritePhysicalPage{Op::Write, 0x83, true};
constexpr Vendor kDownloadEfuseKey{Op::Write, 0x85, false};
// Shares sub-code 0x88 with kReadVendorCmdDebugInfo; the opcode slot is what separates them.
constexpr Vendor kDownloadFirmware{Op::FirmwareDownload, 0x88, false};
constexpr Vendor kProgramSpiRom{Op::Write, 0x94, true};
constexpr Vendor kDownloadBootIsp{Op::Write, 0x95, false};
constexpr Vendor kDownloadIspChunk{Op::Write, 0x96, false};
constexpr Vendor kWriteRecord{Op::Write, 0x97, false};
constexpr Vendor kSetPsidMsid{Op::Write, 0xCC, false};
constexpr Vendor kSetPsidMsidNew{Op::Write, 0x7FE, false};   // sub-code 0xFE, mode byte 7

// Places the mode just above the one-byte sub-code in CDW12, so the two can be ORed: mode 2 with
// sub-code 0x4E gives 0x24E.
std::uint32_t Mode(std::uint8_t mode) { return static_cast<std::uint32_t>(mode) << 8; }
std::uint32_t PageBlock(std::uint16_t page, std::uint16_t block) { return static_cast<std::uint32_t>(page) << 16 | block; }

}  // namespace

std::uint8_t VX4807::SendVendor(const VendorCommand& command, std::uint8_t* data, std::uint32_t length,
                                std::uint32_t cdw12High, std::uint32_t cdw13, std::uint32_t cdw14) {
    NvmeCommandImage image;
    image.dw[0] = opcodes_[static_cast<std::size_t>(command.opcode)];
    const bool noData = command.opcode == OpcodeSlot::NonData || command.opcode == OpcodeSlot::Reset;
    // A plain dword count, not zero-based as in the standard commands: 512 bytes give 128. A
    // length that is not a multiple of 4 is rounded down, so callers with odd tails must pad them
    // first.
    image.dw[10] = noData ? 0 : length / 4;
    image.dw[12] = command.cdw12 | cdw12High;
    image.dw[13] = cdw13;
    image.dw[14] = cdw14;
    const std::uint8_t result = SendVendorCommand(length ? data : nullptr, length, image);
    // Rows with this mark fold every failure into 0 and return 1 for success. Their callers must
    // not compare the result with kVendorOk, and the cause of a failure has to be read from the
    // status fields.
    if (command.oneZeroResult) return result == kVendorOk ? 1 : 0;
    return result;
}

std::uint8_t VX4807::ResetCpu(bool forceRom) { return SendVendor(kResetCpu, nullptr, 0, 0, forceRom ? 1 : 0, 0); }

std::uint8_t VX4807::ErasePhysicalBlock(std::uint16_t block, std::uint8_t channel, std::uint8_t ce, std::uint8_t mode) {
    // Here channel and ce take a whole byte each, unlike in FlashAddress: channel 3 and ce 2 give
    // 0x0203, not 0x23.
    return SendVendor(kErasePhysicalBlock, nullptr, 0, Mode(mode), block, channel | static_cast<std::uint32_t>(ce) << 8);
}

std::uint8_t VX4807::WriteIndexBlock() { return SendVendor(kWriteIndexBlock, nullptr, 0, 0, 0, 0); }
std::uint8_t VX4807::ProgramProductionFlag() { return SendVendor(kProgramProductionFlag, nullptr, 0, 0, 0, 0); }
std::uint8_t VX4807::ProgramEfuseKey() { return SendVendor(kProgramEfuseKey, nullptr, 0, 0, 0, 0); }
std::uint8_t VX4807::ClearSmart() { return SendVendor(kClearSmart, nullptr, 0, 0, 0, 0); }

std::uint8_t VX4807::ReadFlashId(std::span<std::uint8_t> data, std::uint8_t select) {
    return SendVendor(kReadFlashId, data.data(), Length(data), 0, select, 0);
}

std::uint8_t VX4807::ReadRam(std::span<std::uint8_t> data, std::uint32_t address) {
    // The size travels twice, as dwords in CDW10 and as 512-byte sectors in CDW14. 4096 bytes give
    // 1024 and 8, and a partial sector would not be counted in CDW14. WriteRam follows the same
    // rule.
    return SendVendor(kReadRam, data.data(), Length(data), 0, address, Length(data) / 512);
}

std::uint8_t VX4807::ReadGlobalEraseCount(std::span<std::uint8_t> data) {
    return SendVendor(kReadGlobalEraseCount, data.data(), Length(data), 0, 0, 0);
}

std::uint8_t VX4807::ReadMpInfo(std::span<std::uint8_t> data) {
    return SendVendor(kReadMpInfo, data.data(), Length(data), 0, 0, 0);
}

std::uint8_t VX4807::ReadWproPage(std::span<std::uint8_t> data, std::uint8_t a, std::uint8_t b) {
    return SendVendor(kReadWproPage, data.data(), Length(data), 0, a, b);
}

int VX4807::ReadPhysicalPage(std::span<std::uint8_t> data, std::uint16_t block, std::uint16_t page, std::uint8_t plane,
                             std::uint8_t extra, std::uint8_t channel, std::uint8_t ce, std::uint8_t die, std::uint8_t mode) {
    return SendVendor(kReadPhysicalPage, data.data(), Length(data), Mode(mode), PageBlock(page, block),
                      FlashAddress(plane, extra, channel, ce, die));
}

std::uint8_t VX4807QT::ReadPhysicalPageRaw(std::span<std::uint8_t> data, std::uint16_t block, std::uint16_t page,
                                           std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                                           std::uint8_t mode) {
    // The caller supplies CDW14 byte by byte, lowest first, in place of the packing done by
    // FlashAddress. Bytes 0x23, 0x01, 0x00, 0x01 give the same 0x01000123.
    const std::uint32_t raw = b0 | static_cast<std::uint32_t>(b1) << 8 | static_cast<std::uint32_t>(b2) << 16 |
                              static_cast<std::uint32_t>(b3) << 24;
    return SendVendor(kReadPhysicalPageRaw, data.data(), Length(data), Mode(mode), PageBlock(page, block), raw);
}

std::uint8_t VX4807::ReadDriveInfo(std::span<std::uint8_t> data) {
    return SendVendor(kReadDriveInfo, data.data(), Length(data), 0, 0, 0);
}

int VX4807::ReadVendorCmdDebugInfo(std::span<std::uint8_t> data) {
    return SendVendor(kReadVendorCmdDebugInfo, data.data(), Length(data), 0, 0, 0);
}

std::uint8_t VX4807::ReadPcieConfig(std::span<std::uint8_t> data) {
    return SendVendor(kReadPcieConfig, data.data(), Length(data), 0, 0, 0);
}

std::uint8_t VX4807::RunFirmwarePretest(std::span<std::uint8_t> data) { return ReadPcieConfig(data); }

std::uint8_t VX4807::WriteRam(std::span<const std::uint8_t> data, std::uint32_t address) {
    return SendVendor(kWriteRam, Writable(data), Length(data), 0, address, Length(data) / 512);
}

int VX4807::WritePhysicalPage(std::span<const std::uint8_t> data, std::uint16_t block, std::uint16_t page,
                              std::uint8_t plane, std::uint8_t extra, std::uint8_t channel, std::uint8_t ce,
                              std::uint8_t die, std::uint8_t mode) {
    return SendVendor(kWritePhysicalPage, Writable(data), Length(data), Mode(mode), PageBlock(page, block),
                      FlashAddress(plane, extra, channel, ce, die));
}

std::uint8_t VX4807::DownloadEfuseKey(std::span<const std::uint8_t> data) {
    return SendVendor(kDownloadEfuseKey, Writable(data), Length(data), 0, 0, 0);
}

std::uint8_t VX4807::DownloadFirmwareSingle(std::span<const std::uint8_t> data, std::uint32_t index, bool flag) {
    return SendVendor(kDownloadFirmware, Writable(data), Length(data), 0, index, flag ? 1 : 0);
}

std::uint8_t VX4807::DownloadFirmwareChunk(std::span<const std::uint8_t> data, std::uint32_t index, bool last, bool flag) {
    // Bit 31 is set in CDW12 for every piece, which DownloadFirmwareSingle never does, while in
    // CDW13 it marks only the last one. A last piece at sector 256 carries 0x80000100, so an index
    // must stay below bit 31. The flag is sent with the last piece only.
    return SendVendor(kDownloadFirmware, Writable(data), Length(data), kLastPiece, index | (last ? kLastPiece : 0),
                      last && flag ? 1 : 0);
}

int VX4807::ProgramSpiRom(std::span<const std::uint8_t> data) {
    // CDW13 repeats the size in bytes, next to the dword count in CDW10. The result is 1 or 0.
    return SendVendor(kProgramSpiRom, Writable(data), Length(data), 0, Length(data), 0);
}

std::uint8_t VX4807::DownloadBootIsp(std::span<const std::uint8_t> data) {
    return SendVendor(kDownloadBootIsp, Writable(data), Length(data), 0, 0, 0);
}

std::uint8_t VX4807::DownloadIspChunk(std::span<const std::uint8_t> data, std::uint32_t index) {
    return SendVendor(kDownloadIspChunk, Writable(data), Length(data), 0, index, 0);
}

std::uint8_t VX4807::SendLsChangeCommand(std::span<const std::uint8_t> data) {
    return SendVendor(kWriteRecord, Writable(data), Length(data), 0, 0, 0);
}

// Goes out exactly as SendLsChangeCommand does; nothing in the command dwords tells the two uses
// apart.
std::uint8_t VX4807::WriteMpInfo(std::span<const std::uint8_t> data) { return SendLsChangeCommand(data); }

std::uint8_t VX4807::SetPsidMsid(std::span<const std::uint8_t> data) {
    return SendVendor(kSetPsidMsid, Writable(data), Length(data), 0, 0, 0);
}

std::uint8_t VX4807::SetPsidMsidNew(std::span<const std::uint8_t> data) {
    return SendVendor(kSetPsidMsidNew, Writable(data), Length(data), 0, 0, 0);
}

// Every piece but the last is chunkSectors whole sectors. The last one is zero-padded to whole
// sectors: the drive takes whole sectors only, and CDW10 counts dwords, so a tail that is not a
// multiple of 4 bytes would otherwise be lost.
std::uint8_t VX4807::DownloadFirmware(std::span<const std::uint8_t> image, std::uint32_t chunkSectors,
                                      std::uint32_t startSector, bool flag) {
    // The limit is divided rather than chunkSectors multiplied, so a huge value cannot overflow
    // and slip past the test.
    if (image.empty() || chunkSectors == 0 || chunkSectors > platform::kMaxDeviceTransferBytes / 512)
        return kVendorBadArguments;
    const std::size_t piece = static_cast<std::size_t>(chunkSectors) * 512;
    // An image smaller than one piece goes out as a single command at index 0 with the flag off.
    // The padded temporary lives until the call has returned, so the span over it stays valid.
    if (image.size() < piece) return DownloadFirmwareSingle(PaddedToSectors(image), 0, false);
    std::uint32_t sent = 0;
    for (std::size_t at = 0;;) {
        const std::size_t remaining = image.size() - at;
        // With <= an exact multiple ends on a full piece marked last, never on an empty one. For
        // 2500 bytes, 2 sectors per piece and start 0, two pieces of 1024 go out at indexes 0 and
        // 2, then 452 bytes padded to 512 at index 4 as the last.
        if (remaining <= piece) return DownloadFirmwareChunk(PaddedToSectors(image.subspan(at)), startSector + sent, true, flag);
        const std::uint8_t result = DownloadFirmwareChunk(image.subspan(at, piece), startSector + sent, false, false);
        // The first failure ends the download, so the drive never receives a piece marked last for
        // an incomplete image.
        if (result != kVendorOk) return result;
        at += piece;
        sent += chunkSectors;
    }
}

bool VX4807::DownloadMpispInChunks(std::span<const std::uint8_t> image) {
    if (image.empty()) return false;
    std::uint32_t index = 0;
    // Unlike DownloadFirmware, even a small image goes out as a chunk marked last. 40000 bytes
    // become pieces at indexes 0, 32 and 64, the final 7232 bytes padded to 7680.
    while (image.size() > kMpispPieceBytes) {
        if (DownloadFirmwareChunk(image.first(kMpispPieceBytes), index, false, false) != kVendorOk) return false;
        index += kMpispPieceBytes / 512;
        image = image.subspan(kMpispPieceBytes);
    }
    return DownloadFirmwareChunk(PaddedToSectors(image), index, true, false) == kVendorOk;
}

// These three getters send nothing; they return what IdentifyNvme last cached from a successful
// controller identify, with any padding spaces kept.
std::string VX4807::GetModelName() const { return FieldText(model_, 63); }
std::string VX4807::GetSerialNumber() const { return FieldText(serial_, 32); }
std::string VX4807::GetFirmwareRevision() const { return FieldText(revision_, 16); }

std::uint64_t VX4807::GetCapacitySectors() const {
    auto device = Device();
    return device ? device->GetCapacity() : 0;
}

std::string VX4807::GetShortName() const {
    auto device = Device();
    return device ? device->FormatShortName() : std::string();
}

// ---- VX4810QT ------------------------------------------------------------------------------------

bool VX4810QT::AttachDevice(std::shared_ptr<StorageDevice> device) {
    if (!device) return false;
    SetAttached(false);
    SetDevice(device);
    bool opened = false;
    bool attached = false;
    // Starts as the reason for the earliest failure, is replaced once the flash-id read has been
    // tried, and is cleared at the end if the device is accepted.
    attachMiss_ = "it cannot be opened";
    // Opening is mandatory here, for a bridge as well, whereas AttachByFlashId goes on to the read
    // regardless.
    if (OpenForAttach(*device, opened)) {
        const bool bridge = device->GetKindFlags() & kKindBridgeBuffer;
        std::vector<std::uint8_t> block(flashid::kBytes);
        const bool read = ReadFlashId(block, 0) == kVendorOk;
        // The status is put into the text straight after the read, because the next command would
        // overwrite it.
        attachMiss_ = read ? "its flash-id block does not carry the signature " + signature_
                           : "it refused the flash-id read (status type " + std::to_string(GetStatusType()) +
                                 ", code " + std::to_string(GetStatusCode()) + ")";
        if (read && SignatureMatches(block)) {
            attached = true;
            SetShortName(device->FormatShortName());
            std::array<std::uint8_t, kIdentifyBytes> identify{};
            // Run for its side effect of caching the namespace sizes; failure is tolerated. It
            // must precede the controller identify, since both share one buffer and the strings
            // below are cut from the controller's data.
            IdentifyNvme(identify, 1, false);
            if (IdentifyNvme(identify, 0, true)) {
                const std::span<const std::uint8_t> id(identify);
                idSerial_ = IdentifyText(id.subspan(4, 20));
                idRevision_ = IdentifyText(id.subspan(64, 8));
                idModel_ = IdentifyText(id.subspan(24, 40));
            }
            std::array<std::uint8_t, 4> location{};
            if (SendDriverControl(location.data(), 4, platform::kDriverControlLocationId) == 0)
                locationId_ = static_cast<std::uint32_t>(location[0]) | static_cast<std::uint32_t>(location[2]) << 8;
        } else if (!read && bridge) {
            // The bridge answers but its drive does not (yet): attached, without identity.
            attached = true;
            SetShortName(device->FormatShortName());
            // No identify has run for this drive, so the identity of an earlier one is wiped
            // rather than reported as its own.
            serial_.fill(0);
            model_.fill(0);
            revision_.fill(0);
            pciIds_.fill(0);
            idSerial_.clear();
            idRevision_.clear();
            idModel_.clear();
        }
        // Done before the device is closed, and also when the attach was refused. GetBridgePortId
        // sets the id to 0 when the page holds none.
        if (bridge) GetBridgePortId(bridgePortId_);
        if (opened) device->CloseDevice();
    }
    if (attached) attachMiss_.clear();
    SetAttached(attached);
    KeepAddress(attached);
    // After a refusal no device stays bound, so later commands come back as not carried instead of
    // reaching a drive that was turned down.
    if (!attached) SetDevice(nullptr);
    return attached;
}

}  // namespace fabtool
