/*
 * Reads sector 0, follows its first partition entry if there is one, and names the file system by
 * text at fixed places in the boot sector found there. VerifyFormat gathers the findings in a
 * FormatCheck and leaves early with a failure code. It does not know which file system was wanted;
 * FormatMatches compares the finished check with the codes expected for the request.
 */
#include "VerifyFormat.h"

#include <array>
#include <cstring>
#include <string_view>

namespace fabtool::engine {

namespace {

constexpr std::size_t kVerifySector = 512;

bool HasText(const std::uint8_t* sector, std::size_t at, std::string_view text) {
    return std::memcmp(sector + at, text.data(), text.size()) == 0;
}

bool HasSignature(const std::uint8_t* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

// Joins the bytes lowest first, whatever the host's byte order or the pointer's alignment: 00 08
// 00 00 gives 2048.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool IsFatBootSector(const std::uint8_t* sector) {
    return HasText(sector, 82, "FAT32") || HasText(sector, 82, "FAT") || HasText(sector, 54, "FAT");
}

bool IsKnownPartitionType(std::uint8_t type) {
    for (std::uint8_t t : {0x01, 0x04, 0x06, 0x0D, 0x0B, 0x0C, 0x07})
        if (type == t) return true;
    return false;
}

}  // namespace

FormatCheck VerifyFormat(const SectorReader& read, const RetryWait& wait) {
    FormatCheck check;
    std::array<std::uint8_t, 2 * kVerifySector> buffer{};
    bool got = false;
    // Only this first read is retried; the read at the partition start below gets a single try.
    for (int attempt = 0; attempt < 3 && !got; ++attempt) {
        if (attempt > 0) wait(100);
        got = read(0, 1, buffer.data());
    }
    if (!got) {
        check.result = kVerifyReadFailed;
        return check;
    }
    if (!HasSignature(buffer.data())) {
        check.result = kVerifyBadLayout;
        return check;
    }
    const std::uint8_t* entry = buffer.data() + 446;
    // A FAT boot sector ends in the same signature and its bytes can resemble an entry, so FAT
    // text rules a table out. Without an accepted entry partitionStart stays 0, and the next read
    // takes the volume from sector 0.
    if ((entry[0] == 0x00 || entry[0] == 0x80) && IsKnownPartitionType(entry[4]) && !IsFatBootSector(buffer.data())) {
        check.partitionType = entry[4];
        check.partitionStart = Le32(entry + 8);
    }
    buffer.fill(0);
    if (!read(check.partitionStart, 2, buffer.data())) {
        check.result = kVerifyReadFailed;
        return check;
    }
    // Copied before the boot sector is judged, so a bad layout found below still hands its sectors
    // to the caller.
    std::memcpy(check.bootSectors.data(), buffer.data(), buffer.size());
    const std::uint8_t* boot = buffer.data();
    if (!HasSignature(boot)) {
        check.result = kVerifyBadLayout;
        return check;
    }
    if (HasText(boot, 82, "FAT32")) {
        check.fsCode = kFsCodeFat32;
        // Offset 1000 is byte 488 of the second sector, so this needs the two-sector read above.
        check.fat32FreeClusters = Le32(boot + 1000);   // the FSInfo sector's free count
    } else if (HasText(boot, 54, "FAT16")) {
        check.fsCode = kFsCodeFat16;
    } else if (HasText(boot, 54, "FAT12")) {
        check.fsCode = kFsCodeFat12;
    } else if (HasText(boot, 3, "NTFS")) {
        check.fsCode = kFsCodeNtfs;
    } else if (HasText(boot, 4, "XFAT")) {
        check.fsCode = kFsCodeExfat;
        check.exfatWord = Le32(boot + 96);
    } else {
        check.result = kVerifyBadLayout;
        return check;
    }
    check.result = kVerifyPassed;
    return check;
}

// The 0 for an unknown file system equals no code of a passed check, so FormatMatches rejects it.
std::uint8_t ExpectedFsCode(int fileSystem) {
    switch (fileSystem) {
        case 0: return kFsCodeFat32;
        case 1: return kFsCodeNtfs;
        case 2: return kFsCodeExfat;
        default: return 0;
    }
}

std::uint8_t ExpectedPartitionType(int fileSystem) { return fileSystem == 0 ? 0x0C : 0x07; }

std::uint8_t FormatMatches(const FormatCheck& check, int fileSystem) {
    if (check.result != kVerifyPassed) return check.result;
    if (check.fsCode != ExpectedFsCode(fileSystem)) return kVerifyBadLayout;
    // A volume from sector 0 has no table to look at; a partitioned disk must carry the type
    // that names the file system, or the host that gets the drive does not mount it.
    if (check.partitionStart != 0 && check.partitionType != ExpectedPartitionType(fileSystem)) return kVerifyBadLayout;
    return kVerifyPassed;
}

}  // namespace fabtool::engine
