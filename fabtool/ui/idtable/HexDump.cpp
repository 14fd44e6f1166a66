/*
 * Formats a byte block as text lines of up to sixteen bytes; empty input gives an empty list.
 */
#include "HexDump.h"

#include <algorithm>
#include <cstdio>

namespace fabtool::idtable {

std::vector<std::string> HexDumpLines(std::span<const std::uint8_t> data) {
    std::vector<std::string> lines;
    // Rounds up to whole lines: 20 bytes reserve (20 + 15) / 16 = 2.
    lines.reserve((data.size() + 15) / 16);
    for (std::size_t offset = 0; offset < data.size(); offset += 16) {
        // The last line takes what is left: of 20 bytes, offset 16 leaves n = 4.
        const std::size_t n = std::min<std::size_t>(16, data.size() - offset);
        char text[24];
        std::snprintf(text, sizeof text, "%04zX", offset);
        std::string line = text;
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(text, sizeof text, " %02X", data[offset + i]);
            line += text;
        }
        line += "   ";
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t c = data[offset + i];
            line += (c >= 0x20 && c <= 0x7F) ? static_cast<char>(c) : '.';
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace fabtool::idtable
