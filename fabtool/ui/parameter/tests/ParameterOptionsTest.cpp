// The Parameter page's handlers that depend on the station's options: the flash list, the
// security option, Keep RDT Result, the OUI row's Enter, the vendor WWN group, the ninth flash
// clock and the light-switch editor button of the RDT interlock.
#include <array>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include "ParameterPageFixture.h"

using namespace page_test;

namespace {

// Adds to the page fixture a shortcut for combo boxes, a second page on the same system and
// record, and a synthetic Enter key. Tests change the station's options directly in system and
// then call the page's handlers.
class ParameterOptions : public ParameterPage {
protected:
    QComboBox* List(const char* name) const { return page->ControlAs<QComboBox>(name); }
    // A second page over the same records, as built before the options are applied.
    std::unique_ptr<TFM_ParameterPage> FreshPage() {
        // The lambda holds the fixture and reads its password when the page asks, not when the
        // page is built. The page also points at system and record, so it must not outlive the
        // fixture.
        ParameterPageContext context{tool.path(), &system, &record, nullptr,
                                     [this] { return std::optional<std::string>(password); }};
        return std::make_unique<TFM_ParameterPage>(std::move(context));
    }
    void PressEnter(QWidget* w) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so a test can check the outcome on the
        // next line without running an event loop.
        QApplication::sendEvent(w, &press);
    }
};

TEST_F(ParameterOptions, FlashListChoiceBecomesCurrentAndIsLookedUp) {
    fs::copy(fabtest::SourceDir() / "tool/FlashDB", tool / "FlashDB", fs::copy_options::recursive);
    // Index 0 is the part named in the record, and this unknown name becomes index 1.
    page->CMB_FlashList->addItem("No Such Part");
    page->CMB_FlashList->setCurrentIndex(0);
    page->CMB_FlashListChange();
    EXPECT_EQ(page->currentFlashName(), record.FlashPartNum);
    EXPECT_EQ(page->flashDbEntry().partName, record.FlashPartNum);
    EXPECT_FALSE(page->flashDbEntry().sectionName.empty());
    EXPECT_EQ(messages.Count(), 0u);

    // An unknown part says so and keeps the record of the last one found.
    const auto kept = page->flashDbEntry();
    page->CMB_FlashList->setCurrentIndex(1);
    page->CMB_FlashListChange();
    EXPECT_EQ(messages.Count(), 1u);
    EXPECT_EQ(page->flashDbEntry().partName, kept.partName);
    EXPECT_EQ(page->flashDbEntry().values, kept.values);
}

TEST_F(ParameterOptions, SecurityChoiceClearsTheBarcodeCodeKinds) {
    page->BTN_EditConfigClick();
    int cleared = 0;
    QObject::connect(page.get(), &TFM_ParameterPage::BarcodeCodeKindsCleared, [&] { ++cleared; });
    QComboBox* security = List("ComboBox_OEMSecurity");
    security->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user. The
    // test emits it by hand to stand for the operator's pick.
    emit security->activated(1);
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(page->BTN_SetPSID->isEnabled());
    page->UpdateParameterPageUI();  // set from code: the operator chose nothing
    EXPECT_EQ(cleared, 1);
}

TEST_F(ParameterOptions, KeepRdtResultReleaseClearsItWhileDoRdtIsChecked) {
    page->BTN_EditConfigClick();
    QCheckBox* keep = Box("CheckBox_KeepRDTResult");
    QCheckBox* autoSave = Box("CB_AutoSaveRDTResult");
    Box("CB_RDT")->setChecked(false);
    keep->setChecked(false);
    keep->click();
    EXPECT_TRUE(keep->isChecked()) << "without Do RDT the click stands";
    EXPECT_TRUE(keep->isEnabled());

    // "Do RDT" checked from code with the interlock's signals held: the release still clears both.
    {
        // With the signals blocked, checking the box runs no interlock, so Keep RDT Result is
        // still checked and enabled when its release handler is called below. The changes that
        // follow are then the work of that handler alone.
        QSignalBlocker block(Box("CB_RDT"));
        Box("CB_RDT")->setChecked(true);
    }
    autoSave->setChecked(true);
    page->CheckBox_KeepRDTResultMouseUp();
    EXPECT_FALSE(keep->isChecked());
    EXPECT_FALSE(keep->isEnabled());
    EXPECT_FALSE(autoSave->isChecked());
    EXPECT_FALSE(autoSave->isEnabled());
}

TEST_F(ParameterOptions, EnterInTheOuiEditDerivesTheExtensionIdUnlessManual) {
    page->BTN_EditConfigClick();
    Edit("EDT_SNStart")->setText("AA00ABCD");
    page->EDT_ExtId->setText("0000000000");
    system.ManualExtID = 1;
    PressEnter(page->EDT_Oui);
    // In manual mode Enter leaves the zeros as they were typed.
    EXPECT_EQ(page->EDT_ExtId->text(), "0000000000");
    system.ManualExtID = 0;
    page->EDT_Oui->setText("A1B2");
    PressEnter(page->EDT_Oui);
    // The derived value ends in the last six characters of the serial start, "00ABCD".
    EXPECT_EQ(page->EDT_ExtId->text(), "010000ABCD");
    EXPECT_EQ(page->EDT_Oui->text(), "A1B2") << "the Enter itself types nothing";
}

TEST_F(ParameterOptions, VendorGroupKeepsTheIdentifierEditsClosed) {
    const char* const identifiers[] = {"Edit_IEEE", "Edit_EUI64", "EDT_Oui", "EDT_ExtId", "EDT_VsExtId"};
    system.ShowModifyISPCID = 1;
    page->InitPageOptions(false, true, true);
    // isHidden reads the widget's own flag, so the check does not depend on the page being on
    // screen.
    EXPECT_FALSE(page->GB_VendorID->isHidden());
    EXPECT_TRUE(page->RB_Morvek->isChecked());
    page->BTN_EditConfigClick();
    Box("CheckBox_ModifyISPCID")->setChecked(true);
    page->CheckBox_ModifyISPCIDClick();
    // This proves that the unlock took effect, so the closed edits below are due to the vendor
    // group and not to a page that is still locked.
    EXPECT_TRUE(List("ComboBox_PCIeSpeed")->isEnabled()) << "the gate itself is open";
    for (const char* name : identifiers) EXPECT_FALSE(page->Control(name)->isEnabled()) << name;

    // Without the group the same unlock opens them.
    page->InitPageOptions(false, false, false);
    page->ParameterItemEnableOrNot(true);
    page->CheckBox_ModifyISPCIDClick();
    for (const char* name : identifiers) EXPECT_TRUE(page->Control(name)->isEnabled()) << name;
}

// Both conditions are needed for the ninth entry: the table takes away one at a time, and either
// loss leaves eight. With nine entries the first is selected, with eight none is.
TEST_F(ParameterOptions, NinthFlashClockOnlyWithB17FirmwareAndSecondChannelFirmware) {
    struct Case {
        bool b17;
        int channelFw2;
        int items;
    } cases[] = {{true, 1, 9}, {true, 0, 8}, {false, 1, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b17 << " " << c.channelFw2);
        system.ChannelFW2 = c.channelFw2;
        // A new page for each case keeps the list filled for one case out of the next.
        auto fresh = FreshPage();
        fresh->InitPageOptions(c.b17, false, false);
        QComboBox* clock = fresh->ControlAs<QComboBox>("ComboBox_FlashClock");
        ASSERT_EQ(clock->count(), c.items);
        EXPECT_EQ(clock->currentIndex(), c.items == 9 ? 0 : -1);
        if (c.items == 9) {
            EXPECT_EQ(clock->itemText(8), "133 Mhz(DDR-266)");
        }
    }
    // The ninth item is stored and shown again as index 8.
    system.ChannelFW2 = 0;
    // Eight entries have the indexes 0 to 7, so a stored 8 matches none of them. The record keeps
    // its 8, and once the options are applied again with nine entries the same value selects the
    // last one.
    record.FlashClock = 8;
    page->UpdateParameterPageUI();
    EXPECT_EQ(List("ComboBox_FlashClock")->currentIndex(), -1) << "eight items: nothing selected";
    system.ChannelFW2 = 1;
    page->InitPageOptions(true, false, false);
    page->UpdateParameterPageUI();
    EXPECT_EQ(List("ComboBox_FlashClock")->currentIndex(), 8);
    // Collecting writes the selected index back, which closes the round trip from record to list
    // to record.
    page->CollectParameterPage();
    EXPECT_EQ(record.FlashClock, 8);
}

TEST_F(ParameterOptions, DoRdtShowsTheLightSwitchEditorWhereTheIspLightSwitchCarriesTheCid) {
    QPushButton editor("LightSwitch Edit");
    page->SetLightSwitchEditorButton(&editor);
    ASSERT_NE(page->findChild<QWidget*>("GroupBox_CID"), nullptr);
    ASSERT_NE(page->findChild<QWidget*>("PL_PowerClock"), nullptr);
    EXPECT_TRUE(page->PL_PowerClock->isAncestorOf(page->Control("ComboBox_PS0FlashClock")));
    EXPECT_TRUE(page->GroupBox_CID->isAncestorOf(page->Control("Edit_PciVID")));
    // With EditLightSwitch on, only the pair of Do RDT checked and RDTUseISPLightSwitch off hides
    // the editor and shows the CID controls; the other combinations do the reverse. The
    // power/clock panel shows for that same setting of Do RDT and RDTUseISPLightSwitch, or
    // whenever ShowPowerClock is on.
    struct Case {
        int rdtUsesIspLightSwitch, editLightSwitch, showPowerClock;
        bool rdt;
        bool editorShown, cidShown, powerClockShown;
    } cases[] = {
        {1, 1, 0, true, true, false, false},  {0, 1, 0, true, false, true, true},
        {0, 1, 0, false, true, false, false}, {1, 1, 0, false, true, false, false},
        {0, 0, 0, true, true, true, true},    // the light-switch option off: the editor and the CID group stay
        {1, 1, 1, false, true, false, true},  // the station shows the power/clock panel anyway
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rdtUsesIspLightSwitch << c.editLightSwitch << c.showPowerClock << c.rdt);
        system.RDTUseISPLightSwitch = c.rdtUsesIspLightSwitch;
        system.EditLightSwitch = c.editLightSwitch;
        system.ShowPowerClock = c.showPowerClock;
        // Each case starts with the editor and the CID controls shown, so a hidden one was hidden
        // by the handlers and not left over from the case before. The panel starts as the station
        // option has it.
        editor.setVisible(true);
        page->SetControlVisible("CheckBox_ModifyISPCID", true);
        page->SetControlVisible("GroupBox_CID", true);
        page->SetControlVisible("PL_PowerClock", c.showPowerClock != 0);
        page->BTN_EditConfigClick();
        // setChecked signals nothing when the state stays the same. Going through the opposite
        // state first makes the second call a real change, so the interlock runs for the wanted
        // value.
        Box("CB_RDT")->setChecked(!c.rdt);
        Box("CB_RDT")->setChecked(c.rdt);
        EXPECT_EQ(!editor.isHidden(), c.editorShown);
        EXPECT_EQ(!page->Control("CheckBox_ModifyISPCID")->isHidden(), c.cidShown);
        EXPECT_EQ(!page->GroupBox_CID->isHidden(), c.cidShown);
        EXPECT_EQ(!page->PL_PowerClock->isHidden(), c.powerClockShown);
        // The run takes the panel's state from RunPanels, so that has to agree with what the
        // operator sees.
        EXPECT_EQ(page->RunPanels().powerClockVisible, c.powerClockShown) << "what the run's builders read";
    }
}

TEST_F(ParameterOptions, DoRdtDecidesTheWriteSpeedCheckWhereProgramTimesAreChecked) {
    QWidget* minSpeed = page->findChild<QWidget*>("Label_MinSpeed");
    QWidget* perSecond = page->findChild<QWidget*>("Label_MBPerSecond");
    ASSERT_NE(minSpeed, nullptr);
    ASSERT_NE(perSecond, nullptr);
    // Gathers the four widgets of the write speed row into one value, so a single comparison fails
    // if any of them is out of step with the rest.
    auto rowShown = [&] {
        return std::array<bool, 4>{!Box("CheckBox_TestWritePerformance")->isHidden(), !minSpeed->isHidden(),
                                   !Edit("Edit_WritePerformanceRequire")->isHidden(), !perSecond->isHidden()};
    };
    const std::array<bool, 4> all{true, true, true, true}, none{false, false, false, false};
    system.EnCheckProgTime = 1;
    page->BTN_EditConfigClick();
    Box("CB_RDT")->setChecked(true);
    EXPECT_TRUE(Box("CheckBox_TestWritePerformance")->isChecked());
    EXPECT_EQ(rowShown(), all);
    // The record already holds the new value, although this test never calls CollectParameterPage.
    EXPECT_EQ(record.TestWritePerformance, 1);
    Box("CB_RDT")->setChecked(false);
    EXPECT_FALSE(Box("CheckBox_TestWritePerformance")->isChecked());
    EXPECT_EQ(rowShown(), none);

    // Without program-time checks Do RDT leaves the row as it is.
    system.EnCheckProgTime = 0;
    // The row is hidden and unchecked from the step before. Checking Do RDT would show it if the
    // option were on, so staying hidden proves that the option is what decides.
    Box("CB_RDT")->setChecked(true);
    EXPECT_EQ(rowShown(), none);
    EXPECT_FALSE(Box("CheckBox_TestWritePerformance")->isChecked());
}

}  // namespace
