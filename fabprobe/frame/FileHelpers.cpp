#include "frame/FileHelpers.h"

#include <cstdio>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "frame/ErrorBox.h"
#include "frame/Report.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"

namespace fabprobe {

std::string gWorkingDirectory;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const std::filesystem::path& path, const char* mode) {
    return File(std::fopen(path.c_str(), mode));
}

}  // namespace

std::string getCurDirectory() {
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    return error ? std::string() : current.string();
}

std::filesystem::path LibraryPath(std::string_view path) {
    const std::string host = platform::WindowsToHostPath(path);
    if (gWorkingDirectory.empty()) return host;
    return platform::JoinPath(gWorkingDirectory, host);
}

std::uint8_t chkPathExists(std::string_view path) {
    std::error_code error;
    return std::filesystem::exists(LibraryPath(path), error) ? 1 : 0;
}

std::uint8_t chkFileExists(std::string_view path) {
    try {
        return Open(LibraryPath(path), "r") ? 1 : 0;
    } catch (...) {
        showErrorBox("Func:chkFileExists Error");
        return 0;
    }
}

std::uint8_t loadFile(std::uint8_t* buffer, std::string_view path, std::uint32_t offset,
                      std::uint32_t size) {
    try {
        if (!buffer && size != 0) return 0;
        File file = Open(LibraryPath(path), "rb");
        if (!file || std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) return 0;
        if (size != 0) (void)std::fread(buffer, 1, size, file.get());
        return 1;
    } catch (...) {
        showErrorBox("Func:loadFile Error");
        return 0;
    }
}

std::uint8_t getSizeOfFile(std::string_view path, std::uint32_t* size) {
    try {
        File file = Open(LibraryPath(path), "rb");
        if (!file || !size || std::fseek(file.get(), 0, SEEK_END) != 0) return 0;
        const long end = std::ftell(file.get());
        if (end < 0) return 0;
        *size = static_cast<std::uint32_t>(end);
        return 1;
    } catch (...) {
        showErrorBox("Func:getSizeOfFile Error");
        return 0;
    }
}

std::uint8_t saveBinFile(std::string_view path, const std::uint8_t* buffer, std::uint32_t size) {
    try {
        if (!buffer && size != 0) return 0;
        const auto target = LibraryPath(path);
        std::error_code error;
        if (!std::filesystem::is_directory(target.parent_path().empty() ? "." : target.parent_path(),
                                           error)) {
            return 0;  // the folder is not created, as a plain open would not
        }
        return platform::WriteFileAtomic(target, std::span<const std::uint8_t>(buffer, size)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

std::uint8_t saveTextFile(std::string_view path, const std::uint8_t* buffer, std::uint32_t size) {
    try {
        if (!buffer && size != 0) return 0;
        std::vector<std::uint8_t> text;
        text.reserve(size + size / 16);
        for (std::uint32_t i = 0; i < size; ++i) {
            if (buffer[i] == '\n') text.push_back('\r');
            text.push_back(buffer[i]);
        }
        return saveBinFile(path, text.data(), static_cast<std::uint32_t>(text.size()));
    } catch (...) {
        return 0;
    }
}

std::uint8_t appendTextFile(std::string_view path, std::string_view text) {
    try {
        File file = Open(LibraryPath(path), "a");
        if (!file) return 0;
        return std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

std::string LogBinPath(std::string_view name) {
    const platform::LocalTime now = platform::CurrentClock().Now();
    return ".\\LOG\\" + std::string(name) + getDecString(now.year) +
           getZeroPadDecString("00", now.month) + getZeroPadDecString("00", now.day) +
           getZeroPadDecString("00", now.hour) + getZeroPadDecString("00", now.minute) +
           getZeroPadDecString("00", now.second) + ".bin";
}

std::uint8_t saveLogBin(std::string_view name, const std::uint8_t* buffer, std::uint32_t size) {
    try {
        return saveBinFile(LogBinPath(name), buffer, size);
    } catch (...) {
        return 0;
    }
}

}  // namespace fabprobe
