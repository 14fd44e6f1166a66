#pragma once
// The check of a formatted disk on its first sectors: a partition table (or none, a volume from
// sector 0), and a boot sector that names its file system. The sectors come through whatever
// reaches the drive: the test library in a worker, the block device at the end of the run.
#include <array>
#include <cstdint>
#include <functional>

namespace fabtool::engine {

inline constexpr std::uint8_t kVerifyPassed = 1;
inline constexpr std::uint8_t kVerifyReadFailed = 0x81;
inline constexpr std::uint8_t kVerifyBadLayout = 0x82;

// File-system codes of the boot sector.
inline constexpr std::uint8_t kFsCodeFat32 = 0x32;
inline constexpr std::uint8_t kFsCodeFat16 = 0x16;
inline constexpr std::uint8_t kFsCodeFat12 = 0x12;
inline constexpr std::uint8_t kFsCodeNtfs = 0x99;
inline constexpr std::uint8_t kFsCodeExfat = 0x98;

// Reads count sectors from lba into out (count x 512 bytes); true when they came.
using SectorReader = std::function<bool(std::uint32_t lba, std::uint32_t count, std::uint8_t* out)>;
using RetryWait = std::function<void(int ms)>;

struct FormatCheck {
    std::uint8_t result = 0;            // kVerifyPassed, kVerifyReadFailed, kVerifyBadLayout
    std::uint8_t fsCode = 0;
    std::uint8_t partitionType = 0;     // of the first entry; 0 without a partition table
    std::uint32_t partitionStart = 0;
    std::uint32_t fat32FreeClusters = 0;
    std::uint32_t exfatWord = 0;
    std::array<std::uint8_t, 1024> bootSectors{};   // the two sectors at the partition start
};

FormatCheck VerifyFormat(const SectorReader& read, const RetryWait& wait);

// The codes a format to fileSystem (0 FAT32, 1 NTFS, 2 exFAT) must show.
std::uint8_t ExpectedFsCode(int fileSystem);
std::uint8_t ExpectedPartitionType(int fileSystem);   // 0x0C, 0x07, 0x07
// kVerifyPassed when the check passed with the file system and partition type asked for;
// kVerifyBadLayout when it passed with others; the check's own failure otherwise.
std::uint8_t FormatMatches(const FormatCheck& check, int fileSystem);

}  // namespace fabtool::engine
