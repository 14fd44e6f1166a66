#pragma once
// What the three "Option Update" dialogs of the light-switch page do, without their widgets.
// Each takes a copy of the item being edited, tells its widgets what to show, and on "Save"
// writes the new value text into the item; the page then takes the item back
// (LightSwitchPageModel::ApplyEditedValue).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"
#include "settings/LightSwitchImage.h"

namespace fabtool {

inline constexpr std::string_view kLightSwitchDialogCaption = "Option Update";
inline constexpr std::string_view kLightSwitchEmptyValueMessage = "Please Input Value, It Cannot be Empty!!";
inline constexpr std::string_view kLightSwitchValueOverMessage = "Input Value > Max Support, Please Modify!!";
inline constexpr std::string_view kLightSwitchCommaMessage = "A comma cannot be part of a light switch value";

// TFM_LightSwitchEditOption: a hexadecimal, decimal or string value within the field's width.
class LightSwitchEditOptionModel {
public:
    enum class InputType { Hex, String, Decimal };
    enum class KeyAction { Pass, Drop, NextControl };

    explicit LightSwitchEditOptionModel(LIGHT_SWITCH_ITEM item);  // what FormShow shows

    InputType Type() const { return type_; }
    std::string NameLabel() const { return item_.name; }
    std::string TotalBitsLabel() const;           // "(Total %d bits)"
    bool HexLabelVisible() const { return type_ == InputType::Hex; }  // "0x"
    std::string InputTypeLabel() const;           // "String", "Decimal", or "" (hidden) for hex
    std::optional<std::size_t> MaxLength() const { return maxLength_; }  // nothing: no limit
    std::string MaxInputLengthLabel() const { return maxInputLengthLabel_; }
    std::string InitialText() const;              // a hexadecimal value without its "h"

    // The key filter of the edit field ('\r' is Enter, '\b' Backspace).
    KeyAction FilterKey(char key) const;

    // True when the typed value fits the item's bit length.
    bool CheckValueOver(std::string_view text) const;

    // "Save": refuses an empty text, a value that does not fit, and a comma (it would split the
    // CSV line); otherwise the item's value becomes the text (with "h" for hexadecimal items).
    platform::Expected<void> Save(std::string_view text);

    const LIGHT_SWITCH_ITEM& Item() const { return item_; }

private:
    LIGHT_SWITCH_ITEM item_;
    InputType type_ = InputType::Decimal;
    int bits_ = 0;
    std::optional<std::size_t> maxLength_;
    std::string maxInputLengthLabel_;
};

// TFM_LightSwitchComboboxOption: one option label from a drop-down list. Closing the dialog in
// any way saves the selection.
class LightSwitchComboboxOptionModel {
public:
    explicit LightSwitchComboboxOptionModel(LIGHT_SWITCH_ITEM item);  // what FormShow shows

    std::string NameLabel() const { return item_.name; }
    const std::vector<std::string>& Entries() const { return entries_; }  // the option labels
    std::size_t Selected() const { return selected_; }
    void Select(std::size_t index);

    // "Save" (and the close handler): a hexadecimal item's value becomes the entry's position
    // ("%xh"), any other item's value the option's number text.
    void Save();

    const LIGHT_SWITCH_ITEM& Item() const { return item_; }

private:
    LIGHT_SWITCH_ITEM item_;
    std::vector<std::string> entries_;
    std::size_t selected_ = 0;
};

// TFM_LightSwtichCheckBoxOption: one check box captioned "Enable".
class LightSwitchCheckBoxOptionModel {
public:
    explicit LightSwitchCheckBoxOptionModel(LIGHT_SWITCH_ITEM item);  // what FormShow shows

    std::string NameLabel() const { return item_.name; }
    bool Checked() const { return checked_; }
    void SetChecked(bool checked) { checked_ = checked; }

    // "Save": "1h"/"0h" for hexadecimal items, "1"/"0" otherwise.
    void Save();

    const LIGHT_SWITCH_ITEM& Item() const { return item_; }

private:
    LIGHT_SWITCH_ITEM item_;
    bool checked_ = false;
};

}  // namespace fabtool
