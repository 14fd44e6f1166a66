#pragma once
// The checksum and the text-to-number readers of the generic helpers, as the light-switch code
// uses them (sizes and budgets in std::size_t), with the stop rules
// the light-switch files rely on ("1Fh" reads as 0x1F: reading stops at the "h").
// Internal to the light-switch library.
#include <cstdint>
#include <span>
#include <string_view>

namespace fabtool::lightswitch_detail {

// CRC-16/ARC (reflected 0xA001, initial value as given, no final XOR).
std::uint16_t Crc(std::span<const std::uint8_t> bytes, std::uint16_t start = 0);
std::uint16_t Crc(std::string_view text, std::uint16_t start = 0);

// Hexadecimal digits until the first other character; "x"/"X" skipped while the value is 0.
std::uint32_t Hex32(std::string_view text, std::size_t budget = SIZE_MAX);
std::uint64_t Hex64(std::string_view text, std::size_t budget = SIZE_MAX);
// Decimal digits; blanks skipped while the value is 0; 0 when nothing is read.
std::uint64_t Dec64(std::string_view text, std::size_t budget = SIZE_MAX);
// Optional sign, then decimal digits; 0 when the text begins with anything else.
std::int32_t SignedDec(std::string_view text, std::size_t budget = SIZE_MAX);

}  // namespace fabtool::lightswitch_detail
