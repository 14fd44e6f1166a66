#pragma once
// What the light-switch editor does with one flash family's CSV, without its widgets: the
// document it edits, the rows of its list under the item filter, the shown/hidden states and
// what opening a file does. The CSV reader and writer are the settings module's.
//
// A document is installed only when a whole file was read: after a failed load the editor
// keeps the previous document, its list and its file name together, so nothing can act on an
// emptied document (double-clicks, "Create").
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "settings/LightSwitchImage.h"

namespace fabtool::lightswitch {

enum class ItemFilter { All, ShowOnly, HideOnly };

// One row of LV_LightSwitchEditor: a table row (item number 0) or an item row; the numbers
// are 1-based positions in the document.
struct EditorRow {
    std::string caption;     // table name, empty for an item row
    std::string state;       // "Show"/"Hide", empty for a table row
    std::string name;        // item name, or "ItemCount:<n>"
    std::string value;       // item value as shown, or "Table Offset:<%3Xh>"
    int tableNumber = 0;
    int itemNumber = 0;
    bool operator==(const EditorRow&) const = default;
};

// The value column of an item: the value text for text items, else the label of the first
// option whose number equals the value's (both read as hexadecimal for "hex"/"1" items and as
// signed decimal otherwise); empty when none matches.
std::string ItemValueText(const LIGHT_SWITCH_CSV_ITEM& item);

class LightSwitchEditorModel {
public:
    // Reads a CSV; a missing image beside it is reported in `imageMissing` (base name +
    // ".bin not found") and the CSV still loads. On failure the current document stays.
    struct LoadResult {
        bool loaded = false;
        std::string error;          // why a file was refused
        std::string imageMissing;   // the message for a missing image, empty when it exists
    };
    LoadResult Load(const std::filesystem::path& path);

    bool HasDocument() const { return document_.has_value(); }
    const LIGHT_SWITCH_CSV* Document() const { return document_ ? &*document_ : nullptr; }
    LIGHT_SWITCH_CSV* Document() { return document_ ? &*document_ : nullptr; }
    std::string FileName() const { return document_ ? document_->fileName : std::string(); }
    // EDT_Version: the version up to its first comma.
    std::string VersionText() const;

    void SetFilter(ItemFilter filter) { filter_ = filter; }
    ItemFilter Filter() const { return filter_; }
    // ShowLightSwitchTable: tables with at least one item passing the filter (every table under
    // "All Item"), each followed by its passing items.
    std::vector<EditorRow> Rows() const;

    // The item a row stands for; nothing for a table row or numbers outside the document.
    LIGHT_SWITCH_CSV_ITEM* ItemOf(int tableNumber, int itemNumber);
    // The row of an item again (UpdateLightSwitchRow).
    EditorRow ItemRow(int tableNumber, int itemNumber) const;

    // Pop-up menu: which of "Show" and "Hide" are offered for a row.
    struct MenuState {
        bool show = false;
        bool hide = false;
    };
    MenuState MenuFor(int tableNumber, int itemNumber) const;
    // The menu's choice; true when the list must be rebuilt (the item's state changed while a
    // filter hides one state), false when refreshing the row is enough.
    bool SetItemState(int tableNumber, int itemNumber, std::uint32_t state);
    void SetAllStates(std::uint32_t state);
    // After an item dialog: whether the list must be rebuilt for a state change.
    bool NeedsRebuildAfterEdit(std::uint32_t stateBefore, std::uint32_t stateAfter) const;

private:
    std::optional<LIGHT_SWITCH_CSV> document_;
    ItemFilter filter_ = ItemFilter::All;
};

// The item dialog a UI kind opens: "check"/"0", "drop"/"1", "text"/"2"; nothing otherwise.
enum class ItemDialogKind { Check, Drop, Text };
std::optional<ItemDialogKind> DialogKindOf(const LIGHT_SWITCH_CSV_ITEM& item);

// Opening the editor from the main form: the folder to open files in and the CSV to open (or
// "*.csv" under the family's parent folder, so the operator is asked).
struct EditorPreset {
    std::filesystem::path folder;
    std::filesystem::path file;
};
inline constexpr const char* kLightSwitchNotFoundMessage = "LightSwitch file not found!!";
platform::Expected<EditorPreset> EditorPresetForType(const std::filesystem::path& toolFolder, std::uint32_t flashType);

}  // namespace fabtool::lightswitch
