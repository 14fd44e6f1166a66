#pragma once
// The RDT result record the drive's reliability-test firmware leaves in its system area, as the
// program reads it, and the small operations several pages and the worker share on it. Every
// function works on a caller's buffer and keeps no state; a buffer shorter than the record
// reads as zeros past its end, so a cut copy can never be read beyond.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "results/RdtVersionText.h"

namespace fabtool {

inline constexpr std::size_t kRdtResultSize = 0x28000;
inline constexpr std::size_t kRdtThresholdSize = 48;
// Every buffer that holds a record for display: the record, then its 48 cell thresholds.
inline constexpr std::size_t kRdtDisplaySize = kRdtResultSize + kRdtThresholdSize;
inline constexpr std::size_t kRdtBadEntryOffset = 0x8000;
inline constexpr std::size_t kRdtBadEntrySize = 32;
inline constexpr int kRdtMaxBadEntries = 4096;

// Little-endian reads that give 0 past the buffer's end.
std::uint8_t RdtByte(std::span<const std::uint8_t> record, std::size_t offset);
std::uint16_t RdtWord(std::span<const std::uint8_t> record, std::size_t offset);

bool HasRdtSignature(std::span<const std::uint8_t> record);
bool IsRdtFinished(std::span<const std::uint8_t> record);
bool IsRdtPass(std::span<const std::uint8_t> record);

// The five-character version text, by the engine's one rule.
using engine::MakeRdtVersionText;

struct RdtProgramTimeCheck {
    bool pass = true;
    std::int32_t slcMax = 0;
    std::uint32_t tlcPair = 0;  // previous TLC maximum << 16 | TLC maximum
    std::uint8_t flags = 0;     // bit 0 SLC over its limit, bit 1 TLC over its limit
};
// Judges the 64 SLC program times at 2080 and the 64 TLC ones at 2208 against their limits; a
// value equal to its limit passes and counts toward the maximum, one above fails and does not.
RdtProgramTimeCheck CheckRdtProgramTime(std::span<const std::uint8_t> record, bool checkSlc, std::int32_t slcLimit,
                                        bool checkTlc, std::int32_t tlcLimit);

// The count the drive keeps on its WPRO page; -1 when it cannot be read.
class RdtWproSource {
public:
    virtual ~RdtWproSource() = default;
    virtual std::int32_t ReadWproCount() = 0;
};

// The product-level grade 0..7 of a record (kind 3: 1..3, kind 2: 4..7 with the WPRO count);
// 0 for a missing device or record, a failed RDT or another kind.
std::int32_t ClassifyRdtResult(RdtWproSource* device, std::span<const std::uint8_t> record, std::int32_t kind);

// Compares bad entries a and b by the key and exchanges their first 16 bytes when a's value is
// greater; true when it exchanged. Entries outside the table or the buffer are never touched.
bool CompareSwapRdtBadEntries(std::span<std::uint8_t> record, int a, int b, int key);
// Stable bubble sort of the first count entries (at most 4,096) by the key; keys 1 and those
// above 12 move nothing.
void SortRdtBadEntries(std::span<std::uint8_t> record, int count, int key);

}  // namespace fabtool
