/*
 * Lays out the request buffers that carry NVMe, firmware and ATA commands over the Windows routes;
 * nothing is sent from here. Most encoders read the NVMe packet and return a new zero-filled
 * buffer, so fields not written stay zero. PrepareMiniportPacket instead completes the packet in
 * place, and ApplyCsmiStatusFis works the other way, copying a reply's registers back into the ATA
 * record. For NVMe, the low two bits of command dword 0 give the data direction: bit 0 to the
 * device, bit 1 from it.
 */
#include "WindowsRouteEncoders.h"

#include <algorithm>
#include <cstring>

namespace fabtool {
namespace {

using Packet = NvmePassThroughPacket;

// There is no bounds check: the buffer must already hold offset + 4 bytes.
void Put32(std::vector<std::uint8_t>& b, std::size_t offset, std::uint32_t value) {
    platform::StoreLe32(b.data() + offset, value);
}

// The low half goes first, so the eight bytes together form one little-endian value.
void Put64(std::vector<std::uint8_t>& b, std::size_t offset, std::uint64_t value) {
    Put32(b, offset, static_cast<std::uint32_t>(value));
    Put32(b, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

// The terminator is not copied. "IntelNvm" fills bytes 4 to 11 exactly, right up to the timeout
// field at 12.
void PutText(std::vector<std::uint8_t>& b, std::size_t offset, const char* text) {
    std::memcpy(b.data() + offset, text, std::strlen(text));
}

// Limits the length to what the packet can hold. The encoders use the result for the buffer size,
// the length fields and the copy alike, so the three agree.
std::uint32_t DataBytes(const Packet& packet, std::uint32_t dataLength) {
    return std::min<std::uint32_t>(dataLength, static_cast<std::uint32_t>(packet.DataCapacity()));
}

}  // namespace

MiniportLengths PrepareMiniportPacket(Packet& packet, std::uint32_t dataLength, std::uint32_t metaLength,
                                      bool admin, std::uint32_t timeoutSeconds) {
    const std::uint32_t carried = dataLength + metaLength;
    const std::uint32_t full = static_cast<std::uint32_t>(Packet::kBaseBytes) + carried;
    packet.SetField(Packet::kHeaderLengthOffset, 28);
    packet.SetField(Packet::kLengthOffset, carried + 125);
    packet.SetField(Packet::kTimeoutOffset, timeoutSeconds);
    packet.SetField(Packet::kQueueOffset, admin ? 0 : 1);
    packet.SetField(Packet::kDataLengthOffset, carried);
    packet.SetField(Packet::kMetaLengthOffset, metaLength);
    MiniportLengths lengths;
    // This test has to run before the code is filled in below: a nonzero value marks a request
    // whose control code the caller set, zero an ordinary NVMe command.
    if (packet.Field(Packet::kControlCodeOffset) != 0) {
        // A driver control request: the driver reads and writes the whole packet.
        packet.SetField(Packet::kDirectionOffset, 3);
        lengths = {full, full};
    } else {
        packet.SetSignature(Packet::kNvmeSignature);
        packet.SetField(Packet::kControlCodeOffset, Packet::kNvmeControlCode);
        const std::uint32_t cdw0 = packet.Cdw(0);
        // A write sends the whole packet and gets only the base part back; a read is the reverse.
        // If both bits are set, bit 0 wins.
        if (cdw0 & 0x1) {
            packet.SetField(Packet::kDirectionOffset, 1);
            lengths = {full, static_cast<std::uint32_t>(Packet::kBaseBytes)};
        } else if (cdw0 & 0x2) {
            packet.SetField(Packet::kDirectionOffset, 2);
            lengths = {static_cast<std::uint32_t>(Packet::kBaseBytes), full};
        } else {
            packet.SetField(Packet::kDirectionOffset, 0);
            lengths = {static_cast<std::uint32_t>(Packet::kBaseBytes), static_cast<std::uint32_t>(Packet::kBaseBytes)};
        }
    }
    // Written last because the reply size is known only once the direction has been chosen.
    packet.SetField(Packet::kReturnLengthOffset, lengths.output);
    return lengths;
}

std::vector<std::uint8_t> EncodeRstRequest(Packet& packet, std::uint32_t dataLength, bool admin,
                                           std::uint8_t pathId, std::uint32_t timeoutSeconds) {
    const std::uint32_t data = DataBytes(packet, dataLength);
    std::vector<std::uint8_t> b(kRstDataOffset + data, 0);
    Put32(b, 0, 28);
    PutText(b, 4, "IntelNvm");
    Put32(b, 12, timeoutSeconds);
    Put32(b, 16, 0xF0002808);
    // Counts what follows the 28-byte header, so it grows with the data: 512 data bytes give 648.
    Put32(b, 24, data + 136);
    b[28] = 1;
    b[29] = pathId;
    Put32(b, 32, packet.Cdw(0));
    Put32(b, 36, packet.Cdw(1));
    // Dwords 10 to 15 land at offsets 72 to 92, just below the queue field at 96. Dwords 2 to 9
    // are not carried on this route.
    for (int dw = 10; dw <= 15; ++dw) Put32(b, 72 + 4 * static_cast<std::size_t>(dw - 10), packet.Cdw(dw));
    Put32(b, 96, admin ? 0 : 1);
    Put32(b, 116, static_cast<std::uint32_t>(kRstDataOffset));
    Put32(b, 120, data);
    // For a read nothing is copied, and the zeroed tail serves as room for the answer.
    if (packet.Cdw(0) & 0x1) std::copy_n(packet.Data().begin(), data, b.begin() + kRstDataOffset);
    return b;
}

std::vector<std::uint8_t> EncodeProtocolCommand(Packet& packet, std::uint32_t dataLength, bool admin,
                                                std::uint32_t timeoutSeconds) {
    const std::uint32_t data = DataBytes(packet, dataLength);
    std::vector<std::uint8_t> b(kProtocolDataOffset + 4 + data, 0);
    Put32(b, 0, 1);             // version
    Put32(b, 4, 84);            // length
    Put32(b, 8, 3);             // NVMe
    Put32(b, 12, 0x80000000);   // adapter request
    Put32(b, 24, 64);           // command length
    Put32(b, 28, 64);           // error-info length
    const std::uint32_t cdw0 = packet.Cdw(0);
    // Each direction has its own length and offset pair, 32 and 48 to the device, 36 and 52 from
    // it. Only one pair is filled; a command without data leaves both zero.
    if (cdw0 & 0x1) {
        Put32(b, 32, data);
        Put32(b, 48, static_cast<std::uint32_t>(kProtocolDataOffset));
        std::copy_n(packet.Data().begin(), data, b.begin() + kProtocolDataOffset);
    } else if (cdw0 & 0x2) {
        Put32(b, 36, data);
        Put32(b, 52, static_cast<std::uint32_t>(kProtocolDataOffset));
    }
    Put32(b, 40, timeoutSeconds);
    Put32(b, 44, static_cast<std::uint32_t>(kProtocolErrorInfoOffset));
    Put32(b, 56, admin ? 1 : 2);
    // The whole 64-byte submission entry goes along, so every command dword reaches the driver
    // here.
    std::copy_n(packet.Submission().begin(), 64, b.begin() + kProtocolCommandOffset);
    return b;
}

std::optional<std::vector<std::uint8_t>> EncodePropertyQuery(Packet& packet, std::uint32_t dataLength) {
    const std::uint8_t opcode = packet.Opcode();
    // Only Get Log Page (0x02) and Identify (0x06) can be expressed as a property query; for other
    // opcodes the caller gets no buffer and needs another route.
    if (opcode != 0x02 && opcode != 0x06) return std::nullopt;
    const std::uint32_t data = DataBytes(packet, dataLength);
    std::vector<std::uint8_t> b(kPropertyAnswerOffset + 4 + data, 0);
    Put32(b, 4, 0);     // standard query
    Put32(b, 8, 3);     // NVMe
    // The protocol-specific part starts at byte 8, so an offset of 40 puts the data at byte 48 of
    // the buffer.
    Put32(b, 24, 40);   // data offset, from the protocol-specific part
    Put32(b, 28, data);
    const std::uint32_t nsid = packet.Nsid();
    if (opcode == 0x02) {
        // The mask drops the upper fields of dword 10: 0x007F0002 asks for log 2.
        const std::uint32_t logId = packet.Cdw(10) & 0xFF;
        Put32(b, 12, 2);
        Put32(b, 16, logId);
        // Log 2 (SMART / health) is asked of the device (property 50) with its namespace; other
        // logs go to the adapter (49), with dword 12 in the sub-value and no namespace.
        if (logId == 2) {
            Put32(b, 0, 50);
            Put32(b, 20, nsid);
        } else {
            Put32(b, 0, 49);
            Put32(b, 20, packet.Cdw(12));
        }
    } else {
        // A namespace number selects the device property, zero the adapter one. Identify with
        // dword 10 = 1 and namespace 0 thus becomes property 49 with request value 1.
        Put32(b, 0, nsid != 0 ? 50 : 49);
        Put32(b, 12, 1);
        Put32(b, 16, packet.Cdw(10));
        Put32(b, 20, nsid);
    }
    return b;
}

// Byte 12 is the slot, 1 here as in EncodeFirmwareDownload; change both together, or the slot
// activated is not the one written.
std::array<std::uint8_t, 16> EncodeFirmwareActivate() {
    return {16, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
}

std::array<std::uint8_t, 16> EncodeFirmwareInfoQuery() {
    return {16, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
}

std::vector<std::uint8_t> EncodeFirmwareDownload(Packet& packet, std::uint32_t dataLength) {
    const std::uint32_t data = DataBytes(packet, dataLength);
    std::vector<std::uint8_t> b(kFirmwareImageOffset + 8 + data, 0);
    Put32(b, 0, 40);
    Put32(b, 4, data + 40);
    Put32(b, 8, 1);
    b[12] = 1;
    // Dword 11 counts dwords while this field counts bytes: 0x400 becomes 4096. Widening before
    // the multiplication keeps offsets of 4 GiB and above from wrapping.
    Put64(b, 16, static_cast<std::uint64_t>(packet.Cdw(11)) * 4);
    Put64(b, 24, data);
    std::copy_n(packet.Data().begin(), data, b.begin() + kFirmwareImageOffset);
    return b;
}

// Only codes 1, 20 and 25 are accepted, since each needs a matching signature. Just the first 28
// bytes are cleared and written; the body stays as the caller left it.
bool EncodeCsmiHeader(std::uint32_t code, std::span<std::uint8_t> buffer) {
    const char* signature = code == 1 ? "CSMIALL" : (code == 20 || code == 25) ? "CSMISAS" : nullptr;
    if (!signature || buffer.size() < 28) return false;
    std::fill_n(buffer.begin(), 28, 0);
    platform::StoreLe32(buffer.data(), 28);
    std::memcpy(buffer.data() + 4, signature, std::strlen(signature));
    platform::StoreLe32(buffer.data() + 12, 60);
    platform::StoreLe32(buffer.data() + 16, code);
    // The length leaves out the header: a 168-byte buffer gives 140.
    platform::StoreLe32(buffer.data() + 24, static_cast<std::uint32_t>(buffer.size() - 28));
    return true;
}

std::vector<std::uint8_t> EncodeCsmiStpPassThrough(const AtaPassThroughRecord& record,
                                                   std::span<const std::uint8_t, kCsmiPhyEntityBytes> phy,
                                                   std::span<const std::uint8_t> dataOut) {
    const std::uint32_t data = record.dataLength;
    std::vector<std::uint8_t> b(static_cast<std::size_t>(data) + 168, 0);
    // The result needs no check: code 25 is known and the buffer has at least 168 bytes.
    EncodeCsmiHeader(25, b);
    b[28] = phy[20];   // phy identifier
    b[29] = phy[28];   // port identifier
    b[30] = 0;         // connection rate
    std::copy_n(phy.begin() + 48, 8, b.begin() + 32);  // attached SAS address
    const auto& c = record.current;
    const auto& p = record.previous;
    std::uint8_t* fis = b.data() + 44;
    // 0x27 is the host-to-device register FIS, and 0x80 in the next byte marks it as a command
    // rather than a device control update.
    fis[0] = 0x27;
    fis[1] = 0x80;
    fis[2] = c.command;
    fis[3] = c.features;
    fis[4] = c.lbaLow;
    fis[5] = c.lbaMid;
    fis[6] = c.lbaHigh;
    fis[7] = c.device;
    // The previous registers hold the high-order bytes of a 48-bit command: LBA 0x12345678 has 78,
    // 56, 34 in bytes 4 to 6 and 12 here.
    fis[8] = p.lbaLow;
    fis[9] = p.lbaMid;
    fis[10] = p.lbaHigh;
    fis[11] = 0;
    fis[12] = c.sectorCount;
    fis[13] = p.sectorCount;
    // One direction bit (1 in, 2 out, 4 no data) is joined by one protocol bit: a DMA read gives
    // 0x21, a command without data or DMA 0x14.
    std::uint32_t flags = (record.flags & kAtaDataIn) ? 1 : (record.flags & kAtaDataOut) ? 2 : 4;
    flags |= (record.flags & kAtaDma) ? 0x20 : 0x10;
    Put32(b, 64, flags);
    Put32(b, 68, data);
    if ((record.flags & kAtaDataOut) && !dataOut.empty())
        std::copy_n(dataOut.begin(), std::min<std::size_t>(data, dataOut.size()), b.begin() + kCsmiStpDataOffset);
    return b;
}

// Overwrites the request registers in the record, so a caller that wants to repeat the command
// must keep a copy. A buffer that is too short leaves the record untouched.
void ApplyCsmiStatusFis(std::span<const std::uint8_t> buffer, AtaPassThroughRecord& record) {
    if (buffer.size() < kCsmiStpDataOffset) return;
    const std::uint8_t* fis = buffer.data() + 76;
    // In the returned FIS these two bytes are the ATA status and error, which share the command
    // and features registers.
    record.current.command = fis[2];
    record.current.features = fis[3];
    record.current.lbaLow = fis[4];
    record.current.lbaMid = fis[5];
    record.current.lbaHigh = fis[6];
    record.current.device = fis[7];
    record.current.sectorCount = fis[12];
    // Without the 48-bit flag the previous registers keep the values the caller sent and say
    // nothing about the result.
    if (record.flags & kAta48Bit) {
        record.previous.lbaLow = fis[8];
        record.previous.lbaMid = fis[9];
        record.previous.lbaHigh = fis[10];
        record.previous.sectorCount = fis[13];
    }
}

}  // namespace fabtool
