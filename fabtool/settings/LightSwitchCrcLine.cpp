/*
 * Builds checksum lines and the CRCs that go into them: both CRCs are printed as four upper-case
 * hexadecimal digits, and the file CRC is taken before the line is added, so it never covers the
 * line itself.
 */
#include "settings/LightSwitchCrcLine.h"

#include <cstdio>

#include "platform/FileIo.h"
#include "settings/LightSwitchNumbers.h"

namespace fabtool {
namespace ls = lightswitch_detail;

std::string LightSwitchCrcLine(std::uint16_t fileCrc, std::uint16_t imageCrc) {
    char line[32];
    std::snprintf(line, sizeof line, "CRC,%04Xh,%04Xh,\r\n", fileCrc, imageCrc);
    return line;
}

std::uint16_t FileCrc16(const std::filesystem::path& path, std::size_t tail) {
    auto bytes = platform::ReadFileBytes(path, kLightSwitchCsvMaxBytes);
    // This test also keeps the subtraction below from wrapping around.
    if (!bytes || bytes->size() <= tail) return 0;
    return ls::Crc(std::span(bytes->data(), bytes->size() - tail));
}

platform::Expected<std::string> WithCrcLine(std::string text, std::uint16_t imageCrc) {
    std::uint16_t fileCrc = ls::Crc(text);
    if (fileCrc == 0) return platform::MakeError(std::string(kInsertCrcFailMessage));
    text += LightSwitchCrcLine(fileCrc, imageCrc);
    return text;
}

}  // namespace fabtool
