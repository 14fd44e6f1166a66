/*
 * Builds the command bytes sent to SCSI devices and the bridge, and picks apart the sense and
 * status blocks that come back, without touching a device or holding state. The read/write and
 * buffer commands share one layout helper each, and Make sets the length of the CDBs built through
 * it. An ATA task file makes a round trip: SatCdb turns the record into a 16-byte CDB, and
 * ApplySatSense writes returned registers into the current task file. For the bridge, a 64-byte
 * NVMe submission entry becomes a vendor CDB or a command block, and DecodeBridgeStatus recovers
 * the completion entry.
 */
#include "ScsiCommandEncoders.h"

#include <algorithm>
#include <cstring>

namespace fabtool {
namespace {

// SCSI fields carry the high byte first, unlike the NVMe dwords further down: 0x00012345 is stored
// as 00 01 23 45.
void StoreBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Bytes after the list stay zero. The list must not exceed 16 entries, because the copy does not
// check the array's size.
Cdb Make(std::initializer_list<std::uint8_t> bytes) {
    Cdb cdb;
    std::copy(bytes.begin(), bytes.end(), cdb.bytes.begin());
    cdb.length = static_cast<std::uint8_t>(bytes.size());
    return cdb;
}

Cdb Rw10(std::uint8_t opcode, std::uint8_t byte1, std::uint32_t lba, std::uint16_t blocks) {
    Cdb cdb = Make({opcode, byte1, 0, 0, 0, 0, 0, 0, 0, 0});
    StoreBe32(&cdb.bytes[2], lba);
    cdb.bytes[7] = static_cast<std::uint8_t>(blocks >> 8);
    cdb.bytes[8] = static_cast<std::uint8_t>(blocks);
    return cdb;
}

Cdb Buffer10(std::uint8_t opcode, std::uint8_t mode, std::uint8_t bufferId, std::uint32_t units) {
    // The clamp keeps the byte count inside 24 bits: 32767 units give 0xFFFE00, while 32768 would
    // give 0x1000000 and be encoded as zero.
    std::uint32_t length = std::min(units, kMaxBufferUnits) * 512;
    return Make({opcode, mode, bufferId, 0, 0, 0, static_cast<std::uint8_t>(length >> 16),
                 static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0});
}

}  // namespace

Cdb InquiryCdb() { return Make({0x12, 0x00, 0x00, 0x00, 0x38, 0x00}); }
Cdb InquiryLongCdb() { return Make({0x12, 0x00, 0x00, 0x55, 0x2E, 0x00}); }
Cdb Read10Cdb(std::uint32_t lba, std::uint16_t blocks) { return Rw10(0x28, 0x04, lba, blocks); }
Cdb Write10Cdb(std::uint8_t lun, std::uint32_t lba, std::uint16_t blocks) {
    // The LUN goes into the top three bits of byte 1, so LUN 2 gives 0x44; only 0 to 7 fit.
    return Rw10(0x2A, static_cast<std::uint8_t>(lun * 32 + 4), lba, blocks);
}
Cdb ReadBuffer10Cdb(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t units) {
    return Buffer10(0x3C, mode, bufferId, units);
}
Cdb WriteBuffer10Cdb(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t units) {
    return Buffer10(0x3B, mode, bufferId, units);
}
Cdb ReadCapacity16Cdb() { return Make({0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}); }
Cdb SatIdentifyCdb() {
    return Make({0x85, 0x08, 0x2E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xEC, 0x00});
}

Cdb SatCdb(const AtaPassThroughRecord& record) {
    Cdb cdb;
    cdb.length = 16;
    auto& b = cdb.bytes;
    const bool dma = record.flags & kAtaDma;
    b[0] = 0x85;
    // Data-in is tested first and wins if both flags are set. Bit 0x20 of byte 2 asks for the ATA
    // registers in the sense data, which ApplySatSense depends on.
    if (record.flags & kAtaDataIn) {
        b[1] = dma ? 0x15 : 0x08;
        b[2] = 0x2E;
    } else if (record.flags & kAtaDataOut) {
        b[1] = dma ? 0x16 : 0x0A;
        b[2] = 0x26;
    } else {
        b[1] = 0x06;
        b[2] = 0x20;
    }
    const auto& p = record.previous;
    const auto& c = record.current;
    if (record.flags & kAta48Bit) {
        // Bit 0 marks the command as 48-bit. The previous registers fill the odd bytes beside
        // their current partners; without the flag those bytes stay zero.
        b[1] |= 0x01;
        b[3] = p.features; b[5] = p.sectorCount; b[7] = p.lbaLow; b[9] = p.lbaMid; b[11] = p.lbaHigh;
    }
    b[4] = c.features; b[6] = c.sectorCount; b[8] = c.lbaLow; b[10] = c.lbaMid; b[12] = c.lbaHigh;
    b[13] = c.device;
    b[14] = c.command;
    return cdb;
}

void ApplySatSense(std::span<const std::uint8_t> sense, platform::AtaTaskFile& current) {
    // The offsets count from an 8-byte sense header followed by the ATA descriptor, whose status
    // is byte 21, hence 22 bytes. Shorter sense leaves the task file as it was sent.
    if (sense.size() < 22) return;
    current.features = sense[11];
    current.sectorCount = sense[13];
    current.device = sense[20];
    current.command = sense[21];
}

bool IsAtaReturnWithoutError(std::span<const std::uint8_t> sense) {
    return sense.size() >= 22 && sense[8] == 0x09 && (sense[21] & 0x01) == 0;
}

std::optional<std::array<std::uint8_t, 16>> BridgeVendorCdb(std::span<const std::uint8_t, 64> submission,
                                                           std::uint32_t dataLength) {
    const std::uint8_t opcode = submission[0];
    if (opcode != 0xC0 && opcode != 0xC1 && opcode != 0xC2) return std::nullopt;
    const std::uint32_t units = UnitsFor(dataLength);
    // The CDB has two bytes for the count, so the limit is 65535 units, or 33553920 bytes.
    if (units > 0xFFFF) return std::nullopt;
    auto dw = [&](int i) { return platform::LoadLe32(submission.data() + 4 * i); };
    const std::uint32_t cdw12 = dw(12), cdw13 = dw(13), cdw14 = dw(14), cdw15 = dw(15);
    std::array<std::uint8_t, 16> cdb{};
    cdb[0] = opcode;
    // Dword 12 is split around the unit count: its low byte goes here and the other three to bytes
    // 4 to 6. Only the low 24 bits of dword 14 and the low 16 of dword 15 have room.
    cdb[1] = static_cast<std::uint8_t>(cdw12);
    cdb[2] = static_cast<std::uint8_t>(units);
    cdb[3] = static_cast<std::uint8_t>(units >> 8);
    cdb[4] = static_cast<std::uint8_t>(cdw12 >> 8);
    cdb[5] = static_cast<std::uint8_t>(cdw12 >> 16);
    cdb[6] = static_cast<std::uint8_t>(cdw12 >> 24);
    platform::StoreLe32(&cdb[7], cdw13);
    cdb[11] = static_cast<std::uint8_t>(cdw14);
    cdb[12] = static_cast<std::uint8_t>(cdw14 >> 8);
    cdb[13] = static_cast<std::uint8_t>(cdw14 >> 16);
    cdb[14] = static_cast<std::uint8_t>(cdw15);
    cdb[15] = static_cast<std::uint8_t>(cdw15 >> 8);
    return cdb;
}

std::array<std::uint8_t, kBridgeBlockBytes> BridgeCommandBlock(std::span<const std::uint8_t, 64> submission,
                                                               std::uint32_t timeoutSeconds,
                                                               std::uint8_t selector) {
    std::array<std::uint8_t, kBridgeBlockBytes> block{};
    std::copy(submission.begin(), submission.end(), block.begin());
    platform::StoreLe32(&block[64], timeoutSeconds);
    block[68] = selector;
    return block;
}

std::optional<std::array<std::uint8_t, 16>> DecodeBridgeStatus(std::span<const std::uint8_t> block) {
    // The size test must come first, since it covers the signature compare and the 16 bytes copied
    // from offset 8.
    if (block.size() < 24 || std::memcmp(block.data(), "NVMe", 4) != 0 || (block[4] & 0x01) == 0)
        return std::nullopt;
    std::array<std::uint8_t, 16> completion{};
    std::copy_n(block.begin() + 8, 16, completion.begin());
    return completion;
}

}  // namespace fabtool
