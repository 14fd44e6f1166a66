/*
 * Carries one NVMe command packet to a device over the path its kind flags allow, and puts the
 * data, and on some paths the completion, back into the same packet. RouteNvmeCommand checks the
 * lengths, picks the route, opens the device if the caller has not, and hands over to one route
 * function. The identify and driver-control helpers build a packet and take that same way. The
 * bridge page functions do without a packet: they write a command block naming a page and then
 * transfer that page, so nothing may come between the two steps.
 */
#include "NvmeRoutes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ScsiCommandEncoders.h"
#include "WindowsRouteEncoders.h"

namespace fabtool {
namespace {

using platform::DataDirection;
using platform::DeviceErrorKind;
using Packet = NvmePassThroughPacket;

// Passed first in every buffer transfer here. The second argument then tells the steps apart: 0
// for the command block, 1 for data, 2 for the status block.
constexpr std::uint8_t kBridgeMode = 0xFF;

// Opens the device for one route when the caller has not, and closes it again afterwards.
class RouteOpen {
public:
    // A device that is already open is used as it stands, by whichever path it was opened, and
    // opened_ stays false so the destructor leaves it open. The tolerant flag matters only for the
    // ordinary open, not for the SCSI port.
    RouteOpen(StorageDevice& device, bool tolerant, bool portPath) : device_(device) {
        if (device.IsOpen()) {
            ok_ = true;
            return;
        }
        ok_ = portPath ? device.OpenScsiPortOfDevice() : device.OpenDevice(tolerant);
        opened_ = ok_;
    }
    ~RouteOpen() {
        if (opened_) device_.CloseDevice();
    }
    // A copy would close the same device a second time.
    RouteOpen(const RouteOpen&) = delete;
    RouteOpen& operator=(const RouteOpen&) = delete;
    bool ok() const { return ok_; }

private:
    StorageDevice& device_;
    bool ok_ = false;
    bool opened_ = false;
};

// NVMe opcodes carry their transfer direction in the two lowest bits: 0x11 ends in 01 and sends,
// 0x06 ends in 10 and receives, 0x10 ends in 00 and moves no data. Bit 0 is tested first, so an
// opcode with both bits set counts as sending.
DataDirection DirectionOf(std::uint32_t cdw0) {
    if (cdw0 & 0x1) return DataDirection::Out;
    if (cdw0 & 0x2) return DataDirection::In;
    return DataDirection::None;
}

// The data is a view into the packet, so received bytes land there without a copy and the packet
// must outlive the request. The caller has already checked that dataLength fits the data area.
platform::NvmeRequest RequestFrom(StorageDevice& device, Packet& packet, std::uint32_t dataLength, bool admin) {
    platform::NvmeRequest request;
    std::copy_n(packet.Submission().begin(), 64, request.submission.begin());
    request.queue = admin ? platform::NvmeQueue::Admin : platform::NvmeQueue::Io;
    request.direction = DirectionOf(packet.Cdw(0));
    if (request.direction != DataDirection::None) request.data = packet.Data().first(dataLength);
    request.timeoutSeconds = device.GetTimeout();
    return request;
}

bool Send(StorageDevice& device, platform::NvmeRequest& request) {
    platform::DeviceHandle* handle = device.Handle();
    if (!handle) return device.Fail(DeviceErrorKind::NoDevice, "not open");
    return device.Record(handle->NvmeCommand(request));
}

// The inbox driver's own controls report a failed command as a failed control; no completion
// comes back from them.
bool SendAndRequireSuccess(StorageDevice& device, platform::NvmeRequest& request,
                           std::initializer_list<std::uint16_t> alsoSuccess = {}) {
    if (!Send(device, request)) return false;
    // The mask drops the retry-delay, More and Do Not Retry bits above the status type: 0x410B
    // becomes 0x10B, which can then match an entry of alsoSuccess.
    const std::uint16_t status = request.StatusField() & 0x7FF;  // type and code
    if (status == 0 || std::find(alsoSuccess.begin(), alsoSuccess.end(), status) != alsoSuccess.end()) return true;
    return device.Fail(DeviceErrorKind::Failed, "NVMe status " + std::to_string(status));
}

// Routes that do not call this leave the packet's completion as the caller built it, which in a
// fresh packet is all zero and reads as status 0.
void PutCompletion(Packet& packet, const std::array<std::uint8_t, 16>& completion) {
    std::copy(completion.begin(), completion.end(), packet.Completion().begin());
}

// True means the command was carried. An NVMe error status still returns true and is left in the
// packet's completion for the caller to read.
bool RouteProtocolCommand(StorageDevice& device, Packet& packet, std::uint32_t dataLength, bool admin) {
    auto request = RequestFrom(device, packet, dataLength, admin);
    if (!Send(device, request)) return false;
    PutCompletion(packet, request.completion);
    return true;
}

// Identify and Get Log Page as the inbox driver's property query passes them on: Identify
// with its CNS and NSID; Get Log Page with the log id, the length, and either the NSID (log 2)
// or CDW12 (every other log, addressed to the whole controller).
bool RouteQueryProperty(StorageDevice& device, Packet& packet, std::uint32_t dataLength) {
    platform::NvmeRequest request;
    request.direction = DataDirection::In;
    request.data = packet.Data().first(dataLength);
    request.timeoutSeconds = device.GetTimeout();
    std::uint8_t* sqe = request.submission.data();
    sqe[0] = packet.Opcode();
    if (packet.Opcode() == 0x06) {
        platform::StoreLe32(sqe + 4, packet.Nsid());
        platform::StoreLe32(sqe + 40, packet.Cdw(10));
    } else {
        // Below four bytes the zero-based dword count computed next would wrap around.
        if (dataLength < 4) return device.Fail(DeviceErrorKind::InvalidRequest, "log page without data");
        const std::uint32_t logId = packet.Cdw(10) & 0xFF;
        const std::uint32_t dwords = dataLength / 4 - 1;
        // The count is split, low 16 bits here and the rest in CDW11. For log 2 with 512 bytes,
        // dwords is 127 and CDW10 becomes 0x007F0002. CDW10 is rebuilt from the log id and length
        // alone, so the other bits of the caller's CDW10 do not travel.
        platform::StoreLe32(sqe + 40, logId | (dwords & 0xFFFF) << 16);
        platform::StoreLe32(sqe + 44, dwords >> 16);
        if (logId == 2) {
            platform::StoreLe32(sqe + 4, packet.Nsid());
        } else {
            platform::StoreLe32(sqe + 4, 0xFFFFFFFF);
            platform::StoreLe32(sqe + 48, packet.Cdw(12));
        }
    }
    return SendAndRequireSuccess(device, request);
}

// The activation always names slot 1: the commit action and slot of the caller's CDW10 are not
// passed on. The image just downloaded replaces slot 1 and runs after the next reset.
bool RouteFirmwareActivate(StorageDevice& device) {
    platform::NvmeRequest request;
    request.submission[0] = 0x10;
    // Gives 9: slot 1 in bits 0 to 2 and commit action 1 in bits 3 to 5.
    platform::StoreLe32(request.submission.data() + 40, 1u | 1u << 3);
    request.timeoutSeconds = device.GetTimeout();
    // Activation that waits for a reset is still a successful commit.
    return SendAndRequireSuccess(device, request, {0x10B, 0x110, 0x111});
}

bool RouteFirmwareDownload(StorageDevice& device, Packet& packet, std::uint32_t dataLength) {
    if (dataLength == 0 || dataLength % 4 != 0)
        return device.Fail(DeviceErrorKind::InvalidRequest, "firmware piece not a whole number of dwords");
    platform::NvmeRequest request;
    request.submission[0] = 0x11;
    // The count is zero-based, so a 0x4000-byte piece is sent as 4095; a length of zero had to be
    // refused above. CDW11, the piece's offset in dwords, passes through unchanged.
    platform::StoreLe32(request.submission.data() + 40, dataLength / 4 - 1);
    platform::StoreLe32(request.submission.data() + 44, packet.Cdw(11));
    request.direction = DataDirection::Out;
    request.data = packet.Data().first(dataLength);
    request.timeoutSeconds = device.GetTimeout();
    return SendAndRequireSuccess(device, request);
}

bool RouteBridgeCdb(StorageDevice& device, Packet& packet, std::uint32_t dataLength) {
    auto cdb = BridgeVendorCdb(packet.Submission(), dataLength);
    if (!cdb) return device.Fail(DeviceErrorKind::NotAvailable, "opcode not carried by the bridge");
    // The low bits choose the transfer: 0xC1 gives 1 and sends, 0xC2 gives 2 and receives, 0xC0
    // gives 0 and goes through the receiving call with an empty span. No completion is written
    // into the packet on this route.
    const std::uint32_t bits = packet.Opcode() & 0x3;
    // Whole 512-byte units travel; the NVMe command's own length tells the drive where the data
    // ends, and only dataLength bytes are taken back.
    std::vector<std::uint8_t> units(static_cast<std::size_t>(UnitsFor(dataLength)) * 512, 0);
    if (bits == 1) {
        std::copy_n(packet.Data().begin(), dataLength, units.begin());
        return device.ExecVendorCdbOut(*cdb, units);
    }
    std::span<std::uint8_t> in = packet.Opcode() == 0xC0 ? std::span<std::uint8_t>() : std::span(units);
    if (!device.ExecVendorCdbIn(*cdb, in)) return false;
    if (bits & 0x2) std::copy_n(units.begin(), dataLength, packet.Data().begin());
    return true;
}

// Runs one command as a fixed sequence: command block, data, status block. Any step that fails
// ends the sequence, and the completion reaches the packet only after the status block has been
// decoded.
bool RouteBridgeBuffer(StorageDevice& device, Packet& packet, std::uint32_t dataLength, bool admin) {
    const std::uint32_t units = UnitsFor(dataLength);
    if (units > kMaxBufferUnits) return device.Fail(DeviceErrorKind::InvalidRequest, "bridge transfer too large");
    // The last argument is 0 for the admin queue and 1 for the I/O queue; WritePageCommand puts a
    // page number in the same place.
    auto block = BridgeCommandBlock(packet.Submission(), device.GetTimeout(), admin ? 0 : 1);
    if (!device.WriteBuffer10(kBridgeMode, 0, 2, block)) return false;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(units) * 512, 0);
    const std::uint32_t cdw0 = packet.Cdw(0);
    if (cdw0 & 0x1) {
        std::copy_n(packet.Data().begin(), dataLength, data.begin());
        if (!device.WriteBuffer10(kBridgeMode, 1, units, data)) return false;
    } else if (cdw0 & 0x2) {
        if (!device.ReadBuffer10(kBridgeMode, 1, units, data)) return false;
        std::copy_n(data.begin(), dataLength, packet.Data().begin());
    } else {
        // A command without data still gets a read in the data step; what comes back is dropped.
        std::array<std::uint8_t, kBridgeBlockBytes> none{};
        if (!device.ReadBuffer10(kBridgeMode, 1, 2, none)) return false;
    }
    std::array<std::uint8_t, kBridgeBlockBytes> status{};
    if (!device.ReadBuffer10(kBridgeMode, 2, 2, status)) return false;
    auto completion = DecodeBridgeStatus(status);
    // By now a read has already copied its data into the packet, so the caller must not use that
    // data when this returns false.
    if (!completion) return device.Fail(DeviceErrorKind::Failed, "bridge status block not valid");
    PutCompletion(packet, *completion);
    return true;
}

// Serves two kinds of packet, told apart by signature: a driver-control request, which returns a
// driver return code, and an NVMe command, which returns a completion. In both cases true says the
// request was carried, and the caller reads the outcome from the packet.
bool RouteMiniport(StorageDevice& device, Packet& packet, std::uint32_t dataLength, bool admin) {
    PrepareMiniportPacket(packet, dataLength, 0, admin, device.GetTimeout());
    platform::DeviceHandle* handle = device.Handle();
    if (!handle) return device.Fail(DeviceErrorKind::NoDevice, "not open");
    if (packet.IsControlRequest()) {
        platform::DriverControlRequest request;
        request.code = packet.Field(Packet::kControlCodeOffset);
        request.data = packet.Data().first(dataLength);
        request.timeoutSeconds = device.GetTimeout();
        if (!device.Record(handle->DriverControl(request))) return false;
        packet.SetField(Packet::kReturnCodeOffset, request.returnCode);
        return true;
    }
    auto request = RequestFrom(device, packet, dataLength, admin);
    if (!Send(device, request)) return false;
    PutCompletion(packet, request.completion);
    return true;
}

// Names the page with an all-zero submission entry. The caller's next transfer is the page's data,
// written or read.
bool WritePageCommand(StorageDevice& device, std::uint8_t page) {
    const std::array<std::uint8_t, 64> none{};
    auto block = BridgeCommandBlock(none, device.GetTimeout(), page);
    return device.WriteBuffer10(kBridgeMode, 0, 2, block);
}

}  // namespace

// The tests run in order of precedence, so a device with several kind flags takes the first match.
// On a native NVMe device the vendor range starts at 0xC0 for admin commands and at 0x80 for I/O:
// opcode 0x80 is refused as an admin command but goes out as a protocol command on the I/O queue.
NvmeRoute NvmeRouteFor(std::uint32_t kind, std::uint8_t opcode, bool admin) {
    if (kind & kKindNativeNvme) {
        if (opcode >= (admin ? 0xC0 : 0x80)) return NvmeRoute::ProtocolCommand;
        switch (opcode) {
        case 0x10: return NvmeRoute::FirmwareActivate;
        case 0x11: return NvmeRoute::FirmwareDownload;
        case 0x02:
        case 0x06: return NvmeRoute::QueryProperty;
        default: return NvmeRoute::NotCarried;
        }
    }
    if (kind & kKindBridgeCdb) return NvmeRoute::BridgeCdb;
    if (kind & kKindRst) return NvmeRoute::Rst;
    if (kind & kKindBridgeBuffer) return NvmeRoute::BridgeBuffer;
    // Reached only when no bridge, RST or native flag was set, so an ATA or SAT flag beside one of
    // those does not block the command. A kind with none of the tested flags falls through to the
    // miniport.
    if (kind & (kKindAta | kKindSat)) return NvmeRoute::NotCarried;
    return NvmeRoute::Miniport;
}

bool RouteNvmeCommand(StorageDevice& device, Packet& packet, std::uint32_t dataLength, std::uint32_t metaLength,
                      bool admin, bool tolerant) {
    if (metaLength != 0) return device.Fail(DeviceErrorKind::NotAvailable, "meta-data is not carried");
    // The route functions take the first dataLength bytes of the data area without checking again,
    // so this test has to come before them.
    if (dataLength > packet.DataCapacity() || dataLength > platform::kMaxDeviceTransferBytes)
        return device.Fail(DeviceErrorKind::InvalidRequest, "data length beyond the packet");
    const NvmeRoute route = NvmeRouteFor(device.GetKindFlags(), packet.Opcode(), admin);
    switch (route) {
    case NvmeRoute::NotCarried:
        return device.Fail(DeviceErrorKind::NotAvailable, "no route carries this command to this device");
    case NvmeRoute::Rst:
        // The RST driver's pass-through exists only under its own Windows driver.
        return device.Fail(DeviceErrorKind::NotAvailable, "the RST NVMe pass-through is not available on this host");
    case NvmeRoute::BridgeCdb:
        // Encoding the CDB once here, only to see whether it can be done, refuses an unsupported
        // opcode before the device is opened.
        if (!BridgeVendorCdb(packet.Submission(), dataLength))
            return device.Fail(DeviceErrorKind::NotAvailable, "opcode not carried by the bridge");
        break;
    default:
        break;
    }
    // Lives until the function returns, so a device opened here stays open for every step of the
    // route and is closed afterwards, on failure too.
    RouteOpen open(device, tolerant, route == NvmeRoute::Miniport);
    if (!open.ok()) return false;
    switch (route) {
    case NvmeRoute::ProtocolCommand: return RouteProtocolCommand(device, packet, dataLength, admin);
    case NvmeRoute::FirmwareActivate: return RouteFirmwareActivate(device);
    case NvmeRoute::FirmwareDownload: return RouteFirmwareDownload(device, packet, dataLength);
    case NvmeRoute::QueryProperty: return RouteQueryProperty(device, packet, dataLength);
    case NvmeRoute::BridgeCdb: return RouteBridgeCdb(device, packet, dataLength);
    case NvmeRoute::BridgeBuffer: return RouteBridgeBuffer(device, packet, dataLength, admin);
    case NvmeRoute::Miniport: return RouteMiniport(device, packet, dataLength, admin);
    default: return false;
    }
}

bool IdentifyControllerRaw(StorageDevice& device, std::span<std::uint8_t, 4096> out, std::uint32_t nsid,
                           bool controller) {
    Packet packet(4096);
    packet.SetCdw(0, 0x06);
    // CDW10 value 1 asks for the controller's data and takes namespace 0; value 0 asks for the
    // data of namespace nsid. On failure out is left untouched.
    packet.SetCdw(1, controller ? 0 : nsid);
    packet.SetCdw(10, controller ? 1 : 0);
    if (!RouteNvmeCommand(device, packet, 4096, 0, true, true)) return false;
    std::copy_n(packet.Data().begin(), 4096, out.begin());
    return true;
}

bool SendVtlControl(StorageDevice& device, std::uint32_t code) { return SendVtlControl(device, code, {}); }

// The data span works both ways: it is sent with the request and overwritten with the answer, but
// only on success. The submission entry stays zero, so a native NVMe device refuses the request,
// opcode 0 having no route there.
bool SendVtlControl(StorageDevice& device, std::uint32_t code, std::span<std::uint8_t> data) {
    Packet packet(data.size());
    packet.SetSignature(Packet::kControlSignature);
    packet.SetField(Packet::kControlCodeOffset, code);
    std::copy(data.begin(), data.end(), packet.Data().begin());
    if (!RouteNvmeCommand(device, packet, static_cast<std::uint32_t>(data.size()), 0, true, true)) return false;
    std::copy_n(packet.Data().begin(), data.size(), data.begin());
    return true;
}

bool WriteBridgeGpio(StorageDevice& device, std::uint8_t page, std::uint16_t value) {
    if (!WritePageCommand(device, page)) return false;
    std::array<std::uint8_t, 1024> gpio{};
    std::memcpy(gpio.data(), "GPIO", 4);
    // Low byte first after the four signature characters: 0x0102 is stored as 0x02, 0x01.
    gpio[4] = static_cast<std::uint8_t>(value);
    gpio[5] = static_cast<std::uint8_t>(value >> 8);
    return device.WriteBuffer10(kBridgeMode, 1, 2, gpio);
}

bool ReadBridgeGpioPage(StorageDevice& device, std::uint8_t page, std::span<std::uint8_t, 1024> out) {
    bool opened = false;
    if (!device.IsOpen()) {
        // Up to five tries, and only when the caller left the device closed; opened also decides
        // whether it is closed again at the end.
        for (int attempt = 0; attempt < 5 && !opened; ++attempt) opened = device.OpenDevice(true);
        if (!opened) return false;
    }
    bool ok = false;
    // Read into a local buffer so that out changes only when the page carries its signature.
    std::array<std::uint8_t, 1024> answer{};
    if (WritePageCommand(device, page) && device.ReadBuffer10(kBridgeMode, 1, 2, answer)) {
        ok = std::memcmp(answer.data(), "GPIO", 4) == 0;
        if (ok) std::copy(answer.begin(), answer.end(), out.begin());
        else device.Fail(DeviceErrorKind::Failed, "bridge page without its signature");
    }
    if (opened) device.CloseDevice();
    return ok;
}

bool ReadBridgeGpioByte(StorageDevice& device, std::uint8_t page, std::uint8_t& out) {
    std::array<std::uint8_t, 1024> answer{};
    if (!ReadBridgeGpioPage(device, page, answer)) return false;
    // The first byte after the signature, where WriteBridgeGpio puts the low byte of its value.
    out = answer[4];
    return true;
}

// These pages move as one 512-byte unit, while the GPIO functions above move two.
bool WriteBridgePage(StorageDevice& device, std::uint8_t page, std::span<const std::uint8_t, 512> data) {
    return WritePageCommand(device, page) && device.WriteBuffer10(kBridgeMode, 1, 1, data);
}

bool ReadBridgePage(StorageDevice& device, std::uint8_t page, std::span<std::uint8_t, 512> out) {
    if (!WritePageCommand(device, page) || !device.ReadBuffer10(kBridgeMode, 1, 1, out)) return false;
    // The signature is optional here, unlike in ReadBridgeGpioPage. When present, bytes 4 to 7
    // update the device's location id; otherwise the id is left alone and the page is still
    // returned as read.
    if (std::memcmp(out.data(), "GPIO", 4) == 0) device.SetLocationId(platform::LoadLe32(out.data() + 4));
    return true;
}

}  // namespace fabtool
