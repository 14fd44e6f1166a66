#pragma once
// Files of the library. Relative paths are taken from the directory that was current at init
// (gWorkingDirectory). They are joined onto it rather than made current again: the process's
// current directory is shared by the program's twelve worker threads and its own code.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fabprobe {

// The process's current directory at the moment of init; empty before init.
extern std::string gWorkingDirectory;

std::string getCurDirectory();

// A path as the library stores it ("DgISP.bin", ".\LOG\x.bin", or absolute) on the host,
// relative ones under gWorkingDirectory (under the current directory before init).
std::filesystem::path LibraryPath(std::string_view path);

std::uint8_t chkPathExists(std::string_view path);
// 1 when the file opens for reading. No box for a missing file.
std::uint8_t chkFileExists(std::string_view path);
// Reads size bytes from offset into buffer; a shorter file fills only what it has.
std::uint8_t loadFile(std::uint8_t* buffer, std::string_view path, std::uint32_t offset,
                      std::uint32_t size);
std::uint8_t getSizeOfFile(std::string_view path, std::uint32_t* size);
// Whole-file writes: the file holds the new bytes or its old ones, never a part.
std::uint8_t saveBinFile(std::string_view path, const std::uint8_t* buffer, std::uint32_t size);
// As saveBinFile, each "\n" written as "\r\n".
std::uint8_t saveTextFile(std::string_view path, const std::uint8_t* buffer, std::uint32_t size);
std::uint8_t appendTextFile(std::string_view path, std::string_view text);
// ".\LOG\" + name + YYYYMMDDhhmmss + ".bin"; the LOG folder is not created.
std::uint8_t saveLogBin(std::string_view name, const std::uint8_t* buffer, std::uint32_t size);
std::string LogBinPath(std::string_view name);

}  // namespace fabprobe
