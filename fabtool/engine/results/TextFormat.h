#pragma once
// printf-style formatting into strings. The texts and logs of the run engine are read by
// operators' scripts and factory systems, so their formats are kept character for character.
#include <cstddef>
#include <string>
#include <string_view>

namespace fabtool::engine {

[[gnu::format(printf, 1, 2)]] std::string FormatText(const char* format, ...);

// A fixed-width text field of a run record: up to its first zero, never more than width
// characters (a full field carries no terminator).
std::string FieldText(std::string_view field, std::size_t width);

}  // namespace fabtool::engine
