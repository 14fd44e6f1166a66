#include "settings/LightSwitchImage.h"

#include <algorithm>
#include <cstring>

#include "settings/LightSwitchNumbers.h"
#include "settings/LightSwitchText.h"

namespace fabtool {
namespace ls = lightswitch_detail;
namespace {

std::uint64_t MaskToWidth(std::uint64_t value, std::int64_t bits) {
    if (bits >= 64) return value;
    if (bits <= 0) return 0;
    return value & ((std::uint64_t{1} << bits) - 1);
}

bool InsideImage(std::int64_t position, std::int64_t count) {
    return position >= 0 && count >= 0 && position + count <= static_cast<std::int64_t>(kLightSwitchImageSize);
}

// The page's field inside one byte: bits s to s + n - 1 (positions above bit 7 ignored) are
// cleared and receive the value; nothing of the value reaches the byte's other bits.
void WriteBitsInByte(LightSwitchImage& image, std::int64_t p, std::int64_t s, std::int64_t n, std::uint64_t v) {
    unsigned widthMask = n >= 8 ? 0xFFu : ((1u << n) - 1u);
    auto fieldMask = static_cast<std::uint8_t>((widthMask << s) & 0xFFu);
    auto bits = static_cast<std::uint8_t>((v << s) & fieldMask);
    auto& byte = image[static_cast<std::size_t>(p)];
    byte = static_cast<std::uint8_t>((byte & ~fieldMask) | bits);
}

// The page's wide field: whole bytes from p, least significant first; bytes past the 32-bit
// value receive 0.
void WriteWholeBytes(LightSwitchImage& image, std::int64_t p, std::int64_t b, std::uint64_t v) {
    for (std::int64_t i = 0; i < b; ++i) {
        image[static_cast<std::size_t>(p + i)] = i < 4 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0;
    }
}

// A numeric page field: narrower than 8 bits it lies inside one byte (a bit start of 8 or more
// moves it into the following bytes); wider it is written as whole bytes. `shiftWide` is the hex
// text rule, where a bit start of 8 or more also moves a wide field (and a width that is not a
// whole number of bytes then takes one byte more).
bool WriteNumericField(LightSwitchImage& image, std::int64_t p, std::int64_t s, std::int64_t n, std::uint64_t v,
                       bool shiftWide) {
    v = MaskToWidth(v, n);
    std::int64_t b = n / 8;
    if (n < 8) {
        p += s / 8;
        s %= 8;
        if (!InsideImage(p, 1)) return false;
        WriteBitsInByte(image, p, s, n, v);
        return true;
    }
    if (shiftWide && s >= 8) {
        p += s / 8;
        if (n % 8 != 0) ++b;
    }
    if (!InsideImage(p, b)) return false;
    WriteWholeBytes(image, p, b, v);
    return true;
}

bool WriteOneByteField(LightSwitchImage& image, std::int64_t p, std::int64_t s, std::int64_t n, std::uint64_t v) {
    p += s / 8;
    s %= 8;
    if (!InsideImage(p, 1)) return false;
    WriteBitsInByte(image, p, s, n, MaskToWidth(v, n));
    return true;
}

std::uint64_t OptionNumberBits(const LIGHT_SWITCH_ITEM& item) {
    return static_cast<std::uint32_t>(LightSwitchOptionNumber(item));
}

}  // namespace

std::int32_t LightSwitchOptionNumber(const LIGHT_SWITCH_ITEM& item) {
    std::int32_t declared = ls::SignedDec(item.optionCount);
    std::size_t count = declared > 0 ? std::min(static_cast<std::size_t>(declared), item.options.size()) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (TextAfterSlash(item.options[i]) != item.value) continue;
        std::string number = TextBeforeSlash(item.options[i]);
        if (Contains(item.dataType, "hex")) return static_cast<std::int32_t>(ls::Hex32(TextBeforeH(number)));
        return ls::SignedDec(number);
    }
    return 0;
}

bool PackLightSwitchPageItem(LightSwitchImage& image, std::int32_t tableOffset, const LIGHT_SWITCH_ITEM& item) {
    std::int64_t p = std::int64_t{tableOffset} + (ls::Hex32(TextBeforeH(item.offset)) & 0xFFFFu);
    std::int64_t s = ls::SignedDec(item.bitStart);
    std::int64_t n = ls::SignedDec(item.bitLength);
    if (s < 0 || n < 0) return false;
    LightSwitchUiKindCode kind = LightSwitchUiKind(item.uiKind);

    if (Contains(item.dataType, "hex")) {
        switch (kind) {
            case LightSwitchUiKindCode::Check:
                // A check item is one bit; a bit start of 8 or more lies in the following bytes.
                return WriteOneByteField(image, p, s, 1, OptionNumberBits(item));
            case LightSwitchUiKindCode::Drop:
                return WriteOneByteField(image, p, s, n, OptionNumberBits(item));
            case LightSwitchUiKindCode::Text:
                return WriteNumericField(image, p, s, n, ls::Hex32(TextBeforeH(item.value)), true);
            case LightSwitchUiKindCode::Other:
                return true;
        }
        return true;
    }
    if (Contains(item.dataType, "str")) {
        std::int64_t b = n / 8;
        if (!InsideImage(p, b)) return false;
        auto* field = image.data() + p;
        std::memset(field, ' ', static_cast<std::size_t>(b));
        std::memcpy(field, item.value.data(), std::min(static_cast<std::size_t>(b), item.value.size()));
        return true;
    }
    // Decimal. Check and drop rows hold a label, which only the option list turns into a number.
    std::uint64_t v = kind == LightSwitchUiKindCode::Check || kind == LightSwitchUiKindCode::Drop
                          ? OptionNumberBits(item)
                          : static_cast<std::uint32_t>(ls::Dec64(item.value));
    if (kind == LightSwitchUiKindCode::Check) return WriteOneByteField(image, p, s, 1, v);
    return WriteNumericField(image, p, s, n, v, false);
}

namespace {

enum class EditorType { String, Hex, Decimal, Unknown };

EditorType EditorTypeOf(const std::string& dataType) {
    if (dataType == "str" || dataType == "2") return EditorType::String;
    if (dataType == "hex" || dataType == "1") return EditorType::Hex;
    if (dataType == "dec" || dataType == "0") return EditorType::Decimal;
    return EditorType::Unknown;
}

// The editor's field: bits s to s + n - 1 of the 64-bit little-endian word at p, cut at bit 63.
// Only the bytes the field touches are read and written back.
bool WriteEditorField(LightSwitchImage& image, std::int64_t p, std::uint32_t s, std::uint32_t n, std::uint64_t v) {
    if (n == 0 || s >= 64) return true;
    std::uint32_t end = std::min<std::uint32_t>(64, s + std::min<std::uint32_t>(n, 64));
    std::int64_t bytes = (end - 1) / 8 + 1;
    if (!InsideImage(p, bytes)) return false;
    std::uint64_t word = 0;
    for (std::int64_t i = 0; i < bytes; ++i) word |= std::uint64_t{image[static_cast<std::size_t>(p + i)]} << (8 * i);
    for (std::uint32_t q = s; q < end; ++q) {
        std::uint64_t bit = std::uint64_t{1} << q;
        word = (v & 1) ? (word | bit) : (word & ~bit);
        v >>= 1;
    }
    for (std::int64_t i = 0; i < bytes; ++i) image[static_cast<std::size_t>(p + i)] = static_cast<std::uint8_t>(word >> (8 * i));
    return true;
}

bool PackEditorItem(LightSwitchImage& image, std::uint32_t tableOffset, const LIGHT_SWITCH_CSV_ITEM& item) {
    std::int64_t p = std::int64_t{tableOffset} + item.offset;
    switch (EditorTypeOf(item.dataType)) {
        case EditorType::String: {
            std::int64_t count = std::min<std::int64_t>(item.bitLength / 8, static_cast<std::int64_t>(item.value.size()));
            if (!InsideImage(p, count)) return false;
            std::memcpy(image.data() + p, item.value.data(), static_cast<std::size_t>(count));
            return true;
        }
        case EditorType::Hex:
            return WriteEditorField(image, p, item.bitStart, item.bitLength, ls::Hex64(item.value, 16));
        case EditorType::Decimal:
            return WriteEditorField(image, p, item.bitStart, item.bitLength, ls::Dec64(item.value, 20));
        case EditorType::Unknown:
            return true;
    }
    return true;
}

}  // namespace

std::uint16_t LightSwitchImageCrc(const LightSwitchImage& image) { return ls::Crc(image); }

std::vector<std::string> PackLightSwitchImage(LIGHT_SWITCH_CSV& document, LightSwitchImage& image) {
    std::vector<std::string> leftOut;
    if (document.tables.empty()) return leftOut;
    for (const LIGHT_SWITCH_TABLE& table : document.tables) {
        for (const LIGHT_SWITCH_CSV_ITEM& item : table.items) {
            if (!PackEditorItem(image, table.offset, item)) leftOut.push_back(item.name);
        }
    }
    std::fill_n(image.begin() + kLightSwitchCheckWordOffset, 4, std::uint8_t{0});
    std::uint16_t crc = LightSwitchImageCrc(image);
    image[kLightSwitchCheckWordOffset] = static_cast<std::uint8_t>(crc);
    image[kLightSwitchCheckWordOffset + 1] = static_cast<std::uint8_t>(crc >> 8);
    document.crcWord = (document.crcWord & 0xFFFF0000u) | crc;
    return leftOut;
}

}  // namespace fabtool
