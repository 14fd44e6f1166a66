/*
 * Keeps the simulated drive's state on disk as a journal of flash changes, a controller INI, a
 * 32-byte counter file and raw namespace data. Opening the journal replays its records into the
 * FlashArray, cuts off an unfinished tail and leaves the descriptor at the end, where the Append
 * calls add one checksummed record each. A journal that is mostly superseded is rewritten from the
 * live flash during that open. Journal, counters and namespace data each own a descriptor that is
 * -1 until Open; without it, appends and counter stores do nothing and report no error, while
 * namespace reads and writes return false.
 */
#include "Persistence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/FileIo.h"
#include "platform/IniFile.h"

namespace simdrive {
namespace {

// Compared whole on open, so the first record starts at byte 8.
constexpr char kJournalHeader[8] = {'F', 'A', 'B', 'S', 'I', 'M', 'J', '1'};
constexpr std::uint32_t kRecordMagic = 0x4A524543;   // "CERJ" on disk
// Mark, type with three zero bytes, key, payload length: the type sits at offset 4, the key at 8
// and the length at 16.
constexpr std::size_t kRecordHeadBytes = 4 + 4 + 8 + 4;
// A page payload: its head and at most 128 sectors of 513 bytes; anything larger is damage.
constexpr std::uint32_t kMaxPayload = 36 + 128 * 513;

// These values are stored in the journal, so renumbering them would make existing journals replay
// wrongly.
enum RecordType : std::uint8_t { kProgram = 1, kErase = 2, kGrownBad = 3 };

// Writes the low byte first whatever the host's byte order, so 0x0102 becomes 02 01 00 00.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
// Each byte is widened to unsigned before its shift; a plain int would overflow for a top byte of
// 0x80 or more.
std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t GetU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(GetU32(p)) | static_cast<std::uint64_t>(GetU32(p + 4)) << 32;
}

// 32-bit FNV-1a. Passing an earlier result as hash continues the sum, so head and payload can be
// hashed in two calls and match one pass over both.
std::uint32_t Fnv1a(const std::uint8_t* data, std::size_t size, std::uint32_t hash = 2166136261u) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 16777619u;
    }
    return hash;
}

// Packs a page as a 36-byte head (sector count low byte first, slot flag, mode, slot bytes)
// followed by one tagged item per sector. ParsePagePayload reads the same layout, so the two must
// change together.
std::string PagePayload(const StoredPage& page) {
    std::string out;
    out.reserve(36 + page.data.size() + page.dataSectors * 2u);
    out.push_back(static_cast<char>(page.dataSectors & 0xFF));
    out.push_back(static_cast<char>(page.dataSectors >> 8));
    out.push_back(page.hasSlot ? 1 : 0);
    out.push_back(static_cast<char>(page.mode));
    out.append(reinterpret_cast<const char*>(page.slot.data()), page.slot.size());
    for (std::uint16_t entry : page.sectorMap) {
        // The high bit marks a sector filled with one repeated byte: 0x80FF is stored as the two
        // bytes 00 FF. Otherwise the entry is an index into page.data, so 3 copies bytes 1536 to
        // 2047 behind a tag of 1.
        if (entry & 0x8000) {
            out.push_back(0);
            out.push_back(static_cast<char>(entry & 0xFF));
        } else {
            out.push_back(1);
            out.append(reinterpret_cast<const char*>(page.data.data()) + static_cast<std::size_t>(entry) * 512, 512);
        }
    }
    return out;
}

// Expands every sector to its full 512 bytes and lets SetSectors build the page from them. Returns
// false on any length or tag that does not fit; page may be partly filled by then.
bool ParsePagePayload(const std::vector<std::uint8_t>& payload, StoredPage& page) {
    if (payload.size() < 36) return false;
    const std::size_t sectors = static_cast<std::size_t>(payload[0]) | static_cast<std::size_t>(payload[1]) << 8;
    // Bounds the buffer below to 64 KiB, and admits only the two flag values PagePayload writes.
    if (sectors > 128 || payload[2] > 1) return false;
    page.hasSlot = payload[2] == 1;
    page.mode = payload[3];
    std::memcpy(page.slot.data(), payload.data() + 4, kSpareSlotBytes);
    std::vector<std::uint8_t> raw(sectors * 512);
    std::size_t at = 36;
    for (std::size_t s = 0; s < sectors; ++s) {
        if (at >= payload.size()) return false;
        const std::uint8_t kind = payload[at++];
        if (kind == 0) {
            if (at >= payload.size()) return false;
            std::memset(raw.data() + s * 512, payload[at++], 512);
        } else if (kind == 1) {
            if (at + 512 > payload.size()) return false;
            std::memcpy(raw.data() + s * 512, payload.data() + at, 512);
            at += 512;
        } else {
            return false;
        }
    }
    // Leftover bytes mean the sector count and the content disagree, so the payload is refused
    // even though every sector was parsed.
    if (at != payload.size()) return false;
    page.SetSectors(raw);
    return true;
}

// Has to run before another library call can overwrite errno.
std::string ErrnoText() { return std::strerror(errno); }

// write may take only part of the data or be interrupted by a signal, so this loops until
// everything is out. On false, part of the data may already be in the file.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Builds the complete record in memory so that it can go out as one buffer. The checksum covers
// everything after the mark, padding included; an erase with its empty payload comes to 20 + 4 =
// 24 bytes.
std::string Record(std::uint8_t type, std::uint64_t key, const std::string& payload) {
    std::string out;
    out.reserve(kRecordHeadBytes + payload.size() + 4);
    PutU32(out, kRecordMagic);
    out.push_back(static_cast<char>(type));
    out.append(3, '\0');
    PutU64(out, key);
    PutU32(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
    PutU32(out, Fnv1a(bytes + 4, out.size() - 4));
    return out;
}

}  // namespace

FlashJournal::~FlashJournal() { Close(); }

// Resetting fd_ makes a repeated call harmless and turns later appends into no-ops.
void FlashJournal::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

platform::Expected<void> FlashJournal::Open(const std::filesystem::path& path, FlashArray& flash) {
    Close();
    path_ = path;
    records_ = 0;
    const std::string name = path.string();
    // End of the last record that was read whole and applied. After the header and one 24-byte
    // erase record it is 32; the file is later cut to this length.
    std::uint64_t goodEnd = 0;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            char header[8] = {};
            in.read(header, 8);
            if (in.gcount() == 0) {
                goodEnd = 0;   // an empty file: a fresh state
            } else if (in.gcount() != 8 || std::memcmp(header, kJournalHeader, 8) != 0) {
                return platform::MakeError(name + ": not a flash journal of the simulation");
            } else {
                goodEnd = 8;
                std::vector<std::uint8_t> payload;
                for (;;) {
                    std::uint8_t head[kRecordHeadBytes];
                    in.read(reinterpret_cast<char*>(head), kRecordHeadBytes);
                    if (in.gcount() == 0) break;
                    // A partial head can only be the end of the file, so it counts as an
                    // unfinished append and not as damage.
                    if (static_cast<std::size_t>(in.gcount()) < kRecordHeadBytes) break;   // cut short
                    const std::string where = name + ": record at byte " + std::to_string(goodEnd);
                    if (GetU32(head) != kRecordMagic) return platform::MakeError(where + " is damaged (no record mark)");
                    const std::uint8_t type = head[4];
                    const std::uint64_t key = GetU64(head + 8);
                    const std::uint32_t length = GetU32(head + 16);
                    // Checked before the resize, so a damaged length cannot ask for a huge buffer.
                    if (length > kMaxPayload) return platform::MakeError(where + " is damaged (length " + std::to_string(length) + ")");
                    payload.resize(length);
                    in.read(reinterpret_cast<char*>(payload.data()), length);
                    std::uint8_t sum[4] = {};
                    in.read(reinterpret_cast<char*>(sum), 4);
                    // A short read of either the payload or the checksum ends up here, before the
                    // record touches the flash or goodEnd.
                    if (!in) break;   // cut short at the end
                    // Starts at the type to match Record, then carries the sum on over the
                    // payload.
                    std::uint32_t check = Fnv1a(head + 4, kRecordHeadBytes - 4);
                    check = Fnv1a(payload.data(), payload.size(), check);
                    if (check != GetU32(sum)) return platform::MakeError(where + " is damaged (checksum)");
                    // Records are applied in file order, because a later erase or program of the
                    // same key has to act on what the earlier ones left.
                    switch (type) {
                        case kProgram: {
                            StoredPage page;
                            if (!ParsePagePayload(payload, page))
                                return platform::MakeError(where + " is damaged (page content)");
                            flash.RestorePage(key, std::move(page));
                            break;
                        }
                        case kErase: flash.RestoreErase(key); break;
                        case kGrownBad: flash.RestoreGrownBad(key); break;
                        default: return platform::MakeError(where + " has an unknown type " + std::to_string(type));
                    }
                    ++records_;
                    goodEnd += kRecordHeadBytes + length + 4;
                }
            }
        }
    }
    // Opened for writing only after the replay has succeeded, so a journal reported as damaged
    // stays as it was on disk.
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return platform::MakeError(name + ": cannot open for writing: " + ErrnoText());
    if (goodEnd == 0) {
        if (::ftruncate(fd_, 0) != 0 || !WriteAll(fd_, kJournalHeader, 8))
            return platform::MakeError(name + ": cannot write: " + ErrnoText());
        goodEnd = 8;
    } else if (::ftruncate(fd_, static_cast<off_t>(goodEnd)) != 0) {
        // Drops a record a killed process left half written.
        return platform::MakeError(name + ": cannot truncate: " + ErrnoText());
    }
    // The descriptor lacks O_APPEND and starts at offset 0; without this seek the next record
    // would overwrite the header.
    if (::lseek(fd_, 0, SEEK_END) < 0) return platform::MakeError(name + ": cannot seek: " + ErrnoText());
    // With 20 written pages live is 21, so compaction needs more than 84 records. With 10 pages
    // the product is only 44 and the floor of 64 decides, which spares small journals the rewrite.
    const std::uint64_t live = flash.WrittenPages() + 1;
    if (records_ > 64 && records_ > 4 * live) return Compact(flash);
    return {};
}

// Writes a snapshot beside the journal and renames it into place, so the path names either the old
// journal or the full new one. Erase records are left out, since a replay of the snapshot has no
// superseded pages to remove.
platform::Expected<void> FlashJournal::Compact(const FlashArray& flash) {
    const std::filesystem::path temp = path_.string() + ".tmp";
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return platform::MakeError(temp.string() + ": cannot create: " + ErrnoText());
    bool ok = WriteAll(out, kJournalHeader, 8);
    std::uint64_t count = 0;
    flash.ForEach(
        [&](std::uint64_t key, const StoredPage& page) {
            const std::string r = Record(kProgram, key, PagePayload(page));
            ok = ok && WriteAll(out, r.data(), r.size());
            ++count;
        },
        [&](std::uint64_t blockKey) {
            const std::string r = Record(kGrownBad, blockKey, {});
            ok = ok && WriteAll(out, r.data(), r.size());
            ++count;
        });
    // The data must reach the disk before the rename, or a system crash could leave the journal's
    // name on incomplete content.
    ok = ok && ::fsync(out) == 0;
    ::close(out);
    if (!ok || std::rename(temp.c_str(), path_.c_str()) != 0) {
        std::filesystem::remove(temp);
        return {};   // the old journal stands and still replays to the same state
    }
    // The old descriptor still refers to the replaced file, where further appends would be lost,
    // so the journal is reopened by name.
    Close();
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) return platform::MakeError(path_.string() + ": cannot reopen: " + ErrnoText());
    records_ = count;
    return {};
}

// records_ grows only once the whole record is written, so it counts complete records.
platform::Expected<void> FlashJournal::Append(std::uint8_t type, std::uint64_t key, const std::string& payload) {
    if (fd_ < 0) return {};   // no state folder: memory only
    const std::string record = Record(type, key, payload);
    if (!WriteAll(fd_, record.data(), record.size()))
        return platform::MakeError(path_.string() + ": cannot append: " + ErrnoText());
    ++records_;
    return {};
}

platform::Expected<void> FlashJournal::AppendProgram(std::uint64_t pageKey, const StoredPage& page) {
    return Append(kProgram, pageKey, PagePayload(page));
}
platform::Expected<void> FlashJournal::AppendErase(std::uint64_t blockKey) { return Append(kErase, blockKey, {}); }
platform::Expected<void> FlashJournal::AppendGrownBad(std::uint64_t blockKey) { return Append(kGrownBad, blockKey, {}); }

// fresh matters only when the file is missing. In an existing file, a missing RunMode is read as
// an empty string and goes through the same check as any other value.
platform::Expected<ControllerState> ReadControllerState(const std::filesystem::path& path, ControllerState fresh) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return fresh;
    platform::IniFile ini(path);
    if (ini.loadFailed()) return platform::MakeError(path.string() + ": " + ini.loadError());
    ControllerState state = fresh;
    const std::string mode = ini.ReadString("Controller", "RunMode", "");
    if (!ParseRunMode(mode, state.runMode)) {
        return platform::MakeError(path.string() + ": [Controller] RunMode \"" + mode +
                                   "\" is not ROM, MPISP, FinalFW or RDT");
    }
    // Only the exact text 1 sets the flag; a missing key means false, which is why the writer
    // omits it then.
    state.systemAreaErased = ini.ReadString("Controller", "SystemAreaErased", "0") == "1";
    return state;
}

platform::Expected<void> WriteControllerState(const std::filesystem::path& path, const ControllerState& state) {
    std::string text = "[Controller]\r\nRunMode=";
    text += RunModeName(state.runMode);
    text += "\r\n";
    if (state.systemAreaErased) text += "SystemAreaErased=1\r\n";
    return platform::WriteFileAtomic(path, std::string_view(text));
}

UsageFile::~UsageFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Creates the file if needed. An empty file is accepted and leaves the buffer zeroed, so all
// counters start at 0; otherwise the size must be exactly four 8-byte words.
platform::Expected<UsageCounters> UsageFile::Open(const std::filesystem::path& path) {
    constexpr std::size_t kBytes = 32;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return platform::MakeError(path.string() + ": cannot open: " + ErrnoText());
    std::uint8_t bytes[kBytes] = {};
    const ssize_t n = ::pread(fd_, bytes, kBytes, 0);
    if (n < 0) return platform::MakeError(path.string() + ": cannot read: " + ErrnoText());
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return platform::MakeError(path.string() + ": " + ErrnoText());
    if (st.st_size != 0 && st.st_size != static_cast<off_t>(kBytes))
        return platform::MakeError(path.string() + ": holds " + std::to_string(st.st_size) + " bytes, not " +
                                   std::to_string(kBytes));
    auto word = [&](int i) {
        std::uint64_t value = 0;
        // Goes from the highest byte down, so stored bytes 01 02 followed by zeros give 0x0201, or
        // 513.
        for (int b = 7; b >= 0; --b) value = value << 8 | bytes[i * 8 + b];
        return value;
    };
    return UsageCounters{word(0), word(1), word(2), word(3)};
}

// The word order must match the one Open returns. The write result is dropped on purpose, as
// counting must not fail a command.
void UsageFile::Store(const UsageCounters& counters) {
    if (fd_ < 0) return;   // no state folder: memory only
    std::uint8_t bytes[32];
    const std::uint64_t words[4] = {counters.sectorsRead, counters.sectorsWritten, counters.readCommands,
                                    counters.writeCommands};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    (void)!::pwrite(fd_, bytes, sizeof bytes, 0);
}

NamespaceFile::~NamespaceFile() {
    if (fd_ >= 0) ::close(fd_);
}

platform::Expected<void> NamespaceFile::Open(const std::filesystem::path& path, std::uint64_t sectors) {
    path_ = path;
    sectors_ = sectors;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return platform::MakeError(path.string() + ": cannot open: " + ErrnoText());
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return platform::MakeError(path.string() + ": " + ErrnoText());
    // Growing adds a hole that reads as zeros, shrinking cuts off the tail, and a file of the
    // right size keeps its data untouched.
    if (static_cast<std::uint64_t>(st.st_size) != sectors * 512 &&
        ::ftruncate(fd_, static_cast<off_t>(sectors * 512)) != 0)
        return platform::MakeError(path.string() + ": cannot size: " + ErrnoText());
    return {};
}

bool NamespaceFile::Read(std::uint64_t lba, std::uint32_t count, std::uint8_t* out) const {
    // Testing lba first keeps the subtraction from wrapping, and no sum can overflow. With 100
    // sectors, lba 98 and count 3 fail because only 2 remain.
    if (fd_ < 0 || lba > sectors_ || count > sectors_ - lba) return false;
    std::size_t left = static_cast<std::size_t>(count) * 512;
    off_t at = static_cast<off_t>(lba * 512);
    while (left > 0) {
        const ssize_t n = ::pread(fd_, out, left, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // End of file inside the namespace means the file is shorter than its set size; the rest
        // reads as zeros, like a hole.
        if (n == 0) {
            std::memset(out, 0, left);
            break;
        }
        out += n;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Same bounds as Read. A failure partway leaves the sectors already written in place.
bool NamespaceFile::Write(std::uint64_t lba, std::uint32_t count, const std::uint8_t* in) {
    if (fd_ < 0 || lba > sectors_ || count > sectors_ - lba) return false;
    std::size_t left = static_cast<std::size_t>(count) * 512;
    off_t at = static_cast<off_t>(lba * 512);
    while (left > 0) {
        const ssize_t n = ::pwrite(fd_, in, left, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        in += n;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Cutting to zero discards all data, and extending again restores the size as one hole, without
// writing any zeros.
bool NamespaceFile::Clear() {
    if (fd_ < 0) return false;
    return ::ftruncate(fd_, 0) == 0 && ::ftruncate(fd_, static_cast<off_t>(sectors_ * 512)) == 0;
}

}  // namespace simdrive
