/*
 * Turns a CSV item into what a dialog shows, and the user's answer back into CSV text, without
 * touching a widget. Each constructor copies the item and derives the hidden flag and the starting
 * choice or text from it. Setters, or the text passed in, then carry the answer, and Save writes
 * value and state into the copy. Until Save runs, Item() still returns what was passed in.
 */
#include "LightSwitchEditorDialogs.h"

#include <algorithm>
#include <cstdio>

#include "GenericHelpers.h"

namespace fabtool::lightswitch {
namespace {

bool IsHexType(const std::string& dataType) { return dataType == "hex" || dataType == "1"; }
bool IsDecType(const std::string& dataType) { return dataType == "dec" || dataType == "0"; }

// An option's or value's number read by the item's data type, so "Ah" stays 0xA. Items of
// no number type read as 0 in the drop-down dialog and as a short decimal in the check dialog.
std::uint32_t NumberByType(const LIGHT_SWITCH_CSV_ITEM& item, std::string_view text) {
    if (IsHexType(item.dataType)) return static_cast<std::uint32_t>(ParseHex64(text, 16));
    if (IsDecType(item.dataType)) return static_cast<std::uint32_t>(ParseDec64(text, 20));
    return 0;
}

// Both sides of the tick comparison go through the same cast, so a negative number wraps alike on
// each and equality still holds.
std::uint32_t CheckNumber(const LIGHT_SWITCH_CSV_ITEM& item, std::string_view text) {
    if (IsHexType(item.dataType) || IsDecType(item.dataType)) return NumberByType(item, text);
    return static_cast<std::uint32_t>(ParseSignedDec(text, 2));
}

// "0Ah/On" gives "0Ah"; without a slash, find returns npos and substr keeps the whole option.
std::string NumberText(const std::string& option) { return option.substr(0, option.find('/')); }

}  // namespace

// 41 characters come to 296 and are raised to 300; 42 give 302. Capping the count before the cast
// keeps the product within int.
int DialogControlWidth(std::size_t characters) {
    return std::max(300, static_cast<int>(std::min<std::size_t>(characters, 10000)) * 6 + 50);
}

EditorCheckModel::EditorCheckModel(LIGHT_SWITCH_CSV_ITEM item) : item_(std::move(item)) {
    hidden_ = item_.state == 0;
    if (!item_.options.empty()) {
        const std::string& first = item_.options[0];
        const std::size_t slash = first.find('/');
        // The slash must be among the first five characters: "1/Enabled" gives "Enabled", while
        // "12345/Enabled" leaves the caption empty.
        if (slash != std::string::npos && slash < 5) description_ = first.substr(slash + 1);
        checked_ = CheckNumber(item_, item_.value) == CheckNumber(item_, first);
    }
}

void EditorCheckModel::Save() {
    item_.state = hidden_ ? 0 : 1;
    const std::size_t chosen = checked_ ? 0 : 1;
    // An item with a single option has nothing to write when unticked, so its old value stays.
    if (chosen < item_.options.size()) item_.value = NumberText(item_.options[chosen]);
}

EditorDropModel::EditorDropModel(LIGHT_SWITCH_CSV_ITEM item) : item_(std::move(item)) {
    hidden_ = item_.state == 0;
    const std::uint32_t value = NumberByType(item_, item_.value);
    // There is no early exit: when several options read as the same number, the last one is
    // selected.
    for (std::size_t i = 0; i < item_.options.size(); ++i)
        if (NumberByType(item_, item_.options[i]) == value) selected_ = static_cast<int>(i);
}

std::size_t EditorDropModel::LayoutCharacters() const {
    std::size_t characters = item_.name.size();
    for (const auto& option : item_.options) characters = std::max(characters, option.size());
    return characters;
}

void EditorDropModel::Save() {
    if (selected_ >= 0 && static_cast<std::size_t>(selected_) < item_.options.size()) {
        const std::string& entry = item_.options[static_cast<std::size_t>(selected_)];
        if (entry.find('/') != std::string::npos) item_.value = NumberText(entry);
    }
    item_.state = hidden_ ? 0 : 1;
}

EditorTextModel::EditorTextModel(LIGHT_SWITCH_CSV_ITEM item) : item_(std::move(item)) {
    hidden_ = item_.state == 0;
    const std::uint32_t bits = item_.bitLength;
    if (item_.dataType == "str" || item_.dataType == "2") {
        mode_ = Mode::String;
        maxLength_ = static_cast<int>(bits / 8);
        initialText_ = item_.value;
        typeLabel_ = "String (Total:" + std::to_string(maxLength_) + "bytes)";
        return;
    }
    // Shifting a 64-bit number by 64 is undefined, hence the separate case. 12 bits give 4095,
    // shown in hex mode as FFFh with room for 3 digits.
    maxValue_ = bits >= 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
    char label[96];
    if (IsHexType(item_.dataType)) {
        mode_ = Mode::Hex;
        initialText_ = item_.value.substr(0, item_.value.find('h'));
        // %X takes an unsigned int, so a wider maximum is printed in two halves, the lower padded
        // to eight digits: 40 bits give FF, then FFFFFFFF.
        if (maxValue_ <= 0xFFFFFFFFull) std::snprintf(label, sizeof label, "Hex number(Range=0h ~ %Xh)", static_cast<unsigned>(maxValue_));
        else std::snprintf(label, sizeof label, "Hex number(Range=0h ~ %X%08Xh)", static_cast<unsigned>(maxValue_ >> 32),
                           static_cast<unsigned>(maxValue_));
        typeLabel_ = label;
        maxLength_ = static_cast<int>(bits / 4);
        return;
    }
    // A data type that is neither string nor hex ends up here, unknown ones included.
    mode_ = Mode::Decimal;
    initialText_ = item_.value;
    typeLabel_ = "Decimal number(Range=0 ~ " + std::to_string(maxValue_) + ")";
    maxLength_ = 20;
}

std::size_t EditorTextModel::LayoutCharacters() const {
    const std::size_t characters = std::max(item_.name.size(), initialText_.size());
    return std::max(characters, typeLabel_.size() + std::string_view(kItemHideCaption).size() + 15);
}

char EditorTextModel::FilterKey(std::string_view text, char key) const {
    switch (mode_) {
        case Mode::String: return key;
        case Mode::Hex:
            if (key == '\b' || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F')) return key;
            if (key >= 'a' && key <= 'f') return static_cast<char>(key - 'a' + 'A');
            return 0;
        case Mode::Decimal: {
            if (key == '\b') return key;
            if (key < '0' || key > '9') return 0;
            bool over = false;
            const std::uint64_t now = ParseDec64(text, 20, &over);
            const std::uint64_t digit = static_cast<std::uint64_t>(key - '0');
            // Compared without wrapping: a value past 64 bits is refused, not folded back.
            if (over || now > (UINT64_MAX - digit) / 10) return 0;
            // With 8 bits the maximum is 255: after "25" the key '5' passes, but '6' would make
            // 256 and is dropped.
            return now * 10 + digit <= maxValue_ ? key : 0;
        }
    }
    return 0;
}

void EditorTextModel::Save(std::string_view text) {
    // Puts back the "h" that the constructor cut off for editing: "1Fh" is shown as "1F" and saved
    // as "1Fh".
    item_.value = std::string(text) + (mode_ == Mode::Hex ? "h" : "");
    item_.state = hidden_ ? 0 : 1;
}

}  // namespace fabtool::lightswitch
