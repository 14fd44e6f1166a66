#pragma once
// The CRC line that ends a version-line light-switch CSV: "CRC,<file CRC>h,<image CRC>h,\r\n".
// The file CRC is the CRC-16/ARC of every byte before the line, exactly as stored; the image CRC
// is that of the image the values were last packed into (0 when no image was built).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Expected.h"

namespace fabtool {

// Light-switch CSV files are small; anything larger is not one of ours.
inline constexpr std::size_t kLightSwitchCsvMaxBytes = 4u << 20;

// What is reported when a text's CRC comes out 0 and it is kept without its CRC line.
inline constexpr std::string_view kInsertCrcFailMessage = "Insert CRC to file Fail";

// "CRC,1A2Bh,00FFh,\r\n"
std::string LightSwitchCrcLine(std::uint16_t fileCrc, std::uint16_t imageCrc);

// CRC-16/ARC of the file's first (length - tail) bytes; 0 when it cannot be read or nothing is
// left.
std::uint16_t FileCrc16(const std::filesystem::path& path, std::size_t tail);

// The text with its CRC line added; fails when the text's CRC is 0 (a line "CRC,0000h" could
// not be told from a missing checksum).
platform::Expected<std::string> WithCrcLine(std::string text, std::uint16_t imageCrc);

}  // namespace fabtool
