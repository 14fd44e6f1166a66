#include "frame/MemoryHelpers.h"

#include <algorithm>
#include <cstring>

#include "frame/ErrorBox.h"
#include "frame/Report.h"

namespace fabprobe {

std::uint8_t setMemPattern(std::uint8_t* buffer, std::uint8_t value, std::uint32_t size) {
    if (!buffer) return size == 0 ? 1 : 0;
    std::memset(buffer, value, size);
    return 1;
}

std::uint8_t copyMemSrcDst(const std::uint8_t* source, std::uint8_t* destination, std::uint32_t size) {
    if (!source || !destination) return size == 0 ? 1 : 0;
    std::memmove(destination, source, size);
    return 1;
}

std::uint8_t getMemIntToStr(const std::uint8_t* buffer, std::string& text, std::uint32_t count) {
    try {
        if (!buffer && count != 0) return 0;
        text.clear();
        text.reserve(count * 5u);
        for (std::uint32_t i = 0; i < count; ++i) text += "0x" + getHexString(buffer[i], 2) + " ";
        return 1;
    } catch (...) {
        showErrorBox("Func:getMemIntToStr Error");
        return 0;
    }
}

std::uint8_t getMemString(const std::uint8_t* buffer, std::string& text, std::uint32_t index,
                          std::uint32_t count) {
    try {
        if (!buffer && count != 0) return 0;
        text.assign(reinterpret_cast<const char*>(buffer) + index, count);
        return 1;
    } catch (...) {
        showErrorBox("Func:getMemString Error");
        return 0;
    }
}

std::uint8_t setMemString(std::uint8_t* destination, std::string_view text, std::uint32_t index,
                          std::uint32_t count) {
    if (!destination) return count == 0 ? 1 : 0;
    const std::size_t copied = std::min<std::size_t>(count, text.size());
    std::memcpy(destination + index, text.data(), copied);
    return 1;
}

std::uint8_t restructuringByte(const std::uint8_t* buffer, std::uint8_t n, std::uint32_t* result) {
    if (!buffer || !result || n > 4) return 0;
    std::uint32_t value = 0;
    for (std::uint8_t i = 0; i < n; ++i) value |= static_cast<std::uint32_t>(buffer[i]) << (8 * i);
    *result = value;
    return 1;
}

std::uint8_t cmprBufString(const std::uint8_t* buffer, std::string_view text, std::uint32_t index) {
    if (text.empty()) return 1;
    if (!buffer) return 0;
    return std::memcmp(buffer + index, text.data(), text.size()) == 0 ? 1 : 0;
}

std::uint8_t cmprBufMem(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t size) {
    if (size == 0) return 1;
    if (!a || !b) return 0;
    return std::memcmp(a, b, size) == 0 ? 1 : 0;
}

std::uint8_t catMemString(char* buffer, std::string_view text) {
    if (!buffer) return 0;
    char* end = buffer + std::strlen(buffer);
    std::memcpy(end, text.data(), text.size());
    end[text.size()] = '\0';
    return 1;
}

}  // namespace fabprobe
