/*
 * Rewrites a serial number position by position through a mask. UpdateMaskSerialNumber first
 * counts how often each date or counter letter occurs inside the window, formats each value to
 * exactly that width, and then deals the characters out from left to right. The counting and the
 * dealing must use the same window test, or a field would be read past its end.
 */
#include "SerialMask.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace fabtool::ui::parameter {

namespace {

constexpr std::string_view kLetters = "YMDCHN";

int LetterIndex(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto p = kLetters.find(c);
    return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

bool InHexLetters(std::string_view hexLetters, char letter) {
    for (char c : hexLetters)
        if (LetterIndex(c) >= 0 && LetterIndex(c) == LetterIndex(letter)) return true;
    return false;
}

// Reads backwards from the end and stops at the first non-digit: "AB0123" gives 123, and text
// without trailing digits gives 0.
std::uint64_t CounterOf(std::string_view text) {
    text = text.substr(0, std::min<std::size_t>(text.size(), 64));
    std::uint64_t value = 0, scale = 1;
    for (std::size_t i = text.size(); i-- > 0;) {
        char c = text[i];
        if (c < '0' || c > '9') break;
        value += static_cast<std::uint64_t>(c - '0') * scale;
        scale *= 10;
    }
    return value;
}

// The text right-aligned in a field of width characters of "0"; a longer text keeps its end.
std::string FitField(const std::string& text, int width) {
    if (width <= 0) return {};
    auto w = static_cast<std::size_t>(width);
    if (text.size() >= w) return text.substr(text.size() - w);
    return std::string(w - text.size(), '0') + text;
}

std::string Format(std::uint64_t value, bool hex) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, hex ? "%llX" : "%llu", static_cast<unsigned long long>(value));
    return buffer;
}

}  // namespace

std::string UpdateMaskSerialNumber(std::string_view serial, const SerialMaskInput& in) {
    // An end below the start survives the clamping and gives an empty window, so no letter is
    // replaced.
    int length = std::clamp(in.snLength, 0, 64);
    int start = std::clamp(in.start, 1, std::max(length, 1));
    int end = std::clamp(in.end, 0, length);
    auto maskAt = [&](int p) { return p < static_cast<int>(in.mask.size()) ? in.mask[static_cast<std::size_t>(p)] : '\0'; };
    auto inWindow = [&](int p) { return p >= start - 1 && p <= end - 1; };

    std::array<int, 6> width{};
    for (int p = 0; p < length; ++p)
        if (int l = LetterIndex(maskAt(p)); l >= 0 && inWindow(p)) ++width[static_cast<std::size_t>(l)];

    // The order must follow kLetters, since both are indexed by LetterIndex. tm_year counts from
    // 1900 and tm_mon from 0.
    const std::array<std::uint64_t, 6> values = {
        static_cast<std::uint64_t>(in.now.tm_year + 1900), static_cast<std::uint64_t>(in.now.tm_mon + 1),
        static_cast<std::uint64_t>(in.now.tm_mday), CounterOf(in.counterText),
        static_cast<std::uint64_t>(in.now.tm_hour), static_cast<std::uint64_t>(in.now.tm_min)};
    std::array<std::string, 6> fields;
    // With two "Y" the year 2025 is cut to "25"; with two "M" March becomes "03".
    for (std::size_t l = 0; l < 6; ++l)
        fields[l] = FitField(Format(values[l], InHexLetters(in.hexLetters, kLetters[l])), width[l]);
    std::array<std::size_t, 6> used{};

    std::string out(static_cast<std::size_t>(length), ' ');
    for (int p = 0; p < length; ++p) {
        char m = maskAt(p);
        char s = p < static_cast<int>(serial.size()) ? serial[static_cast<std::size_t>(p)] : '\0';
        char& o = out[static_cast<std::size_t>(p)];
        int l = LetterIndex(m);
        if (m == '#') {
            // The sn16 test compares character codes, so the characters between "9" and "A" are
            // kept as well.
            bool keep = in.sn16 ? (s >= '0' && s <= 'F') : (s >= '0' && s <= '9');
            o = keep ? s : in.fill;
        } else if (l >= 0 && in.autoDate && inWindow(p)) {
            auto li = static_cast<std::size_t>(l);
            // The nth occurrence of a letter takes the nth character of its field, even when the
            // letters stand apart in the mask.
            o = fields[li][used[li]++];
        } else {
            // A letter outside the window, or with Auto Date Mask off, is an ordinary fixed
            // character. Positions past the mask's end take the fill.
            o = m == '\0' ? in.fill : m;
        }
    }
    return out;
}

std::string FitMaskToLength(std::string_view mask, int length) {
    // A negative length counts as 0 and gives an empty mask.
    std::string out(mask.substr(0, std::min<std::size_t>(mask.size(), static_cast<std::size_t>(std::max(length, 0)))));
    out.resize(static_cast<std::size_t>(std::max(length, 0)), '#');
    return out;
}

}  // namespace fabtool::ui::parameter
