#pragma once
// The SCSI command blocks the device layer sends, and the blocks of the maker's USB-to-NVMe
// bridge. Pure functions: what goes on the wire is decided here and tested byte for byte.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/DeviceIo.h"

namespace fabtool {

struct Cdb {
    std::array<std::uint8_t, 16> bytes{};
    std::uint8_t length = 0;
};

// Flags of the ATA pass-through record.
enum AtaFlags : std::uint16_t {
    kAtaDeviceReady = 0x01,
    kAtaDataIn = 0x02,
    kAtaDataOut = 0x04,
    kAta48Bit = 0x08,
    kAtaDma = 0x10,
    kAtaNoMultiple = 0x20,
};

// One ATA task file command: flags, the previous (48-bit) and current task files, the data
// length. After the command the current task file holds error, count, LBA, device, status.
struct AtaPassThroughRecord {
    std::uint16_t flags = 0;
    platform::AtaTaskFile previous;
    platform::AtaTaskFile current;
    std::uint32_t dataLength = 0;
    std::uint32_t timeoutSeconds = 0;
};

Cdb InquiryCdb();          // 56 bytes in
Cdb InquiryLongCdb();      // 56 bytes in, 46 kept
Cdb Read10Cdb(std::uint32_t lba, std::uint16_t blocks);
Cdb Write10Cdb(std::uint8_t lun, std::uint32_t lba, std::uint16_t blocks);
// units of 512 bytes; the length field is 24 bits wide.
Cdb ReadBuffer10Cdb(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t units);
Cdb WriteBuffer10Cdb(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t units);
Cdb ReadCapacity16Cdb();   // 32 bytes in
Cdb SatIdentifyCdb();      // 512 bytes in
inline constexpr std::uint32_t kMaxBufferUnits = 0xFFFFFF / 512;

// ATA PASS-THROUGH(16) for a task file.
Cdb SatCdb(const AtaPassThroughRecord& record);
// Error, count, device and status from the sense of an ATA PASS-THROUGH(16) that returned them.
void ApplySatSense(std::span<const std::uint8_t> sense, platform::AtaTaskFile& current);

// CHECK CONDITION still counts as success when the sense is an ATA status return descriptor
// whose status has the error bit clear.
bool IsAtaReturnWithoutError(std::span<const std::uint8_t> sense);

// ---- the maker's USB-to-NVMe bridge ----

// 512-byte units that hold length bytes: a short last unit is carried whole, so a transfer
// that is not a multiple of 512 keeps its tail.
inline std::uint32_t UnitsFor(std::uint32_t length) { return (length + 511) / 512; }

// The vendor CDB of an NVMe vendor command (opcodes 0xC0, 0xC1, 0xC2 only); empty for any
// other opcode or a length beyond the 16-bit unit count.
std::optional<std::array<std::uint8_t, 16>> BridgeVendorCdb(std::span<const std::uint8_t, 64> submission,
                                                           std::uint32_t dataLength);

inline constexpr std::size_t kBridgeBlockBytes = 1024;
// The command block written with WRITE BUFFER, buffer id 0: submission entry (zero for a page
// request), time-out, and the queue selector (0 admin, 1 I/O) or the page number.
std::array<std::uint8_t, kBridgeBlockBytes> BridgeCommandBlock(std::span<const std::uint8_t, 64> submission,
                                                               std::uint32_t timeoutSeconds,
                                                               std::uint8_t selector);
// The completion entry of a bridge status block, when it holds a valid one.
std::optional<std::array<std::uint8_t, 16>> DecodeBridgeStatus(std::span<const std::uint8_t> block);

}  // namespace fabtool
