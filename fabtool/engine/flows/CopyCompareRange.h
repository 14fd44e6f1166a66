#pragma once
// What copy compare covers: the range of namespace 1 it writes and reads back, in whole chunks
// of 128 sectors, and the pattern it writes.
#include <cstdint>
#include <span>

#include "PortRunRecord.h"

namespace fabtool::engine {

inline constexpr std::uint32_t kCopyCompareChunkSectors = 128;
inline constexpr std::size_t kCopyCompareChunkBytes = kCopyCompareChunkSectors * 512;
inline constexpr std::uint64_t kSectorsPerMb = 2048;
// The LBA exports take a 32-bit start LBA: a range ends at the 2^32nd sector at the latest.
inline constexpr std::uint64_t kLargestCopyCompareSectors = 0x1'0000'0000ull;

struct CopyCompareRange {
    std::uint64_t sectors = 0;   // of the range, at most the namespace
    std::uint64_t chunks = 0;    // whole chunks only
};

// The record's [CopyCompare] settings over a namespace of namespaceSectors, in 64 bits: a
// percentage outside 0..100 or a negative size counts as its bound, and a range larger than the
// namespace is cut to it.
CopyCompareRange CopyCompareRangeOf(const PortRunRecord& record, std::uint64_t namespaceSectors);

// Pattern 0 incrementing bytes, 1 0x00, 2 0xFF, 3 0x55, 4 0xAA, 5 0x5A, 6 0xA5, 7 random bytes
// (new on every call), any other 0x00.
void FillCopyComparePattern(std::int32_t pattern, std::span<std::uint8_t> buffer);

}  // namespace fabtool::engine
