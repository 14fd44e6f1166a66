/*
 * Reads and writes numbers, single bits, text and the masked PSID at byte offsets of a record the
 * caller owns. The number writers all end in PutLittleEndian, and OrU32 joins the 32-bit reader to
 * the writer so that flag bits add up. Nothing is kept between calls. Offset and size must already
 * fit the record, as bounds are only asserted.
 */
#include "MpInfo.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace fabtool::engine::images {

void PutLittleEndian(std::span<std::uint8_t> record, std::size_t offset, std::uint64_t value, std::size_t bytes) {
    assert(offset + bytes <= record.size());
    // Byte i takes bits 8i to 8i + 7, so 0x1234 over two bytes gives 34 12. The i < 8 test is
    // needed because shifting a 64-bit value by 64 or more is undefined.
    for (std::size_t i = 0; i < bytes; ++i)
        record[offset + i] = i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0;
}

void ZeroBytes(std::span<std::uint8_t> record, std::size_t offset, std::size_t bytes) {
    assert(offset + bytes <= record.size());
    std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(offset), bytes, 0);
}

void PutU8(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value) {
    PutLittleEndian(record, offset, value, 1);
}
void PutU16(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value) {
    PutLittleEndian(record, offset, value, 2);
}
void PutU32(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value) {
    PutLittleEndian(record, offset, value, 4);
}

std::uint16_t GetU16(std::span<const std::uint8_t> record, std::size_t offset) {
    assert(offset + 2 <= record.size());
    return static_cast<std::uint16_t>(record[offset] | record[offset + 1] << 8);
}

std::uint32_t GetU32(std::span<const std::uint8_t> record, std::size_t offset) {
    assert(offset + 4 <= record.size());
    std::uint32_t v = 0;
    // The widening to 32 bits comes before the shift; as an int, a byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{record[offset + i]} << (8 * i);
    return v;
}

void OrU32(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t bits) {
    PutU32(record, offset, GetU32(record, offset) | bits);
}

void SetBit(std::span<std::uint8_t> record, std::size_t offset, int bit, bool on) {
    assert(offset < record.size());
    // Bits count from 0, the least significant, to 7; bit 8 would be lost in the cast to a byte
    // and change nothing.
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    record[offset] = static_cast<std::uint8_t>(on ? (record[offset] | mask) : (record[offset] & ~mask));
}

void PutPaddedText(std::span<std::uint8_t> record, std::size_t offset, std::size_t width, std::string_view text,
                   bool notPaddingSpace) {
    assert(offset + width <= record.size());
    std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(offset), width, notPaddingSpace ? 0 : 0x20);
    PutText(record, offset, width, text);
}

void PutText(std::span<std::uint8_t> record, std::size_t offset, std::size_t width, std::string_view text) {
    const std::size_t n = std::min(width, text.size());
    assert(offset + n <= record.size());
    // An empty text may carry a null pointer, which memcpy must not get even for zero bytes.
    if (n > 0) std::memcpy(record.data() + offset, text.data(), n);
}

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}
}  // namespace

std::uint64_t HexIdValue(std::string_view digits) {
    std::uint64_t v = 0;
    // For "1E5B" v is 0x1E after the first pair and 0x1E5B after the second. An unpaired last
    // digit becomes a high half, so "ABC" gives 0xABC0. Digits after the sixteenth are ignored, as
    // v is full by then.
    for (std::size_t i = 0; i < digits.size() && i < 16; i += 2) {
        const int hi = HexDigit(digits[i]);
        const int lo = i + 1 < digits.size() ? HexDigit(digits[i + 1]) : 0;
        v = (v << 8) | static_cast<std::uint64_t>(hi << 4 | lo);
    }
    return v;
}

std::array<std::uint8_t, mpinfo::kPsidBytes> ApplyPsidMask(std::span<const std::uint8_t> psid,
                                                          std::span<const std::uint8_t> mask) {
    assert(psid.size() >= mpinfo::kPsidBytes && mask.size() >= mpinfo::kPsidMaskBytes);
    std::array<std::uint8_t, mpinfo::kPsidBytes> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(psid[i] ^ mask[i % mpinfo::kPsidMaskBytes]);
    return out;
}

std::array<std::uint8_t, mpinfo::kPsidBytes> ReadPsid(std::span<const std::uint8_t> record) {
    assert(record.size() >= kMpInfoBytes);
    return ApplyPsidMask(record.subspan(mpinfo::kPsid, mpinfo::kPsidBytes),
                         record.subspan(mpinfo::kPsidMask, mpinfo::kPsidMaskBytes));
}

}  // namespace fabtool::engine::images
