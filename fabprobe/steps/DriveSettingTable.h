#pragma once
// The program's DriveSettingTable as the steps read it: 512 little-endian 32-bit words, word n
// at byte 4 x n. The library writes only word 7 (the spare divisor, when it is 0).
#include <cstddef>
#include <cstdint>

#include "frame/LittleEndian.h"

namespace fabprobe {

inline constexpr std::size_t kDriveSettingWords = 512;
inline constexpr std::size_t kDriveSettingBytes = 4 * kDriveSettingWords;

class DriveSettingView {
public:
    explicit DriveSettingView(std::uint8_t* words) : words_(words) {}

    std::uint32_t Word(std::size_t n) const { return ReadLe32(words_ + 4 * n); }
    std::uint8_t Low(std::size_t n) const { return words_[4 * n]; }
    std::uint16_t Low16(std::size_t n) const { return static_cast<std::uint16_t>(Word(n)); }
    bool Bit(std::size_t n, unsigned bit) const { return (Word(n) >> bit) & 1u; }
    void SetWord(std::size_t n, std::uint32_t value) { WriteLe32(words_ + 4 * n, value); }

private:
    std::uint8_t* words_;
};

}  // namespace fabprobe
