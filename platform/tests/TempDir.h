/*
 * Ties a uniquely named folder to an object's lifetime, so tests can create files without clashing
 * or cleaning up.
 */
#pragma once
#include <filesystem>
#include <string>

#include <stdlib.h>

// A fresh folder under /tmp for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fabtest-XXXXXX").string();
        // mkdtemp replaces the X's in pattern itself, so pattern then holds the real name.
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
