#pragma once
// File access of the result writers. A result file is whole after every write: an append
// writes the old content and the new text to a temporary file that then replaces the old one,
// so a crash or a full disk leaves the previous file, never a cut row.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"

namespace fabtool::engine {

// Daily logs and per-device reports stay far below this; a larger file is refused rather than
// read into memory.
inline constexpr std::size_t kMaxResultFileBytes = 256u * 1024 * 1024;

platform::Expected<void> AppendResultFile(const std::filesystem::path& path, std::string_view text);

// The whole text of a file; empty optional when it does not exist, an error when it exists but
// cannot be read or is larger than maxBytes.
platform::Expected<std::optional<std::string>> ReadTextFileIfPresent(const std::filesystem::path& path,
                                                                     std::size_t maxBytes);

// The lines of a text, each keeping its line feed (the last one may have none).
std::vector<std::string_view> LinesKeepingEnds(std::string_view text);

}  // namespace fabtool::engine
