#include "results/ResultFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/FileIo.h"

namespace fabtool::engine {
namespace {

std::string Why(const std::string& what, const std::filesystem::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // The close's own result: a delayed write error shows up here.
    int Close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

platform::Expected<std::optional<std::string>> ReadTextFileIfPresent(const std::filesystem::path& path,
                                                                     std::size_t maxBytes) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::optional<std::string>{};
    auto bytes = platform::ReadFileBytes(path, maxBytes);
    if (!bytes) return platform::MakeError(bytes.error());
    return std::optional<std::string>(std::string(bytes->begin(), bytes->end()));
}

platform::Expected<void> AppendResultFile(const std::filesystem::path& path, std::string_view text,
                                          std::string_view headerIfNew) {
    Descriptor file(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (file.get() < 0) return platform::MakeError(Why("cannot open", path, errno));
    struct stat info{};
    if (::fstat(file.get(), &info) != 0) return platform::MakeError(Why("cannot read", path, errno));
    if (static_cast<std::uint64_t>(info.st_size) > kMaxResultFileBytes)
        return platform::MakeError(path.string() + " is larger than " + std::to_string(kMaxResultFileBytes) + " bytes");

    std::string block;
    if (info.st_size == 0) {
        block.assign(headerIfNew);
    } else {
        // A row cut short by a crash or a full disk has no line break: it is ended here, so the
        // new row starts a line of its own and every whole row keeps its number in front.
        char last = '\n';
        if (::pread(file.get(), &last, 1, info.st_size - 1) != 1) return platform::MakeError(Why("cannot read", path, errno));
        if (last != '\n') block.push_back('\n');
    }
    block.append(text);
    // One write, then to the disk: the row is either there whole or, after a crash, a torn last
    // line that the next append ends.
    if (!WriteAll(file.get(), block)) return platform::MakeError(Why("cannot write", path, errno));
    if (::fsync(file.get()) != 0) return platform::MakeError(Why("cannot write", path, errno));
    if (file.Close() != 0) return platform::MakeError(Why("cannot close", path, errno));
    if (info.st_size == 0) {
        // A new file's name must reach the disk too.
        std::filesystem::path folder = path.parent_path();
        if (folder.empty()) folder = ".";
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    return {};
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
