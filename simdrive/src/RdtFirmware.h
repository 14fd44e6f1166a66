#pragma once
// The reliability-test (RDT) firmware. Started on a drive, it burns the flash in on its own:
// every block of every populated position is erased, programmed and read in each loop (in the
// drive's modelled time, without touching what the blocks hold), failures come from the part's
// seeded wear and from the drive's RDT keys, and the result record is saved into two save
// blocks among FBlocks 0 to 7 (main and backup), where the host's search finds it.
//
// The record (0x28000 bytes) lies on a save block as the host's reader takes it: with pages of
// 16 KB or more, pages 0 and 1 carry 16 KB each (the record's header and its first results)
// and every further page carries a whole page of the failure table; with smaller pages the
// record runs through whole pages. Each page's spare slot carries '.', "RDT@" and the page
// number.
#include <cstddef>
#include <cstdint>

namespace simdrive {

class DriveCore;

namespace rdt {
inline constexpr std::size_t kRecordBytes = 0x28000;
inline constexpr std::size_t kHeaderChunkBytes = 0x4000;
inline constexpr std::size_t kFailTableAt = 0x8000;
inline constexpr std::size_t kFailEntryBytes = 32;
inline constexpr std::size_t kMaxFailEntries = (kRecordBytes - kFailTableAt) / kFailEntryBytes;
inline constexpr int kSaveFBlocks = 8;
// The extended record: byte 2065 is 2, and the four channel logs follow the record's pages.
inline constexpr std::size_t kExtendedFlagAt = 2065;
inline constexpr std::size_t kCrlcLogBytes = 0xCC000;
inline constexpr int kCrlcChannels = 4;
// Byte i of channel c's log: what the reader of a dump can check its place by.
std::uint8_t CrlcLogByte(int channel, std::size_t i);

// The record bytes page p of a save block holds, for pages of pageBytes data bytes; length 0
// past the record's end.
struct PageChunk {
    std::size_t offset = 0;
    std::size_t length = 0;
};
PageChunk ChunkOfPage(std::size_t pageBytes, std::size_t page);
std::size_t PagesPerRecord(std::size_t pageBytes);
}  // namespace rdt

// With the drive's lock held, when the drive runs its RDT firmware: runs the test and saves
// its record, unless the save blocks already hold a finished record (the test ran before, in
// this process or an earlier one). False when the record could not be saved.
bool RunRdtFirmware(DriveCore& drive);

}  // namespace simdrive
