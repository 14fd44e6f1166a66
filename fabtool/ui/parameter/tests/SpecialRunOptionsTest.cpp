// The special-run boxes' exclusion and their System.ini keys, the key-programming warning text and
// the WD MPISP power rule.
#include <gtest/gtest.h>

#include "SettingsTestFiles.h"
#include "SpecialRunOptions.h"
#include "TempDir.h"
#include "platform/IniFile.h"

using namespace fabtool::ui::parameter;
using fabtool::settings::SYSTEM_INI;
using B = SpecialRunBox;

namespace {

// The exclusion depends on the order of the clicks. Checking Dump clears Clear Smart, but checking
// Clear Smart afterwards leaves Dump checked, so the rule can't be replaced by a list of forbidden
// pairs.
TEST(SpecialRunBoxes, ACheckedBoxClearsTheOthersItExcludes) {
    struct Case {
        const char* what;
        std::vector<B> clicks;  // each checks its box
        std::vector<B> checkedAfter;
    };
    const Case cases[] = {
        {"Clear Smart then Dump: Clear Smart goes", {B::ClearSmart, B::DumpSysBlock}, {B::DumpSysBlock}},
        {"Dump then Clear Smart: both stay", {B::DumpSysBlock, B::ClearSmart}, {B::ClearSmart, B::DumpSysBlock}},
        {"Dump then same grade: both stay", {B::DumpSysBlock, B::OnlyCheckSameGrade}, {B::OnlyCheckSameGrade, B::DumpSysBlock}},
        {"Erase after all others: only Erase", {B::DumpSysBlock, B::ClearSmart, B::EraseSysBlock}, {B::EraseSysBlock}},
        {"Same grade clears Erase", {B::EraseSysBlock, B::OnlyCheckSameGrade}, {B::OnlyCheckSameGrade}},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder and settings, so keys written by one case can't satisfy
        // the next.
        TempDir tool;
        // The file has to exist beforehand, because a click doesn't create a missing System.ini
        // and nothing would be stored.
        WriteText(tool / "System.ini", "[OPTION]\r\n");
        SYSTEM_INI system;
        for (B box : c.clicks) (void)ClickSpecialRunBox(system, box, true, tool / "System.ini");
        platform::IniFile ini(tool / "System.ini");
        // Clear Smart is kept under OPTION, the other three under FUNCTION.
        for (auto [box, section, key] : {std::tuple{B::ClearSmart, "OPTION", "DoClearSmart"},
                                         std::tuple{B::EraseSysBlock, "FUNCTION", "DoEraseSysBlock"},
                                         std::tuple{B::OnlyCheckSameGrade, "FUNCTION", "OnlyCheckB1xSameGrade"},
                                         std::tuple{B::DumpSysBlock, "FUNCTION", "DoDumpSysBlock"}}) {
            const bool want = std::find(c.checkedAfter.begin(), c.checkedAfter.end(), box) != c.checkedAfter.end();
            // The flag in memory and the key in the file are checked separately, since a cleared
            // box has to be updated in both. Otherwise it would come back checked at the next
            // start.
            EXPECT_EQ(SpecialRunFlag(system, box), want) << c.what << ": " << key;
            // A box that was never set keeps no key; every box that was set and cleared reads 0.
            const std::string stored = ini.ReadString(section, key, "-");
            if (want) EXPECT_EQ(stored, "1") << c.what << ": " << key;
            else EXPECT_NE(stored, "1") << c.what << ": " << key;
        }
    }
}

TEST(SpecialRunBoxes, TheClearedBoxesComeBackAndAMissingSystemIniIsNotCreated) {
    TempDir tool;
    SYSTEM_INI system;
    (void)ClickSpecialRunBox(system, B::ClearSmart, true, tool / "System.ini");
    (void)ClickSpecialRunBox(system, B::OnlyCheckSameGrade, true, tool / "System.ini");
    // The returned list names the boxes this click cleared, so the page can untick them. By now
    // the same-grade box is the one left to clear.
    EXPECT_EQ(ClickSpecialRunBox(system, B::EraseSysBlock, true, tool / "System.ini"),
              (std::vector<B>{B::OnlyCheckSameGrade}));
    // Unchecking a box clears no others and doesn't bring back those it cleared before.
    EXPECT_TRUE(ClickSpecialRunBox(system, B::EraseSysBlock, false, tool / "System.ini").empty());
    EXPECT_FALSE(SpecialRunFlag(system, B::EraseSysBlock));
    EXPECT_FALSE(std::filesystem::exists(tool / "System.ini"));
    // The inbox driver setting follows the same rule: without a file it changes in memory and
    // writes nothing.
    SetUseInboxDriver(system, true, tool / "System.ini");
    EXPECT_EQ(system.UseInboxDriver, 1);
    EXPECT_FALSE(std::filesystem::exists(tool / "System.ini"));
}

TEST(SpecialRunBoxes, WarningTextsAndWdMpispPower) {
    EXPECT_EQ(SecurityKeyWarningText(true, true), "Warning:Production/eFuse Key program active");
    EXPECT_EQ(SecurityKeyWarningText(true, false), "Warning:Production Key program active");
    EXPECT_EQ(SecurityKeyWarningText(false, true), "Warning:eFuse Key program active");
    EXPECT_EQ(SecurityKeyWarningText(false, false), "");

    SYSTEM_INI s;
    // No value means that the rule has no say, which differs from false, where it decides that
    // power is not kept.
    EXPECT_EQ(WdMpispKeepsPower(s, true, false, false), std::nullopt);  // not a Vornick station
    s.Vornick = 1;
    // On a Vornick station power is kept when the first condition is true and the second false;
    // changing either one gives false.
    EXPECT_EQ(WdMpispKeepsPower(s, true, false, false), true);
    EXPECT_EQ(WdMpispKeepsPower(s, true, true, false), false);
    EXPECT_EQ(WdMpispKeepsPower(s, false, false, false), false);
    s.ShowDoNotPowerOff = 1;  // the operator's own box decides then
    EXPECT_EQ(WdMpispKeepsPower(s, true, false, false), std::nullopt);
}

}  // namespace
