/*
 * Checks the rules that turn a SYSTEM_INI into a user interface state: visible and ticked
 * controls, corrected option values, window layout and the handlers to run afterwards. Each test
 * sets a few options on a fresh record, calls DependSystemIniToUpdateUIorOption and looks at the
 * returned state. That state carries its own copy of the options, so corrections show up there and
 * not in the record passed in.
 */
#include "OptionControls.h"

#include <gtest/gtest.h>

using namespace fabtool::settings;

namespace {

TEST(OptionControls, ControlsFollowTheirOptions) {
    struct Case {
        const char* name;
        // Captureless lambdas convert to this plain function pointer, so a row can set any mix of
        // options without a field for each.
        void (*set)(SYSTEM_INI&);
        const char* control;
        std::optional<bool> visible;  // nullopt: the options leave it alone
    } cases[] = {
        {"GUID on", [](SYSTEM_INI& s) { s.ShowGUID = 1; }, "PL_Guid", true},
        {"GUID off", [](SYSTEM_INI&) {}, "PL_Guid", false},
        {"tester set only shown", [](SYSTEM_INI&) {}, "PL_TesterSet", std::nullopt},
        {"tester set", [](SYSTEM_INI& s) { s.TesterSetting = 1; }, "PL_TesterSet", true},
        {"barcode by auto barcode", [](SYSTEM_INI& s) { s.AutoBarCode = 1; }, "Button_ShowBarcodeInput", true},
        {"IEEE without EUI-64 by NVMe", [](SYSTEM_INI&) {}, "PL_IEEE", true},
        {"IEEE with EUI-64 by NVMe", [](SYSTEM_INI& s) { s.Eui64ByNvme = 1; }, "PL_IEEE", false},
        {"manual spare ratio", [](SYSTEM_INI& s) { s.ShowSpareRatio = s.ManualSpareRatio = 1; }, "EDT_SpareRatio", true},
        {"listed spare ratio", [](SYSTEM_INI& s) { s.ShowSpareRatio = 1; }, "ComboBox_SpareRatio", true},
        {"save-all hidden by power-off", [](SYSTEM_INI& s) { s.ReadRDTThenPowerOff = 1; }, "CheckBox_RDTResultSaveAll", false},
        {"save-all left alone", [](SYSTEM_INI&) {}, "CheckBox_RDTResultSaveAll", std::nullopt},
        {"RDT mode box outside production", [](SYSTEM_INI&) {}, "CB_ChkRDTMode", true},
        {"RDT mode box in production", [](SYSTEM_INI& s) { s.EnProductionMode = 1; }, "CB_ChkRDTMode", false},
        {"one-button RDT", [](SYSTEM_INI& s) { s.GribbeltMPMode = 1; }, "Button_ShowRDTResult", false},
        {"4K chunk", [](SYSTEM_INI& s) { s.Show4KChunk = 1; }, "CheckBox_Enable4KChunk", true},
        {"4K chunk with the second layout", [](SYSTEM_INI& s) { s.Show4KChunk = s.SecondFirmwareLayout = 1; },
         "CheckBox_Enable4KChunk", false},
        {"SMART panel by offset", [](SYSTEM_INI& s) { s.ShowSmartTemperatureOffset = 1; }, "PL_SmartThermal", true},
        {"ODT by always-on", [](SYSTEM_INI& s) { s.ShowRWODTAlwaysOn = 1; }, "CheckBox_DisableODT", true},
        {"B1x label with mix check", [](SYSTEM_INI& s) { s.ShowOnlyCheckB1xMix = s.CheckB1xMix = 1; },
         "Label_DoNotCheckB1xMix", false},
        {"B1x label", [](SYSTEM_INI& s) { s.ShowOnlyCheckB1xMix = 1; }, "Label_DoNotCheckB1xMix", true},
        {"format", [](SYSTEM_INI& s) { s.FormatEnable = 1; }, "EDT_FormatLabel", true},
    };
    // A new record per row keeps one row's options from reaching the next; whatever a row does not
    // set stays at its default.
    for (const auto& c : cases) {
        SYSTEM_INI s;
        c.set(s);
        auto st = DependSystemIniToUpdateUIorOption(s);
        // find() keeps three outcomes apart: shown, hidden and no entry. operator[] would turn
        // "left alone" into hidden.
        auto it = st.visible.find(c.control);
        std::optional<bool> got = it == st.visible.end() ? std::nullopt : std::optional<bool>(it->second);
        EXPECT_EQ(got, c.visible) << c.name;
    }
}

TEST(OptionControls, OptionsWithoutTheirControlAreCleared) {
    SYSTEM_INI s;
    s.DoEraseSysBlock = s.UseInboxDriver = s.DoClearSmart = s.OnlyCheckB1xSameGrade = 1;
    // The options are on but their Show or enable switches are not, so the state must drop them;
    // otherwise an option could act with no control on screen to reveal it.
    auto st = DependSystemIniToUpdateUIorOption(s);
    EXPECT_EQ(st.options.DoEraseSysBlock, 0);
    EXPECT_EQ(st.options.UseInboxDriver, 0);
    EXPECT_EQ(st.options.DoClearSmart, 0);
    EXPECT_EQ(st.options.OnlyCheckB1xSameGrade, 0);
    EXPECT_FALSE(st.visible["CheckBox_EraseSysBlock"]);

    // Only the switches are added. The record still holds the options set above, because the first
    // call cleared them in st.options alone.
    s.ShowEraseSystemBlock = s.ShowUseInboxDriver = s.ENABLECLEARSMARTTOOL = 1;
    st = DependSystemIniToUpdateUIorOption(s);
    EXPECT_EQ(st.options.DoEraseSysBlock, 1);
    EXPECT_TRUE(st.checked["CheckBox_EraseSysBlock"]);
    EXPECT_TRUE(st.checked["CheckBox_SupportInboxDiver"]);
    EXPECT_TRUE(st.checked["CheckBox_ClearSmart"]);
    // The vector comparison fixes the order as well as the names: the write performance handler
    // comes first, then the inbox driver one.
    EXPECT_EQ(st.handlers,
              (std::vector<std::string>{"CheckBox_TestWritePerformanceClick", "CheckBox_SupportInboxDiverClick"}));
}

// Zero means "not set" and becomes 600, or 60 in one-button mode. Other values below the floor are
// raised to 150: 35 becomes 150 normally but is kept in one-button mode, where 25 and -5 still
// become 150. 700 passes unchanged.
TEST(OptionControls, ForceCutOffTimeOutFloors) {
    struct Case {
        std::int32_t value;
        bool oneButton;
        std::int32_t expected;
    } cases[] = {{0, false, 600}, {0, true, 60}, {35, false, 150}, {35, true, 35}, {-5, false, 150},
                 {-5, true, 150}, {25, true, 150}, {700, false, 700}};
    for (const auto& c : cases) {
        SYSTEM_INI s;
        s.ForceCutOffTimeOut = c.value;
        s.ShowOneButtonShowRDTResult = c.oneButton;
        EXPECT_EQ(DependSystemIniToUpdateUIorOption(s).options.ForceCutOffTimeOut, c.expected)
            << c.value << (c.oneButton ? " one-button" : "");
    }
}

TEST(OptionControls, LayoutAndFollowUps) {
    SYSTEM_INI s;
    // These switches are independent of each other, so one call can check the layout and all the
    // follow-up actions together.
    s.ShowTesterDebug = s.Eui64ByNvme = s.ENABLENETCONNECT = s.IsLoadConfigFrom = s.EnCheckProgTime = 1;
    auto st = DependSystemIniToUpdateUIorOption(s);
    EXPECT_EQ(st.clientWidth, 1330);
    EXPECT_TRUE(st.extIdReadOnly);
    EXPECT_TRUE(st.eui64PanelToFront);
    EXPECT_TRUE(st.copyConfigFromPath);
    EXPECT_FALSE(st.checked["CheckBox_TestWritePerformance"]);
    // The handlers are expected in this order: the click handler first, then the network start
    // that ENABLENETCONNECT asks for.
    EXPECT_EQ(st.handlers, (std::vector<std::string>{"CheckBox_TestWritePerformanceClick", "TCPIPInit"}));
    s.ManualExtID = 1;
    // ManualExtID wins over Eui64ByNvme, which is still set, and makes the field editable again.
    EXPECT_FALSE(DependSystemIniToUpdateUIorOption(s).extIdReadOnly);
}

}  // namespace
