#pragma once
// The rows of the ID Table page's two-column list ("Item", "Description"). The decoders only
// append rows; the page empties the list before a view and shows or saves what they appended.
// A row whose item is empty explains the field row above it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fabtool::idtable {

struct IdTableRow {
    std::string item;
    std::string description;
    bool operator==(const IdTableRow&) const = default;
};
using IdTableRows = std::vector<IdTableRow>;

// Drive data is shown from its most significant byte (the highest address) down, in upper-case
// hexadecimal: width 1 "0x12", 2 "0x1234", 4 "0x12345678", 8 and 16 with a blank after every
// fourth byte ("0x12345678 9ABCDEF0").
std::string HexField(std::span<const std::uint8_t> data, std::size_t offset, std::size_t width);
// The characters of a text field up to its first zero byte, at most width of them.
std::string TextField(std::span<const std::uint8_t> data, std::size_t offset, std::size_t width);

}  // namespace fabtool::idtable
