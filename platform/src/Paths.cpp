/*
 * Turns stored Windows-style paths into paths that exist on a case-sensitive file system. HostPath
 * chains the steps: separators are converted, the result is joined to a base, then each component
 * is matched against the real directory entries.
 */
#include "platform/Paths.h"

#include <cctype>

namespace platform {
namespace fs = std::filesystem;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, hence the cast for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// For example, ".\Config\a.ini" becomes "Config/a.ini".
std::string WindowsToHostPath(std::string_view stored) {
    std::string out(stored);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    while (out.size() >= 2 && out[0] == '.' && out[1] == '/') out.erase(0, 2);
    return out;
}

fs::path JoinPath(const fs::path& base, std::string_view relative) {
    fs::path rel{std::string(relative)};
    // An absolute path ignores the base.
    if (rel.is_absolute() || base.empty()) return rel;
    return base / rel;
}

fs::path ResolvePathCase(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    fs::path resolved = path.root_path();
    bool matching = true;  // false once a component matched nothing: keep the rest verbatim
    for (const auto& component : path.relative_path()) {
        fs::path candidate = resolved / component;
        // An exact spelling wins, so the folder is scanned only when that fails.
        if (!matching || fs::exists(candidate, ec)) {
            resolved = std::move(candidate);
            continue;
        }
        bool found = false;
        // A relative path starts with nothing resolved, and an empty path cannot be opened as a
        // directory.
        fs::path folder = resolved.empty() ? fs::path(".") : resolved;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (EqualsIgnoreCase(it->path().filename().string(), component.string())) {
                resolved /= it->path().filename();
                found = true;
                break;
            }
        }
        if (!found) {
            resolved = std::move(candidate);
            matching = false;
        }
    }
    return resolved;
}

fs::path HostPath(const fs::path& base, std::string_view stored) {
    return ResolvePathCase(JoinPath(base, WindowsToHostPath(stored)));
}

}  // namespace platform
