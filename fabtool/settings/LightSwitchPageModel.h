#pragma once
// The light-switch page: the current configuration's light-switch CSV as rows of tables and
// items, edited item by item, written back, and packed into the run's light-switch image.
// A plain model: the page's list view shows Rows(), a double-click asks ItemToEdit() and shows
// the dialog of the item's UI kind (LightSwitchItemDialogs.h), and ApplyEditedValue() takes the
// dialog's result.
//
// A load followed by a save leaves the file as it was: every field is kept as read (empty
// ones too), an item's state is kept, and the value field of a check or drop item that was not
// edited is written back as it stood.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"
#include "settings/LightSwitchImage.h"

namespace fabtool {

// The configuration settings that some light-switch items mirror (sections [TESTPROCEDURE] and
// [CID] of the configuration INI). The configuration record keeps them; the page takes a copy
// before loading and hands the saved values back.
struct LightSwitchMirroredSettings {
    std::int32_t PCIeSpeedIndex = 0;
    std::int32_t PCIeLaneIndex = 0;
    std::int32_t EnOutputUART = 0;
    std::int32_t EnThermalThrottle = 0;
    std::int32_t ASPMSupport = 0;
    std::int32_t ASPM_L1_1 = 0;
    std::int32_t ASPM_L1_2 = 0;

    bool operator==(const LightSwitchMirroredSettings&) const = default;
};

struct LightSwitchPageOptions {
    // System.ini [OPTION] ShowMostUsedCID: loading shows the mirrored items' values from the
    // settings instead of the file.
    bool showMostUsedCid = false;
};

struct LightSwitchPageRow {
    enum class Kind { Table, Item };
    Kind kind = Kind::Item;
    // Table rows: the three fields of the table line, as read.
    std::string tableName;
    std::string itemCountText;
    std::string tableOffsetText;
    // Item rows: the state digit as read and the item; for check and drop items item.value is
    // the label of the chosen option.
    std::string state = "1";
    LIGHT_SWITCH_ITEM item;
    // The value field as the file had it, while the row's value still stands as loaded.
    std::optional<std::string> storedValue;

    bool IsTable() const { return kind == Kind::Table; }
};

// The texts the page shows in its message boxes.
inline constexpr std::string_view kLightSwitchVersionMessage = "LightSwitch File version is not correct";
inline constexpr std::string_view kLightSwitchUnknownUiTypeMessage = "Unknown UI type";
inline constexpr std::string_view kLightSwitchTableLineMessage = "Parsing Big Item String Fail";
inline constexpr std::string_view kLightSwitchNotLoadedMessage = "The light switch CSV is not loaded";

// tool folder + "Config\" + configuration name + "_LightSwitch.csv"
std::filesystem::path LightSwitchPageCsvPath(const std::filesystem::path& toolFolder, std::string_view configName);
// tool folder + "Firmware\LightSwitch4810.bin" for an RDT run, else "Firmware\LightSwitch_FromISP.bin"
std::filesystem::path LightSwitchPageImagePath(const std::filesystem::path& toolFolder, bool fromRdt);

// The value the page shows for a mirrored item ("%xh" of the setting), or nothing when the
// name is not one of the mirrored items.
std::optional<std::string> GetLightSwitchValueFromSettings(std::string_view itemName,
                                                           const LightSwitchMirroredSettings& settings);
// Writes a mirrored item's chosen option back into the settings; other items change nothing.
void PutLightSwitchValueToSettings(const LIGHT_SWITCH_ITEM& item, LightSwitchMirroredSettings& settings);

class LightSwitchPageModel {
public:
    explicit LightSwitchPageModel(LightSwitchPageOptions options = {});

    void SetMirroredSettings(const LightSwitchMirroredSettings& settings) { settings_ = settings; }
    LightSwitchMirroredSettings MirroredSettings() const { return settings_; }

    // Reads the page's CSV. On any error the page is left empty and the error names the file
    // ("<path> file not found"), the version (kLightSwitchVersionMessage) or the line.
    platform::Expected<void> Load(const std::filesystem::path& csvPath);
    void Clear();

    const std::vector<LightSwitchPageRow>& Rows() const { return rows_; }
    const std::string& Version() const { return version_; }

    // The selected row as the item dialogs edit it; nothing for a table row or no row. The
    // caller shows the dialog of LightSwitchUiKind(item.uiKind), or kLightSwitchUnknownUiTypeMessage.
    std::optional<LIGHT_SWITCH_ITEM> ItemToEdit(std::size_t row) const;
    // Puts the dialog's value into the row and turns it back into the option's label.
    void ApplyEditedValue(std::size_t row, const LIGHT_SWITCH_ITEM& edited);

    // The CSV text: version line, table and item lines, and the CRC line with imageCrc.
    platform::Expected<std::string> CsvText(std::uint16_t imageCrc) const;
    // Writes the CSV whole and copies the mirrored items' values into MirroredSettings(). A file that cannot be written is reported; a text whose CRC is 0 is
    // written without its CRC line and reported as "Insert CRC to file Fail". Refused while no
    // document is loaded (after a failed Load the page is empty, not the file).
    platform::Expected<void> Save(const std::filesystem::path& csvPath, std::uint16_t imageCrc);

    // Packs every item row into image, each with the offset of the nearest table row above it.
    // Returns the names of items left out because their bytes fall outside the image.
    std::vector<std::string> PackInto(LightSwitchImage& image) const;

    // Rebuilds the run's page image: reads the source image (at most 4,096 bytes, zero-filled),
    // packs the rows, saves the configuration's CSV with the CRC of the packed image and writes
    // the image back over its source. Returns that CRC. Refused, writing nothing, while no
    // document is loaded. A CSV whose own CRC comes out 0 is saved without its CRC line and the
    // image is still written: warning then receives "Insert CRC to file Fail" for the operator.
    platform::Expected<std::uint16_t> BuildLightSwitchBin(const std::filesystem::path& toolFolder,
                                                          std::string_view configName, bool fromRdt,
                                                          std::string* warning = nullptr);

private:
    platform::Expected<void> ParseLines(const std::vector<std::string>& lines);
    platform::Expected<void> AddTableRow(const std::vector<std::string>& fields, std::size_t lineNumber);
    platform::Expected<void> AddItemRow(const std::vector<std::string>& fields, std::size_t lineNumber);
    std::string ValueFieldOf(const LightSwitchPageRow& row) const;
    platform::Expected<std::string> RowsText() const;

    LightSwitchPageOptions options_;
    LightSwitchMirroredSettings settings_;
    std::string version_;
    std::vector<LightSwitchPageRow> rows_;
    bool loaded_ = false;  // the rows are a whole document read by Load
};

}  // namespace fabtool
