// The editor's three item dialogs without their widgets.
#include <gtest/gtest.h>

#include "LightSwitchEditorDialogs.h"

namespace fabtool::lightswitch {
namespace {

// Builds an item in memory, so no CSV file is needed. Options are "number/label" strings, and the
// default state 1 means shown.
LIGHT_SWITCH_CSV_ITEM Item(std::string value, std::string dataType, std::uint32_t bits, std::string kind,
                           std::vector<std::string> options, std::uint32_t state = 1) {
    LIGHT_SWITCH_CSV_ITEM item;
    item.name = "Item";
    item.value = std::move(value);
    item.dataType = std::move(dataType);
    item.bitLength = bits;
    item.uiKind = std::move(kind);
    item.options = std::move(options);
    item.state = state;
    return item;
}

TEST(EditorCheckDialog, FirstOptionAgainstTheSecond) {
    // The box is ticked when the value equals the first option's number, and that option's label
    // is the description. Unticking stores the second option's number, so 1h becomes 0h.
    EditorCheckModel enable(Item("1h", "hex", 1, "check", {"1h/Enable", "0h/Disable"}));
    EXPECT_EQ(enable.Description(), "Enable");
    EXPECT_TRUE(enable.Checked());
    enable.SetChecked(false);
    enable.Save();
    EXPECT_EQ(enable.Item().value, "0h");

    // The position of an option decides, not its number: 1h is compared with the first option, 0h,
    // and the box stays clear.
    EditorCheckModel reversed(Item("1h", "hex", 1, "check", {"0h/Disable", "1h/Enable"}));
    EXPECT_EQ(reversed.Description(), "Disable");
    EXPECT_FALSE(reversed.Checked());

    // Option numbers are read by the item's data type: "Ah" is ten, not a zero.
    EditorCheckModel hexA(Item("Ah", "hex", 4, "check", {"Ah/Off", "5h/On"}));
    EXPECT_TRUE(hexA.Checked());
    hexA.Save();
    EXPECT_EQ(hexA.Item().value, "Ah");
    // Zero matches neither option. Were "Ah" read as decimal it would count as 0 and tick this
    // box.
    EditorCheckModel notA(Item("0h", "hex", 4, "check", {"Ah/Off", "5h/On"}));
    EXPECT_FALSE(notA.Checked());

    // "Item Hide" ticked hides the item; unticked shows it.
    EditorCheckModel hidden(Item("1h", "hex", 1, "check", {"1h/Enable", "0h/Disable"}, 0));
    EXPECT_TRUE(hidden.Hidden());
    hidden.SetHidden(false);
    hidden.Save();
    EXPECT_EQ(hidden.Item().state, 1u);
}

TEST(EditorDropDialog, SelectsByNumberAndStoresTheNumber) {
    EditorDropModel drop(Item("2h", "hex", 4, "drop", {"1h/x1", "2h/x2", "4h/x4"}));
    // Selected() is a zero-based position: 2h is the second option, so 1.
    EXPECT_EQ(drop.Selected(), 1);
    drop.Select(2);
    drop.Save();
    EXPECT_EQ(drop.Item().value, "4h");

    EditorDropModel shared(Item("1h", "hex", 4, "drop", {"1h/a", "1h/b", "2h/c"}));
    EXPECT_EQ(shared.Selected(), 1);   // the last option with the number wins

    EditorDropModel decimal(Item("10", "dec", 8, "drop", {"5/five", "10/ten"}));
    EXPECT_EQ(decimal.Selected(), 1);
    // The count covers the whole option text, number and slash included: "10/ten" has six
    // characters.
    EXPECT_EQ(decimal.LayoutCharacters(), 6u);
}

TEST(EditorTextDialog, ModesLimitsAndKeys) {
    // Twelve bits make three hexadecimal digits, hence the FFFh limit. The "h" is stripped for
    // editing and put back by Save.
    EditorTextModel hex12(Item("1Fh", "hex", 12, "text", {}));
    EXPECT_EQ(hex12.InputMode(), EditorTextModel::Mode::Hex);
    EXPECT_EQ(hex12.TypeLabel(), "Hex number(Range=0h ~ FFFh)");
    EXPECT_EQ(hex12.MaxLength(), 3);
    EXPECT_EQ(hex12.InitialText(), "1F");
    // FilterKey returns the character to insert, or 0 to drop the key. Lower-case digits come back
    // in upper case, and backspace must pass or the operator could not correct the text.
    EXPECT_EQ(hex12.FilterKey("", 'a'), 'A');
    EXPECT_EQ(hex12.FilterKey("", 'g'), 0);
    EXPECT_EQ(hex12.FilterKey("", '\b'), '\b');
    hex12.Save("ABC");
    EXPECT_EQ(hex12.Item().value, "ABCh");

    // Only whole groups of four bits count towards the length, so two bits give 0.
    EXPECT_EQ(EditorTextModel(Item("1h", "hex", 2, "text", {})).MaxLength(), 0);
    // Data type "1" is handled as hexadecimal, just like "hex".
    EXPECT_EQ(EditorTextModel(Item("1h", "1", 64, "text", {})).TypeLabel(), "Hex number(Range=0h ~ FFFFFFFFFFFFFFFFh)");

    EditorTextModel dec32(Item("7", "dec", 32, "text", {}));
    EXPECT_EQ(dec32.TypeLabel(), "Decimal number(Range=0 ~ 4294967295)");
    // The filter judges the number the text would become: 4294967295 is the 32-bit maximum and
    // passes, 4294967296 is one too many.
    EXPECT_EQ(dec32.FilterKey("429496729", '5'), '5');
    EXPECT_EQ(dec32.FilterKey("429496729", '6'), 0);
    EXPECT_EQ(dec32.FilterKey("", 'x'), 0);
    // A 64-bit field never wraps: past 2^64 - 1 every digit is refused.
    EditorTextModel dec64(Item("0", "dec", 64, "text", {}));
    // 18446744073709551615 is exactly 2^64 - 1. One more would wrap to 0 in 64-bit arithmetic and
    // look valid.
    EXPECT_EQ(dec64.FilterKey("1844674407370955161", '5'), '5');
    EXPECT_EQ(dec64.FilterKey("1844674407370955161", '6'), 0);
    EXPECT_EQ(dec64.FilterKey("99999999999999999999", '0'), 0);

    EditorTextModel str64(Item("ABC", "str", 64, "text", {}));
    // A string takes one byte per character: 64 bits / 8 = 8.
    EXPECT_EQ(str64.MaxLength(), 8);
    EXPECT_EQ(str64.TypeLabel(), "String (Total:8bytes)");
    EXPECT_EQ(str64.FilterKey("", ','), ',');
    str64.SetHidden(true);
    // Text is stored as typed, without the "h" suffix of hexadecimal items, and the same Save
    // writes the hidden state.
    str64.Save("XYZ");
    EXPECT_EQ(str64.Item().value, "XYZ");
    EXPECT_EQ(str64.Item().state, 0u);
}

TEST(EditorDialogs, LayoutWidth) {
    EXPECT_EQ(DialogControlWidth(10), 300);
    EXPECT_EQ(DialogControlWidth(60), 410);
}

}  // namespace
}  // namespace fabtool::lightswitch
