/*
 * Holds an INI text as a list of classified lines, so lookups and edits work on the same list and
 * comments, blank lines and unreadable lines go back out with their text unchanged. Parse fills
 * the list from a file or from memory; a lookup finds a section line first and then a key line
 * before the next section. Edits change the list and end in Commit, which saves at once or,
 * between BeginUpdate and EndUpdate, leaves saving to the outermost EndUpdate. An existing file
 * that could not be read leaves its error in loadError_, and writes are then refused so that its
 * content is not replaced.
 */
#include "platform/IniFile.h"

#include <charconv>
#include <cstdio>

#include "platform/FileIo.h"
#include "platform/Paths.h"

namespace platform {
namespace {

constexpr std::size_t npos = std::string::npos;

std::string_view Trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Takes off one matching pair: "a" in double quotes gives a, while a text opening with one kind of
// quote and closing with the other stays whole. The size test keeps a lone quote from counting as
// both ends.
std::string_view Unquote(std::string_view s) {
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != npos; }

// Refuses names that would read back as something else: a line break would split the entry in two,
// a ']' would end the section name early, a '=' would cut the key short, and a key starting with
// '[' or ';' would be classified as a section or a comment.
Expected<void> CheckNames(std::string_view section, std::string_view key, std::string_view value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
        return MakeError("an INI name or value may not contain a line break");
    }
    if (Trim(section).empty() || section.find(']') != npos) {
        return MakeError("invalid INI section name \"" + std::string(section) + "\"");
    }
    std::string_view k = Trim(key);
    if (k.empty() || key.find('=') != npos || k.front() == '[' || k.front() == ';') {
        return MakeError("invalid INI key \"" + std::string(key) + "\"");
    }
    return {};
}

// The whole text has to be used up, so "12ab" in base 10 gives no value instead of 12. A number
// outside T's range gives none either.
template <class T>
std::optional<T> ParseDigits(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

// The magnitude is held in 64 bits because the range can be judged only after the sign is applied:
// "-2147483648" has a magnitude that does not fit 32 bits, yet the result does.
std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::optional<std::int64_t> magnitude;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        magnitude = ParseDigits<std::int64_t>(text.substr(2), 16);
    } else if (text.size() > 1 && text[0] == '$') {
        magnitude = ParseDigits<std::int64_t>(text.substr(1), 16);
    } else if (!text.empty() && text.front() != '-' && text.front() != '+') {
        // from_chars takes a minus sign itself, so the test above keeps a second sign out: "--5"
        // gives no value, not 5.
        magnitude = ParseDigits<std::int64_t>(text, 10);
    }
    if (!magnitude) return std::nullopt;
    std::int64_t v = negative ? -*magnitude : *magnitude;
    // Hex texts may spell a negative 32-bit value as its bit pattern (0xFFFFFFFF = -1).
    if (!negative && v > INT32_MAX && v <= static_cast<std::int64_t>(UINT32_MAX) &&
        text.size() > 1 && (text[0] == '$' || text[1] == 'x' || text[1] == 'X')) {
        // "$FFFFFFFE" is read as 4294967294 and comes back as -2. The same number written in
        // decimal does not get here and fails the range check below.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// The "0x" prefix is optional and the digits are hexadecimal without it too, so "10" means 16.
// Unlike ParseIniInteger, this takes no '$' prefix and no sign.
std::optional<std::uint32_t> ParseIniHex(std::string_view text) {
    text = Trim(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    return ParseDigits<std::uint32_t>(text, 16);
}

// A path that does not exist is not an error: the object stays without lines and can still be
// written.
IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) return;
    auto bytes = ReadFileBytes(path_, kMaxFileBytes);
    if (!bytes) {
        loadError_ = bytes.error();
        return;
    }
    Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// inMemory_ tells Save that there is no file behind the lines, so edits succeed without touching
// the disk.
IniFile IniFile::FromText(std::string_view text) {
    IniFile ini;
    ini.inMemory_ = true;
    ini.Parse(text);
    return ini;
}

// The raw text is kept as it came, with name and value derived beside it for lookups. A blank
// line, a comment, a line without '=', an empty key or an unclosed '[' keeps the default kind and
// so is skipped by the searches.
IniFile::Line IniFile::Classify(std::string raw) {
    Line line;
    line.raw = std::move(raw);
    std::string_view t = Trim(line.raw);
    if (!t.empty() && t.front() == '[') {
        auto close = t.find(']');
        if (close != npos) {
            line.kind = Line::Kind::Section;
            // Text after the bracket is ignored: "[ Disk ] x" has its ']' at index 7 and yields
            // the name "Disk".
            line.name = std::string(Trim(t.substr(1, close - 1)));
        }
        return line;
    }
    if (t.empty() || t.front() == ';') return line;
    auto eq = t.find('=');
    if (eq == npos) return line;
    std::string_view key = Trim(t.substr(0, eq));
    if (key.empty()) return line;
    line.kind = Line::Kind::Key;
    line.name = std::string(key);
    // The split is at the first '=', so a value may contain more of them. Trimming comes before
    // unquoting, which keeps blanks that stand inside the quotes.
    line.value = std::string(Unquote(Trim(t.substr(eq + 1))));
    return line;
}

void IniFile::Parse(std::string_view text) {
    lines_.clear();
    bom_ = text.substr(0, 3) == "\xEF\xBB\xBF";
    if (bom_) text.remove_prefix(3);
    auto firstBreak = text.find('\n');
    // The first line break decides the style for the whole text when it is written again, even if
    // the file mixes both. A text without a break gets CRLF.
    newline_ = (firstBreak == npos || (firstBreak > 0 && text[firstBreak - 1] == '\r')) ? "\r\n" : "\n";
    finalNewline_ = text.empty() || text.back() == '\n';
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        std::string_view raw = text.substr(start, end == npos ? npos : end - start);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        lines_.push_back(Classify(std::string(raw)));
        // A closing line break does not add an empty line: "a\n" gives one line, "a\n\nb" gives
        // three. finalNewline_ remembers whether the closing break was there.
        if (end == npos) break;
        start = end + 1;
    }
}

// The first section of a name wins; keys under a later copy are not seen by lookups.
std::size_t IniFile::FindSection(std::string_view section) const {
    section = Trim(section);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Line::Kind::Section && EqualsIgnoreCase(lines_[i].name, section)) return i;
    }
    return npos;
}

std::size_t IniFile::SectionEnd(std::size_t sectionLine) const {
    std::size_t i = sectionLine + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Kind::Section) ++i;
    return i;
}

// sectionLine has to be a real index, so callers test for npos first: npos + 1 would wrap to 0 and
// search the lines above the first section.
std::size_t IniFile::FindKey(std::size_t sectionLine, std::string_view key) const {
    key = Trim(key);
    std::size_t end = SectionEnd(sectionLine);
    for (std::size_t i = sectionLine + 1; i < end; ++i) {
        if (lines_[i].kind == Line::Kind::Key && EqualsIgnoreCase(lines_[i].name, key)) return i;
    }
    return npos;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != npos; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return Find(section, key).has_value();
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
    std::size_t s = FindSection(section);
    if (s == npos) return std::nullopt;
    std::size_t k = FindKey(s, key);
    if (k == npos) return std::nullopt;
    return lines_[k].value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
    auto value = Find(section, key);
    return value ? *value : std::string(fallback);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const {
    auto value = Find(section, key);
    if (!value) return fallback;
    // A value that is present but not a number in range gives the fallback, just like a missing
    // one.
    return ParseIniInteger(*value).value_or(fallback);
}

std::uint32_t IniFile::ReadHex(std::string_view section, std::string_view key, std::uint32_t fallback) const {
    auto value = Find(section, key);
    if (!value) return fallback;
    return ParseIniHex(*value).value_or(fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    auto value = Find(section, key);
    if (!value) return fallback;
    auto number = ParseIniInteger(*value);
    // Only numbers count here: "1" and "-1" are true, "0" is false, and a word such as "yes" gives
    // the fallback.
    return number ? *number != 0 : fallback;
}

std::vector<std::string> IniFile::ReadSections() const {
    std::vector<std::string> out;
    for (const auto& line : lines_) {
        if (line.kind != Line::Kind::Section) continue;
        bool seen = false;
        for (const auto& name : out) seen = seen || EqualsIgnoreCase(name, line.name);
        if (!seen) out.push_back(line.name);
    }
    return out;
}

std::vector<std::string> IniFile::ReadSectionKeys(std::string_view section) const {
    std::vector<std::string> out;
    for (auto& [key, value] : ReadSectionValues(section)) out.push_back(key);
    return out;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t s = FindSection(section);
    if (s == npos) return out;
    std::size_t end = SectionEnd(s);
    for (std::size_t i = s + 1; i < end; ++i) {
        if (lines_[i].kind != Line::Kind::Key) continue;
        bool seen = false;
        // A repeated key is dropped in favour of its first line, which agrees with what Find
        // returns for it.
        for (const auto& kv : out) seen = seen || EqualsIgnoreCase(kv.first, lines_[i].name);
        if (!seen) out.emplace_back(lines_[i].name, lines_[i].value);
    }
    return out;
}

Expected<void> IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (loadFailed()) return MakeError("not writing " + path_.string() + ": " + loadError_);
    if (auto check = CheckNames(section, key, value); !check) return check;
    // Commit needs the lines as they were before the edit, to put them back if the save fails.
    std::vector<Line> previous = lines_;
    std::string text = std::string(Trim(key)) + "=" + std::string(value);
    std::size_t s = FindSection(section);
    if (s == npos) {
        if (!lines_.empty() && !Trim(lines_.back().raw).empty()) lines_.push_back(Classify(""));
        lines_.push_back(Classify("[" + std::string(Trim(section)) + "]"));
        // Going through Classify gives the stored value the same trimming and unquoting a fresh
        // load would give, so a read after a write agrees with a read after a restart.
        lines_.push_back(Classify(text));
    } else if (std::size_t k = FindKey(s, key); k != npos) {
        // Keep the key as it was spelt in the file; only the value changes.
        lines_[k] = Classify(lines_[k].name + "=" + std::string(value));
    } else {
        // The new key goes after the section's last non-blank line, so the gap before the next
        // section stays. With "[A]", "x=1", a blank line and "[B]", the end is 3, steps back to 2,
        // and the key lands right below "x=1".
        std::size_t at = SectionEnd(s);
        while (at > s + 1 && Trim(lines_[at - 1].raw).empty()) --at;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Classify(text));
    }
    return Commit(std::move(previous));
}

Expected<void> IniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
    return WriteString(section, key, std::to_string(value));
}

Expected<void> IniFile::WriteHex(std::string_view section, std::string_view key, std::uint64_t value, int width) {
    char buffer[32];
    // The width is a minimum padded with zeros: 0xAB with width 4 gives "00AB", and a longer
    // number is not cut. No prefix is written, so the value has to be read back with ReadHex;
    // ReadInteger would take "10" as ten.
    std::snprintf(buffer, sizeof buffer, "%0*llX", width < 0 ? 0 : (width > 16 ? 16 : width),
                  static_cast<unsigned long long>(value));
    return WriteString(section, key, buffer);
}

Expected<void> IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

Expected<void> IniFile::DeleteKey(std::string_view section, std::string_view key) {
    if (loadFailed()) return MakeError("not writing " + path_.string() + ": " + loadError_);
    std::size_t s = FindSection(section);
    if (s == npos) return {};
    std::size_t k = FindKey(s, key);
    if (k == npos) return {};
    std::vector<Line> previous = lines_;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k));
    return Commit(std::move(previous));
}

Expected<void> IniFile::EraseSection(std::string_view section) {
    if (loadFailed()) return MakeError("not writing " + path_.string() + ": " + loadError_);
    std::vector<Line> previous = lines_;
    // Every copy of the section goes, as the profile functions delete by name.
    for (std::size_t s = FindSection(section); s != npos; s = FindSection(section)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(s),
                     lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(s)));
    }
    // Nothing matched, so the file is not rewritten.
    if (lines_.size() == previous.size()) return {};
    return Commit(std::move(previous));
}

void IniFile::BeginUpdate() { ++updateDepth_; }

Expected<void> IniFile::EndUpdate() {
    // A call without a matching BeginUpdate leaves the depth at 0. If the save below fails, the
    // edits stay in memory with dirty_ set, so a later EndUpdate tries again.
    if (updateDepth_ > 0) --updateDepth_;
    if (updateDepth_ > 0 || !dirty_) return {};
    return Save();
}

// Inside an update the old lines are dropped and there is no way back to them; outside one, a
// failed save restores them so that memory does not run ahead of the file.
Expected<void> IniFile::Commit(std::vector<Line> previous) {
    dirty_ = true;
    finalNewline_ = true;
    if (updateDepth_ > 0) return {};
    auto saved = Save();
    if (!saved) lines_ = std::move(previous);
    return saved;
}

Expected<void> IniFile::Save() {
    if (loadFailed()) return MakeError("not writing " + path_.string() + ": " + loadError_);
    if (inMemory_) {
        dirty_ = false;
        return {};
    }
    auto written = WriteFileAtomic(path_, Text());
    if (written) dirty_ = false;
    return written;
}

std::string IniFile::Text() const {
    std::string out = bom_ ? "\xEF\xBB\xBF" : "";
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i].raw;
        // Lines are joined by the one break style found in Parse; the last line gets a break only
        // if the text had one or an edit has set finalNewline_.
        if (i + 1 < lines_.size() || finalNewline_) out += newline_;
    }
    return out;
}

}  // namespace platform
