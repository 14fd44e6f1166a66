/*
 * Builds the marker's path from the serial and the verdict, and writes a single zero byte there;
 * the verdict is carried by the file name alone.
 */
#include "results/PassFailMarker.h"

#include <algorithm>

#include "GenericHelpers.h"
#include "results/TextFormat.h"

namespace fabtool::engine {

std::filesystem::path PassFailMarkerPath(const std::filesystem::path& toolFolder, std::string_view serial,
                                         bool passed) {
    // A serial from a fixed-size field ends at its first NUL; without one, find gives npos and min
    // keeps the full length.
    std::string name = SafeFileNamePart(serial.substr(0, std::min(serial.find('\0'), serial.size())));
    return toolFolder / FormatText(passed ? "%s_PASS.ini" : "%s_FAIL.ini", name.c_str());
}

int WritePassFailMarker(const std::filesystem::path& toolFolder, std::string_view serial, bool passed) {
    const std::uint8_t zero = 0;
    return WriteBinaryFile(PassFailMarkerPath(toolFolder, serial, passed).string(), &zero, 1);
}

}  // namespace fabtool::engine
