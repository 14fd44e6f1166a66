#pragma once
// INI files with the semantics of the Windows profile functions that the settings files were
// written for: sections and keys match without regard to case, the first match wins, values are
// trimmed (and lose one pair of enclosing quotes), and every line the reader does not understand
// (comments, garbage, duplicates) is kept as it is. A write changes only its own line and then
// replaces the whole file atomically, so an interrupted write leaves the old file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"

namespace platform {

class IniFile {
public:
    // Files larger than this are refused rather than read: settings files are small, and a
    // runaway file must not take the process's memory.
    static constexpr std::size_t kMaxFileBytes = 16u << 20;

    // Reads path; a missing file reads as empty (reads give defaults, the first write creates
    // it). A file that exists but cannot be read sets loadError() and refuses every write, so
    // that a file we could not read is never replaced by one that lost its content.
    explicit IniFile(std::filesystem::path path);
    // An INI held in memory only (bundles, tests); Save() and the writes keep it in memory.
    static IniFile FromText(std::string_view text);

    const std::filesystem::path& path() const { return path_; }
    bool loadFailed() const { return !loadError_.empty(); }
    const std::string& loadError() const { return loadError_; }

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // Decimal with an optional sign; "0x" or "$" introduces hex. Anything else, or a number
    // outside 32 bits, gives the fallback.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const;
    // Hex text with an optional "0x"; outside 32 bits or not hex gives the fallback.
    std::uint32_t ReadHex(std::string_view section, std::string_view key, std::uint32_t fallback) const;
    // "0" is false, any other integer true; a non-number gives the fallback.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    std::vector<std::string> ReadSections() const;                       // first spelling, once each
    std::vector<std::string> ReadSectionKeys(std::string_view section) const;
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

    // Writes return an error, and change nothing, when the file cannot be written, when the load
    // failed, or when a name or value would break the line structure (a line break, a key with
    // "=", a section with "]").
    Expected<void> WriteString(std::string_view section, std::string_view key, std::string_view value);
    Expected<void> WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
    // Upper-case hex, zero-padded to width digits (0 = no padding), without a prefix.
    Expected<void> WriteHex(std::string_view section, std::string_view key, std::uint64_t value, int width = 0);
    Expected<void> WriteBool(std::string_view section, std::string_view key, bool value);
    Expected<void> DeleteKey(std::string_view section, std::string_view key);
    Expected<void> EraseSection(std::string_view section);

    // Between BeginUpdate and EndUpdate the writes stay in memory; EndUpdate saves once. Writers
    // of hundreds of keys use this so the file is replaced once, not once per key.
    void BeginUpdate();
    Expected<void> EndUpdate();

    Expected<void> Save();
    std::string Text() const;

private:
    struct Line {
        std::string raw;
        enum class Kind : std::uint8_t { Other, Section, Key } kind = Kind::Other;
        std::string name;   // section name or key, as written (trimmed)
        std::string value;  // keys only: trimmed, quotes removed
    };

    IniFile() = default;
    void Parse(std::string_view text);
    static Line Classify(std::string raw);
    // Index of the first section line named section, or npos.
    std::size_t FindSection(std::string_view section) const;
    std::size_t SectionEnd(std::size_t sectionLine) const;  // one past its last line
    std::size_t FindKey(std::size_t sectionLine, std::string_view key) const;
    Expected<void> Commit(std::vector<Line> previous);

    std::filesystem::path path_;
    bool inMemory_ = false;
    std::string loadError_;
    std::vector<Line> lines_;
    std::string newline_ = "\r\n";
    bool bom_ = false;
    bool finalNewline_ = true;
    int updateDepth_ = 0;
    bool dirty_ = false;
};

// The integer rules of ReadInteger, for callers that parse a value themselves.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);
std::optional<std::uint32_t> ParseIniHex(std::string_view text);

}  // namespace platform
