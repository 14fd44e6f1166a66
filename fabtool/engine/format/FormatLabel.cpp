/*
 * Maps a file system code to its word and refuses labels that do not suit it; the check uses the
 * word lookup first, so an unknown code fails even with an empty label.
 */
#include "FormatLabel.h"

namespace fabtool::engine {

std::string_view FileSystemWord(int fileSystem) {
    switch (fileSystem) {
        case kFormatFat32: return "fat32";
        case kFormatNtfs: return "ntfs";
        case kFormatExfat: return "exfat";
        default: return {};
    }
}

std::optional<std::string> CheckFormatLabel(int fileSystem, std::string_view label) {
    if (FileSystemWord(fileSystem).empty()) return "unknown file system " + std::to_string(fileSystem);
    // Must come before front(), which is undefined on an empty view.
    if (label.empty()) return std::nullopt;
    const std::size_t limit = fileSystem == kFormatNtfs ? 32 : 11;
    if (label.size() > limit)
        return "format label \"" + std::string(label) + "\" is longer than " + std::to_string(limit) + " characters";
    if (label.front() == '-') return "format label must not start with '-'";
    constexpr std::string_view kReserved = "\"*+,./:;<=>?[\\]|";
    for (char c : label) {
        // Read as unsigned, a byte of a UTF-8 label such as 0xC3 lies above 0x7E and is refused
        // whether plain char is signed or not.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) return "format label holds a line break or another character that is not printable";
        if (kReserved.find(c) != std::string_view::npos)
            return std::string("format label must not hold '") + c + "'";
    }
    return std::nullopt;
}

}  // namespace fabtool::engine
