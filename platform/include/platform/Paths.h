#pragma once
// Paths of the tool folder. The program stores relative paths the Windows way
// ("Config\Product.ini"); on the host they hang off the tool folder with '/', and each
// component is matched without regard to case when the exact spelling is missing, because
// the folder's files are named with mixed case.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// base/relative; an absolute relative part stands alone.
std::filesystem::path JoinPath(const std::filesystem::path& base, std::string_view relative);

// "Config\X.ini" -> "Config/X.ini"; ".\LOG\a.bin" -> "LOG/a.bin".
std::string WindowsToHostPath(std::string_view stored);

// The existing path that matches path component by component, exact spelling first, then
// ignoring case; components that match nothing are kept as written (so a file can be
// created under them).
std::filesystem::path ResolvePathCase(const std::filesystem::path& path);

// JoinPath + WindowsToHostPath + ResolvePathCase: a stored relative path as a host path.
std::filesystem::path HostPath(const std::filesystem::path& base, std::string_view stored);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform
