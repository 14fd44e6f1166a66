#pragma once
// Paths of the settings files under the tool folder, and the one check every name that comes
// from a file or an operator passes before it becomes part of a path.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Expected.h"

namespace fabtool::settings {

// A stored relative Windows path ("Firmware\B17\") as a host path under the tool folder,
// trailing separators dropped, each component matched without regard to case.
std::filesystem::path ToolPath(const std::filesystem::path& toolFolder, std::string_view stored);

// A configuration name (file name without folder and extension) or a serial number that is
// about to name a file: refused when it is empty, longer than 200 characters, holds a path
// separator, a drive colon, a control character, or is "." or "..", so that it can never
// make a path leave its folder.
platform::Expected<void> CheckFileNamePart(std::string_view name);

// Whether path lies inside folder after lexical normalisation (no "..", no other root).
bool IsInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace fabtool::settings
