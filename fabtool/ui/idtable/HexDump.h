#pragma once
// The hexadecimal dump of the ID Table page: 16 bytes a line, "%04X" of the offset, " %02X" for
// each byte, three blanks and the bytes as characters (0x20..0x7F as they are, others a dot).
// A short last line is not padded.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fabtool::idtable {

std::vector<std::string> HexDumpLines(std::span<const std::uint8_t> data);

}  // namespace fabtool::idtable
