#pragma once
// The volume label an operator types into the format group. It reaches the file-system tools as
// an argument of their own, but is still checked first: the tools cut or refuse labels in ways
// of their own, and a label that fails there would fail a drive after its partition table was
// already wiped.
#include <optional>
#include <string>
#include <string_view>

namespace fabtool::engine {

enum FormatFileSystem : int { kFormatFat32 = 0, kFormatNtfs = 1, kFormatExfat = 2 };

// "fat32", "ntfs", "exfat"; empty for another code.
std::string_view FileSystemWord(int fileSystem);

// Nothing when label suits the file system (an empty label means none), else why not.
// FAT32 and exFAT take 11 characters, NTFS 32; printable ASCII without the characters FAT
// reserves ("*+,./:;<=>?[\]|) and without a leading '-'.
std::optional<std::string> CheckFormatLabel(int fileSystem, std::string_view label);

}  // namespace fabtool::engine
