/*
 * Exercises the three dialog models that edit one light switch item: free text, a drop list and a
 * check box. Each model is built from an item, takes the operator's change and puts it in the
 * item's value on Save, where the caller reads it through Item(). The text model can refuse a
 * Save, and the old value then stays.
 */
#include <gtest/gtest.h>

#include "settings/LightSwitchItemDialogs.h"

namespace fabtool {
namespace {

// Width and option count are held as text. Giving options makes the kind "drop", also in the check
// box test, so that model works there without the kind "check".
LIGHT_SWITCH_ITEM Item(std::string dataType, int bits, std::string value = "", std::vector<std::string> options = {}) {
    LIGHT_SWITCH_ITEM item;
    item.name = "Item";
    item.value = std::move(value);
    item.dataType = std::move(dataType);
    item.offset = "0h";
    item.bitStart = "0";
    item.bitLength = std::to_string(bits);
    item.uiKind = options.empty() ? "text" : "drop";
    item.optionCount = std::to_string(options.size());
    item.options = std::move(options);
    return item;
}

TEST(LightSwitchEditOption, InputLimitsFollowTheFieldWidth) {
    struct Case {
        const char* dataType;
        int bits;
        // nullopt stands for no length limit and goes with an empty label.
        std::optional<std::size_t> maxLength;
        const char* label;
        const char* inputType;
    };
    // Hex takes one digit per started 4 bits, so 13 bits give 4; a string takes one character per
    // started 8 bits, so 20 bits give 3. Decimal rounds the field up to whole bytes and counts the
    // digits of the largest number: 12 bits become 16, the limit 65535 and the length 5. That
    // range is wider than the field itself, so the exact check is left to Save.
    const Case cases[] = {
        {"hex", 6, 2, "2", ""},          {"hex", 8, 2, "2", ""},
        {"hex", 12, 3, "3", ""},         {"hex", 13, 4, "4", ""},
        {"str", 20, 3, "3", "String"},   {"dec", 3, 3, "0~255", "Decimal"},
        {"dec", 12, 5, "0~65535", "Decimal"}, {"dec", 24, 8, "0~16777215", "Decimal"},
        {"dec", 32, 10, "0~4294967295", "Decimal"}, {"dec", 40, std::nullopt, "", "Decimal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dataType) + " " + std::to_string(c.bits));
        LightSwitchEditOptionModel dialog(Item(c.dataType, c.bits));
        EXPECT_EQ(dialog.MaxLength(), c.maxLength);
        EXPECT_EQ(dialog.MaxInputLengthLabel(), c.label);
        EXPECT_EQ(dialog.InputTypeLabel(), c.inputType);
        EXPECT_EQ(dialog.HexLabelVisible(), std::string(c.dataType) == "hex");
        EXPECT_EQ(dialog.TotalBitsLabel(), "(Total " + std::to_string(c.bits) + " bits)");
    }
}

TEST(LightSwitchEditOption, SaveChecksTheValueAgainstTheField) {
    struct Case {
        const char* dataType;
        int bits;
        const char* typed;
        const char* error;  // nullptr: saved
        const char* value;
    };
    // The limit is 2^bits - 1: 4095 fits 12 bits and 4096 does not, and at 64 bits the value 2^64
    // must be refused, not wrapped to 0. Hex 1F needs 5 bits, so a 4-bit field refuses it. A
    // character that is no hex digit gets the same message as a value that is too large.
    const Case cases[] = {
        {"dec", 12, "4095", nullptr, "4095"},
        {"dec", 12, "4096", "Input Value > Max Support, Please Modify!!", ""},
        {"dec", 3, "7", nullptr, "7"},
        {"dec", 3, "8", "Input Value > Max Support, Please Modify!!", ""},
        {"dec", 64, "18446744073709551615", nullptr, "18446744073709551615"},
        {"dec", 64, "18446744073709551616", "Input Value > Max Support, Please Modify!!", ""},
        {"dec", 72, "99999999999999999999999", nullptr, "99999999999999999999999"},
        {"hex", 8, "1F", nullptr, "1Fh"},
        {"hex", 4, "1F", "Input Value > Max Support, Please Modify!!", ""},
        {"hex", 8, "G1", "Input Value > Max Support, Please Modify!!", ""},
        {"str", 16, "AB", nullptr, "AB"},
        {"str", 16, "ABC", "Input Value > Max Support, Please Modify!!", ""},
        {"str", 32, "A,B", "A comma cannot be part of a light switch value", ""},
        {"dec", 8, "", "Please Input Value, It Cannot be Empty!!", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dataType) + " " + c.typed);
        LightSwitchEditOptionModel dialog(Item(c.dataType, c.bits, "old"));
        auto saved = dialog.Save(c.typed);
        if (c.error) {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), c.error);
            // A refused Save must not touch the item.
            EXPECT_EQ(dialog.Item().value, "old");
        } else {
            ASSERT_TRUE(saved) << saved.error();
            EXPECT_EQ(dialog.Item().value, c.value);
        }
    }
}

TEST(LightSwitchEditOption, HexValueOpensWithoutItsSuffix) {
    LightSwitchEditOptionModel dialog(Item("hex", 8, "1Fh"));
    EXPECT_EQ(dialog.InitialText(), "1F");
    // Save appends the h itself, so the text has to open without it for an unchanged value to come
    // back as 1Fh.
    ASSERT_TRUE(dialog.Save(dialog.InitialText()));
    EXPECT_EQ(dialog.Item().value, "1Fh");
}

TEST(LightSwitchEditOption, KeyFilter) {
    using Key = LightSwitchEditOptionModel::KeyAction;
    LightSwitchEditOptionModel hex(Item("hex", 8)), dec(Item("dec", 8)), str(Item("str", 8));
    EXPECT_EQ(hex.FilterKey('a'), Key::Pass);
    EXPECT_EQ(hex.FilterKey('F'), Key::Pass);
    EXPECT_EQ(hex.FilterKey('g'), Key::Drop);
    EXPECT_EQ(hex.FilterKey('\r'), Key::NextControl);
    // Backspace is no hex digit but has to pass, or typing could not be corrected.
    EXPECT_EQ(hex.FilterKey('\b'), Key::Pass);
    EXPECT_EQ(dec.FilterKey('7'), Key::Pass);
    EXPECT_EQ(dec.FilterKey('a'), Key::Drop);
    EXPECT_EQ(dec.FilterKey('\r'), Key::NextControl);
    EXPECT_EQ(str.FilterKey('\r'), Key::Pass);
    EXPECT_EQ(str.FilterKey('#'), Key::Pass);
}

TEST(LightSwitchComboboxOption, HexItemStoresThePositionOthersTheNumber) {
    LightSwitchComboboxOptionModel hex(Item("hex", 4, "x2", {"1h/x1", "2h/x2", "4h/x4"}));
    EXPECT_EQ(hex.Entries(), (std::vector<std::string>{"x1", "x2", "x4"}));
    EXPECT_EQ(hex.Selected(), 1u);
    // Position 2 is saved as 2h although its option is 4h/x4. The page's ApplyEditedValue expects
    // that position from a hex item, and the option's own number from a decimal one, such as 5 for
    // Mid below.
    hex.Select(2);
    hex.Save();
    EXPECT_EQ(hex.Item().value, "2h");

    LightSwitchComboboxOptionModel dec(Item("dec", 4, "Mid", {"0/Low", "5/Mid"}));
    EXPECT_EQ(dec.Selected(), 1u);
    dec.Save();
    EXPECT_EQ(dec.Item().value, "5");

    // The whole label wins over a label that merely contains the value.
    LightSwitchComboboxOptionModel exact(Item("hex", 8, "x1", {"10h/x16", "1h/x1"}));
    EXPECT_EQ(exact.Selected(), 1u);
    LightSwitchComboboxOptionModel none(Item("hex", 8, "zz", {"1h/a", "2h/b"}));
    EXPECT_EQ(none.Selected(), 0u);
    none.Select(7);  // out of range: ignored
    EXPECT_EQ(none.Selected(), 0u);
}

TEST(LightSwitchCheckBoxOption, TickedWhenTheLabelSaysEnable) {
    LightSwitchCheckBoxOptionModel enabled(Item("hex", 1, "Enable", {"0h/Disable", "1h/Enable"}));
    EXPECT_TRUE(enabled.Checked());
    enabled.SetChecked(false);
    enabled.Save();
    EXPECT_EQ(enabled.Item().value, "0h");

    // The tick follows the word Enable, not the number, so On opens unticked although its option
    // is 1.
    LightSwitchCheckBoxOptionModel on(Item("dec", 1, "On", {"0/Off", "1/On"}));
    EXPECT_FALSE(on.Checked());
    on.SetChecked(true);
    on.Save();
    EXPECT_EQ(on.Item().value, "1");
}

}  // namespace
}  // namespace fabtool
