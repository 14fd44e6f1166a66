#pragma once
// File access of the result writers. Logs that grow by rows (the daily run log, the customer
// reports, the too-much-bad report) are appended to: one write of the new text at the end of the
// file, then fsync, so a row costs the same whatever the day already wrote. A crash can leave at
// most the last row torn; the next append ends that line first, so its own row starts a line and
// every whole row keeps its running number at the line's start.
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

// Appends text to the file, creating it when missing; a file that is new or empty first gets
// headerIfNew, in the same write. A last line without its line feed is ended before the text.
// A file larger than kMaxResultFileBytes is refused.
platform::Expected<void> AppendResultFile(const std::filesystem::path& path, std::string_view text,
                                          std::string_view headerIfNew = {});

// The whole text of a file; empty optional when it does not exist, an error when it exists but
// cannot be read or is larger than maxBytes.
platform::Expected<std::optional<std::string>> ReadTextFileIfPresent(const std::filesystem::path& path,
                                                                     std::size_t maxBytes);

// The lines of a text, each keeping its line feed (the last one may have none).
std::vector<std::string_view> LinesKeepingEnds(std::string_view text);

}  // namespace fabtool::engine
