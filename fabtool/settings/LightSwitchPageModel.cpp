/*
 * Keeps the light-switch page as a flat list of table and item rows, read from a CSV, edited,
 * written back and packed into the firmware image. Load fills the rows, ItemToEdit and
 * ApplyEditedValue carry one item to a dialog and back, and BuildLightSwitchBin packs the image,
 * saves the CSV and then writes the image. Check and drop items hold labels in memory but numbers
 * in the CSV, so values are converted on the way in and out. The mirrored settings can supply
 * values during Load, so they must be set before it, and a successful Save updates them.
 */
#include "settings/LightSwitchPageModel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/FileIo.h"
#include "platform/Paths.h"
#include "settings/LightSwitchCrcLine.h"
#include "settings/LightSwitchCsv.h"
#include "settings/LightSwitchNumbers.h"
#include "settings/LightSwitchText.h"

namespace fabtool {
namespace ls = lightswitch_detail;
namespace fs = std::filesystem;
using platform::Expected;
using platform::MakeError;

namespace {

// Tables and items together, as many as the editor's document can hold.
constexpr std::size_t kMaxPageRows = kLightSwitchMaxTables * (kLightSwitchMaxItemsPerTable + 1);

bool IsDecimal(std::string_view text, std::size_t maxDigits) {
    // Refuses signs, blanks and empty text. The digit limit keeps later conversions in range,
    // among them std::stoul, which throws on text it cannot read.
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Hexadecimal digits followed by "h": without the "h" the packer would read the offset as 0.
bool IsHexWithH(std::string_view text) {
    // At least one digit must stand before a lower-case "h".
    if (text.size() < 2 || text.back() != 'h') return false;
    text.remove_suffix(1);
    // Eight digits are 32 bits, as much as Hex32 returns.
    return text.size() <= 8 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool IsHexItem(const LIGHT_SWITCH_ITEM& item) { return Contains(item.dataType, "hex"); }

std::size_t OptionsInUse(const LIGHT_SWITCH_ITEM& item) {
    std::int32_t declared = ls::SignedDec(item.optionCount);
    // Uses the same bound as LightSwitchOptionNumber, the smaller of the declared count and the
    // list size. The two must agree, or a label found here could be packed as 0.
    return declared > 0 ? std::min(static_cast<std::size_t>(declared), item.options.size()) : 0;
}

// Whether an option's number text names the same number as the value text: the same text, or
// the same number in the item's notation ("01h" and "1h"). A number is never found inside
// another one, so "10h" is not "0h". Mirrored settings are shown as "%xh" whatever the item's
// notation, so a decimal option also matches that form of its number ("12" and "ch").
bool SameNumber(const LIGHT_SWITCH_ITEM& item, std::string_view optionNumber, std::string_view value) {
    if (optionNumber == value) return true;
    if (IsHexItem(item)) {
        // Both texts must be well-formed first: the reader stops at the first character that is no
        // digit, so arbitrary text would read as 0 and match "0h".
        return IsHexWithH(optionNumber) && IsHexWithH(value) &&
               ls::Hex32(TextBeforeH(optionNumber)) == ls::Hex32(TextBeforeH(value));
    }
    if (!IsDecimal(optionNumber, 10)) return false;
    // Plain digits are tried as decimal before the "h" form, so for a decimal item "10" means ten
    // and "10h" means sixteen.
    if (IsDecimal(value, 10)) return ls::Dec64(optionNumber) == ls::Dec64(value);
    return IsHexWithH(value) && ls::Hex32(TextBeforeH(value)) == ls::Dec64(optionNumber);
}

std::optional<std::size_t> OptionWithNumber(const LIGHT_SWITCH_ITEM& item, std::string_view value) {
    for (std::size_t i = 0; i < OptionsInUse(item); ++i) {
        // When two options carry the same number, the first one wins.
        if (SameNumber(item, TextBeforeSlash(item.options[i]), value)) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> OptionWithLabel(const LIGHT_SWITCH_ITEM& item) {
    for (std::size_t i = 0; i < OptionsInUse(item); ++i) {
        // The comparison is exact, so this finds an option only once the value has been turned
        // into a label.
        if (TextAfterSlash(item.options[i]) == item.value) return i;
    }
    return std::nullopt;
}

bool IsChoiceItem(const LIGHT_SWITCH_ITEM& item) {
    auto kind = LightSwitchUiKind(item.uiKind);
    return kind == LightSwitchUiKindCode::Check || kind == LightSwitchUiKindCode::Drop;
}

// A check or drop value (an option number) shown as its option's label; a number no option
// carries stays as it is.
void ShowAsLabel(LIGHT_SWITCH_ITEM& item) {
    // With the option "1h/On", a value of "01h" becomes "On".
    if (auto option = OptionWithNumber(item, item.value)) item.value = TextAfterSlash(item.options[*option]);
}

std::string FormatNumber(const LIGHT_SWITCH_ITEM& item, std::int32_t number) {
    char text[16];
    if (IsHexItem(item)) {
        // The unsigned cast writes a negative number as its 32-bit pattern: 26 gives "1Ah", -1
        // gives "FFFFFFFFh". Both formats fit the 16-byte buffer.
        std::snprintf(text, sizeof text, "%Xh", static_cast<unsigned>(number));
    } else {
        std::snprintf(text, sizeof text, "%d", number);
    }
    return text;
}

// Index stores the chosen option's position in the list, Number the number written before its
// slash.
enum class MirrorWrite { Index, Number };
struct MirroredItem {
    std::string_view name;
    // A pointer to member lets one table serve both directions, reading a setting for display and
    // writing it back after a save.
    std::int32_t LightSwitchMirroredSettings::*field;
    MirrorWrite write;
};

// Tested in this order; the first name the item's name contains counts.
constexpr MirroredItem kMirroredItems[] = {
    {"Maximum Link Speed", &LightSwitchMirroredSettings::PCIeSpeedIndex, MirrorWrite::Index},
    {"Maximum Link Width", &LightSwitchMirroredSettings::PCIeLaneIndex, MirrorWrite::Index},
    {"OutputUART", &LightSwitchMirroredSettings::EnOutputUART, MirrorWrite::Number},
    {"Thermal throttle", &LightSwitchMirroredSettings::EnThermalThrottle, MirrorWrite::Number},
    {"Active State Power Management Support", &LightSwitchMirroredSettings::ASPMSupport, MirrorWrite::Index},
    {"ASPM PM L1.1 Supported", &LightSwitchMirroredSettings::ASPM_L1_1, MirrorWrite::Number},
    {"ASPM PM L1.2 Supported", &LightSwitchMirroredSettings::ASPM_L1_2, MirrorWrite::Number},
};

const MirroredItem* MirroredItemOf(std::string_view itemName) {
    for (const auto& mirrored : kMirroredItems) {
        // A substring is enough, so text around the known name in the CSV does not matter. The
        // match is by item name alone; the table it stands in plays no part.
        if (Contains(itemName, mirrored.name)) return &mirrored;
    }
    return nullptr;
}

// Fields are written without quoting, so a comma or line end inside one would shift every field
// after it when the file is read again.
bool FieldIsWritable(std::string_view text) { return text.find_first_of(",\r\n") == std::string_view::npos; }

}  // namespace

fs::path LightSwitchPageCsvPath(const fs::path& toolFolder, std::string_view configName) {
    return platform::HostPath(toolFolder, "Config\\" + std::string(configName) + "_LightSwitch.csv");
}

// The same file is input and output: BuildLightSwitchBin reads it, changes the fields of the
// page's items and writes it back.
fs::path LightSwitchPageImagePath(const fs::path& toolFolder, bool fromRdt) {
    return platform::HostPath(toolFolder, fromRdt ? "Firmware\\LightSwitch4810.bin" : "Firmware\\LightSwitch_FromISP.bin");
}

std::optional<std::string> GetLightSwitchValueFromSettings(std::string_view itemName,
                                                           const LightSwitchMirroredSettings& settings) {
    const MirroredItem* mirrored = MirroredItemOf(itemName);
    if (!mirrored) return std::nullopt;
    std::int32_t field = settings.*(mirrored->field);
    std::uint32_t shown = static_cast<std::uint32_t>(field);
    if (mirrored->field == &LightSwitchMirroredSettings::PCIeSpeedIndex) {
        // The setting counts from 0 and the item from 1: 3 is shown as "4h".
        shown = static_cast<std::uint32_t>(field) + 1;
    } else if (mirrored->field == &LightSwitchMirroredSettings::PCIeLaneIndex) {
        // The setting is an exponent: 2 is shown as "4h" and 4 as "10h". The range test also keeps
        // the shift from getting a negative count; anything outside 0 to 7 is shown as "0h".
        shown = field >= 0 && field < 8 ? (1u << field) : 0;  // the low 8 bits of 2 to the power of the field
    }
    char text[16];
    std::snprintf(text, sizeof text, "%xh", shown);
    return std::string(text);
}

// The way back from page to settings. It works from the label, so the item must already be in its
// displayed form.
void PutLightSwitchValueToSettings(const LIGHT_SWITCH_ITEM& item, LightSwitchMirroredSettings& settings) {
    const MirroredItem* mirrored = MirroredItemOf(item.name);
    if (!mirrored) return;
    std::optional<std::size_t> option = OptionWithLabel(item);
    std::int32_t& field = settings.*(mirrored->field);
    if (mirrored->write == MirrorWrite::Index) {
        // The position is stored, so the order of the options in the CSV decides the setting: the
        // third option gives 2. Without a matching label the old setting stays, whereas a Number
        // field falls to 0.
        if (option) field = static_cast<std::int32_t>(*option);
    } else if (!option) {
        field = 0;
    } else if (IsHexItem(item)) {
        // The text up to the "h" is the number: "1h/Enable" gives 1.
        field = static_cast<std::int32_t>(ls::Hex32(TextBeforeH(item.options[*option])));
    } else {
        // A decimal option's number carries no "h", so reading up to the first "h" would take in
        // the label ("12/On" would give 0): the number before the slash counts.
        field = ls::SignedDec(TextBeforeSlash(item.options[*option]));
    }
}

LightSwitchPageModel::LightSwitchPageModel(LightSwitchPageOptions options) : options_(options) {}

void LightSwitchPageModel::Clear() {
    // The mirrored settings and the page options are left alone; they do not belong to one file.
    rows_.clear();
    version_.clear();
    loaded_ = false;
}

Expected<void> LightSwitchPageModel::Load(const fs::path& csvPath) {
    // Cleared before reading, so a failed load leaves an empty page and not the rows of the
    // previous file.
    Clear();
    auto lines = ReadLightSwitchLines(csvPath);
    if (!lines) return MakeError(lines.error());
    // The version line identifies the file type, so it is tested before any row is parsed.
    if (lines->empty() || !SplitLightSwitchFields(lines->front()).front().starts_with("VTL-")) {
        return MakeError(std::string(kLightSwitchVersionMessage));
    }
    auto parsed = ParseLines(*lines);
    if (!parsed) {
        // Rows read before the faulty line are dropped too: a page is loaded whole or not at all.
        Clear();
        return MakeError(csvPath.string() + " " + parsed.error());
    }
    // Set only here, after the last line was accepted. Save and BuildLightSwitchBin refuse to work
    // without it.
    loaded_ = true;
    return {};
}

Expected<void> LightSwitchPageModel::ParseLines(const std::vector<std::string>& lines) {
    // Only the first field of the version line is kept; RowsText writes it back followed by three
    // commas.
    version_ = SplitLightSwitchFields(lines.front()).front();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The CRC line ends the page, and whatever follows it is not read. A table whose name
        // begins with "CRC" would end it as well.
        if (line.starts_with("CRC")) break;
        if (line.empty()) continue;
        // The limit is 20 * (100 + 1) = 2,020 rows. The message uses i + 1 because operators count
        // lines from 1.
        if (rows_.size() >= kMaxPageRows) {
            return LightSwitchLineError(i + 1, "more than " + std::to_string(kMaxPageRows) + " tables and items");
        }
        std::vector<std::string> fields = SplitLightSwitchFields(line);
        // Every field is followed by a comma, so the text after the last comma is the line's end;
        // empty fields after the last one are padding (a spreadsheet saves every line as wide
        // as the widest), and a line of commas alone holds nothing.
        while (fields.size() > 1 && fields.back().empty()) fields.pop_back();
        if (fields.front().empty() && fields.size() == 1) continue;
        // Told apart by field count after the padding is gone: a table has 3 fields, an item at
        // least 9. Without the trimming, a table line padded by a spreadsheet would be taken for
        // an item. Counts in between are refused by the method they reach.
        auto added = fields.size() < 5 ? AddTableRow(fields, i + 1) : AddItemRow(fields, i + 1);
        if (!added) return added;
    }
    return {};
}

Expected<void> LightSwitchPageModel::AddTableRow(const std::vector<std::string>& fields, std::size_t lineNumber) {
    if (fields.front().empty()) return LightSwitchLineError(lineNumber, kLightSwitchTableLineMessage);
    if (fields.size() != 3) {
        return LightSwitchLineError(lineNumber, "a table line needs a name, an item count and an offset");
    }
    // The count is kept as text and written back as read. Items belong to the nearest table row
    // above them, not to a counted range.
    if (!IsDecimal(fields[1], 4)) return LightSwitchLineError(lineNumber, "the item count must be a decimal number");
    if (!IsHexWithH(fields[2])) {
        return LightSwitchLineError(lineNumber, "the table offset must be hexadecimal digits followed by h");
    }
    for (const auto& field : fields) {
        if (field.size() > kLightSwitchMaxFieldLength) return LightSwitchLineError(lineNumber, "a field is too long");
    }
    LightSwitchPageRow row;
    row.kind = LightSwitchPageRow::Kind::Table;
    row.tableName = fields[0];
    row.itemCountText = fields[1];
    row.tableOffsetText = fields[2];
    rows_.push_back(std::move(row));
    return {};
}

Expected<void> LightSwitchPageModel::AddItemRow(const std::vector<std::string>& f, std::size_t lineNumber) {
    // The fixed fields are state, name, value, data type, offset, bit start, bit length, kind and
    // option count. RowsText writes them in this same order, so the two must change together.
    if (f.size() < 9) return LightSwitchLineError(lineNumber, "an item line needs nine fields before its options");
    if (f[0].size() != 1 || !IsDecimal(f[0], 1)) return LightSwitchLineError(lineNumber, "the item state must be one digit");
    if (!IsHexWithH(f[4])) return LightSwitchLineError(lineNumber, "the item offset must be hexadecimal digits followed by h");
    if (!IsDecimal(f[5], 4) || !IsDecimal(f[6], 4)) {
        return LightSwitchLineError(lineNumber, "the bit start and bit length must be decimal numbers");
    }
    // The digit test has to come first, because std::stoul throws on text that is no number.
    if (!IsDecimal(f[8], 3) || std::stoul(f[8]) > kLightSwitchPageMaxOptions) {
        return LightSwitchLineError(lineNumber, "the option count must be 0 to " + std::to_string(kLightSwitchPageMaxOptions));
    }
    std::size_t options = std::stoul(f[8]);
    if (f.size() < 9 + options) return LightSwitchLineError(lineNumber, "the line has fewer options than its option count");
    // ParseLines has already removed empty trailing fields, so a surplus field here holds real
    // text. For the same reason an empty last option counts as missing.
    if (f.size() > 9 + options) return LightSwitchLineError(lineNumber, "the line has more fields than its option count");
    for (std::size_t i = 0; i < f.size(); ++i) {
        // Options start at index 9 and have the shorter limit, 255 characters against 511.
        std::size_t limit = i >= 9 ? kLightSwitchPageMaxOptionLength : kLightSwitchMaxFieldLength;
        if (f[i].size() > limit) {
            return LightSwitchLineError(lineNumber, "field " + std::to_string(i + 1) + " is longer than " +
                                                        std::to_string(limit) + " characters");
        }
    }

    LightSwitchPageRow row;
    row.state = f[0];
    LIGHT_SWITCH_ITEM& item = row.item;
    item.name = f[1];
    item.dataType = f[3];
    item.offset = f[4];
    item.bitStart = f[5];
    item.bitLength = f[6];
    item.uiKind = f[7];
    item.optionCount = f[8];
    // The field count was checked to be exactly 9 + options, so this range ends at the last field.
    item.options.assign(f.begin() + 9, f.begin() + 9 + static_cast<std::ptrdiff_t>(options));
    std::optional<std::string> fromSettings;
    // With this option on, a mirrored item shows the current setting and the value in the CSV is
    // passed over.
    if (options_.showMostUsedCid) fromSettings = GetLightSwitchValueFromSettings(item.name, settings_);
    item.value = fromSettings ? *fromSettings : f[2];
    // Remembers the CSV's own text before it is turned into a label, so that an unedited choice is
    // written back unchanged: "01h" stays "01h" and does not become "1h". A value taken from the
    // settings has no such text.
    if (!fromSettings) row.storedValue = f[2];
    if (IsChoiceItem(item)) ShowAsLabel(item);
    rows_.push_back(std::move(row));
    return {};
}

std::optional<LIGHT_SWITCH_ITEM> LightSwitchPageModel::ItemToEdit(std::size_t row) const {
    if (row >= rows_.size() || rows_[row].IsTable()) return std::nullopt;
    // A copy, so a dialog that is cancelled leaves the page as it was.
    return rows_[row].item;
}

void LightSwitchPageModel::ApplyEditedValue(std::size_t rowIndex, const LIGHT_SWITCH_ITEM& edited) {
    if (rowIndex >= rows_.size() || rows_[rowIndex].IsTable()) return;
    LightSwitchPageRow& row = rows_[rowIndex];
    std::string before = row.item.value;
    // Only the value is taken over. Name, offset and options stay those of the row, whatever the
    // edited copy holds.
    row.item.value = edited.value;
    LIGHT_SWITCH_ITEM& item = row.item;
    auto kind = LightSwitchUiKind(item.uiKind);
    if (kind == LightSwitchUiKindCode::Drop && IsHexItem(item)) {
        // The drop-down dialog of a hexadecimal item gives the chosen entry's position.
        std::uint32_t position = ls::Hex32(TextBeforeH(item.value));
        // Position 2 selects the third option's label. A position beyond the options in use stays
        // as the text it is.
        if (position < OptionsInUse(item)) item.value = TextAfterSlash(item.options[position]);
    } else if (kind == LightSwitchUiKindCode::Check || kind == LightSwitchUiKindCode::Drop) {
        ShowAsLabel(item);
    }
    // Compared after the conversion, label against label. Saving a dialog without a change
    // therefore keeps the CSV's text, while a real change drops it and ValueFieldOf derives the
    // number anew.
    if (item.value != before) row.storedValue.reset();
}

std::string LightSwitchPageModel::ValueFieldOf(const LightSwitchPageRow& row) const {
    const LIGHT_SWITCH_ITEM& item = row.item;
    // Text items are written as shown. For choices the remembered CSV text comes first, then a
    // value without a matching label, then the number of the chosen option.
    if (!IsChoiceItem(item)) return item.value;
    if (row.storedValue) return *row.storedValue;
    // A value that is no option's label is a number no option carries: it stays as it is.
    if (!OptionWithLabel(item)) return item.value;
    // Reached only with a matching label, since LightSwitchOptionNumber also returns 0 when
    // nothing matches. The number is formatted afresh, so choosing "01h/On" writes "1h".
    return FormatNumber(item, LightSwitchOptionNumber(item));
}

Expected<std::string> LightSwitchPageModel::RowsText() const {
    std::string text = version_ + ",,,\r\n";
    for (const LightSwitchPageRow& row : rows_) {
        std::vector<std::string> fields;
        if (row.IsTable()) {
            fields = {row.tableName, row.itemCountText, row.tableOffsetText};
        } else {
            const LIGHT_SWITCH_ITEM& item = row.item;
            fields = {row.state,     item.name,      ValueFieldOf(row), item.dataType, item.offset,
                      item.bitStart, item.bitLength, item.uiKind,       item.optionCount};
            fields.insert(fields.end(), item.options.begin(), item.options.end());
        }
        for (const std::string& field : fields) {
            if (!FieldIsWritable(field)) {
                // One unwritable field gives up the whole text, so no partial file can come of it.
                return MakeError("\"" + field + "\" holds a comma or a line end and cannot be written to a CSV line");
            }
            text += field;
            // Each field gets its comma, the last one too; ParseLines drops the empty field this
            // leaves at the end of the line.
            text += ',';
        }
        text += "\r\n";
    }
    return text;
}

Expected<std::string> LightSwitchPageModel::CsvText(std::uint16_t imageCrc) const {
    auto text = RowsText();
    if (!text) return text;
    // The same text that Save writes when the CRC line can be added.
    return WithCrcLine(std::move(*text), imageCrc);
}

Expected<void> LightSwitchPageModel::Save(const fs::path& csvPath, std::uint16_t imageCrc) {
    // A page whose CSV did not load is empty: written out it would replace the operator's file.
    if (!loaded_) return MakeError(std::string(kLightSwitchNotLoadedMessage));
    auto rows = RowsText();
    if (!rows) return MakeError(rows.error());
    // The rows are passed without being moved, because they are still needed if no CRC line can be
    // added.
    auto withCrc = WithCrcLine(*rows, imageCrc);
    // A text whose CRC is 0 cannot carry a CRC line; it is still written, and reported.
    auto written = platform::WriteFileAtomic(csvPath, withCrc ? *withCrc : *rows);
    if (!written) {
        return MakeError(csvPath.string() + " Cannot Access!\nMaybe you open this file, please close it and try again");
    }
    // The settings follow only after the file was written, so a locked file leaves them unchanged.
    // Table rows have no setting.
    for (const LightSwitchPageRow& row : rows_) {
        if (!row.IsTable()) PutLightSwitchValueToSettings(row.item, settings_);
    }
    // Reported last: by now the CSV is written and the settings are updated. BuildLightSwitchBin
    // relies on this when it turns the error into a warning.
    if (!withCrc) return MakeError(withCrc.error());
    return {};
}

std::vector<std::string> LightSwitchPageModel::PackInto(LightSwitchImage& image) const {
    std::vector<std::string> leftOut;
    // Items ahead of the first table are packed relative to offset 0.
    std::int32_t tableOffset = 0;
    for (const LightSwitchPageRow& row : rows_) {
        if (row.IsTable()) {
            // An offset without its "h" leaves the previous table's offset in force.
            if (Contains(row.tableOffsetText, "h")) {
                tableOffset = static_cast<std::int32_t>(ls::Hex32(TextBeforeH(row.tableOffsetText)));
            }
            continue;
        }
        // An item that does not fit is skipped and the rest are still packed, so the image may be
        // partly changed when names are returned. The caller decides whether to keep it.
        if (!PackLightSwitchPageItem(image, tableOffset, row.item)) leftOut.push_back(row.item.name);
    }
    return leftOut;
}

Expected<std::uint16_t> LightSwitchPageModel::BuildLightSwitchBin(const fs::path& toolFolder,
                                                                   std::string_view configName, bool fromRdt,
                                                                   std::string* warning) {
    // Cleared first, so text from an earlier run is not taken for a new warning.
    if (warning) warning->clear();
    // The name becomes part of a file name under Config, and a separator in it would lead to
    // another folder.
    if (configName.empty() || configName.find_first_of("/\\") != std::string_view::npos) {
        return MakeError("\"" + std::string(configName) + "\" is not a configuration name");
    }
    if (!loaded_) return MakeError(std::string(kLightSwitchNotLoadedMessage));
    fs::path source = LightSwitchPageImagePath(toolFolder, fromRdt);
    std::error_code ec;
    // The size limit matches the array filled below. The empty error text is never shown, as the
    // next check replaces it with its own message.
    auto bytes = fs::is_regular_file(source, ec) ? platform::ReadFileBytes(source, kLightSwitchImageSize)
                                                 : platform::Expected<std::vector<std::uint8_t>>(MakeError(""));
    if (!bytes) return MakeError("Cannot Open " + source.string());
    // Starts as zeros, so if the file is shorter than 4,096 bytes the rest stays 0.
    LightSwitchImage image{};
    std::copy(bytes->begin(), bytes->end(), image.begin());

    // Packed over the existing image: bits that no item covers keep the value they had in the
    // file.
    std::vector<std::string> leftOut = PackInto(image);
    // Checked before either file is written, so an item outside the image leaves both the CSV and
    // the image on disk as they were.
    if (!leftOut.empty()) {
        return MakeError("Light switch item \"" + leftOut.front() + "\" lies outside the " +
                         std::to_string(kLightSwitchImageSize) + "-byte image");
    }
    // Taken after packing, over the bytes exactly as they will be written. The check word at bytes
    // 32 to 35 is neither cleared nor replaced here.
    std::uint16_t crc = LightSwitchImageCrc(image);
    // A CSV without its CRC line is still the page's values: the run needs the image all the same.
    if (auto saved = Save(LightSwitchPageCsvPath(toolFolder, configName), crc); !saved) {
        // Only the missing CRC line is tolerated, because Save has then already written the rows.
        // Other errors stop before the image is touched.
        if (saved.error() != kInsertCrcFailMessage) return MakeError(saved.error());
        if (warning) *warning = saved.error();
    }
    // The image goes last. If this write fails, the CSV and the settings already hold the new
    // values, and running the build again repeats both writes.
    if (auto written = platform::WriteFileAtomic(source, image); !written) return MakeError(written.error());
    return crc;
}

}  // namespace fabtool
