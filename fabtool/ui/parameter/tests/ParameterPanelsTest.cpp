// The Parameter page's overlay panels (PSID, temperature offsets, power-state clocks) and the
// interlocks between its controls.
#include <QRadioButton>
#include <QSlider>

#include "ParameterPageFixture.h"
#include "platform/IniFile.h"

using namespace page_test;

namespace {

// Works on the page fixture's loaded Demo configuration. The tests compare three places, the
// controls, the record and the file, to tell at which step a panel's edit moves from one to the
// next.
class ParameterPanels : public ParameterPage {
protected:
    // Opens the file anew on each call, so it sees what a handler has just written. The default
    // "<missing>" tells an absent key from one stored empty.
    std::string Key(const char* section, const char* key) const {
        return platform::IniFile(tool / "Config/Demo.ini").ReadString(section, key, "<missing>");
    }
    QComboBox* List(const char* name) const { return page->ControlAs<QComboBox>(name); }
};

// The panel's own Set button writes to the file and the record at once. Close drops the edits, and
// a refused Set keeps the panel open for correction.
TEST_F(ParameterPanels, PsidPanelCloseRestoresSaveWritesAtOnce) {
    page->BTN_EditConfigClick();
    // The snapshot is compared after the close and again after the refusal, to show that neither
    // touched the file.
    const std::string before = Ini();
    const QString psid = page->EDT_PsidSet->text();
    page->BTN_SetPSIDClick();
    EXPECT_FALSE(page->PL_PsidSet->isHidden());
    // The form under the overlay is disabled while the panel is open and must be enabled again
    // when it closes.
    EXPECT_FALSE(page->PL_FormBase->isEnabled());
    page->CB_PsidSet->setChecked(true);
    page->EDT_PsidSet->setText("SHORT");
    // The label counts the characters typed so far, five for "SHORT".
    EXPECT_EQ(page->LB_PsidSet2->text(), "(5)");
    page->BTN_PsidSetCloseClick();
    EXPECT_EQ(page->EDT_PsidSet->text(), psid);
    EXPECT_EQ(page->CB_PsidSet->isChecked(), record.PSIDCheck != 0);
    EXPECT_TRUE(page->PL_FormBase->isEnabled());
    EXPECT_EQ(Ini(), before);

    // Enabled with a short PSID: refused, the panel stays open and nothing is written.
    page->BTN_SetPSIDClick();
    page->CB_PsidSet->setChecked(true);
    page->EDT_PsidSet->setText("SHORT");
    // The MSID has the same length as in the accepted case below, so the one message expected can
    // only be about the PSID.
    page->EDT_MsidSet->setText(QString(16, 'M'));
    messages.Clear();
    EXPECT_FALSE(page->BTN_PsidSetClick());
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "PSID have to be 32 characters");
    EXPECT_FALSE(page->PL_PsidSet->isHidden());
    EXPECT_EQ(Ini(), before);

    // Unchecked: written as it stands, whatever its length, without the page's Save.
    page->CB_PsidSet->setChecked(false);
    EXPECT_FALSE(page->EDT_PsidSet->isEnabled());
    EXPECT_TRUE(page->BTN_PsidSetClick());
    EXPECT_TRUE(page->PL_PsidSet->isHidden());
    EXPECT_EQ(Key("PSID", "PSIDCheck"), "0");
    // The five characters refused a moment ago are stored now, because the length check depends on
    // the box being checked.
    EXPECT_EQ(Key("PSID", "PSIDInfo"), "SHORT");
    EXPECT_EQ(record.PSIDInfo, "SHORT");

    page->BTN_SetPSIDClick();
    page->CB_PsidSet->setChecked(true);
    page->EDT_PsidSet->setText(QString(32, 'P'));
    page->EDT_MsidSet->setText(QString(16, 'M'));
    // With the box checked, 32 characters of PSID and 16 of MSID pass, and both the file and the
    // record take the enabled state.
    EXPECT_TRUE(page->BTN_PsidSetClick());
    EXPECT_EQ(Key("PSID", "PSIDCheck"), "1");
    EXPECT_EQ(Key("PSID", "MSIDInfo"), std::string(16, 'M'));
    EXPECT_EQ(record.PSIDCheck, 1);
}

// Follows an edit through the panel's three exits: Close restores the values from when it was
// opened, a refused OK puts back the offending offset, and an accepted OK leaves the values in the
// edits for the page's Save.
TEST_F(ParameterPanels, TemperatureOffsetPanelKeepsOrderedOffsetsUntilSave) {
    system.ShowSmartTemperatureOffset = 1;
    page->BTN_EditConfigClick();
    auto offset = [this](int n) { return Edit(("EDT_TemperatureOffsetA" + std::to_string(n)).c_str()); };
    ASSERT_EQ(offset(3)->parentWidget(), page->PL_TemperatureOffsetSet);
    // Strictly falling values from A1 to A6 satisfy the order that OK checks, so each later
    // failure comes from the one edit made after them.
    const int values[6] = {60, 50, 40, 30, 20, 10};
    for (int n = 1; n <= 6; ++n) offset(n)->setText(QString::number(values[n - 1]));
    page->BTN_TemperatureOffsetSetClick();
    // 45 still fits between A2's 50 and A4's 30, so it is Close that brings back 40 and not the
    // order check.
    offset(3)->setText("45");
    page->BTN_TemperatureOffsetSet_CloseClick();
    EXPECT_EQ(offset(3)->text(), "40");
    EXPECT_TRUE(page->PL_TemperatureOffsetSet->isHidden());

    page->BTN_TemperatureOffsetSetClick();
    offset(5)->setText("35");  // above A4
    messages.Clear();
    EXPECT_FALSE(page->BTN_TemperatureOffsetSetOKClick());
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Normalization A5 Theta Jc can't greater than Normalization A4 Theta Jc");
    // Only the offending edit goes back, to the 20 it had when the panel was opened. The panel
    // stays open.
    EXPECT_EQ(offset(5)->text(), "20");
    EXPECT_FALSE(page->PL_TemperatureOffsetSet->isHidden());

    // 5 is below A5's restored 20, so the order holds and OK accepts it.
    offset(6)->setText("5");
    EXPECT_TRUE(page->BTN_TemperatureOffsetSetOKClick());
    EXPECT_TRUE(page->PL_TemperatureOffsetSet->isHidden());
    ASSERT_TRUE(page->BTN_ConfigSaveClick());
    EXPECT_EQ(Key("CID", "SmartTemperatureOffsetA6"), "5");
    // A3 is stored as 40, so the 45 dropped by Close left no trace.
    EXPECT_EQ(Key("CID", "SmartTemperatureOffsetA3"), "40");
}

// PS0 has a second list on the panel, the one ending in _B, while the other states are edited in
// their own lists. Close therefore has to restore those lists, and OK has to copy the PS0 choice
// back.
TEST_F(ParameterPanels, PowerStateClockPanelTakesItsPs0ClocksOnSaveOnly) {
    page->BTN_EditConfigClick();
    // These two selections are what Close must bring back: 3 for PS0, which the panel's copy
    // starts from, and 4 for PS1.
    List("ComboBox_PS0SysClock")->setCurrentIndex(3);
    List("ComboBox_PS1SysClock")->setCurrentIndex(4);
    page->BTN_PowerStateClockClick();
    EXPECT_EQ(page->ComboBox_PS0SysClock_B->currentIndex(), 3);
    EXPECT_EQ(page->ComboBox_PS0SysClock_B->itemText(12), List("ComboBox_PS0SysClock")->itemText(12));
    page->ComboBox_PS0SysClock_B->setCurrentIndex(7);
    List("ComboBox_PS1SysClock")->setCurrentIndex(9);
    // PS0 is still 3 because the 7 was only in the panel's copy. PS1 was changed to 9 in its own
    // list and is put back to 4.
    page->BTN_ClockPowerManagementCloseClick();
    EXPECT_EQ(List("ComboBox_PS0SysClock")->currentIndex(), 3);
    EXPECT_EQ(List("ComboBox_PS1SysClock")->currentIndex(), 4);

    page->BTN_PowerStateClockClick();
    page->ComboBox_PS0SysClock_B->setCurrentIndex(7);
    List("ComboBox_PS5SysClock")->setCurrentIndex(2);
    page->BTN_ClockPowerManagementOKClick();
    // OK moves the 7 into the page's list, and the page's Save then writes it from there.
    EXPECT_EQ(List("ComboBox_PS0SysClock")->currentIndex(), 7);
    ASSERT_TRUE(page->BTN_ConfigSaveClick());
    EXPECT_EQ(Key("CID", "PS0SysClock"), "7");
    EXPECT_EQ(Key("CID", "PS5SysClock"), "2");
}

TEST_F(ParameterPanels, FlashClockPresetsThePs0Clocks) {
    struct Case {
        const char* part;
        int flashClock;
        int expected;  // -1: unchanged
    };
    // Flash clock 0 appears with two parts, B27A giving 1 and B27B giving 2, so the preset depends
    // on the part as well as on the clock. For B27B the presets follow no order: clock 1 gives 9,
    // and clock 7 gives 0.
    const Case cases[] = {{"Micron_B27A_TLC", 0, 1}, {"Micron_B27B_TLC", 0, 2}, {"Micron_B27B_TLC", 1, 9},
                          {"Micron_B27B_TLC", 3, 3}, {"Micron_B27B_TLC", 6, 1}, {"Micron_B27B_TLC", 7, 0},
                          {"Micron_B27B_TLC", -1, -1}};
    page->BTN_EditConfigClick();
    for (const auto& c : cases) {
        // The part name is written over the first list item, so the case does not need a list that
        // holds that part.
        page->CMB_FlashList->setItemText(0, c.part);
        // 5 is none of the expected presets, so a list still at 5 shows that the handler left it
        // alone.
        List("ComboBox_PS0LDPCClock")->setCurrentIndex(5);
        List("ComboBox_PS0FlashClock")->setCurrentIndex(5);
        List("ComboBox_FlashClock")->setCurrentIndex(c.flashClock);
        // Called directly, because selecting an entry from code does not run the change handler.
        page->ComboBox_FlashClockChange();
        const int want = c.expected < 0 ? 5 : c.expected;
        EXPECT_EQ(List("ComboBox_PS0LDPCClock")->currentIndex(), want) << c.part << " " << c.flashClock;
        EXPECT_EQ(List("ComboBox_PS0FlashClock")->currentIndex(), want) << c.part << " " << c.flashClock;
    }
}

TEST_F(ParameterPanels, InterlocksBetweenBoxes) {
    system.ForceEndToEnd = 1;
    system.ShowModifyISPCID = 1;
    system.ShowSecurity = 1;
    page->BTN_EditConfigClick();

    // "Only Download SPI" clears Pretest and Download ISP; unchecking it checks both again.
    Box("CB_DoPretest")->setChecked(false);
    Box("CB_DownloadSPI")->setChecked(true);
    EXPECT_FALSE(Box("CB_ProgramIsp")->isChecked());
    // Pretest was off before the SPI box was checked, so unchecking that box turns both on and
    // does not restore the earlier state.
    Box("CB_DownloadSPI")->setChecked(false);
    EXPECT_TRUE(Box("CB_DoPretest")->isChecked());
    EXPECT_TRUE(Box("CB_ProgramIsp")->isChecked());

    // End to end cannot be cleared while the station forces it.
    Box("CheckBox_EnableE2E")->setChecked(false);
    EXPECT_TRUE(Box("CheckBox_EnableE2E")->isChecked());

    // Owner boxes enable their buttons and lists.
    for (auto [owner, dependant] : {std::pair{"CB_ManualDriving", "Button_SetManualDriving"},
                                    std::pair{"CheckBox_ModifyVDT", "Button_SetVDT"},
                                    std::pair{"CB_EnFWAuthentication", "Button_FWAuthentication"},
                                    std::pair{"CB_InternalIntv", "ComboBox_InternalIntv"}}) {
        // Checking a box from code is enough to run its interlock, unlike selecting a list entry.
        Box(owner)->setChecked(true);
        EXPECT_TRUE(page->Control(dependant)->isEnabled()) << owner;
        Box(owner)->setChecked(false);
        EXPECT_FALSE(page->Control(dependant)->isEnabled()) << owner;
    }

    // "Modify CID" gates the controller's identifiers, not the thermal-throttle box.
    Box("CheckBox_ModifyISPCID")->setChecked(false);
    for (const char* name : {"Edit_PciVID", "Edit_NVMeVID", "ComboBox_ASPMSupport", "ComboBox_PS0SysClock", "ComboBox_MT1"})
        EXPECT_FALSE(page->Control(name)->isEnabled()) << name;
    EXPECT_TRUE(Box("CB_EnThermalThrottle")->isEnabled());
    Box("CheckBox_ModifyISPCID")->setChecked(true);
    EXPECT_TRUE(Edit("Edit_PciVID")->isEnabled());

    // The PSID button follows the security option.
    List("ComboBox_OEMSecurity")->setCurrentIndex(0);
    // The list's handler is called by hand after each selection made from code.
    page->ComboBox_OEMSecurityChange();
    EXPECT_FALSE(page->BTN_SetPSID->isEnabled());
    List("ComboBox_OEMSecurity")->setCurrentIndex(1);
    page->ComboBox_OEMSecurityChange();
    EXPECT_TRUE(page->BTN_SetPSID->isEnabled());

    // The OUI gives the EUI64 and NGUID; its box sets the record at once.
    Box("CheckBox_Update_OUISN")->setChecked(true);
    // The record changes with the box itself, before any Save.
    EXPECT_EQ(record.EnableUpdateOui, 1);
    EXPECT_TRUE(Edit("Edit_OUISN")->isEnabled());
    Edit("Edit_OUISN")->setText("A1B2C3");
    // The OUI's bytes are reversed, A1 B2 C3 becoming C3B2A1, and padded in front with ten zeros
    // to 16 digits. The NGUID is the same 16 digits followed by 16 zeros.
    EXPECT_EQ(Edit("Edit_EUI64SN")->text(), "0000000000C3B2A1");
    EXPECT_EQ(Edit("Edit_NGUIDSN")->text(), "0000000000C3B2A1" + QString(16, '0'));

    // Copy compare cannot be chosen together with "Do RDT".
    Box("CB_RDT")->setChecked(false);
    // "Do RDT" is cleared first and copy compare chosen after it, so that checking "Do RDT" again
    // has something to clear.
    Box("CheckBox_DoCopyCompare")->setChecked(true);
    EXPECT_TRUE(page->Control("ComboBox_CCPattern")->isEnabled());
    Box("CB_RDT")->setChecked(true);
    EXPECT_FALSE(Box("CheckBox_DoCopyCompare")->isChecked());
    EXPECT_FALSE(page->Control("ComboBox_CCPattern")->isEnabled());

    // The two copy-compare ranges exclude each other.
    Box("CB_RDT")->setChecked(false);
    Box("CheckBox_DoCopyCompare")->setChecked(true);
    // The percent range is chosen first so that choosing MB is a real change; a radio button that
    // is already checked emits nothing when it is checked again.
    page->RadioButton_CCRangeByPercent->setChecked(true);
    page->RadioButton_CCRangeByMB->setChecked(true);
    EXPECT_TRUE(page->Control("TrackBar_CCRangeByMB")->isEnabled());
    EXPECT_FALSE(page->Control("TrackBar_CCRangeByPercent")->isEnabled());
    page->RadioButton_CCRangeByPercent->setChecked(true);
    EXPECT_FALSE(page->Control("TrackBar_CCRangeByMB")->isEnabled());
    EXPECT_TRUE(page->Control("TrackBar_CCRangeByPercent")->isEnabled());

    // Locking again disables every dependant whatever its owner shows.
    Box("CB_ManualDriving")->setChecked(true);
    page->ParameterItemEnableOrNot(false);
    EXPECT_FALSE(page->Button_SetManualDriving->isEnabled());
    EXPECT_FALSE(page->BTN_SetPSID->isEnabled());
    EXPECT_FALSE(Edit("Edit_OUISN")->isEnabled());
}

TEST_F(ParameterPanels, KeyProgramBoxesAndTheWdMpispPowerRule) {
    system.ShowEfuseSecurity = 1;
    system.Vornick = 1;
    std::uint8_t keepPower = 0;
    // The power flag is handed over in the context when the page is constructed, so this test
    // replaces the fixture's page and loads Demo again.
    ParameterPageContext context{tool.path(), &system, &record, nullptr, [this] { return std::optional<std::string>(password); }};
    context.doNotPowerOff = &keepPower;
    page = std::make_unique<TFM_ParameterPage>(std::move(context));
    ASSERT_TRUE(page->LoadConfiguration("Demo"));
    std::vector<QString> shown;
    QObject::connect(page.get(), &TFM_ParameterPage::SecurityKeyWarningChanged, [&](const QString& t) { shown.push_back(t); });
    page->BTN_EditConfigClick();

    Box("CB_DownloadEfuseKey")->setChecked(false);
    // click() emits clicked as an operator's press does, while setChecked() emits only toggled.
    // The power rule below depends on that difference.
    Box("CB_ProgramEfuseKey")->click();
    EXPECT_TRUE(Box("CB_DownloadEfuseKey")->isChecked());
    EXPECT_FALSE(Box("CB_DownloadEfuseKey")->isEnabled());
    Box("CB_ProgramProductionKey")->click();
    EXPECT_EQ(page->securityKeyWarning(), "Warning:Production/eFuse Key program active");
    EXPECT_TRUE(page->SecurityKeyProgramActive());
    Box("CB_ProgramEfuseKey")->click();
    EXPECT_TRUE(Box("CB_DownloadEfuseKey")->isEnabled());
    // Clearing the eFuse program box only releases the download box. Its check mark stays.
    EXPECT_TRUE(Box("CB_DownloadEfuseKey")->isChecked());
    Box("CB_ProgramProductionKey")->click();
    EXPECT_EQ(page->securityKeyWarning(), "");
    EXPECT_FALSE(page->SecurityKeyProgramActive());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "");

    // Only the WD MPISP download: the slots stay powered; with the pretest they do not.
    Box("CB_DoPretest")->setChecked(false);
    Box("CB_ProgramIsp")->setChecked(false);
    // Starts unchecked so that the click below checks it. With Pretest and Download ISP off, it is
    // then the only download chosen and the flag becomes 1.
    Box("CheckBox_DownloadWDMPISP")->setChecked(false);
    Box("CheckBox_DownloadWDMPISP")->click();
    EXPECT_EQ(keepPower, 1);
    Box("CB_DoPretest")->setChecked(true);  // not re-evaluated until the next click
    EXPECT_EQ(keepPower, 1);
    // A click on another box is enough to evaluate the rule again, and with Pretest now checked
    // the flag drops to 0.
    Box("CB_CheckFlashId")->click();
    EXPECT_EQ(keepPower, 0);
}

TEST_F(ParameterPanels, LoadConfigFromCopiesTheFileInAndMakesItCurrent) {
    TempDir outside;
    WriteText(tool / "System.ini", "[INITIAL]\r\nIniName=Demo\r\n");
    std::string text = Ini();
    // Replaces the ten characters of "ModelName=" and keeps the old value behind the inserted
    // word, so the loaded name begins with the eight characters "Outside ".
    text.replace(text.find("ModelName="), 10, "ModelName=Outside ");
    WriteText(outside / "Line 3.ini", text);
    std::optional<std::string> chosen;
    ParameterPageContext context{tool.path(), &system, &record, nullptr, [this] { return std::optional<std::string>(password); }};
    // Returns whatever chosen holds at the time of the call: empty stands for a cancelled dialog,
    // and later steps assign a path before clicking.
    context.askOpenFile = [&] { return chosen; };
    page = std::make_unique<TFM_ParameterPage>(std::move(context));
    ASSERT_TRUE(page->LoadConfiguration("Demo"));

    EXPECT_FALSE(page->Button_LoadConfigFile->isEnabled());
    page->CheckBox_LoadConfigFrom->click();
    EXPECT_TRUE(page->Button_LoadConfigFile->isEnabled());
    EXPECT_FALSE(page->CMB_ConfigList->isEnabled());
    EXPECT_EQ(system.IsLoadConfigFrom, 1);

    EXPECT_FALSE(page->Button_LoadConfigFileClick());  // cancelled: nothing changes
    EXPECT_FALSE(fs::exists(tool / "Config/Line 3.ini"));

    chosen = (outside / "missing.ini").string();
    messages.Clear();
    EXPECT_FALSE(page->Button_LoadConfigFileClick());
    // Unlike a cancelled dialog, a chosen file that does not exist is reported, in two messages.
    ASSERT_EQ(messages.Count(), 2u);
    EXPECT_EQ(messages.Messages()[0].text, "Load Config From Fail");

    chosen = (outside / "Line 3.ini").string();
    ASSERT_TRUE(page->Button_LoadConfigFileClick());
    // The copy equals the source text, and the configuration takes the file's name without its
    // extension, space included.
    EXPECT_EQ(ReadText(tool / "Config/Line 3.ini"), text);
    EXPECT_EQ(page->CMB_ConfigList->currentText(), "Line 3");
    EXPECT_EQ(page->ControlAs<QLineEdit>("EDT_ModelName")->text().left(8), "Outside ");
    const std::string stored = ReadText(tool / "System.ini");
    EXPECT_NE(stored.find("IniName=Line 3"), std::string::npos);
    EXPECT_NE(stored.find("IsLoadConfigFrom=1"), std::string::npos);
}

// A chosen folder reaches System.ini, the edit and the record at once. The configuration file is
// checked for it only after the page's Save.
TEST_F(ParameterPanels, RdtLogFolderGoesToSystemIniThePageAndTheRecord) {
    system.SaveOqunLog = 1;
    std::optional<std::string> chosen;
    ParameterPageContext context{tool.path(), &system, &record, nullptr, [this] { return std::optional<std::string>(password); }};
    context.askFolder = [&] { return chosen; };
    page = std::make_unique<TFM_ParameterPage>(std::move(context));
    ASSERT_TRUE(page->LoadConfiguration("Demo"));
    page->BTN_EditConfigClick();
    EXPECT_TRUE(page->BTN_RDTLogPath->isEnabled());
    // Choosing the configuration named it in System.ini; a cancelled dialog writes nothing more.
    const std::string named = ReadText(tool / "System.ini");
    EXPECT_FALSE(page->BTN_RDTLogPathClick());  // cancelled
    EXPECT_EQ(ReadText(tool / "System.ini"), named);
    EXPECT_EQ(named.find("RDTLogPath"), std::string::npos);

    chosen = "D:\\RDT Logs";
    ASSERT_TRUE(page->BTN_RDTLogPathClick());
    // The folder was chosen without a closing backslash and is kept with one, the same in all the
    // places checked.
    EXPECT_EQ(page->EDT_RDTLogPath->text(), "D:\\RDT Logs\\");
    EXPECT_STREQ(record.RDTLogPath, "D:\\RDT Logs\\");
    EXPECT_NE(ReadText(tool / "System.ini").find("RDTLogPath=D:\\RDT Logs\\"), std::string::npos);
    ASSERT_TRUE(page->BTN_ConfigSaveClick());
    EXPECT_EQ(Key("TESTPROCEDURE", "RDTLogPath"), "D:\\RDT Logs\\");

    chosen = std::string(1100, 'x');  // past the record's field: refused, nothing changes
    messages.Clear();
    EXPECT_FALSE(page->BTN_RDTLogPathClick());
    EXPECT_EQ(messages.Count(), 1u);
    // The path accepted before is still in the record, so the length is checked before anything is
    // copied.
    EXPECT_STREQ(record.RDTLogPath, "D:\\RDT Logs\\");
}

}  // namespace
