// The settings dialogs offscreen: what they show for a file, Save and Cancel.
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include <set>

#include "SettingsTestFiles.h"
#include "TFM_CeChFailCntTh.h"
#include "TFM_FWAuthentication.h"
#include "TFM_ManualDriving.h"
#include "TFM_RDTSetting.h"
#include "TFM_ThermalThrottlingSet.h"
#include "TFM_VDTSetting.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

using namespace fabtool::ui::dialogs;
using fabtool::settings::TestProcedureStruct;

namespace {

using fabtool::ui::testing::EnsureApplication;

// Gives each test a temporary folder, a small configuration file in it and a sink that records the
// messages the dialogs raise. Several tests overwrite the file with WriteText before they open a
// dialog.
class SettingsDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt requires an application object before the first widget is built, and each test on
        // this fixture builds a dialog.
        EnsureApplication();
        WriteText(ini, "[TESTPROCEDURE]\r\nModelName=VX\r\n");
    }
    // Opens the file anew on every call, so it reports what has reached the disk. The fallback
    // text tells an absent key from one stored as 0.
    std::string Read(const char* section, const char* key) const {
        return platform::IniFile(ini).ReadString(section, key, "<missing>");
    }
    TempDir tool;
    // Built from tool, so tool has to stay declared above it: members are initialised in
    // declaration order.
    std::filesystem::path ini = tool / "Config/A.ini";
    platform::RecordingMessageSink messages;
};

// The offsets are hexadecimal text and start as their own position, 00 to 1F. Array positions
// count from 0, while object names, keys and the message count from 1, so position 6 is Offset 7.
TEST_F(SettingsDialogs, AuthenticationOffsetsDefaultsSaveAndDuplicates) {
    TFM_FWAuthentication dialog;
    dialog.ShowFWAuthSettingFromIniFile(ini);
    EXPECT_EQ(dialog.Edit_Offset[0]->text(), "00");
    EXPECT_EQ(dialog.Edit_Offset[31]->text(), "1F");
    EXPECT_EQ(dialog.Edit_Offset[4]->objectName(), "Edit_Offset5");

    // A5 and a5 differ only in case and must count as the same offset. The refused save names the
    // later position first and leaves the file's text unchanged.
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
    // A set drops repeats, so 32 entries prove that no two of the drawn offsets are equal.
    std::set<QString> drawn;
    for (auto* edit : dialog.Edit_Offset) drawn.insert(edit->text());
    EXPECT_EQ(drawn.size(), 32u);
}

// The file from SetUp has no [CID] section, so what appears here comes from the defaults: both
// boxes checked and the levels 14, 13 and 4.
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
    // Cancel writes nothing, but it does not reset the widgets either. The save further down
    // therefore still finds the unchecked box and index 3.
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

// Index 10 stands for 60 C and index 20 for 70 C. The first round ends in reject, which passes
// through done and FormClose and so brings index 10 back; the second ends in a save, after which
// 20 must stay.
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

    // Needed again: the first close disarmed the restore, and without a new snapshot the second
    // round would not show that SaveClick is what keeps 20.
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

// Zero and negative counts select index 0. Counts from floor + 1 to 127 map to value - floor, so
// 127 with floor 3 gives 124. A positive count outside that range, such as 200, or 2 with floor 3,
// falls to index 1, the lowest count offered.
TEST(RdtLoops, IndexesOfStoredCounts) {
    struct Case { int value, floor, index; };
    const Case cases[] = {{0, 0, 0}, {-3, 3, 0}, {1, 0, 1}, {200, 0, 1}, {2, 3, 1}, {4, 3, 1}, {127, 3, 124}, {5, 0, 5}};
    for (const auto& c : cases) EXPECT_EQ(LoopIndex(c.value, c.floor), c.index) << c.value << " " << c.floor;
    // The way back adds the floor, 1 + 3 = 4, but index 0 stays 0 even with floor 3.
    EXPECT_EQ(LoopValue(1, 3), 4);
    EXPECT_EQ(LoopValue(0, 3), 0);
}

TEST_F(SettingsDialogs, RdtShowsTheReaderDefaultsSavesAndCancels) {
    fabtool::settings::SYSTEM_INI system;
    // These options bring in rows the test touches; a row whose option is off is not saved, as
    // ReadWriteSeqCnt shows below.
    system.ShowTProg = system.ShowRDTEraseDisturbance = system.ShowRDTLedMode = 1;
    system.ShowRDTDisableThermalThrottle = 1;
    TestProcedureStruct record;
    // Replaces the file from SetUp. The loop count, LED mode and erase disturbance have no key
    // here, so they must come up with their defaults, while the stored temperature 10 is expected
    // to appear as 25.
    WriteText(ini, "[RDT]\r\nDisableThermalThrottleTemperature=10\r\nSLCTProgTH=77\r\n");
    // The dialog keeps references to system and record, so both have to outlive it; being declared
    // earlier, they are destroyed later.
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

    // A save after Cancel still works on the widgets as they were left: the 4 forced by the raised
    // floor and the cleared "Read" go to both file and record.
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

namespace {

TEST_F(SettingsDialogs, CeChThresholdsResetCancelAndOkReachTheRdtSave) {
    fabtool::settings::SYSTEM_INI system;
    system.EnRDTCHCETH = 1;
    TestProcedureStruct record;
    // Each of the 48 entries holds its index plus 1. The index is kind * 16 + CE * 4 + CH, with
    // erase as 0, program as 1 and read as 2, so a mixed-up position shows as a wrong number.
    for (int i = 0; i < 48; ++i) record.RdtCeChFailCntTh[i] = i + 1;
    WriteText(ini, "[RDT]\r\nRDTEraseFailCntThSample=9\r\n");
    TFM_RDTSetting rdt(system, record);
    rdt.ShowRDTSettingFromIniFile(ini);
    // The dialog is never shown here, so isVisible would be false for the button in either case;
    // isHidden tells whether it was hidden explicitly.
    EXPECT_FALSE(rdt.BTN_CeChFailCntTh->isHidden());
    TFM_CeChFailCntTh& ceCh = *rdt.ceCh();
    EXPECT_EQ(ceCh.Edit(1, 2, 3)->text(), "28");  // program, CE2, CH3: index 16 + 8 + 3
    EXPECT_EQ(ceCh.EDT_SampleErase->text(), "9");

    // Reset fills each kind from its sample; Cancel puts back what was shown.
    ceCh.EDT_SampleErase->setText("5");
    ceCh.EDT_SampleProgram->setText("0");
    ceCh.EDT_SampleRead->setText("7");
    ceCh.BTN_SampleResetClick();
    EXPECT_EQ(ceCh.Edit(0, 3, 0)->text(), "5");
    EXPECT_EQ(ceCh.Edit(1, 0, 0)->text(), "0");
    EXPECT_EQ(ceCh.Edit(2, 1, 1)->text(), "7");
    // Cancel restores the threshold edits but not the samples: the next reset, with nothing
    // retyped, gives 5, 0 and 7 again.
    ceCh.BTN_CancelClick();
    EXPECT_EQ(ceCh.Edit(0, 3, 0)->text(), "13");
    EXPECT_EQ(ceCh.Edit(2, 1, 1)->text(), "38");

    // Reset, an emptied edit and OK: the RDT dialog's Save writes the table and the samples.
    ceCh.BTN_SampleResetClick();
    // An emptied edit has to be stored as 0. This one is read, CE0, CH0, so it is entry 32 of the
    // record, while entry 47 (CE3, CH3) keeps the sample 7.
    ceCh.Edit(2, 0, 0)->setText("");
    ceCh.BTN_OKClick();
    ASSERT_TRUE(rdt.Button_SaveRDTSettingClick());
    EXPECT_EQ(Read("RDT", "RDTEraseFailCntThCE3CH3"), "5");
    EXPECT_EQ(Read("RDT", "RDTProgramFailCntThCE1CH2"), "0");
    EXPECT_EQ(Read("RDT", "RDTReadFailCntThCE2CH1"), "7");
    EXPECT_EQ(Read("RDT", "RDTReadFailCntThCE0CH0"), "0");
    EXPECT_EQ(Read("RDT", "RDTReadFailCntThSample"), "7");
    EXPECT_EQ(record.RdtCeChFailCntTh[0], 5);
    EXPECT_EQ(record.RdtCeChFailCntTh[32], 0);
    EXPECT_EQ(record.RdtCeChFailCntTh[47], 7);

    // Without the option the button is hidden and no threshold key is written.
    fabtool::settings::SYSTEM_INI plain;
    // Clears out the threshold keys saved above; otherwise the last check would find the old
    // CE0CH0 value instead of a missing key.
    WriteText(ini, "[RDT]\r\n");
    TFM_RDTSetting other(plain, record);
    other.ShowRDTSettingFromIniFile(ini);
    EXPECT_TRUE(other.BTN_CeChFailCntTh->isHidden());
    ASSERT_TRUE(other.Button_SaveRDTSettingClick());
    EXPECT_EQ(Read("RDT", "RDTEraseFailCntThCE0CH0"), "<missing>");
}

// Codes appear in hexadecimal without a leading zero, so 0x5 reads 5h, and 255 is replaced by the
// "Not Support" text.
TEST(ManualDrivingItems, CodesAndNotSupported) {
    EXPECT_EQ(FlashDrivingItems({0x5, 0x66, 255, 0x7A}),
              (QStringList{"Under Driving (5h)", "Default (66h)", "Over Driving (Not Support)", "Super Driving (7Ah)"}));
}

TEST_F(SettingsDialogs, ManualDrivingShowsSavesAndCancels) {
    TestProcedureStruct record;
    record.ModelName[0] = 'V';
    std::filesystem::create_directories(tool / "FlashDB");
    // Tokens 42..45 (hexadecimal) are the part's under, default, over and super driving codes.
    std::string entry = "F1 A4 64 32 AA 04";
    // Six tokens are in place already, so 36 zeros fill positions 6 to 41 and put 11 at position
    // 42. FF lands at 44, the over driving code, and makes that item unsupported.
    for (int i = 6; i < 42; ++i) entry += " 0";
    entry += " 11 22 FF 44";
    WriteText(tool / "FlashDB/Flash.Set", "[VX4810QT-DataBase-V1.00]\r\nA0=Part1\r\nA1=[END]\r\nPart1=" + entry + "\r\n");
    // Both values are list indexes: 3 shows as "3: 75  Ohms" and 12 as 0xFF, and the save must
    // write back the same 3 and 12.
    WriteText(ini, "[TESTPROCEDURE]\r\nFlashODT=3\r\nDataDrivingCH2=12\r\n");
    TFM_ManualDriving dialog(tool.path(), record);
    dialog.FormShow(ini, "Part1");
    EXPECT_EQ(dialog.ComboBox_FlashDriving->itemText(2), "Over Driving (Not Support)");
    EXPECT_EQ(dialog.ComboBox_FlashDriving->itemText(1), "Default (22h)");
    EXPECT_EQ(dialog.CMB_FlashODT->currentText(), "3: 75  Ohms");
    EXPECT_EQ(dialog.ComboBox_DataDrivingCH[2]->currentText(), "0xFF");
    EXPECT_EQ(dialog.ComboBox_ControlIODrivingCH[0]->count(), 13);
    EXPECT_EQ(dialog.ComboBox_ControllerODTCH[3]->count(), 16);
    EXPECT_EQ(dialog.ComboBox_SchmittWindowCH[1]->count(), 4);

    const std::string before = ReadText(ini);
    dialog.Button_CancelClick();
    EXPECT_EQ(ReadText(ini), before);

    // The save stores the index 2 and not the code FF behind it.
    dialog.ComboBox_FlashDriving->setCurrentIndex(2);  // "Not Support" can still be chosen
    dialog.ComboBox_SchmittWindowCH[3]->setCurrentIndex(3);
    ASSERT_TRUE(dialog.Button_SaveManualDrivingClick());
    EXPECT_EQ(Read("TESTPROCEDURE", "FlashDriving"), "2");
    EXPECT_EQ(Read("TESTPROCEDURE", "FlashODT"), "3");
    EXPECT_EQ(Read("TESTPROCEDURE", "DataDrivingCH2"), "12");
    EXPECT_EQ(Read("TESTPROCEDURE", "SchmittWindowCH3"), "3");
    EXPECT_EQ(Read("TESTPROCEDURE", "ControllerODTCH0"), "0");
    EXPECT_EQ(record.FlashDriving, 2);
    EXPECT_EQ(record.DataDrivingCH[2], 12);
    EXPECT_EQ(record.SchmittWindowCH[3], 3);
    EXPECT_EQ(record.ModelName[0], 'V');

    // A part the database does not know offers the four items with code 0.
    dialog.FormShow(ini, "Unknown");
    // Had the items of Part1 stayed in the list, this one would still read 11h.
    EXPECT_EQ(dialog.ComboBox_FlashDriving->itemText(0), "Under Driving (0h)");
}

}  // namespace
