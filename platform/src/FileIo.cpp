/*
 * Replaces files so that a reader finds either the old content or the new, never a half-written
 * mix, and reads whole files up to a size limit. A write goes to a temporary file, is flushed and
 * closed, and only then renamed over the target; a failure before that removes the temporary file
 * and leaves the target as it was. Errors come back as messages naming the path.
 */
#include "platform/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace platform {
namespace fs = std::filesystem;
namespace {

// Negative means no injected failure.
std::atomic<long long> gFailAfter{-1};

std::string Why(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; a signal
// before any byte was written just repeats the call.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void SetAtomicWriteFailureAfterForTest(long long bytes) { gFailAfter.store(bytes); }

Expected<void> WriteFileAtomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // Kept in the target's own folder because rename cannot cross file systems. "Config/a.ini"
    // gives "Config/.a.ini.tmpXXXXXX", whose X's mkstemp replaces in place.
    std::string pattern = (folder / ("." + path.filename().string() + ".tmpXXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return MakeError(Why("cannot create a temporary file for", path));

    // Keep the mode of the file we replace; a new file gets the usual 0644.
    struct stat old{};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);

    std::size_t toWrite = bytes.size();
    long long failAfter = gFailAfter.load();
    // With a limit of 4, a 10-byte file stops after 4 bytes and fails; a limit of 10 or more lets
    // it through.
    bool injected = failAfter >= 0 && static_cast<unsigned long long>(failAfter) < toWrite;
    if (injected) toWrite = static_cast<std::size_t>(failAfter);

    // The data must be on disk before the rename, or a power cut could leave the new name on an
    // incomplete file.
    bool ok = WriteAll(fd, bytes.data(), toWrite) && !injected && ::fsync(fd) == 0;
    std::string error = ok ? std::string() : (injected ? "write of " + path.string() + " interrupted"
                                                       : Why("cannot write", path));
    // Closes in every case, but keeps an earlier error in preference to its own.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = Why("cannot close", path);
    }
    if (ok && ::rename(pattern.c_str(), path.c_str()) != 0) {
        ok = false;
        error = Why("cannot replace", path);
    }
    if (!ok) {
        ::unlink(pattern.c_str());
        return MakeError(error);
    }
    // The rename itself must reach the disk too.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // Best effort: the new file is already in place, so a failure here is not reported.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

Expected<void> WriteFileAtomic(const fs::path& path, std::string_view text) {
    return WriteFileAtomic(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Expected<std::vector<std::uint8_t>> ReadFileBytes(const fs::path& path, std::size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return MakeError("cannot open " + path.string());
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    if (end < 0) return MakeError("cannot read " + path.string());
    auto size = static_cast<std::size_t>(end);
    // Checked before the buffer is allocated, so an oversized file costs no memory; exactly
    // maxBytes is accepted.
    if (size > maxBytes) {
        return MakeError(path.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
    }
    in.seekg(0);
    std::vector<std::uint8_t> bytes(size);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        return MakeError("cannot read " + path.string());
    }
    return bytes;
}

}  // namespace platform
