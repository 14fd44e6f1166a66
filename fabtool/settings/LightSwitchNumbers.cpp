/*
 * Adapts the generic checksum and number readers, which take int lengths, to callers that count in
 * std::size_t.
 */
#include "settings/LightSwitchNumbers.h"

#include <algorithm>
#include <climits>

#include "GenericHelpers.h"

namespace fabtool::lightswitch_detail {
namespace {

// The default budget SIZE_MAX would become -1 if narrowed directly, so it is capped at INT_MAX.
int Budget(std::size_t budget) { return static_cast<int>(std::min<std::size_t>(budget, INT_MAX)); }

}  // namespace

std::uint16_t Crc(std::span<const std::uint8_t> bytes, std::uint16_t start) {
    // Files are bounded well below INT_MAX; pieces keep the helper's int length honest anyway.
    constexpr std::size_t kPiece = 1u << 20;
    std::uint16_t crc = start;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        // 2,500,000 bytes go through as two pieces of 1,048,576 and one of 402,848. Empty input
        // returns the start value.
        std::size_t length = std::min(kPiece, bytes.size() - at);
        // Each piece starts from the CRC so far, so the result equals a single pass.
        crc = Crc16Update(bytes.data() + at, static_cast<int>(length), crc);
    }
    return crc;
}

std::uint16_t Crc(std::string_view text, std::uint16_t start) {
    return Crc(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), start);
}

std::uint32_t Hex32(std::string_view text, std::size_t budget) { return ParseHex32(text, Budget(budget)); }
std::uint64_t Hex64(std::string_view text, std::size_t budget) { return ParseHex64(text, Budget(budget)); }
std::uint64_t Dec64(std::string_view text, std::size_t budget) { return ParseDec64(text, Budget(budget)); }
std::int32_t SignedDec(std::string_view text, std::size_t budget) { return ParseSignedDec(text, Budget(budget)); }

}  // namespace fabtool::lightswitch_detail
