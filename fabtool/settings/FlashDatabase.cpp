/*
 * Looks up flash parts in a text database and maps flash names to type codes and firmware folders.
 * The database's first line names the section to use; numbered A or B keys in it list part names,
 * and a part name is itself a key whose value is a row of numbers. FlashDatabase keeps the INI
 * together with that section name, so it has to be built through Open or FromText before a lookup.
 * The free functions that take a tool folder and read the database open it afresh on each call.
 */
#include "FlashDatabase.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "GenericHelpers.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"
#include "SettingsPaths.h"

namespace fabtool::settings {
namespace fs = std::filesystem;
using platform::Expected;
using platform::MakeError;

namespace {

// The header line is read up to this many characters; a name beyond it is no database name.
constexpr std::size_t kHeaderLineMax = 259;
// Index lists end at an empty value or this marker.
constexpr std::string_view kEndMarker = "[END]";
// Entries are read up to this many characters.
constexpr std::size_t kEntryMax = 2047;

// Whether token i of an entry is hexadecimal; the rest are decimal.
constexpr bool IsHexToken(int i) {
    // Items 0 to 5 are the identifier bytes that FlashIdOfEntry also reads. This list decides how
    // an entry's text is understood: "10" is 16 as item 0 but 10 as item 6.
    return (i >= 0 && i <= 5) || i == 13 || i == 18 || i == 20 || (i >= 22 && i <= 27) ||
           (i >= 35 && i <= 38) || (i >= 42 && i <= 45) || (i >= 49 && i <= 68);
}

std::string_view FirstLine(std::string_view text) {
    std::size_t end = text.find_first_of("\r\n");
    // Without a line break, end is npos and substr takes the whole text. A UTF-8 byte order mark
    // is removed next, since SectionOfHeader expects '[' as the very first character.
    std::string_view line = text.substr(0, end);
    if (line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF &&
        static_cast<unsigned char>(line[1]) == 0xBB && static_cast<unsigned char>(line[2]) == 0xBF)
        line.remove_prefix(3);
    return line.substr(0, kHeaderLineMax);
}

// The section name of a header line, or empty when the line is no database header. Only the
// first 16 characters of the name prefix are compared, as stations' databases rely on.
std::string SectionOfHeader(std::string_view line) {
    if (line.size() < 17 || line[0] != '[') return {};
    if (line.substr(1, 16) != FlashDatabase::kNamePrefix.substr(0, 16)) return {};
    std::size_t close = line.find(']');
    if (close == std::string_view::npos) return {};
    return std::string(line.substr(1, close - 1));
}

std::string IndexKey(FlashList list, int n) {
    return (list == FlashList::A ? "A" : "B") + std::to_string(n);
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Strict token conversion: the whole token must be a number of its base that fits 32 bits.
bool ConvertToken(std::string_view token, bool hex, std::int32_t& out) {
    if (hex) {
        if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
            token.remove_prefix(2);
        // Eight digits are exactly 32 bits, so once the digits are checked the conversion cannot
        // overflow or stop early. Values with the top bit set turn negative: "FFFFFFFF" gives -1.
        if (token.empty() || token.size() > 8) return false;
        for (char c : token)
            if (!IsHexDigit(c)) return false;
        std::uint32_t value = 0;
        std::from_chars(token.data(), token.data() + token.size(), value, 16);
        out = static_cast<std::int32_t>(value);
        return true;
    }
    if (!token.empty() && token[0] == '+') token.remove_prefix(1);
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value, 10);
    // Comparing end with the token's end refuses trailing characters, as in "12x", and ec catches
    // values outside the signed 32-bit range.
    if (ec != std::errc() || end != token.data() + token.size() || token.empty()) return false;
    out = value;
    return true;
}

std::vector<std::string_view> SplitTokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = text.find_first_not_of(" \t,", i);
        // A run of blanks, tabs and commas counts as one separator, so "1,,2" gives two tokens and
        // an empty item cannot hold a position. The tokens are views into text, which must outlive
        // them.
        if (start == std::string_view::npos) break;
        std::size_t end = text.find_first_of(" \t,", start);
        if (end == std::string_view::npos) end = text.size();
        tokens.push_back(text.substr(start, end - start));
        i = end;
    }
    return tokens;
}

}  // namespace

Expected<FlashDatabase> FlashDatabase::FromIni(platform::IniFile ini, std::string_view text,
                                               fs::path path) {
    std::string section = SectionOfHeader(FirstLine(text));
    if (section.empty())
        return MakeError("Flash database " + path.string() + " does not begin with a [" +
                         std::string(kNamePrefix) + "...] line");
    return FlashDatabase(std::move(ini), std::move(section), std::move(path));
}

Expected<FlashDatabase> FlashDatabase::Open(const fs::path& toolFolder) {
    fs::path path = platform::HostPath(toolFolder, kRelativePath);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return MakeError("Flash database Flash.set not found!");
    auto bytes = platform::ReadFileBytes(path, platform::IniFile::kMaxFileBytes);
    if (!bytes) return MakeError(bytes.error());
    // The raw bytes are needed besides the IniFile because the header is recognised by being the
    // first line. This view points into bytes, which must live until FromIni has copied the
    // section name.
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    platform::IniFile ini(path);
    if (ini.loadFailed()) return MakeError(ini.loadError());
    return FromIni(std::move(ini), text, path);
}

Expected<FlashDatabase> FlashDatabase::FromText(std::string_view text, fs::path shownPath) {
    return FromIni(platform::IniFile::FromText(text), text, std::move(shownPath));
}

int FlashDatabase::Version() const {
    if (!ini_.ReadString(section_, "A0", "").empty()) return 1;
    if (!ini_.ReadString(section_, "B0", "").empty()) return 2;
    return -1;
}

std::vector<std::string> FlashDatabase::ListParts(FlashList list, std::span<const std::uint8_t, 6> id,
                                                  bool listAll) const {
    std::vector<std::string> names;
    // An index list longer than the file could hold ends by itself at a missing key; the bound
    // only guards against a pathological file.
    for (int n = 0; n < 100000; ++n) {
        std::string part = ini_.ReadString(section_, IndexKey(list, n), "");
        if (part.empty() || part == kEndMarker) break;
        std::string entry = ini_.ReadString(section_, part, "");
        auto entryId = FlashIdOfEntry(entry);
        bool matches = std::equal(entryId.begin(), entryId.end(), id.begin());
        // Parts with VX48 in the name are left out unless the name also has VX4810QT. This holds
        // even with listAll, which only lifts the identifier match.
        bool otherController = part.find("VX48") != std::string::npos &&
                               part.find("VX4810QT") == std::string::npos;
        if ((matches || listAll) && !otherController) names.push_back(part);
    }
    return names;
}

std::string FlashDatabase::RawEntry(std::string_view partName) const {
    std::string entry = ini_.ReadString(section_, partName, "");
    if (entry.size() > kEntryMax) entry.resize(kEntryMax);
    return entry;
}

Expected<FlashDbRecord> FlashDatabase::ReadEntry(std::string_view partName) const {
    std::string entry = RawEntry(partName);
    std::string notFound = "Can't find flash information for " + std::string(partName) + " at " +
                           path_.string() + " file";
    if (entry.empty()) return MakeError(notFound);
    // Parsing starts from a new record, so values the entry does not supply keep the defaults of
    // FlashDbRecord. ReadFlashDbEntry differs here: it parses over the caller's record.
    FlashDbRecord record;
    record.partName = std::string(partName.substr(0, 127));
    record.sectionName = section_.substr(0, 31);
    auto parsed = ParseFlashDbValue(record, entry);
    if (!parsed) return MakeError(notFound + ": " + parsed.error());
    return record;
}

std::vector<std::string> FillFlashListById(const fs::path& toolFolder, std::span<const std::uint8_t, 6> id,
                                           FlashList list, bool listAll) {
    auto db = FlashDatabase::Open(toolFolder);
    return db ? db->ListParts(list, id, listAll) : std::vector<std::string>{};
}

std::string ReadFlashDbSectionName(const fs::path& toolFolder) {
    auto db = FlashDatabase::Open(toolFolder);
    return db ? db->sectionName().substr(0, 127) : std::string();
}

Expected<void> ReadFlashDbEntry(const fs::path& toolFolder, FlashDbRecord& record) {
    auto db = FlashDatabase::Open(toolFolder);
    if (!db)
        return MakeError("Can't find flash information for " + record.partName + " at " +
                         platform::HostPath(toolFolder, FlashDatabase::kRelativePath).string() + " file");
    // This call checks that the entry exists and parses, and supplies the section name. Its values
    // are not used, since the entry is parsed again below over a copy of the caller's record.
    auto entry = db->ReadEntry(record.partName);
    if (!entry) return MakeError(entry.error());
    FlashDbRecord filled = record;  // values of missing tokens keep what the record held
    filled.sectionName = entry->sectionName;
    if (auto parsed = ParseFlashDbValue(filled, db->RawEntry(record.partName)); !parsed)
        return MakeError(parsed.error());
    record = std::move(filled);
    return {};
}

int GetFlashDatabaseVersion(const fs::path& toolFolder) {
    auto db = FlashDatabase::Open(toolFolder);
    // 0 means the database could not be opened, as distinct from the -1 that Version gives for one
    // that opened but has neither list.
    return db ? db->Version() : 0;
}

Expected<void> ParseFlashDbValue(FlashDbRecord& record, std::string_view entry) {
    auto tokens = SplitTokens(entry);
    // Work is done on a copy so that a bad item leaves record untouched. Missing items keep their
    // old values, and items past kFlashDbValueCount are ignored unchecked.
    std::array<std::int32_t, kFlashDbValueCount> values = record.values;
    for (std::size_t i = 0; i < tokens.size() && i < values.size(); ++i) {
        bool hex = IsHexToken(static_cast<int>(i));
        if (!ConvertToken(tokens[i], hex, values[i]))
            return MakeError("item " + std::to_string(i) + " \"" + std::string(tokens[i]) +
                             "\" is not a " + (hex ? "hexadecimal" : "decimal") + " number");
    }
    record.values = values;
    return {};
}

std::array<std::uint8_t, 6> FlashIdOfEntry(std::string_view entry) {
    std::array<std::uint8_t, 6> id{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        // The bytes are read from fixed columns, not split tokens: two digits and one separator
        // each, so byte 2 starts at character 6. Wider spacing or a 0x prefix in the first six
        // items would shift them. Bytes past the end of a short entry stay 0.
        std::size_t pos = i * 3;
        if (pos < entry.size()) id[i] = static_cast<std::uint8_t>(ParseHex32(entry.substr(pos), 2));
    }
    return id;
}

std::array<std::uint8_t, 8> FlashIdFromBlocks(std::span<const std::uint8_t> flashIdBlock,
                                              std::span<const std::uint8_t> driveInfoBlock) {
    std::array<std::uint8_t, 8> id{};
    constexpr std::size_t kSlots = 48;
    // The marker sits where slot 0 would begin, so the slot search is skipped and the identifier
    // comes from bytes 240 to 247 of the other block. If that block is shorter than 248 bytes, the
    // result is all zeros.
    if (flashIdBlock.size() >= kSlots + 7 &&
        std::memcmp(flashIdBlock.data() + kSlots, "VX4810P", 7) == 0) {
        if (driveInfoBlock.size() >= 248) std::copy_n(driveInfoBlock.begin() + 240, 8, id.begin());
        return id;
    }
    for (std::size_t slot = 0; slot < 16; ++slot) {
        std::size_t at = kSlots + slot * 8;
        if (at + 8 > flashIdBlock.size()) break;
        std::uint8_t second = flashIdBlock[at + 1];
        // A second byte of 0 or FF makes the search pass over a slot, and the first other slot
        // wins. Slot 2, for instance, is the eight bytes from offset 64.
        if (second != 0 && second != 0xFF) {
            std::copy_n(flashIdBlock.begin() + static_cast<std::ptrdiff_t>(at), 8, id.begin());
            break;
        }
    }
    return id;
}

// Maps a flash name to its code by testing substrings, with case significant. The order of the
// tests is part of the result: the first hit returns, so a specific mark has to come before its
// general fallback. "B16 (1V8)" gives 14 and plain "B16" gives 0, which is also the answer for an
// unknown name.
std::uint32_t GetFlashType(std::string_view t) {
    auto has = [t](std::string_view s) { return t.find(s) != std::string_view::npos; };
    if (has("B16")) return has("(1V8)") ? 14 : 0;
    if (has("B17")) return 1;
    if (has("B27A")) return 16;
    if (has("B27B")) return 17;
    if (has("Sandisk")) {
        if (has("bics4")) return 4;
        if (has("bics5")) return has("128GCE") ? 30 : 27;
        if (has("bics2")) return 2;
        return 3;
    }
    if (has("Toshiba")) {
        if (has("bics4")) return 7;
        if (has("bics3")) return 6;
        return 5;
    }
    if (has("Hynix")) {
        if (has("V4")) return 9;
        if (has("V6")) return 21;
        if (has("V7")) return 26;
        return 8;
    }
    if (has("Samsung")) {
        if (has("V5")) return 11;
        if (has("V3")) return 18;
        if (has("V6")) return 23;
        return 10;
    }
    if (has("N18")) return 12;
    if (has("N28")) return 13;
    if (has("YMTC")) {
        if (has("TAS")) return 25;
        if (has("X2")) return 29;
        return 19;
    }
    if (has("B37R")) return 20;
    if (has("B36R")) return 22;
    if (has("B47R")) return 24;
    if (has("N48R")) return 28;
    if (has("N38")) return 31;
    return 0;
}

std::string_view FlashTypeSubFolder(std::uint32_t code) {
    // The position in this array is the code GetFlashType returns, so inserting or reordering
    // entries would send types to the wrong folder. Codes 0 and 14 share a folder, and 15 is not
    // returned by GetFlashType.
    static constexpr std::array<std::string_view, 32> kFolders = {
        "B16\\",        "B17\\",        "WD\\BiCS2\\",  "WD\\BiCS3\\",   "WD\\BiCS4\\",
        "TSB\\BiCS2\\", "TSB\\BiCS3\\", "TSB\\BiCS4\\", "HYNIX\\V3\\",   "HYNIX\\V4\\",
        "SamsungV4\\",  "SamsungV5\\",  "N18\\",        "N28\\",         "B16\\",
        "SLCMode\\",    "B27A\\",       "B27B\\",       "SamsungV3\\",   "YMTC\\",
        "B37R\\",       "HYNIX\\V6\\",  "B36R\\",       "SamsungV6\\",   "B47R\\",
        "YMTC\\TAS\\",  "HYNIX\\V7\\",  "WD\\BiCS5\\",  "N48R\\",        "YMTC\\X2\\",
        "WD\\BiCS5_128Gb\\", "Z38E\\"};
    // Codes from 32 up give an empty view, which FirmwareFolderOfType passes on as an empty path.
    return code < kFolders.size() ? kFolders[code] : std::string_view();
}

fs::path FirmwareFolderOfType(const fs::path& toolFolder, std::uint32_t code) {
    std::string_view sub = FlashTypeSubFolder(code);
    if (sub.empty()) return {};
    return ToolPath(toolFolder, "Firmware\\" + std::string(sub));
}

}  // namespace fabtool::settings
