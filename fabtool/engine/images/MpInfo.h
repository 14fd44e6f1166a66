#pragma once
// The 8,192-byte MP-information record written to every drive: the configuration half (the
// run's light-switch image, bytes 0-4095) and the MP-information half (identity and production
// data, bytes 4096-8191). QC, the read-back compare, the RDT read and the ID-table page read
// these bytes back from finished drives, so every offset here is a stored format.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fabtool::engine::images {

inline constexpr std::size_t kMpInfoBytes = 8192;
inline constexpr std::size_t kLightSwitchBytes = 4096;
using MpInfo = std::array<std::uint8_t, kMpInfoBytes>;

namespace mpinfo {
// Configuration half.
inline constexpr std::size_t kFwRevision = 8;          // 8 chars
inline constexpr std::size_t kSerialSlot = 268;        // serial-number length chars
inline constexpr std::size_t kModelName = 296;         // 40 chars, padded
inline constexpr std::size_t kPpidCopy = 1216;         // 32 chars, space-padded
inline constexpr std::size_t kRdtSlcLoop = 3584;
inline constexpr std::size_t kRdtTlcLoop = 3616;
inline constexpr std::size_t kRdtChCeThresholds = 3712;  // 48 bytes
// MP-information half.
inline constexpr std::size_t kKeepRdtResult = 4112;
inline constexpr std::size_t kChipVersion = 4113;
inline constexpr std::size_t kCheckB1xMix = 4114;
inline constexpr std::size_t kChCeThresholds = 4128;   // 48 bytes
inline constexpr std::size_t kFlashPartName = 4288;    // 128 chars
inline constexpr std::size_t kFwAuthOffsets = 4576;    // 32 bytes
inline constexpr std::size_t kSerialNumber = 4608;     // 20 chars
inline constexpr std::size_t kSerialNumberBytes = 20;
inline constexpr std::size_t kFieldFlags = 4628;       // u32
inline constexpr std::size_t kIdFromNvme = 4636;       // u32
inline constexpr std::size_t kModelNameMp = 4640;      // 40 chars, padded
inline constexpr std::size_t kIeeeOui = 4688;          // 3 bytes
inline constexpr std::size_t kDriveIdentifier = 4704;  // 16 bytes
inline constexpr std::size_t kRevisionCopy = 4720;     // 16 bytes: configuration bytes 8-23
inline constexpr std::size_t kIdCopies = 4736;         // 6 x u16
inline constexpr std::size_t kPpid = 4752;             // 32 chars
inline constexpr std::size_t kGuid = 4784;             // 16 bytes
inline constexpr std::size_t kComponentId = 4816;      // 8 chars
inline constexpr std::size_t kMpispVersion = 4864;     // 16 chars
inline constexpr std::size_t kBootIspA1Version = 4880;
inline constexpr std::size_t kBootIspA2Version = 4896;
inline constexpr std::size_t kLibraryVersion = 4912;
inline constexpr std::size_t kToolVersion = 4928;      // 8 chars
inline constexpr std::size_t kCore0SizeKb = 4936;      // up to 4 digits
inline constexpr std::size_t kCore1SizeKb = 4940;
inline constexpr std::size_t kPsidMask = 4984;         // 8 bytes
inline constexpr std::size_t kPsidMaskBytes = 8;
inline constexpr std::size_t kVersionTag = 5056;       // 16 bytes
inline constexpr std::size_t kMsid = 5072;             // 16 chars, space-padded
inline constexpr std::size_t kPsid = 5088;             // 32 bytes, masked
inline constexpr std::size_t kPsidBytes = 32;
inline constexpr std::size_t kDriveSettingCopy = 5120; // 1,024 bytes
inline constexpr std::size_t kSubsystemNqn = 6144;

// Bits of the field-flag word.
inline constexpr std::uint32_t kFlagSerial = 0x1;
inline constexpr std::uint32_t kFlagModel = 0x2;
inline constexpr std::uint32_t kFlagNvmeIdentifier = 0x1C;
inline constexpr std::uint32_t kFlagVersions = 0xFE0;
inline constexpr std::uint32_t kFlagRevision = 0x20;
inline constexpr std::uint32_t kFlagNqn = 0x2000;
inline constexpr std::uint32_t kFlagPpid = 0x4000;
inline constexpr std::uint32_t kFlagGuid = 0x8000;
inline constexpr std::uint32_t kFlagComponentId = 0x10000;
}  // namespace mpinfo

// Little-endian field access. Every offset is a compile-time layout position, so the writers
// assert rather than report; a caller passing a record of the wrong size is a program fault.
void PutU8(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value);
void PutU16(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value);
void PutU32(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value);
// The low `bytes` bytes of value, least significant first (zeros past its 8 bytes).
void PutLittleEndian(std::span<std::uint8_t> record, std::size_t offset, std::uint64_t value, std::size_t bytes);
void ZeroBytes(std::span<std::uint8_t> record, std::size_t offset, std::size_t bytes);
std::uint16_t GetU16(std::span<const std::uint8_t> record, std::size_t offset);
std::uint32_t GetU32(std::span<const std::uint8_t> record, std::size_t offset);
void OrU32(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t bits);
// Sets the bit when on, clears it otherwise; the other bits of the byte stay.
void SetBit(std::span<std::uint8_t> record, std::size_t offset, int bit, bool on);

// Fixed-width text without terminator: the field is filled with spaces (zeros when
// notPaddingSpace) and the text copied over its start, cut to the width.
void PutPaddedText(std::span<std::uint8_t> record, std::size_t offset, std::size_t width, std::string_view text,
                   bool notPaddingSpace);
// Copies at most width characters of text; the bytes after it keep their value.
void PutText(std::span<std::uint8_t> record, std::size_t offset, std::size_t width, std::string_view text);

// A hex-text identifier ("1E5B", a 6-digit OUI, a 16-digit EUI-64) as a number: each pair of
// digits is one byte, the first pair the most significant. A character that is not a hex digit
// counts as 0, as the parameter page's filter admits none.
std::uint64_t HexIdValue(std::string_view digits);

// The PSID as stored: byte i XORed with mask byte i mod 8. Readers apply the same function with
// the stored mask to get the PSID back.
std::array<std::uint8_t, mpinfo::kPsidBytes> ApplyPsidMask(std::span<const std::uint8_t> psid,
                                                          std::span<const std::uint8_t> mask);
// The PSID of a record, unmasked with the record's own mask.
std::array<std::uint8_t, mpinfo::kPsidBytes> ReadPsid(std::span<const std::uint8_t> record);

}  // namespace fabtool::engine::images
