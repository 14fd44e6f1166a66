/*
 * Turns light-switch CSV text into a document and back. Loading splits the whole file into lines
 * first, then walks them once: text is skipped until a header is found, after which each non-empty
 * line is classed as an item, a checksum or a table. One table stays open at a time and moves into
 * the document when the next table line or the end of the lines closes it. Saving checks the free
 * text of tables and items, builds the full text in memory and then hands it to the file writer.
 */
#include "settings/LightSwitchCsv.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "platform/FileIo.h"
#include "settings/LightSwitchCrcLine.h"
#include "settings/LightSwitchNumbers.h"

namespace fabtool {
namespace ls = lightswitch_detail;
namespace fs = std::filesystem;
using platform::Expected;
using platform::MakeError;

platform::Expected<std::vector<std::string>> ReadLightSwitchLines(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return MakeError(path.string() + " file not found");
    auto bytes = platform::ReadFileBytes(path, kLightSwitchCsvMaxBytes);
    if (!bytes) return MakeError(bytes.error());
    std::vector<std::string> lines;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a line feed the rest is the last line. A final line end adds no empty line:
        // "a\r\nb\r\n" gives two lines.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kLightSwitchMaxLineLength) {
            return LightSwitchLineError(lines.size() + 1, "the line is longer than " +
                                                              std::to_string(kLightSwitchMaxLineLength) + " characters");
        }
        lines.emplace_back(line);
    }
    return lines;
}

std::vector<std::string> SplitLightSwitchFields(std::string_view line) {
    std::vector<std::string> fields;
    while (true) {
        std::size_t comma = line.find(',');
        fields.emplace_back(line.substr(0, comma));
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
    }
    return fields;
}

platform::Error LightSwitchLineError(std::size_t lineNumber, std::string_view reason) {
    return MakeError("line " + std::to_string(lineNumber) + ": " + std::string(reason));
}

namespace {

// Callers run this before std::stoul: it turns away empty text, signs and blanks, and the digit
// limit keeps the value small enough that the conversion cannot overflow or throw.
bool IsDecimal(std::string_view text, std::size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Hexadecimal digits with or without the "h" the writers put after them.
bool IsHexWithOptionalH(std::string_view text, std::size_t maxDigits) {
    // The suffix goes before the digits are counted, so "1A2Bh" passes with a limit of 4, while
    // "h" alone is refused. Only a lower-case h counts.
    if (!text.empty() && text.back() == 'h') text.remove_suffix(1);
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool RestIsEmpty(const std::vector<std::string>& fields, std::size_t from) {
    return std::all_of(fields.begin() + static_cast<std::ptrdiff_t>(std::min(from, fields.size())), fields.end(),
                       [](const std::string& f) { return f.empty(); });
}

// Fields from index optionFrom on are held to the option limit, earlier ones to the plain field
// limit. Passing the field count, as the table parser does, puts every field under the plain
// limit.
std::optional<std::string> CheckFieldLengths(const std::vector<std::string>& fields, std::size_t optionFrom) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::size_t limit = i >= optionFrom ? kLightSwitchMaxOptionLength : kLightSwitchMaxFieldLength;
        if (fields[i].size() > limit) {
            return "field " + std::to_string(i + 1) + " is longer than " + std::to_string(limit) + " characters";
        }
    }
    return std::nullopt;
}

// Only one digit directly followed by a comma marks an item: "3,Name" is one, while "12,Name" goes
// on to be read as a table line.
bool IsItemLine(std::string_view line) {
    return line.size() >= 2 && line[0] >= '0' && line[0] <= '9' && line[1] == ',';
}

Expected<LIGHT_SWITCH_CSV_ITEM> ParseItemLine(std::string_view line, std::size_t number) {
    std::vector<std::string> f = SplitLightSwitchFields(line);
    if (f.size() < 10) return LightSwitchLineError(number, "an item line needs nine fields before its options");
    if (!IsDecimal(f[8], 4) || std::stoul(f[8]) > kLightSwitchMaxOptions) {
        return LightSwitchLineError(number, "the option count must be 0 to " + std::to_string(kLightSwitchMaxOptions));
    }
    std::size_t options = std::stoul(f[8]);
    // The ten are nine fixed fields plus the empty one behind the closing comma. With a count of 2
    // the line must split into at least 12 fields, so "...,2,p,q," passes and "...,2,p,q" with 11
    // is refused.
    if (f.size() < 10 + options) return LightSwitchLineError(number, "the line has fewer options than its option count");
    if (!RestIsEmpty(f, 9 + options)) return LightSwitchLineError(number, "the line has more fields than its option count");
    if (auto tooLong = CheckFieldLengths(f, 9)) return LightSwitchLineError(number, *tooLong);
    if (f[0].size() != 1) return LightSwitchLineError(number, "the item state must be one digit");
    if (!IsHexWithOptionalH(f[4], 4)) return LightSwitchLineError(number, "the item offset must be 1 to 4 hexadecimal digits");
    if (!IsDecimal(f[5], 2) || std::stoul(f[5]) > 63) return LightSwitchLineError(number, "the bit start must be 0 to 63");
    if (!IsDecimal(f[6], 4)) return LightSwitchLineError(number, "the bit length must be 0 to 9999");

    LIGHT_SWITCH_CSV_ITEM item;
    item.state = static_cast<std::uint32_t>(f[0][0] - '0');
    item.name = f[1];
    item.value = f[2];
    item.dataType = f[3];
    item.offset = ls::Hex32(f[4], 4);
    item.bitStart = static_cast<std::uint32_t>(ls::SignedDec(f[5], 2));
    item.bitLength = static_cast<std::uint32_t>(ls::SignedDec(f[6], 4));
    item.uiKind = f[7];
    item.options.assign(f.begin() + 9, f.begin() + 9 + static_cast<std::ptrdiff_t>(options));
    return item;
}

// A table still being filled. The declared count and the line it stood on are kept so that a wrong
// count, noticed only when the table closes, is reported at the table's own line.
struct TableHeader {
    LIGHT_SWITCH_TABLE table;
    std::size_t declaredItems = 0;
    std::size_t lineNumber = 0;
};

Expected<TableHeader> ParseTableLine(std::string_view line, std::size_t number) {
    std::vector<std::string> f = SplitLightSwitchFields(line);
    if (f.size() < 3 || f[0].empty()) {
        return LightSwitchLineError(number, "a table line needs a name, an item count and an offset");
    }
    if (!RestIsEmpty(f, 3)) return LightSwitchLineError(number, "a table line has three fields");
    if (auto tooLong = CheckFieldLengths(f, f.size())) return LightSwitchLineError(number, *tooLong);
    if (!IsDecimal(f[1], 4) || std::stoul(f[1]) > kLightSwitchMaxItemsPerTable) {
        return LightSwitchLineError(number, "the item count must be 0 to " + std::to_string(kLightSwitchMaxItemsPerTable));
    }
    if (!IsHexWithOptionalH(f[2], 4)) return LightSwitchLineError(number, "the table offset must be 1 to 4 hexadecimal digits");
    TableHeader header;
    header.table.name = f[0];
    header.table.offset = ls::Hex32(f[2], 4);
    header.declaredItems = std::stoul(f[1]);
    header.lineNumber = number;
    return header;
}

// Packs both CRCs into one word, file CRC in the high half and image CRC in the low:
// "CRC,1A2Bh,00FFh," gives 0x1A2B00FF. The values are kept as read and not compared with the
// file's text.
Expected<std::uint32_t> ParseCrcLine(std::string_view line, std::size_t number) {
    std::vector<std::string> f = SplitLightSwitchFields(line);
    if (f.size() < 3 || !IsHexWithOptionalH(f[1], 4) || !IsHexWithOptionalH(f[2], 4)) {
        return LightSwitchLineError(number, "the CRC line needs the file CRC and the image CRC");
    }
    return (ls::Hex32(f[1], 4) << 16) | ls::Hex32(f[2], 4);
}

// Moves the items out of open, so the caller must replace it or stop using it afterwards.
Expected<void> CloseTable(LIGHT_SWITCH_CSV& document, TableHeader& open) {
    if (open.table.items.size() != open.declaredItems) {
        return LightSwitchLineError(open.lineNumber, "the table declares " + std::to_string(open.declaredItems) +
                                                         " items but " + std::to_string(open.table.items.size()) +
                                                         " follow");
    }
    document.tables.push_back(std::move(open.table));
    return {};
}

}  // namespace

Expected<LIGHT_SWITCH_CSV> LoadLightSwitchCsv(const fs::path& path) {
    auto lines = ReadLightSwitchLines(path);
    if (!lines) return MakeError(lines.error());

    LIGHT_SWITCH_CSV document;
    bool headerSeen = false;
    std::optional<TableHeader> open;
    for (std::size_t i = 0; i < lines->size(); ++i) {
        const std::string& line = (*lines)[i];
        std::size_t number = i + 1;
        if (!headerSeen) {
            if (line.starts_with("VTL") || line.starts_with("CUS")) {
                document.headerForm = LIGHT_SWITCH_CSV::VersionLine;
                // Only the part before the first comma is kept, or the whole line when there is
                // none; the writer puts the three commas back.
                document.version = line.substr(0, line.find(','));
                headerSeen = true;
            } else if (line.starts_with("000-0000")) {
                // The last of the five lines has index i + 5, so a block starting at index 0 needs
                // at least six lines in all.
                if (i + 5 >= lines->size()) return LightSwitchLineError(number, "the header block needs five more lines");
                document.headerForm = LIGHT_SWITCH_CSV::HeaderBlock;
                document.version = line;
                for (std::size_t h = 0; h < 5; ++h) document.headerLines[h] = (*lines)[i + 1 + h];
                i += 5;
                headerSeen = true;
            }
            continue;  // text before the header is not part of the document
        }
        if (line.empty()) continue;
        // The order of the tests decides the kind: an item is known by its digit and comma, a
        // checksum by its first three letters, and whatever is left must parse as a table line.
        if (IsItemLine(line)) {
            if (!open) return LightSwitchLineError(number, "an item line before any table line");
            // Refused before parsing, so a table never holds more items than its line declared,
            // and that count is itself limited.
            if (open->table.items.size() >= open->declaredItems) {
                return LightSwitchLineError(number, "more item lines than the table's item count");
            }
            auto item = ParseItemLine(line, number);
            if (!item) return MakeError(item.error());
            open->table.items.push_back(std::move(*item));
        } else if (line.starts_with("CRC")) {
            auto crcWord = ParseCrcLine(line, number);
            if (!crcWord) return MakeError(crcWord.error());
            document.crcWord = *crcWord;
        } else {
            if (open) {
                // Closing comes before the limit test so that the size below counts every earlier
                // table.
                if (auto closed = CloseTable(document, *open); !closed) return MakeError(closed.error());
            }
            if (document.tables.size() >= kLightSwitchMaxTables) {
                return LightSwitchLineError(number, "more than " + std::to_string(kLightSwitchMaxTables) + " tables");
            }
            auto table = ParseTableLine(line, number);
            if (!table) return MakeError(table.error());
            open = std::move(*table);
        }
    }
    if (!headerSeen) return MakeError(path.string() + ": no version line and no header block");
    if (!open) return MakeError(path.string() + ": no table");
    // No further table line follows the last table, so its item count is checked here.
    if (auto closed = CloseTable(document, *open); !closed) return MakeError(closed.error());
    document.fileName = path.string();
    return document;
}

namespace {

bool FieldIsWritable(std::string_view text) { return text.find_first_of(",\r\n") == std::string_view::npos; }

Expected<void> CheckWritable(const LIGHT_SWITCH_CSV& document) {
    auto refuse = [](std::string_view where) {
        return MakeError("\"" + std::string(where) + "\" holds a comma or a line end and cannot be written to a CSV line");
    };
    for (const auto& table : document.tables) {
        if (!FieldIsWritable(table.name)) return refuse(table.name);
        for (const auto& item : table.items) {
            for (const std::string* text : {&item.name, &item.value, &item.dataType, &item.uiKind}) {
                if (!FieldIsWritable(*text)) return refuse(*text);
            }
            for (const auto& option : item.options) {
                if (!FieldIsWritable(option)) return refuse(option);
            }
        }
    }
    return {};
}

}  // namespace

Expected<std::string> LightSwitchCsvText(const LIGHT_SWITCH_CSV& document) {
    if (auto writable = CheckWritable(document); !writable) return MakeError(writable.error());
    std::string text;
    std::string lastHeaderLine;
    if (document.headerForm == LIGHT_SWITCH_CSV::HeaderBlock) {
        text += document.version + "\r\n";
        for (const auto& line : document.headerLines) text += line + "\r\n";
        lastHeaderLine = document.headerLines.back() + "\r\n";
    } else {
        lastHeaderLine = document.version + ",,,\r\n";
        text += lastHeaderLine;
    }
    // The file CRC runs from the last header line on; in the version-line form that is the
    // whole file before the CRC line.
    std::size_t crcFrom = text.size() - lastHeaderLine.size();

    char buffer[64];
    for (const auto& table : document.tables) {
        // At least three digits are printed, and more when needed: 0x10 becomes "010h" and 0x1234
        // becomes "1234h", both of which the reader takes. The name is added outside the buffer,
        // so its length cannot cut off the numbers.
        std::snprintf(buffer, sizeof buffer, ",%zu,%03Xh,\r\n", table.items.size(), static_cast<unsigned>(table.offset));
        text += table.name + buffer;
        for (const auto& item : table.items) {
            text += std::to_string(item.state) + "," + item.name + "," + item.value + "," + item.dataType + ",";
            std::snprintf(buffer, sizeof buffer, "%03Xh,%u,%u,", static_cast<unsigned>(item.offset),
                          static_cast<unsigned>(item.bitStart), static_cast<unsigned>(item.bitLength));
            text += buffer;
            text += item.uiKind + "," + std::to_string(item.options.size()) + ",";
            // Each option gets its own closing comma, which the reader needs to find the full
            // count; with no options the line ends after "0,".
            for (const auto& option : item.options) text += option + ",";
            text += "\r\n";
        }
    }
    if (document.headerForm != LIGHT_SWITCH_CSV::HeaderBlock) {
        // The file CRC is worked out anew from the text; from the stored word only the low half,
        // the image CRC, is used, so 0x1A2B00FF contributes 00FF.
        std::uint16_t fileCrc = ls::Crc(std::string_view(text).substr(crcFrom));
        text += LightSwitchCrcLine(fileCrc, static_cast<std::uint16_t>(document.crcWord));
    }
    return text;
}

// The text is complete before the file is written, so a document refused for its text leaves an
// existing file as it was.
Expected<void> SaveLightSwitchCsv(const fs::path& path, const LIGHT_SWITCH_CSV& document) {
    auto text = LightSwitchCsvText(document);
    if (!text) return MakeError(text.error());
    return platform::WriteFileAtomic(path, *text);
}

}  // namespace fabtool
