/*
 * Renders byte ranges of drive data as display text without changing the data: numbers from the
 * highest byte down, characters in stored order.
 */
#include "IdTableRows.h"

#include <cstdio>

namespace fabtool::idtable {

std::string HexField(std::span<const std::uint8_t> data, std::size_t offset, std::size_t width) {
    std::string text = "0x";
    char pair[8];
    for (std::size_t i = 0; i < width; ++i) {
        if (i > 0 && i % 4 == 0) text += ' ';
        // This index is not checked against the span, so offset + width must not exceed
        // data.size().
        std::snprintf(pair, sizeof pair, "%.2X", data[offset + width - 1 - i]);
        text += pair;
    }
    return text;
}

std::string TextField(std::span<const std::uint8_t> data, std::size_t offset, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < width && offset + i < data.size() && data[offset + i] != 0; ++i)
        text += static_cast<char>(data[offset + i]);
    return text;
}

}  // namespace fabtool::idtable
