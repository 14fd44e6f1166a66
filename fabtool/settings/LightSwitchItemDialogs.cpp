/*
 * Holds the logic behind three editing dialogs for a light-switch item: typed value, drop-down
 * list and check box. Each constructor takes its own copy of the item and derives the starting
 * state from it; Save then writes a new value text into that copy, which the caller reads through
 * Item(). Nothing reaches the page until the item is handed back. The list and check box save
 * numbers or positions, not labels, and the page turns those into labels again.
 */
#include "settings/LightSwitchItemDialogs.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "settings/LightSwitchNumbers.h"
#include "settings/LightSwitchText.h"

namespace fabtool {
namespace ls = lightswitch_detail;
using platform::Expected;
using platform::MakeError;

namespace {

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsDecDigit(char c) { return c >= '0' && c <= '9'; }

// The typed digits as an unsigned 64-bit number; nothing when a character is not a digit of the
// notation or the number needs more than 64 bits.
std::optional<std::uint64_t> ReadTyped(std::string_view text, bool hex) {
    std::uint64_t value = 0;
    for (char c : text) {
        if (hex ? !IsHexDigit(c) : !IsDecDigit(c)) return std::nullopt;
        std::uint64_t digit = hex ? ls::Hex32(std::string_view(&c, 1)) : static_cast<std::uint64_t>(c - '0');
        std::uint64_t base = hex ? 16 : 10;
        // Tested before multiplying, since unsigned overflow would wrap silently. In decimal,
        // 1844674407370955161 may still take a final 5, which gives the 64-bit maximum, but not a
        // 6.
        if (value > (UINT64_MAX - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

}  // namespace

LightSwitchEditOptionModel::LightSwitchEditOptionModel(LIGHT_SWITCH_ITEM item) : item_(std::move(item)) {
    // A negative or unreadable length counts as 0 bits, and then 0 is the one number that fits.
    bits_ = std::max(0, ls::SignedDec(item_.bitLength));
    int rest = bits_ % 8;
    int bytes = bits_ / 8 + (rest != 0 ? 1 : 0);
    if (Contains(item_.dataType, "hex")) {
        type_ = InputType::Hex;
        // One hexadecimal digit holds 4 bits: 12 bits give 2 + 1 = 3 digits, 13 bits give 2 + 2 =
        // 4.
        std::size_t digits = static_cast<std::size_t>(bits_ / 8) * 2 + (rest >= 1 && rest <= 4 ? 1 : rest >= 5 ? 2 : 0);
        maxLength_ = digits;
        maxInputLengthLabel_ = std::to_string(digits);
    } else if (Contains(item_.dataType, "str")) {
        type_ = InputType::String;
        maxLength_ = static_cast<std::size_t>(bytes);
        maxInputLengthLabel_ = std::to_string(bytes);
    } else {
        type_ = InputType::Decimal;
        struct Range { std::size_t length; const char* label; };
        constexpr Range kRanges[] = {{3, "0~255"}, {5, "0~65535"}, {8, "0~16777215"}, {10, "0~4294967295"}};
        // The row is chosen by width in bytes, rounded up: 12 bits use the two-byte row with 5
        // characters. CheckValueOver makes the exact test by bits. Other widths get no length
        // limit and no label.
        if (bytes >= 1 && bytes <= 4) {
            maxLength_ = kRanges[bytes - 1].length;
            maxInputLengthLabel_ = kRanges[bytes - 1].label;
        }
    }
}

std::string LightSwitchEditOptionModel::TotalBitsLabel() const {
    return "(Total " + std::to_string(bits_) + " bits)";
}

std::string LightSwitchEditOptionModel::InputTypeLabel() const {
    switch (type_) {
        case InputType::String: return "String";
        case InputType::Decimal: return "Decimal";
        case InputType::Hex: return "";
    }
    return "";
}

std::string LightSwitchEditOptionModel::InitialText() const {
    return type_ == InputType::Hex ? TextBeforeH(item_.value) : item_.value;
}

LightSwitchEditOptionModel::KeyAction LightSwitchEditOptionModel::FilterKey(char key) const {
    // Strings skip the filter altogether, so Enter moves to the next control just for number
    // fields.
    if (type_ == InputType::String) return KeyAction::Pass;
    if (key == '\r') return KeyAction::NextControl;
    if (key == '\b') return KeyAction::Pass;
    bool digit = type_ == InputType::Hex ? IsHexDigit(key) : IsDecDigit(key);
    return digit ? KeyAction::Pass : KeyAction::Drop;
}

bool LightSwitchEditOptionModel::CheckValueOver(std::string_view text) const {
    if (type_ == InputType::String) return true;
    if (bits_ > 64) return true;
    std::optional<std::uint64_t> value = ReadTyped(text, type_ == InputType::Hex);
    if (!value) return false;
    // Shifting a 64-bit number by 64 is undefined, so that width is answered first. For 5 bits the
    // bound is 32: 31 fits, 32 does not.
    return bits_ == 64 || *value < (std::uint64_t{1} << bits_);
}

Expected<void> LightSwitchEditOptionModel::Save(std::string_view text) {
    if (text.empty()) return MakeError(std::string(kLightSwitchEmptyValueMessage));
    if (text.find_first_of(",\r\n") != std::string_view::npos) return MakeError(std::string(kLightSwitchCommaMessage));
    // CheckValueOver accepts every string, so a string's length is tested here. Numbers are judged
    // by value, and leading zeros do no harm.
    if (!CheckValueOver(text) || (maxLength_ && text.size() > *maxLength_ && type_ == InputType::String)) {
        return MakeError(std::string(kLightSwitchValueOverMessage));
    }
    // Puts back the "h" that InitialText took off.
    item_.value = type_ == InputType::Hex ? std::string(text) + "h" : std::string(text);
    return {};
}

LightSwitchComboboxOptionModel::LightSwitchComboboxOptionModel(LIGHT_SWITCH_ITEM item) : item_(std::move(item)) {
    // Entry i comes from option i, so selected_ indexes both lists.
    for (const auto& option : item_.options) entries_.push_back(TextAfterSlash(option));
    // The value is a label here: the option with exactly that label, else the first option
    // whose text contains it, else the first entry.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i] == item_.value) {
            selected_ = i;
            return;
        }
    }
    for (std::size_t i = 0; i < item_.options.size(); ++i) {
        if (Contains(item_.options[i], item_.value)) {
            selected_ = i;
            return;
        }
    }
}

void LightSwitchComboboxOptionModel::Select(std::size_t index) {
    // An index out of range is ignored, which keeps selected_ usable in Save.
    if (index < entries_.size()) selected_ = index;
}

void LightSwitchComboboxOptionModel::Save() {
    if (entries_.empty()) return;
    // The page reads a hexadecimal item's text as a position, so the eleventh entry is saved as
    // "ah" whatever number its option carries.
    if (Contains(item_.dataType, "hex")) {
        char text[16];
        std::snprintf(text, sizeof text, "%zxh", selected_);
        item_.value = text;
    } else {
        item_.value = TextBeforeSlash(item_.options[selected_]);
    }
}

LightSwitchCheckBoxOptionModel::LightSwitchCheckBoxOptionModel(LIGHT_SWITCH_ITEM item)
    : item_(std::move(item)), checked_(Contains(item_.value, "Enable")) {}

void LightSwitchCheckBoxOptionModel::Save() {
    bool hex = Contains(item_.dataType, "hex");
    item_.value = checked_ ? (hex ? "1h" : "1") : (hex ? "0h" : "0");
}

}  // namespace fabtool
