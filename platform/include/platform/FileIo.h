#pragma once
// Files that hold results are written whole or not at all: the bytes go to a temporary file
// beside the target, are flushed to the disk, and the temporary file is renamed over the
// target. A crash at any point leaves either the old file or the new one, never a mix.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"

namespace platform {

Expected<void> WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Expected<void> WriteFileAtomic(const std::filesystem::path& path, std::string_view text);

// Reads a whole file, refusing one larger than maxBytes (outside input is always bounded).
Expected<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& path,
                                                  std::size_t maxBytes);

// Test hook: when set, WriteFileAtomic fails after writing this many bytes to the temporary
// file, as an interrupted write would. Negative (the default) disables it.
void SetAtomicWriteFailureAfterForTest(long long bytes);

}  // namespace platform
