/*
 * Checks how option texts are cut apart and how a control word maps to its kind, by running tables
 * of inputs through free functions that need no files.
 */
#include <gtest/gtest.h>

#include "settings/LightSwitchText.h"

namespace fabtool {
namespace {

TEST(LightSwitchText, OptionTextRules) {
    struct Case {
        const char* text;
        const char* beforeSlash;
        const char* afterSlash;
        const char* beforeH;
    };
    // Only the first slash splits, so "10h/On/Off" leaves "On/Off". Without a slash the whole text
    // counts as the part after it.
    const Case cases[] = {
        {"2h/Gen2", "2h", "Gen2", "2"},
        {"Enable", "", "Enable", ""},
        {"1Fh", "", "1Fh", "1F"},
        {"10h/On/Off", "10h", "On/Off", "10"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextBeforeSlash(c.text), c.beforeSlash);
        EXPECT_EQ(TextAfterSlash(c.text), c.afterSlash);
        EXPECT_EQ(TextBeforeH(c.text), c.beforeH);
    }
}

TEST(LightSwitchText, UiKindTestsContainmentInFixedOrder) {
    struct Case {
        const char* text;
        LightSwitchUiKindCode kind;
    };
    // "dropcheck" holds both words and gives Check, so check is tested before drop. Matching is
    // case-sensitive: "Check" gives Other.
    const Case cases[] = {
        {"check", LightSwitchUiKindCode::Check},     {"dropcheck", LightSwitchUiKindCode::Check},
        {"mydropdown", LightSwitchUiKindCode::Drop}, {"text", LightSwitchUiKindCode::Text},
        {"0", LightSwitchUiKindCode::Other},         {"Check", LightSwitchUiKindCode::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(LightSwitchUiKind(c.text), c.kind) << c.text;
}

}  // namespace
}  // namespace fabtool
