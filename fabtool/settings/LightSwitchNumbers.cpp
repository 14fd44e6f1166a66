#include "settings/LightSwitchNumbers.h"

#include <algorithm>

namespace fabtool::lightswitch_detail {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <class T>
T ReadHex(std::string_view text, std::size_t budget) {
    T value = 0;
    for (char c : text.substr(0, std::min(budget, text.size()))) {
        if ((c == 'x' || c == 'X') && value == 0) continue;
        int digit = HexDigit(c);
        if (digit < 0) break;
        value = static_cast<T>((value << 4) | static_cast<T>(digit));
    }
    return value;
}

}  // namespace

std::uint16_t Crc(std::span<const std::uint8_t> bytes, std::uint16_t start) {
    std::uint16_t crc = start;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

std::uint16_t Crc(std::string_view text, std::uint16_t start) {
    return Crc(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), start);
}

std::uint32_t Hex32(std::string_view text, std::size_t budget) { return ReadHex<std::uint32_t>(text, budget); }
std::uint64_t Hex64(std::string_view text, std::size_t budget) { return ReadHex<std::uint64_t>(text, budget); }

std::uint64_t Dec64(std::string_view text, std::size_t budget) {
    std::uint64_t value = 0;
    for (char c : text.substr(0, std::min(budget, text.size()))) {
        if (c == ' ' && value == 0) continue;
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::int32_t SignedDec(std::string_view text, std::size_t budget) {
    if (text.empty()) return 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);  // the sign does not count against the budget
    } else if (text[0] < '0' || text[0] > '9') {
        return 0;
    }
    std::uint32_t value = 0;
    for (char c : text.substr(0, std::min(budget, text.size()))) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

}  // namespace fabtool::lightswitch_detail
