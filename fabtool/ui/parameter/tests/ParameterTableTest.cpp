// The control-to-setting table and its update and collect passes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ConfigIni.h"
#include "ParameterTable.h"

using namespace fabtool::ui::parameter;
using fabtool::settings::SYSTEM_INI;
using fabtool::settings::TestProcedureStruct;

namespace {

// Controls are looked up by name, so a duplicate would hide one of its two rows. The set's insert
// reports false for a name it already holds.
TEST(ParameterTable, ControlNamesAreUniqueAndListsCoverTheirIndexes) {
    std::set<std::string> names;
    for (const auto& row : ParameterRows()) {
        EXPECT_TRUE(names.insert(row.control).second) << row.control;
        EXPECT_FALSE(row.field.empty()) << row.control;
    }
    // Index 16 is the highest that a 17-entry list can show, and the records below use it for a
    // length of 20.
    EXPECT_EQ(FindParameterRow("ComboBox_SNLength")->items.size(), 17u);
    EXPECT_EQ(FindParameterRow("ComboBox_MT3")->items.back(), "130 C");
    EXPECT_EQ(FindParameterRow("ComboBox_PS0SysClock")->items.back(), " 25 Mhz");
    EXPECT_STREQ(FindParameterRow("EDT_SpareRatio")->hint, "999,4");
}

// The defaults are applied first because they would overwrite the values set after them. SNINDEX
// 16 and SNLength 20 have to agree, since the length is derived from the list index on collect.
TestProcedureStruct Configured(const SYSTEM_INI& s) {
    TestProcedureStruct r;
    fabtool::settings::ApplyConfigDefaults(s, r);
    std::snprintf(r.ModelName, sizeof r.ModelName, "%s", "VX4810QT 512GB");
    r.DoQC = 1;
    r.SNINDEX = 16;
    r.SNLength = 20;
    r.SpareRatio = 17;
    r.FormatFS = 1;
    r.RangeType = 1;
    r.MB = 300;
    r.Percentage = 40;
    r.SlcNsPercentage = 30;
    r.CapacityMethod = 1;
    return r;
}

// The Show options are on so that collect reads these controls instead of storing fixed or old
// values for them.
TEST(ParameterTable, UpdateThenCollectKeepsTheRecord) {
    SYSTEM_INI s;
    s.ShowModifyISPCID = s.ShowCacheProgram = s.ShowEnableAPSTA = 1;
    s.ShowPeCycle = s.ShowSmartTemperature = s.ShowSmartTemperatureOffset = 1;
    TestProcedureStruct r = Configured(s);
    PageValues page = UpdateParameterPage(r, s);
    EXPECT_EQ(page["ComboBox_SNLength"].index, 16);
    EXPECT_TRUE(page["RB_NTFS"].checked);
    EXPECT_TRUE(page["RadioButton_CCRangeByMB"].checked);
    EXPECT_EQ(page["CMB_SlcNsPercentage"].text, "30%");

    // Starting from a copy lets fields without a control compare equal, so a difference points to
    // a field that collect changed.
    TestProcedureStruct collected = r;
    // The disk size index is put in by hand, so that collect stores the same DiskSizeIndex again.
    page["ComboBox_DiskSize"].index = r.DiskSizeIndex;
    CollectParameterPage(page, s, false, collected);
    EXPECT_EQ(collected, r);
}

// The boxes are set against the expected results on purpose. ModifyISPCID is unticked yet stored
// as 1, and PreCR is ticked yet stored as 0, which proves that hidden boxes aren't read.
TEST(ParameterTable, CollectStoresFixedValuesForHiddenSwitchesAndDerivedFields) {
    SYSTEM_INI s;  // every Show option off
    TestProcedureStruct r = Configured(s);
    r.EnPreCR = 1;
    r.WatchDog = 1;
    PageValues page = UpdateParameterPage(r, s);
    page["CheckBox_ModifyISPCID"].checked = false;
    page["CheckBox_PreCR"].checked = true;
    page["CheckBox_WatchDog"].checked = false;
    page["CB_EnableAPSTA"].checked = false;
    page["EDT_StaticSlcCnt"].text = "";
    page["EDT_PeCycle"].text = "";
    page["CB_EnThermalThrottle"].checked = true;
    CollectParameterPage(page, s, true, r);
    EXPECT_EQ(r.ModifyISPCID, 1);
    EXPECT_EQ(r.CacheProgram, 1);
    EXPECT_EQ(r.EnableAPSTA, 1);
    EXPECT_EQ(r.EnPreCR, 0);
    EXPECT_EQ(r.WatchDog, 1);     // kept while its option is off
    EXPECT_EQ(r.PeCycle, 7000);   // kept: not offered
    EXPECT_EQ(r.StaticSlcCnt, 0);
    EXPECT_EQ(r.SNLength, 20);
    EXPECT_EQ(r.ThermalThrottleOn, 1);

    // The same empty edit now counts because its option is on. The throttle box is still ticked
    // too, but the third argument is false this time, so ThermalThrottleOn becomes 0.
    s.ShowPeCycle = 1;
    CollectParameterPage(page, s, false, r);
    EXPECT_EQ(r.PeCycle, -1);  // an empty count edit
    EXPECT_EQ(r.ThermalThrottleOn, 0);
}

// With Eui64ByNvme at 1 the stored extension identifier is replaced by one derived from the Begin
// SN, both on the page and in the record after collect.
TEST(ParameterTable, IdentifiersFollowEui64ByNvme) {
    SYSTEM_INI s;
    s.Eui64ByNvme = 1;
    TestProcedureStruct r = Configured(s);
    std::snprintf(r.IEEE, sizeof r.IEEE, "%s", "ABCDEF");
    std::snprintf(r.ExtID, sizeof r.ExtID, "%s", "9999999999");
    PageValues page = UpdateParameterPage(r, s);
    EXPECT_EQ(page["EDT_Oui"].text, "ABCDEF");
    EXPECT_EQ(page["EDT_ExtId"].text, "0100000001");  // derived from the Begin SN
    CollectParameterPage(page, s, false, r);
    EXPECT_STREQ(r.ExtID, "0100000001");

    // With the option at 0 the IEEE edit is read and cut to six characters, while "zzzz" is not
    // hex and leaves the stored identifier alone.
    s.Eui64ByNvme = 0;
    page = UpdateParameterPage(r, s);
    page["Edit_IEEE"].text = "1234567";
    page["EDT_ExtId"].text = "zzzz";
    CollectParameterPage(page, s, false, r);
    EXPECT_STREQ(r.IEEE, "123456");
    EXPECT_STREQ(r.ExtID, "0100000001");  // kept
}

}  // namespace
