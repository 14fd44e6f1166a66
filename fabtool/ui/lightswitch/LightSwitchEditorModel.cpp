/*
 * Holds the loaded CSV document and turns it into the rows the editor lists. Load fills the
 * document; Rows then walks its tables through the current filter, and edits reach single items
 * through ItemOf, which checks every table and item number. Those numbers count from 1, and item
 * number 0 marks a table's heading row. Pointers from ItemOf point into the document, so they must
 * not be kept across another Load.
 */
#include "LightSwitchEditorModel.h"

#include <cstdio>

#include "GenericHelpers.h"
#include "settings/LightSwitchCsv.h"
#include "settings/LightSwitchFolders.h"

namespace fabtool::lightswitch {
namespace fs = std::filesystem;

namespace {

bool IsHexType(const std::string& dataType) { return dataType == "hex" || dataType == "1"; }

// Types other than hex are read as signed decimal. The value and its options go through this same
// function, so they are compared as numbers, not by spelling.
std::int64_t NumberOf(const LIGHT_SWITCH_CSV_ITEM& item, std::string_view text) {
    if (IsHexType(item.dataType)) return ParseHex32(text, 5);
    return ParseSignedDec(text, 5);
}

std::string LabelOf(const std::string& option) {
    const std::size_t slash = option.find('/');
    return slash == std::string::npos ? std::string() : option.substr(slash + 1);
}

bool Passes(ItemFilter filter, std::uint32_t state) {
    switch (filter) {
        case ItemFilter::All: return true;
        case ItemFilter::ShowOnly: return state == 1;
        case ItemFilter::HideOnly: return state == 0;
    }
    return true;
}

}  // namespace

// Shows the label of the first option whose number equals the value: "1" with "0/Off" and "1/On"
// gives "On". With no match, or a match without a slash, the text is empty.
std::string ItemValueText(const LIGHT_SWITCH_CSV_ITEM& item) {
    if (item.uiKind == "text" || item.uiKind == "2") return item.value;
    const std::int64_t value = NumberOf(item, item.value);
    for (const std::string& option : item.options)
        if (NumberOf(item, option) == value) return LabelOf(option);
    return {};
}

LightSwitchEditorModel::LoadResult LightSwitchEditorModel::Load(const fs::path& path) {
    LoadResult result;
    fs::path image = path;
    image.replace_extension(".bin");
    std::error_code ec;
    // A missing image is reported but does not stop the load: "board.csv" without "board.bin"
    // still opens, with imageMissing set.
    if (!fs::exists(image, ec)) result.imageMissing = path.stem().string() + ".bin not found";
    auto document = LoadLightSwitchCsv(path);
    // On failure the function leaves before document_ is assigned, so a document opened earlier
    // stays in place.
    if (!document) {
        result.error = document.error();
        return result;
    }
    document_ = std::move(*document);
    result.loaded = true;
    return result;
}

std::string LightSwitchEditorModel::VersionText() const {
    if (!document_) return {};
    return document_->version.substr(0, document_->version.find(','));
}

std::vector<EditorRow> LightSwitchEditorModel::Rows() const {
    std::vector<EditorRow> rows;
    if (!document_) return rows;
    for (std::size_t t = 0; t < document_->tables.size(); ++t) {
        const LIGHT_SWITCH_TABLE& table = document_->tables[t];
        // Under All, even a table without items keeps its heading; under the other filters, a
        // heading appears when at least one of its items passes.
        bool any = filter_ == ItemFilter::All;
        for (const auto& item : table.items) any = any || Passes(filter_, item.state);
        if (!any) continue;
        char offset[16];
        // The offset is padded to three places, so 0x1C becomes " 1Ch".
        std::snprintf(offset, sizeof offset, "%3Xh", static_cast<unsigned>(table.offset));
        rows.push_back({table.name, "", "ItemCount:" + std::to_string(table.items.size()),
                        std::string("Table Offset:") + offset, static_cast<int>(t + 1), 0});
        // Numbers come from the position in the document, not in the filtered list, so the second
        // table's third item is (2, 3) under any filter.
        for (std::size_t i = 0; i < table.items.size(); ++i)
            if (Passes(filter_, table.items[i].state)) rows.push_back(ItemRow(static_cast<int>(t + 1), static_cast<int>(i + 1)));
    }
    return rows;
}

// Numbers below 1 are refused before the subtraction and cast, where 0 would wrap to a huge index.
// That also makes a heading row's item number 0 return null.
LIGHT_SWITCH_CSV_ITEM* LightSwitchEditorModel::ItemOf(int tableNumber, int itemNumber) {
    if (!document_ || tableNumber < 1 || itemNumber < 1) return nullptr;
    if (static_cast<std::size_t>(tableNumber) > document_->tables.size()) return nullptr;
    auto& items = document_->tables[static_cast<std::size_t>(tableNumber - 1)].items;
    if (static_cast<std::size_t>(itemNumber) > items.size()) return nullptr;
    return &items[static_cast<std::size_t>(itemNumber - 1)];
}

EditorRow LightSwitchEditorModel::ItemRow(int tableNumber, int itemNumber) const {
    // The cast allows one lookup to serve const callers too; the item is only read here.
    auto* item = const_cast<LightSwitchEditorModel*>(this)->ItemOf(tableNumber, itemNumber);
    if (!item) return {};
    return {"", item->state == 1 ? "Show" : "Hide", item->name, ItemValueText(*item), tableNumber, itemNumber};
}

LightSwitchEditorModel::MenuState LightSwitchEditorModel::MenuFor(int tableNumber, int itemNumber) const {
    auto* item = const_cast<LightSwitchEditorModel*>(this)->ItemOf(tableNumber, itemNumber);
    if (!item) return {};
    // For an existing item exactly one of the two flags is set.
    return {item->state != 1, item->state == 1};
}

bool LightSwitchEditorModel::SetItemState(int tableNumber, int itemNumber, std::uint32_t state) {
    auto* item = ItemOf(tableNumber, itemNumber);
    if (!item) return false;
    const std::uint32_t before = item->state;
    item->state = state;
    return NeedsRebuildAfterEdit(before, state);
}

void LightSwitchEditorModel::SetAllStates(std::uint32_t state) {
    if (!document_) return;
    for (auto& table : document_->tables)
        for (auto& item : table.items) item.state = state;
}

// A changed state can add or remove rows under ShowOnly or HideOnly: going from 1 to 0 under
// ShowOnly drops the row. Under All the set of rows stays the same, so updating the one row is
// enough.
bool LightSwitchEditorModel::NeedsRebuildAfterEdit(std::uint32_t stateBefore, std::uint32_t stateAfter) const {
    return filter_ != ItemFilter::All && stateBefore != stateAfter;
}

std::optional<ItemDialogKind> DialogKindOf(const LIGHT_SWITCH_CSV_ITEM& item) {
    if (item.uiKind == "check" || item.uiKind == "0") return ItemDialogKind::Check;
    if (item.uiKind == "drop" || item.uiKind == "1") return ItemDialogKind::Drop;
    if (item.uiKind == "text" || item.uiKind == "2") return ItemDialogKind::Text;
    // An unknown kind has no dialog, so callers must handle the empty result.
    return std::nullopt;
}

// Uses the flash type's own folder if it exists, else the general "LightSwitch" folder, and fails
// when neither is there. With an image found, the preset names the CSV of the same name beside it,
// without checking that it exists; otherwise it holds the "*.csv" pattern.
platform::Expected<EditorPreset> EditorPresetForType(const fs::path& toolFolder, std::uint32_t flashType) {
    std::error_code ec;
    EditorPreset preset;
    preset.folder = LightSwitchFolderOfType(toolFolder, flashType);
    if (preset.folder.empty() || !fs::is_directory(preset.folder, ec)) {
        preset.folder = toolFolder / "LightSwitch";
        if (!fs::is_directory(preset.folder, ec)) return platform::MakeError(kLightSwitchNotFoundMessage);
    }
    const fs::path image = FindLightSwitchBinForType(toolFolder, flashType);
    if (image.empty()) preset.file = preset.folder.parent_path() / "*.csv";
    else preset.file = fs::path(image).replace_extension(".csv");
    return preset;
}

}  // namespace fabtool::lightswitch
