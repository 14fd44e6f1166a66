// The settings dialogs offscreen: what they show for a file, Save and Cancel.
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include <set>

#include "SettingsTestFiles.h"
#include "TFM_FWAuthentication.h"
#include "TFM_ThermalThrottlingSet.h"
#include "TFM_VDTSetting.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

using namespace fabtool::ui::dialogs;
using fabtool::settings::TestProcedureStruct;

namespace {

using fabtool::ui::testing::EnsureApplication;

class SettingsDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        WriteText(ini, "[TESTPROCEDURE]\r\nModelName=VX\r\n");
    }
    std::string Read(const char* section, const char* key) const {
        return platform::IniFile(ini).ReadString(section, key, "<missing>");
    }
    TempDir tool;
    std::filesystem::path ini = tool / "Config/A.ini";
    platform::RecordingMessageSink messages;
};

TEST_F(SettingsDialogs, AuthenticationOffsetsDefaultsSaveAndDuplicates) {
    TFM_FWAuthentication dialog;
    dialog.ShowFWAuthSettingFromIniFile(ini);
    EXPECT_EQ(dialog.Edit_Offset[0]->text(), "00");
    EXPECT_EQ(dialog.Edit_Offset[31]->text(), "1F");
    EXPECT_EQ(dialog.Edit_Offset[4]->objectName(), "Edit_Offset5");

    dialog.Edit_Offset[2]->setText("A5");
    dialog.Edit_Offset[6]->setText("a5");
    const std::string before = ReadText(ini);
    EXPECT_FALSE(dialog.Button_SaveAuthenticationClick());
    EXPECT_EQ(ReadText(ini), before);
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Offset 7 and 3 is the same, please modify it!");

    dialog.Edit_Offset[6]->setText("a6");
    EXPECT_TRUE(dialog.Button_SaveAuthenticationClick());
    EXPECT_EQ(Read("FWAuth", "FWAuthenticationOffset7"), "a6");  // as typed
    EXPECT_EQ(Read("FWAuth", "FWAuthenticationOffset32"), "1F");
    EXPECT_EQ(Read("TESTPROCEDURE", "ModelName"), "VX");

    dialog.Button_GenRandomClick();
    std::set<QString> drawn;
    for (auto* edit : dialog.Edit_Offset) drawn.insert(edit->text());
    EXPECT_EQ(drawn.size(), 32u);
}

TEST_F(SettingsDialogs, VoltageDetectionShowsTheReaderDefaultsAndSaves) {
    TestProcedureStruct record;
    TFM_VDTSetting dialog(record);
    dialog.ShowVDTSettingFromIniFile(ini);
    EXPECT_TRUE(dialog.CheckBox_EnableVDT27->isChecked());
    EXPECT_TRUE(dialog.CheckBox_EnableVDT12->isChecked());
    EXPECT_EQ(dialog.ComboBox_VDT27->currentText(), "14. VRR=2.90/VFR=2.80");
    EXPECT_EQ(dialog.ComboBox_VDT23->currentIndex(), 13);
    EXPECT_EQ(dialog.ComboBox_VDT12->currentText(), "4.  VRR=1.20/VFR=1.15");

    dialog.CheckBox_EnableVDT27->setChecked(false);
    EXPECT_FALSE(dialog.ComboBox_VDT27->isEnabled());
    EXPECT_FALSE(dialog.ComboBox_VDT23->isEnabled());
    dialog.ComboBox_VDT23->setCurrentIndex(3);

    const std::string before = ReadText(ini);
    dialog.Button_CancelClick();
    EXPECT_EQ(ReadText(ini), before);
    EXPECT_EQ(record.VDT23Level, 0);

    EXPECT_TRUE(dialog.Button_VDTSaveClick());
    EXPECT_EQ(Read("CID", "VDT27_23Enable"), "0");
    EXPECT_EQ(Read("CID", "VDT23Level"), "3");  // saved although its list is disabled
    EXPECT_EQ(Read("CID", "VDT12Level"), "4");
    EXPECT_EQ(record.VDT27_23Enable, 0);
    EXPECT_EQ(record.VDT23Level, 3);
}

TEST_F(SettingsDialogs, ThermalCloseWithoutSaveRestoresAndSaveKeeps) {
    TestProcedureStruct record;
    record.MT2 = 10;
    record.MT2Delta = 5;
    TFM_ThermalThrottlingSet dialog(record);
    dialog.FormShow(ini);
    dialog.CMB_MT[1]->setCurrentIndex(20);
    dialog.reject();
    EXPECT_EQ(dialog.CMB_MT[1]->currentIndex(), 10);
    EXPECT_EQ(Read("CID", "MT2"), "<missing>");

    dialog.FormShow(ini);
    dialog.CMB_MT[1]->setCurrentIndex(20);
    dialog.EDT_MTDelta[1]->setText("7");
    EXPECT_TRUE(dialog.SaveClick());
    EXPECT_EQ(dialog.CMB_MT[1]->currentIndex(), 20);
    EXPECT_EQ(Read("CID", "MT2"), "20");
    EXPECT_EQ(Read("CID", "MT2Delta"), "7");
    EXPECT_EQ(record.MT2, 20);
    EXPECT_EQ(record.MT2Delta, 7);
    EXPECT_EQ(dialog.CMB_MT[2]->count(), 81);  // 50..130
}

}  // namespace

#include <QCheckBox>
#include <QComboBox>

#include "TFM_RDTSetting.h"

namespace {

TEST(RdtLoops, IndexesOfStoredCounts) {
    struct Case { int value, floor, index; };
    const Case cases[] = {{0, 0, 0}, {-3, 3, 0}, {1, 0, 1}, {200, 0, 1}, {2, 3, 1}, {4, 3, 1}, {127, 3, 124}, {5, 0, 5}};
    for (const auto& c : cases) EXPECT_EQ(LoopIndex(c.value, c.floor), c.index) << c.value << " " << c.floor;
    EXPECT_EQ(LoopValue(1, 3), 4);
    EXPECT_EQ(LoopValue(0, 3), 0);
}

TEST_F(SettingsDialogs, RdtShowsTheReaderDefaultsSavesAndCancels) {
    fabtool::settings::SYSTEM_INI system;
    system.ShowTProg = system.ShowRDTEraseDisturbance = system.ShowRDTLedMode = 1;
    system.ShowRDTDisableThermalThrottle = 1;
    TestProcedureStruct record;
    WriteText(ini, "[RDT]\r\nDisableThermalThrottleTemperature=10\r\nSLCTProgTH=77\r\n");
    TFM_RDTSetting dialog(system, record);
    dialog.ShowRDTSettingFromIniFile(ini);
    // Never saved in the dialog: what the configuration reader runs with.
    EXPECT_EQ(dialog.ControlAs<QComboBox>("ComboBox_RDTSLCLoop")->currentText(), "1");
    EXPECT_EQ(dialog.ControlAs<QComboBox>("ComboBox_RDTLedMode")->currentIndex(), 1);
    EXPECT_TRUE(dialog.ControlAs<QCheckBox>("CB_EraseDisturbance")->isChecked());
    EXPECT_EQ(dialog.ControlAs<QComboBox>("ComboBox_RDT_SLC_ECCTH")->currentIndex(), 30);
    EXPECT_EQ(dialog.ControlAs<QLineEdit>("EDT_DisableRDTThermalThrottle")->text(), "25");
    EXPECT_EQ(record.SLCTProgTH, 77);  // taken at once, saved or not

    // "SLC tProg" raises the SLC floor: the list starts at 4 and 1 becomes 4.
    dialog.ControlAs<QCheckBox>("CB_SlcTProg")->setChecked(true);
    auto* slc = dialog.ControlAs<QComboBox>("ComboBox_RDTSLCLoop");
    EXPECT_EQ(slc->itemText(1), "4");
    EXPECT_EQ(slc->currentText(), "4");
    // Unchecking "Program" clears and disables "Read", and with it erase disturbance.
    dialog.ControlAs<QCheckBox>("CheckBox_RDTProgram")->setChecked(false);
    EXPECT_FALSE(dialog.ControlAs<QCheckBox>("CheckBox_RDTRead")->isChecked());
    EXPECT_FALSE(dialog.ControlAs<QCheckBox>("CheckBox_RDTRead")->isEnabled());
    EXPECT_FALSE(dialog.ControlAs<QCheckBox>("CB_EraseDisturbance")->isChecked());

    const std::string before = ReadText(ini);
    dialog.Button_RDTCancelClick();
    EXPECT_EQ(ReadText(ini), before);

    EXPECT_TRUE(dialog.Button_SaveRDTSettingClick());
    EXPECT_EQ(Read("RDT", "SLCLoop"), "4");
    EXPECT_EQ(Read("RDT", "Read"), "0");
    EXPECT_EQ(Read("RDT", "RDTLedMode"), "1");
    EXPECT_EQ(Read("RDT", "ReadWriteSeqCnt"), "<missing>");  // its option is off: not written
    EXPECT_EQ(record.SLCLoop, 4);
    EXPECT_EQ(record.Read, 0);
    EXPECT_EQ(record.SLCTProgEnable, 1);
}

}  // namespace
