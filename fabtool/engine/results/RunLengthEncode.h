#pragma once
// Packs the info block's per-page data-type map into (value, count) byte pairs, count 1..255,
// followed by the pair FF 00; the MP-information record carries the code from its byte 4,944.
#include <cstdint>

namespace fabtool::engine {

// Bytes written including the terminator pair; 0 when a buffer is missing or the length or
// the capacity is below 1; -1 when the code does not fit (the output must not be used then).
int RunLengthEncode(const std::uint8_t* input, int inputLength, std::uint8_t* output, int capacity);

}  // namespace fabtool::engine
