/*
 * Reads single fields of a raw RDT record and builds the judgements on them: the program-time
 * check, the product grade and the sorting of the bad-entry table. The reading functions rest on
 * RdtByte, whose bounds test makes missing bytes zero. Sorting works in place on the caller's
 * buffer, and CompareSwapRdtBadEntries limits itself to entries that lie wholly inside it.
 */
#include "RdtResult.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace fabtool {
namespace {

constexpr std::size_t kSlcProgramTimes = 2080;
constexpr std::size_t kTlcProgramTimes = 2208;
constexpr int kProgramTimeCount = 64;
constexpr std::size_t kSwappedBytes = 16;  // the bytes of an entry the program reads

// Entries that lie wholly inside the buffer, up to the table's 4,096.
int EntriesInBuffer(std::size_t bufferSize) {
    // Without this test the unsigned subtraction would wrap for a short buffer and report a full
    // table.
    if (bufferSize < kRdtBadEntryOffset) return 0;
    return static_cast<int>(std::min<std::size_t>((bufferSize - kRdtBadEntryOffset) / kRdtBadEntrySize,
                                                  kRdtMaxBadEntries));
}

// Gives the value an entry is ordered by, widened to unsigned so that byte, nibble and word fields
// compare alike. No value means the key cannot order entries, and callers then leave the table as
// it is.
std::optional<unsigned> SortValue(const std::uint8_t* entry, int key) {
    switch (key) {
    case 0: return entry[1];
    case 2: return entry[0];
    case 3: return entry[2];
    case 4: return static_cast<unsigned>(entry[6] | entry[7] << 8);
    case 5: return static_cast<unsigned>(entry[8] | entry[9] << 8);
    case 6: return entry[5];
    case 7: return entry[3] >> 4;
    case 8: return entry[3] & 0x0Fu;
    case 9: return entry[4] >> 4;
    case 10: return entry[4] & 0x0Fu;
    case 11: return entry[10];
    case 12: return entry[15];
    default: return std::nullopt;  // key 1 is the bad-block sequence itself
    }
}

}  // namespace

std::uint8_t RdtByte(std::span<const std::uint8_t> record, std::size_t offset) {
    return offset < record.size() ? record[offset] : 0;
}

std::uint16_t RdtWord(std::span<const std::uint8_t> record, std::size_t offset) {
    // The low byte comes first: 0x34, 0x12 reads as 0x1234. Each byte is bounds-checked by itself,
    // so a word cut after its low byte keeps that byte and gets a zero high byte.
    return static_cast<std::uint16_t>(RdtByte(record, offset) | RdtByte(record, offset + 1) << 8);
}

bool HasRdtSignature(std::span<const std::uint8_t> record) {
    return record.size() >= 4 && std::memcmp(record.data(), "RDT@", 4) == 0;
}

bool IsRdtFinished(std::span<const std::uint8_t> record) { return RdtByte(record, 8) == 1; }

bool IsRdtPass(std::span<const std::uint8_t> record) { return RdtWord(record, 10) == 0; }

RdtProgramTimeCheck CheckRdtProgramTime(std::span<const std::uint8_t> record, bool checkSlc, std::int32_t slcLimit,
                                        bool checkTlc, std::int32_t tlcLimit) {
    RdtProgramTimeCheck result;
    if (checkSlc) {
        for (int i = 0; i < kProgramTimeCount; ++i) {
            const std::int32_t value = RdtWord(record, kSlcProgramTimes + 2 * static_cast<std::size_t>(i));
            // A time over the limit fails the check but stays out of the maximum: with a limit of
            // 500, the times 480, 500 and 520 give a maximum of 500 and a failed check.
            if (value > slcLimit) {
                result.flags |= 1;
                result.pass = false;
            } else if (value > result.slcMax) {
                result.slcMax = value;
            }
        }
    }
    std::int32_t tlcMax = 0;
    std::int32_t tlcPrevious = 0;
    if (checkTlc) {
        for (int i = 0; i < kProgramTimeCount; ++i) {
            const std::int32_t value = RdtWord(record, kTlcProgramTimes + 2 * static_cast<std::size_t>(i));
            if (value > tlcLimit) {
                result.flags |= 2;
                result.pass = false;
            } else if (value > tlcMax) {
                // This is the maximum before the latest rise, not the second largest time. For 5,
                // 9, 7 the pair ends as 5 and 9, packed as 0x00050009, because 7 raises nothing.
                tlcPrevious = tlcMax;
                tlcMax = value;
            }
        }
    }
    result.tlcPair = static_cast<std::uint32_t>(tlcPrevious) << 16 | static_cast<std::uint32_t>(tlcMax);
    return result;
}

std::int32_t ClassifyRdtResult(RdtWproSource* device, std::span<const std::uint8_t> record, std::int32_t kind) {
    if (!device || record.empty()) return 0;
    // The drive is asked before the error word is looked at, so for kind 2 the read takes place
    // even when the record turns out to be a failed RDT.
    const std::int32_t wpro = kind == 2 ? device->ReadWproCount() : 0;
    const int total = std::min<int>(RdtWord(record, 32), kRdtMaxBadEntries);
    const int program = RdtWord(record, 36);
    if (RdtWord(record, 10) != 0) return 0;
    // Any bad entry rules out grade 1, and program fails then separate 2 from 3: a total of 5 with
    // no program fails gives 2.
    if (kind == 3) return total == 0 ? 1 : program == 0 ? 2 : 3;
    if (kind == 2) {
        if (wpro != 0) return 7;  // a failed read's -1 included
        if (total == 0) return 4;
        return program == 0 ? 5 : 6;
    }
    return 0;
}

bool CompareSwapRdtBadEntries(std::span<std::uint8_t> record, int a, int b, int key) {
    const int entries = EntriesInBuffer(record.size());
    if (a < 0 || b < 0 || a >= entries || b >= entries) return false;
    std::uint8_t* first = record.data() + kRdtBadEntryOffset + static_cast<std::size_t>(a) * kRdtBadEntrySize;
    std::uint8_t* second = record.data() + kRdtBadEntryOffset + static_cast<std::size_t>(b) * kRdtBadEntrySize;
    const auto va = SortValue(first, key);
    const auto vb = SortValue(second, key);
    // Equal values are not exchanged, which is what keeps the sort stable.
    if (!va || !vb || *va <= *vb) return false;
    // The second 16 bytes of each entry stay at their place in the table and do not travel with
    // the entry.
    std::swap_ranges(first, first + kSwappedBytes, second);
    return true;
}

void SortRdtBadEntries(std::span<std::uint8_t> record, int count, int key) {
    count = std::min(count, EntriesInBuffer(record.size()));
    // At least two entries must fit before the first one is read to try the key. A key without a
    // value ends the sort here, before any pass is made.
    if (count < 2 || !SortValue(record.data() + kRdtBadEntryOffset, key)) return;
    // Each pass carries the greatest remaining value to the end, so the next can stop one entry
    // sooner. Keys 3, 1, 2 become 1, 2, 3 in the first pass; the second exchanges nothing and ends
    // the sort.
    for (int pass = 0; pass < count - 1; ++pass) {
        bool exchanged = false;
        for (int j = 0; j <= count - pass - 2; ++j) exchanged |= CompareSwapRdtBadEntries(record, j, j + 1, key);
        if (!exchanged) return;
    }
}

}  // namespace fabtool
