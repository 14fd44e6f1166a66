#pragma once
// The one-byte marker file a line's next station looks for: "<serial>_PASS.ini" or
// "<serial>_FAIL.ini" in the tool folder (System.ini SaveSNIni).
#include <filesystem>
#include <string>
#include <string_view>

namespace fabtool::engine {

std::filesystem::path PassFailMarkerPath(const std::filesystem::path& toolFolder, std::string_view serial,
                                         bool passed);

// Writes the single byte 0x00, replacing an existing marker of that name; 1 written, 0 not.
int WritePassFailMarker(const std::filesystem::path& toolFolder, std::string_view serial, bool passed);

}  // namespace fabtool::engine
