/*
 * Gives tests a throwaway directory on disk and whole-file readers and writers for text and bytes.
 * A test creates a TempFolder, joins file names onto it, writes its input there and reads results
 * back, and the directory goes when the object does. Streams are opened in binary mode, so CRLF
 * line ends and raw bytes pass through unchanged.
 */
#pragma once
// Temporary folders and file helpers for the light-switch tests.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "GenericHelpers.h"

namespace fabtool::testing {

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        // The random number keeps test processes running side by side from sharing, and deleting,
        // one folder.
        path_ = std::filesystem::temp_directory_path() / ("lightswitch_test_" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload reports a failed delete instead of throwing; an exception
        // leaving a destructor would end the test process.
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The CRC line the writers put under a text, computed here with the generic helper.
inline std::string CrcLineFor(const std::string& text, std::uint16_t imageCrc) {
    // With two four-digit values the line is 18 characters plus the terminator, so 32 bytes leave
    // room.
    char line[32];
    std::snprintf(line, sizeof line, "CRC,%04Xh,%04Xh,\r\n", Crc16(text.data(), static_cast<int>(text.size())),
                  imageCrc);
    return line;
}

}  // namespace fabtool::testing
