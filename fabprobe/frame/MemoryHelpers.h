#pragma once
// Byte-buffer helpers of the library. A null buffer with a non-zero count is refused (0)
// instead of being written through.
#include <cstdint>
#include <string>
#include <string_view>

namespace fabprobe {

std::uint8_t setMemPattern(std::uint8_t* buffer, std::uint8_t value, std::uint32_t size);
// The source comes first.
std::uint8_t copyMemSrcDst(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t size);
// "0x" + two upper-case hex digits + " " per byte.
std::uint8_t getMemIntToStr(const std::uint8_t* buffer, std::string& text, std::uint32_t count);
// count bytes from buffer[index] on, one character per byte, zero bytes included.
std::uint8_t getMemString(const std::uint8_t* buffer, std::string& text, std::uint32_t index,
                          std::uint32_t count);
// The first count characters of text to destination[index..], no terminator. A count above the
// text's length copies only the text.
std::uint8_t setMemString(std::uint8_t* destination, std::string_view text, std::uint32_t index,
                          std::uint32_t count);
// n (1..4) bytes assembled little-endian.
std::uint8_t restructuringByte(const std::uint8_t* buffer, std::uint8_t n, std::uint32_t* result);
// 1 when the bytes from buffer[index] on equal the text's characters.
std::uint8_t cmprBufString(const std::uint8_t* buffer, std::string_view text, std::uint32_t index);
std::uint8_t cmprBufMem(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t size);
// Appends text and its terminator at the terminator of a zero-terminated buffer.
std::uint8_t catMemString(char* buffer, std::string_view text);

}  // namespace fabprobe
