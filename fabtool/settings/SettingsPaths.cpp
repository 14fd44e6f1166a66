/*
 * Builds host paths below the tool folder with platform::HostPath and offers two checks, one on a
 * bare name and one on a finished path, that look at the text alone.
 */
#include "SettingsPaths.h"

#include "platform/Paths.h"

namespace fabtool::settings {
namespace fs = std::filesystem;

fs::path ToolPath(const fs::path& toolFolder, std::string_view stored) {
    while (!stored.empty() && (stored.back() == '\\' || stored.back() == '/')) stored.remove_suffix(1);
    return platform::HostPath(toolFolder, stored);
}

platform::Expected<void> CheckFileNamePart(std::string_view name) {
    auto refuse = [&](std::string_view why) {
        // The quoted name is cut at 200 characters, so an overlong one cannot swell the message.
        return platform::MakeError("The name \"" + std::string(name.substr(0, 200)) + "\" " +
                                   std::string(why));
    };
    if (name.empty()) return refuse("is empty");
    if (name.size() > 200) return refuse("is too long");
    if (name == "." || name == "..") return refuse("names a folder");
    for (char c : name) {
        if (c == '/' || c == '\\' || c == ':') return refuse("holds a path separator");
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return refuse("holds a control character");
    }
    return {};
}

bool IsInsideFolder(const fs::path& path, const fs::path& folder) {
    fs::path p = path.lexically_normal();
    fs::path f = folder.lexically_normal();
    // For folder T/Log, T/Log/../x normalises to T/x and gives ../x, which is refused; the folder
    // itself gives "." and does not count as inside.
    fs::path rel = p.lexically_relative(f);
    if (rel.empty() || rel.is_absolute()) return false;
    auto first = *rel.begin();
    return first != ".." && first != ".";
}

}  // namespace fabtool::settings
