#pragma once
// Small helpers for the settings tests: real files in a fresh temporary tool folder.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TempDir.h"

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
