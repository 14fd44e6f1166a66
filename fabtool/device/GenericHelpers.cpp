/*
 * Turns settings text into numbers, computes CRC-16 values, searches buffers, handles files and
 * folders, and waits without freezing the caller. The parsers and FindNthChar take their character
 * limit from Budget; the hex parsers are one template, ParseHex, and the percent functions build
 * on ParseSignedDec. The whole-file writers pass through WriteWholeFile and differ only in what
 * they return. Failures come back as -1, 0, false or an empty optional, while the two
 * folder-deleting functions report nothing. The one piece of shared mutable state is the pump
 * pointer, which SetWaitMessagePump stores and WaitWithMessages loads on each turn.
 */
#include "GenericHelpers.h"

#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>

#include "platform/Clock.h"
#include "platform/FileIo.h"

namespace fs = std::filesystem;

namespace {

// Entry i: the CRC-16/ARC remainder of the 4-bit value i.
constexpr std::uint16_t kCrcNibbles[16] = {
    0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
    0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400,
};

// A negative n counts as 0, so a loop bounded by this result neither runs past the text nor starts
// on a bad limit.
int Budget(std::string_view text, int n) {
    return static_cast<int>(std::min<std::size_t>(text.size(), n < 0 ? 0 : static_cast<std::size_t>(n)));
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits are shifted in four bits at a time until the first character that is no hex digit. An
// unusable text therefore gives 0 with no overflow, the same as a real "0".
template <class T>
T ParseHex(std::string_view text, int n, bool* outOfRange) {
    constexpr int kBits = sizeof(T) * 8;
    T value = 0;
    bool overflow = false;
    for (int i = 0, end = Budget(text, n); i < end; ++i) {
        char c = text[static_cast<std::size_t>(i)];
        // Lets a prefix through: "0x1F" reads 0, skips the x, then gives 31. The skipped character
        // still counts against n, so n = 3 gives 1. After a nonzero digit an x ends the number.
        if ((c == 'x' || c == 'X') && value == 0) continue;
        int digit = HexValue(c);
        if (digit < 0) break;
        // Tested before the shift, because a nonzero top nibble is about to be pushed out. In 32
        // bits "100000000" reaches 0x10000000 after eight digits; the ninth sets the flag and
        // leaves 0.
        overflow = overflow || (value >> (kBits - 4)) != 0;
        value = static_cast<T>((value << 4) | static_cast<T>(digit));
    }
    if (outOfRange) *outOfRange = overflow;
    return value;
}

// Decimal digits with the rule that blanks are skipped while the value is still 0.
std::uint64_t ParseDecDigits(std::string_view text, int n, std::uint64_t limit, bool* overflow) {
    std::uint64_t value = 0;
    *overflow = false;
    for (int i = 0, end = Budget(text, n); i < end; ++i) {
        char c = text[static_cast<std::size_t>(i)];
        // The test is on the value, not the position, so blanks after leading zeros are skipped
        // too: "0 7" gives 7, while "12 3" stops at 12.
        if (c == ' ' && value == 0) continue;
        if (!IsDigit(c)) break;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Rearranged from value * 10 + digit > limit so that the test itself cannot wrap. With
        // UINT64_MAX, 1844674407370955161 followed by 5 still fits and followed by 6 does not.
        if (value > (limit - digit) / 10) *overflow = true;
        value = value * 10 + digit;
    }
    return value;
}

// Folder functions call this first so that paths written with backslashes work with the file
// system calls here.
std::string Separators(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Atomic because the pump may be installed on one thread while others are waiting; null means no
// pump runs.
std::atomic<void (*)()> gMessagePump{nullptr};

}  // namespace

// Takes the low nibble of the byte first, then the high one, as the reflected polynomial requires.
// For byte 0x01 and crc 0 the first lookup gives 0xCC01, the second 0xCC01 ^ 0x0CC0 = 0xC0C1.
std::uint16_t Crc16Step(std::uint8_t byte, std::uint16_t crc) {
    std::uint16_t c = static_cast<std::uint16_t>(kCrcNibbles[(crc ^ byte) & 0xF] ^ (crc >> 4));
    return static_cast<std::uint16_t>(kCrcNibbles[((byte >> 4) ^ c) & 0xF] ^ (c >> 4));
}

std::uint16_t Crc16Update(const void* buffer, int length, std::uint16_t start) {
    if (!buffer || length <= 0) return start;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::uint16_t crc = start;
    for (int i = 0; i < length; ++i) crc = Crc16Step(bytes[i], crc);
    return crc;
}

std::uint16_t Crc16(const void* buffer, int length) { return Crc16Update(buffer, length, 0); }

std::uint32_t ParseHex32(std::string_view text, int n, bool* outOfRange) {
    return ParseHex<std::uint32_t>(text, n, outOfRange);
}

std::uint32_t ParseHex32Alt(std::string_view text, int n, bool* outOfRange) {
    return ParseHex<std::uint32_t>(text, n, outOfRange);
}

std::uint64_t ParseHex64(std::string_view text, int n, bool* outOfRange) {
    return ParseHex<std::uint64_t>(text, n, outOfRange);
}

std::int32_t ParseSignedDec(std::string_view text, int n, bool* outOfRange) {
    if (outOfRange) *outOfRange = false;
    // A leading blank is not skipped here, unlike in ParseDec64: " 5" gives 0, without the
    // outOfRange flag.
    if (text.empty() || !(IsDigit(text[0]) || text[0] == '+' || text[0] == '-')) return 0;
    bool negative = text[0] == '-';
    std::string_view digits = IsDigit(text[0]) ? text : text.substr(1);
    std::uint64_t value = 0;
    bool overflow = false;
    for (int i = 0, end = Budget(digits, n); i < end; ++i) {
        char c = digits[static_cast<std::size_t>(i)];
        if (!IsDigit(c)) break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // The negative side reaches one further, so "-2147483648" is in range and "2147483648" is
        // not.
        std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
        if (value > limit) overflow = true;
        // Cutting back to 32 bits each turn keeps the next multiplication by ten within 64 bits
        // however long the text is. "4294967297" ends as 1, and the overflow flag, once set, stays
        // set.
        value &= 0xFFFFFFFFull;
    }
    if (outOfRange) *outOfRange = overflow;
    auto bits = static_cast<std::uint32_t>(value);
    // Negated as unsigned, since the magnitude 2147483648 has no positive int32 form to negate.
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

std::uint64_t ParseDec64(std::string_view text, int n, bool* outOfRange) {
    bool overflow = false;
    std::uint64_t value = ParseDecDigits(text, n, UINT64_MAX, &overflow);
    if (outOfRange) *outOfRange = overflow;
    return value;
}

std::int32_t ParseDec32(std::string_view text, int n, bool* outOfRange) {
    if (outOfRange) *outOfRange = false;
    // The -1 for a text that is no number leaves outOfRange false. "4294967295" wraps to -1 as
    // well but sets the flag, so only the flag tells the two apart.
    if (text.empty() || n <= 0 || !IsDigit(text[0])) return -1;
    // The digits are accumulated in 32 bits, wrapping as the stored files have always been read.
    std::uint32_t value = 0;
    bool overflow = false;
    for (int i = 0, end = Budget(text, n); i < end; ++i) {
        char c = text[static_cast<std::size_t>(i)];
        if (c == ' ' && value == 0) continue;
        if (!IsDigit(c)) break;
        auto wide = static_cast<std::uint64_t>(value) * 10 + static_cast<std::uint64_t>(c - '0');
        if (overflow || wide > 2147483647ull) overflow = true;
        value = static_cast<std::uint32_t>(wide);
    }
    if (outOfRange) *outOfRange = overflow;
    return static_cast<std::int32_t>(value);
}

// n counts from start, yet the returned index is measured from the beginning of the text. In
// "a/b/c" the second '/' from 0 is at 3; from start 2 that same one is the first.
int FindNthChar(std::string_view text, int n, int start, char ch, int occurrence) {
    if (occurrence < 1 || start < 0) return -1;
    int length = static_cast<int>(text.size());
    int end = std::min(length, start + Budget(text, n));
    int seen = 0;
    for (int i = start; i < end; ++i) {
        if (text[static_cast<std::size_t>(i)] == ch && ++seen == occurrence) return i;
    }
    return -1;
}

int FindCharIndex(const char* text, char ch) {
    if (!text) return -1;
    const char* hit = std::strchr(text, ch);
    return hit ? static_cast<int>(hit - text) : -1;
}

const std::uint8_t* FindBytesInRange(const std::uint8_t* buffer, int end, int start,
                                     const std::uint8_t* pattern, int length) {
    // end is exclusive. A length of 0 passes this guard and matches at start.
    if (!buffer || !pattern || length < 0 || start < 0 || end - start < length) return nullptr;
    for (int p = start; p <= end - length; ++p) {
        // Compared as text: a terminating zero that both share ends the comparison as a match.
        bool match = true;
        for (int i = 0; i < length; ++i) {
            std::uint8_t a = buffer[p + i];
            if (a != pattern[i]) {
                match = false;
                break;
            }
            // As a result, pattern bytes after a zero are not compared: 41 00 42 matches 41 00 99,
            // and a pattern beginning with 0 matches at the first zero byte.
            if (a == 0) break;
        }
        if (match) return buffer + p;
    }
    return nullptr;
}

int FindIntIndex(const std::int32_t* values, int count, std::int32_t key) {
    if (!values) return -1;
    for (int i = 0; i < count; ++i) {
        if (values[i] == key) return i;
    }
    return -1;
}

int FindRecordIndex(const void* records, int count, const void* record, int recordSize) {
    if (!records || !record || count <= 0 || recordSize <= 0 || recordSize > 512) return -1;
    const auto* bytes = static_cast<const std::uint8_t*>(records);
    for (int i = 0; i < count; ++i) {
        // Both factors are widened first so that the offset of a late record does not overflow
        // int.
        if (std::memcmp(bytes + static_cast<std::size_t>(i) * static_cast<std::size_t>(recordSize), record,
                        static_cast<std::size_t>(recordSize)) == 0)
            return i;
    }
    return -1;
}

bool IsAllSpaces(std::string_view text, int n) {
    for (int i = 0; i < n; ++i) {
        // A text shorter than n fails, as missing characters are not taken for blanks; an n of 0
        // or less gives true.
        if (static_cast<std::size_t>(i) >= text.size() || text[static_cast<std::size_t>(i)] != ' ') return false;
    }
    return true;
}

int HexPairToByte(const char* pair) {
    if (!pair) return 0;
    int high = HexValue(pair[0]);
    // The second character is read only when the first is not the terminator, which keeps an empty
    // string from being read past its end. "A5" gives 165, and "7" alone gives 112.
    int low = pair[0] ? HexValue(pair[1]) : -1;
    return (high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low);
}

bool IsValidPercentText(std::string_view text) {
    auto percent = text.find('%');
    if (percent == std::string_view::npos) return false;
    int value = ParseSignedDec(text, static_cast<int>(percent));
    if (value >= 1 && value <= 100) return true;
    // ParseSignedDec also gives 0 for a text without a number, so zero is accepted only in this
    // exact spelling; "abc%" and "00%" are refused.
    return value == 0 && text == "0%";
}

// Falls back to 100 when there is no percent sign or the value is outside 0 to 100: "35%" gives
// 35, "150%" and "-5%" give 100. A text like "abc%" gives 0.
int PercentFromText(std::string_view text) {
    auto percent = text.find('%');
    if (percent == std::string_view::npos) return 100;
    int value = ParseSignedDec(text, static_cast<int>(percent));
    return (value < 0 || value > 100) ? 100 : value;
}

std::optional<int> PortIndexFromItem(std::string_view item, int slotCount, int startPortIndex) {
    if (item.size() <= 5) return std::nullopt;
    std::string_view number = item.substr(5);
    while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
    bool negative = !number.empty() && number.front() == '-';
    if (!number.empty() && (number.front() == '-' || number.front() == '+')) number.remove_prefix(1);
    // At most nine digits, so the sum below stays within int without an overflow test.
    if (number.empty() || number.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : number) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    // With startPortIndex 12, "Port 13" becomes 1. The result can be negative or beyond the slots,
    // so a caller has to check it before indexing.
    if (slotCount == 12) value -= startPortIndex;
    return value;
}

void ShuffledBytes(int m, int n, std::uint8_t* out) {
    if (!out || n <= 0) return;
    // The distribution below needs an upper bound of at least 0, hence m of at least 1.
    if (m < 1) m = 1;
    n = std::min(n, 512);
    std::uint8_t area[512];
    // Swapping only moves these entries, so a byte value appears in the output at most twice.
    for (int i = 0; i < 512; ++i) area[i] = static_cast<std::uint8_t>(i % 256);
    // The bytes become PSID masks and firmware-authentication trailers: a generator seeded with
    // the time would hand two ports started in the same second the same mask, and anyone who
    // knows the hour could rebuild it. The system's random source is drawn instead, and no
    // generator state is shared between the worker threads.
    std::random_device source;
    std::uniform_int_distribution<int> pick(0, m - 1);
    for (int i = 0; i < n; ++i) {
        int j = pick(source);
        // An index past the area leaves byte i in place. With m = 1 every index is 0, so n = 3
        // gives 2, 0, 1.
        if (j < 512) std::swap(area[i], area[j]);
    }
    std::memcpy(out, area, static_cast<std::size_t>(n));
}

std::string SafeFileNamePart(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Compared as unsigned so that bytes from 0x80 up, as in UTF-8 names, are not mistaken for
        // control characters.
        auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) c = '_';
    }
    // A run of dots could name the parent folder once the part stands alone; a single dot is
    // kept inside a name ("A1.2") but not as the whole part.
    for (std::size_t i = 0; i < out.size();) {
        if (out[i] != '.') {
            ++i;
            continue;
        }
        std::size_t end = out.find_first_not_of('.', i);
        if (end == std::string::npos) end = out.size();
        // The replacement is as long as the run, so end stays valid as the next position. "../x"
        // is first ".._x" and then "___x".
        if (end - i >= 2 || out.size() == 1) out.replace(i, end - i, end - i, '_');
        i = end;
    }
    return out;
}

bool WriteWholeFile(const std::string& path, const void* buffer, int length) {
    // A null buffer is accepted with length 0, which asks for an empty file.
    if (length < 0 || (!buffer && length > 0)) return false;
    std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(length));
    return platform::WriteFileAtomic(path, bytes).ok();
}

int WriteBinaryFile(const std::string& path, const void* buffer, int length) {
    return WriteWholeFile(path, buffer, length) ? 1 : 0;
}

// With length 0, success and failure both return 0; WriteBinaryFile tells them apart.
int WriteBufferToFile(const std::string& path, const void* buffer, int length) {
    return WriteWholeFile(path, buffer, length) ? length : 0;
}

int WriteBufferToFileStr(const std::string& path, const void* buffer, int length) {
    return WriteBufferToFile(path, buffer, length);
}

int AppendTextToFile(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::app);
    if (!out) return 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Pushes buffered text out before the stream state is tested; otherwise a failed write could
    // surface only in the destructor, after 1 was returned.
    out.flush();
    return out ? 1 : 0;
}

int ReadWholeFile(const std::string& path, void* buffer, int capacity) {
    if (!buffer || capacity < 0) return -1;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return -1;
    auto bytes = platform::ReadFileBytes(path, static_cast<std::size_t>(capacity));
    if (!bytes) return -1;
    // No terminating zero is added, so a caller treating the buffer as text must go by the
    // returned size.
    std::memcpy(buffer, bytes->data(), bytes->size());
    return static_cast<int>(bytes->size());
}

int GetFileLength(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return 0;
    // Sizes beyond int are capped at INT_MAX instead of wrapping negative. A missing file gives 0,
    // like an empty one.
    return size > static_cast<std::uintmax_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

int GetFileLengthStr(const std::string& path) { return GetFileLength(path); }

std::string GetExeDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return "/";
    std::string dir = exe.parent_path().string();
    // A program lying directly in the root has the parent "/", which must not become "//".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool CreateFolderPath(const std::string& path) {
    std::string copy = Separators(path);
    if (copy.empty()) return false;
    std::error_code ec;
    // Each prefix before a separator is created in turn; a leading separator is the root.
    for (int k = 1;; ++k) {
        int at = FindNthChar(copy, static_cast<int>(copy.size()), 0, '/', k);
        if (at < 0) break;
        // For "/a/b/c" the separators are at 0, 2 and 4: the first is skipped, the others create
        // "/a" and "/a/b", and the whole path follows after the loop.
        if (at == 0) continue;
        fs::path prefix = copy.substr(0, static_cast<std::size_t>(at));
        if (!fs::is_directory(prefix, ec)) fs::create_directory(prefix, ec);
    }
    if (!fs::is_directory(copy, ec)) fs::create_directory(copy, ec);
    // Errors on the way are not reported one by one; what counts is whether the folder exists at
    // the end, so an existing folder is a success.
    return fs::is_directory(copy, ec);
}

bool CreateFolderPathSz(const char* path) { return path && CreateFolderPath(path); }

std::string FileBaseName(std::string_view path) {
    // Without a dot rfind gives npos, the largest value, and min then keeps the whole text. Only
    // the last extension goes: "dir/a.b.txt" gives "a.b".
    std::string_view cut = path.substr(0, std::min(path.rfind('.'), path.size()));
    auto slash = cut.find_last_of("\\/:");
    return std::string(slash == std::string_view::npos ? cut : cut.substr(slash + 1));
}

std::string LastFolderName(std::string_view folder) {
    // One trailing separator is dropped so that "a/b/" gives "b" and not an empty name.
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
    auto slash = folder.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

std::string ParentFolderPath(std::string_view folder) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
    auto slash = folder.find_last_of("\\/");
    // "/a/b/" gives "/a". A text without a separator comes back as it is, so a loop climbing
    // upward must also stop when the result no longer changes.
    return std::string(slash == std::string_view::npos ? folder : folder.substr(0, slash));
}

void DeleteFolderFiles(const std::string& folder) {
    std::error_code ec;
    fs::path root = Separators(folder);
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, which steers the loop: an entry that cannot be deleted does not stop
        // the rest.
        std::error_code ignored;
        // is_directory looks through links, so the second test is what sends a link to a folder to
        // the remove branch, where only the link goes.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            DeleteFolderFiles((it->path() / "").string());
        } else {
            fs::remove(it->path(), ignored);
        }
    }
}

void DeleteFolderFilesByPattern(const std::string& folder, const std::string& pattern) {
    std::error_code ec;
    fs::path root = Separators(folder);
    // "*.*" matches every name there, with or without a dot.
    std::string glob = pattern == "*.*" ? "*" : pattern;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Case is ignored, and without FNM_PERIOD a "*" also matches names that begin with a dot.
        if (::fnmatch(glob.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            // The pattern is not passed on: a folder whose name matches loses its files whatever
            // they are called.
            DeleteFolderFiles((it->path() / "").string());
        } else {
            fs::remove(it->path(), ignored);
        }
    }
}

bool IsWow64() { return false; }

bool IsWindows10() { return false; }

// Writes to sysfs directly, which needs the rights to open that entry. The function of the same
// name in fabtool takes a tool folder and runs the console program instead.
bool RescanDeviceTree() {
    std::ofstream rescan("/sys/bus/pci/rescan");
    if (!rescan) return false;
    rescan << "1";
    // The kernel sees the write only at the flush, so a refusal shows in the stream state after
    // it.
    rescan.flush();
    return static_cast<bool>(rescan);
}

void SetWaitMessagePump(void (*pump)()) { gMessagePump = pump; }

std::uint32_t WaitWithMessages(std::uint32_t ms) {
    platform::Clock& clock = platform::CurrentClock();
    std::uint32_t start = clock.TickCount();
    for (;;) {
        // Runs on the waiting thread, and at least once even for ms = 0, so a pump must cope with
        // calls from worker threads.
        if (auto pump = gMessagePump.load()) pump();
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        std::uint32_t elapsed = clock.TickCount() - start;
        // Strictly more than ms must have passed. For ms = 25, exact sleeps of 10, 10 and 6 return
        // 26. With ms = 0xFFFFFFFF this is never true and the wait does not end.
        if (elapsed > ms) return elapsed;
        // Short sleeps instead of spinning: twelve workers wait this way at once.
        clock.SleepMs(std::min<std::uint32_t>(ms - elapsed + 1, 10));
    }
}
