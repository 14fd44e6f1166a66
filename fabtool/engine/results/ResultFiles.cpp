#include "results/ResultFiles.h"

#include <system_error>

#include "platform/FileIo.h"

namespace fabtool::engine {

platform::Expected<std::optional<std::string>> ReadTextFileIfPresent(const std::filesystem::path& path,
                                                                     std::size_t maxBytes) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::optional<std::string>{};
    auto bytes = platform::ReadFileBytes(path, maxBytes);
    if (!bytes) return platform::MakeError(bytes.error());
    return std::optional<std::string>(std::string(bytes->begin(), bytes->end()));
}

platform::Expected<void> AppendResultFile(const std::filesystem::path& path, std::string_view text) {
    auto existing = ReadTextFileIfPresent(path, kMaxResultFileBytes);
    if (!existing) return platform::MakeError(existing.error());
    std::string whole = existing->value_or(std::string());
    whole.append(text);
    return platform::WriteFileAtomic(path, std::string_view(whole));
}

std::vector<std::string_view> LinesKeepingEnds(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

}  // namespace fabtool::engine
