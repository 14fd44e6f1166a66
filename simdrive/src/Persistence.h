#pragma once
// A drive's state folder. The flash lives in an append-only journal: every successful program,
// erase and grown bad block adds one record with a checksum, written through at once, so the
// next process replays exactly what this one did even if this one is killed. A record cut
// short at the end (a process killed mid-write) is dropped; a damaged record anywhere else is
// an error naming the file and the byte offset, and nothing is replaced. The controller's own
// state is a small INI written whole; the namespace is a sparse file.
#include <cstdint>
#include <filesystem>
#include <string>

#include "FlashArray.h"
#include "platform/Expected.h"
#include "simdrive/DebugInfo.h"

namespace simdrive {

class FlashJournal {
public:
    FlashJournal() = default;
    ~FlashJournal();
    FlashJournal(const FlashJournal&) = delete;
    FlashJournal& operator=(const FlashJournal&) = delete;

    // Replays the journal at path into flash (creating an empty journal when there is none)
    // and keeps it open for appending. Compacts it when most of it is superseded.
    platform::Expected<void> Open(const std::filesystem::path& path, FlashArray& flash);
    void Close();

    platform::Expected<void> AppendProgram(std::uint64_t pageKey, const StoredPage& page);
    platform::Expected<void> AppendErase(std::uint64_t blockKey);
    platform::Expected<void> AppendGrownBad(std::uint64_t blockKey);

    std::uint64_t RecordCount() const { return records_; }

private:
    platform::Expected<void> Append(std::uint8_t type, std::uint64_t key, const std::string& payload);
    platform::Expected<void> Compact(const FlashArray& flash);

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t records_ = 0;
};

struct ControllerState {
    RunMode runMode = RunMode::Rom;
    bool systemAreaErased = false;   // the boot ROM's system blocks were wiped (see DriveCore)
};

// Missing file: fresh is returned. A file that exists but does not parse: an error naming it.
platform::Expected<ControllerState> ReadControllerState(const std::filesystem::path& path, ControllerState fresh);
platform::Expected<void> WriteControllerState(const std::filesystem::path& path, const ControllerState& state);

// What the drive has taken and given since it was built, for its health and vendor log pages.
struct UsageCounters {
    std::uint64_t sectorsRead = 0;      // host reads
    std::uint64_t sectorsWritten = 0;   // host writes and the pages programmed into the flash
    std::uint64_t readCommands = 0;
    std::uint64_t writeCommands = 0;
};

// The counters as four little-endian 64-bit words, rewritten in place after each change so the
// next process goes on counting where this one stopped, as the flash journal goes on with the
// flash. A missing file counts from zero; one of another size is an error naming it.
class UsageFile {
public:
    UsageFile() = default;
    ~UsageFile();
    UsageFile(const UsageFile&) = delete;
    UsageFile& operator=(const UsageFile&) = delete;

    platform::Expected<UsageCounters> Open(const std::filesystem::path& path);
    void Store(const UsageCounters& counters);   // a failed write leaves the older counts

private:
    int fd_ = -1;
};

// Namespace 1 as a sparse file of a fixed size: only written sectors take disk space.
class NamespaceFile {
public:
    NamespaceFile() = default;
    ~NamespaceFile();
    NamespaceFile(const NamespaceFile&) = delete;
    NamespaceFile& operator=(const NamespaceFile&) = delete;

    platform::Expected<void> Open(const std::filesystem::path& path, std::uint64_t sectors);
    std::uint64_t sectors() const { return sectors_; }
    bool Read(std::uint64_t lba, std::uint32_t count, std::uint8_t* out) const;
    bool Write(std::uint64_t lba, std::uint32_t count, const std::uint8_t* in);
    bool Clear();   // everything reads as zeros again

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t sectors_ = 0;
};

}  // namespace simdrive
