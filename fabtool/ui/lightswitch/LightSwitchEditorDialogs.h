#pragma once
// What the light-switch editor's three item dialogs do, without their widgets. Each works on a
// copy of the item; "Save" writes the value (the option's number itself, never its label) and
// the state into the copy, which the editor then takes back. Closing without "Save" changes
// nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/LightSwitchImage.h"

namespace fabtool::lightswitch {

inline constexpr const char* kCheckDialogCaption = "LightSwitch Enabled/Disabled Set";
inline constexpr const char* kDropDialogCaption = "LIghtSwitch Item Selected";
inline constexpr const char* kTextDialogCaption = "LightSwitch TEXT edit";
inline constexpr const char* kItemHideCaption = "Item Hide";

// The main control is 6 x characters + 50 pixels wide, at least 300.
int DialogControlWidth(std::size_t characters);

// TFM_LightSwitchCheckBox: the first option against the second.
class EditorCheckModel {
public:
    explicit EditorCheckModel(LIGHT_SWITCH_CSV_ITEM item);
    std::string NameLabel() const { return item_.name; }
    std::string Description() const { return description_; }   // CB_ItemDesc's caption
    bool Checked() const { return checked_; }
    void SetChecked(bool checked) { checked_ = checked; }
    bool Hidden() const { return hidden_; }
    void SetHidden(bool hidden) { hidden_ = hidden; }
    std::size_t LayoutCharacters() const { return item_.name.size(); }
    // The first option's number when ticked, else the second's, as the option writes it.
    void Save();
    const LIGHT_SWITCH_CSV_ITEM& Item() const { return item_; }

private:
    LIGHT_SWITCH_CSV_ITEM item_;
    std::string description_;
    bool checked_ = false;
    bool hidden_ = false;
};

// TFM_LightSwitchComboBox: one of the option texts.
class EditorDropModel {
public:
    explicit EditorDropModel(LIGHT_SWITCH_CSV_ITEM item);
    std::string NameLabel() const { return item_.name; }
    const std::vector<std::string>& Entries() const { return item_.options; }
    int Selected() const { return selected_; }   // -1: none matches the value
    void Select(int index) { selected_ = index; }
    bool Hidden() const { return hidden_; }
    void SetHidden(bool hidden) { hidden_ = hidden; }
    std::size_t LayoutCharacters() const;
    // The chosen entry's text before its first "/"; a selection without "/" leaves the value.
    void Save();
    const LIGHT_SWITCH_CSV_ITEM& Item() const { return item_; }

private:
    LIGHT_SWITCH_CSV_ITEM item_;
    int selected_ = -1;
    bool hidden_ = false;
};

// TFM_LightSwitchTextEdit: a string, hexadecimal or decimal value within the field's width.
class EditorTextModel {
public:
    enum class Mode { String = 0, Hex = 1, Decimal = 2 };
    explicit EditorTextModel(LIGHT_SWITCH_CSV_ITEM item);
    std::string NameLabel() const { return item_.name; }
    Mode InputMode() const { return mode_; }
    std::string TypeLabel() const { return typeLabel_; }
    std::string InitialText() const { return initialText_; }
    int MaxLength() const { return maxLength_; }   // 0: no limit
    std::uint64_t MaxValue() const { return maxValue_; }
    bool Hidden() const { return hidden_; }
    void SetHidden(bool hidden) { hidden_ = hidden; }
    std::size_t LayoutCharacters() const;
    // The key filter: the key to insert (a to f become A to F), or 0 to drop it. '\b' is
    // Backspace; `text` is the edit's text before the key.
    char FilterKey(std::string_view text, char key) const;
    void Save(std::string_view text);
    const LIGHT_SWITCH_CSV_ITEM& Item() const { return item_; }

private:
    LIGHT_SWITCH_CSV_ITEM item_;
    Mode mode_ = Mode::String;
    std::string typeLabel_;
    std::string initialText_;
    int maxLength_ = 0;
    std::uint64_t maxValue_ = 0;
    bool hidden_ = false;
};

}  // namespace fabtool::lightswitch
