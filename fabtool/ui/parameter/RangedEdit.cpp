/*
 * Interprets the range in an edit's hint text and applies it twice: RangedTextAllowed judges a
 * text while it is entered, ClampRangedText repairs it afterwards. Both parse the hint afresh, so
 * nothing is cached.
 */
#include "RangedEdit.h"

#include "GenericHelpers.h"

namespace fabtool::ui::parameter {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
int Length(std::string_view text) { return static_cast<int>(text.size()); }
}  // namespace

DecimalRange ParseRangeHint(std::string_view hint) {
    DecimalRange r;
    r.max = ParseSignedDec(hint, Length(hint));
    auto comma = hint.find(',');
    if (comma != std::string_view::npos) {
        std::string_view rest = hint.substr(comma + 1);
        r.min = ParseSignedDec(rest, Length(rest));
    } else {
        // "50" alone gives 0..50, while "-5" alone gives -5 for both ends.
        r.min = r.max > 0 ? 0 : r.max;
    }
    return r;
}

bool RangedTextAllowed(std::string_view hint, std::string_view text) {
    DecimalRange range = ParseRangeHint(hint);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (IsDigit(c)) continue;
        // A sign only where the maximum is negative, once, and only in front.
        if (c == '-' && range.max < 0 && i == 0) continue;
        return false;
    }
    if (text.empty() || text == "-") return true;
    bool outOfRange = false;
    // The flag catches numbers the 32-bit parse cannot hold, before the range is compared.
    std::int64_t g = ParseSignedDec(text, Length(text), &outOfRange);
    if (outOfRange) return false;
    if (range.max >= 1) return g <= range.max;
    // A maximum of -5 admits -5..5 and a maximum of 0 admits only zero. Negating in 64 bits keeps
    // the lowest 32-bit value from overflowing.
    return !(g > -static_cast<std::int64_t>(range.max) || g < range.max);
}

std::string ClampRangedText(std::string_view hint, std::string_view text) {
    DecimalRange range = ParseRangeHint(hint);
    if (text.empty() || text == "-" || text == "+") return std::to_string(range.min);
    // With hint "9999,10" the text "007" parses to 7 and comes back as "10".
    std::int32_t value = ParseSignedDec(text, Length(text));
    if (value < range.min) value = range.min;
    return std::to_string(value);
}

bool IsDecimalText(std::string_view text) {
    for (char c : text)
        if (!IsDigit(c)) return false;
    return true;
}

bool IsHexText(std::string_view text) {
    for (char c : text)
        if (!IsHex(c)) return false;
    return true;
}

}  // namespace fabtool::ui::parameter
