// The Parameter page offscreen: loading fills it, the lock, Save writing exactly the edited key,
// a refused Save writing nothing, and the handlers that tie its controls together.
#include "ParameterPageFixture.h"

#include <chrono>

#include "ConfigBundle.h"
#include "platform/FileIo.h"

using namespace page_test;

namespace {

TEST_F(ParameterPage, LoadingFillsThePageLocked) {
    EXPECT_EQ(Edit("EDT_ModelName")->text().toStdString(), record.ModelName);
    EXPECT_EQ(page->CMB_FlashList->currentText().toStdString(), record.FlashPartNum);
    EXPECT_EQ(page->ControlAs<QComboBox>("ComboBox_SNLength")->currentIndex(), record.SNINDEX);
    EXPECT_EQ(Box("CB_DoPretest")->isChecked(), record.DoPretest != 0);
    EXPECT_EQ(page->ComboBox_DiskSize->currentText().toStdString(), record.DiskSize);
    EXPECT_FALSE(Edit("EDT_ModelName")->isEnabled());
    EXPECT_FALSE(page->BTN_ConfigSave->isEnabled());
    EXPECT_TRUE(page->BTN_EditConfig->isEnabled());
}

TEST_F(ParameterPage, AWrongPasswordKeepsTheLock) {
    password = "Qmz";
    page->BTN_EditConfigClick();
    EXPECT_FALSE(page->BTN_ConfigSave->isEnabled());
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Password is not correct");
    EXPECT_EQ(messages.Messages()[0].caption, "Fail");
}

TEST_F(ParameterPage, AnEditThenSaveWritesExactlyThatKeyAndLocksAgain) {
    page->BTN_EditConfigClick();
    ASSERT_TRUE(page->BTN_ConfigSave->isEnabled());
    ASSERT_TRUE(page->BTN_ConfigSaveClick());  // an unedited Save settles the file as the writer keeps it
    const std::string before = Ini();
    page->BTN_EditConfigClick();
    ASSERT_TRUE(page->BTN_ConfigSaveClick());
    EXPECT_EQ(Ini(), before) << "an unedited Save changed the file";

    page->BTN_EditConfigClick();
    Edit("EDT_ModelName")->setText("VX4810QT Line 7");
    ASSERT_TRUE(page->BTN_ConfigSaveClick());
    EXPECT_EQ(ChangedLines(before, Ini()), (std::vector<std::string>{"ModelName=VX4810QT Line 7"}));
    EXPECT_FALSE(page->BTN_ConfigSave->isEnabled());
    EXPECT_FALSE(Edit("EDT_ModelName")->isEnabled());
    EXPECT_STREQ(record.ModelName, "VX4810QT Line 7");
}

TEST_F(ParameterPage, ARefusedSaveWritesNothingAndStaysUnlocked) {
    system.ShowSmartTemperature = 1;
    page->BTN_EditConfigClick();
    const std::string before = Ini();
    Edit("Edit_SmartTemperatureValue")->setText("101");
    Edit("EDT_ModelName")->setText("changed");
    messages.Clear();
    EXPECT_FALSE(page->BTN_ConfigSaveClick());
    EXPECT_EQ(Ini(), before);
    EXPECT_TRUE(page->BTN_ConfigSave->isEnabled());
    ASSERT_GE(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages().back().text, "Smart Temperature Value Must be 0~100, Please Modify Setting!");

    // A capacity past the 32-bit sector count is refused too, instead of wrapping.
    Edit("Edit_SmartTemperatureValue")->setText("50");
    page->ControlAs<QComboBox>("ComboBox_CapacityMethod")->setCurrentIndex(2);
    Edit("Edit_ManualCapacitySectors")->setText("9999999999");
    EXPECT_FALSE(page->BTN_ConfigSaveClick());
    EXPECT_EQ(Ini(), before);
}

TEST_F(ParameterPage, TheSummaryCleanUpRunsOnlyOnAnAcceptedSave) {
    system.ShowSmartTemperature = 1;
    WriteText(tool / "Config/Demo.bin", "bundle");
    page->BTN_EditConfigClick();  // level A
    ASSERT_TRUE(page->levels().VersionSummaryOnSave);
    Edit("Edit_SmartTemperatureValue")->setText("101");
    EXPECT_FALSE(page->BTN_ConfigSaveClick());
    EXPECT_TRUE(fs::exists(tool / "Config/Demo.bin"));
    EXPECT_TRUE(page->levels().VersionSummaryOnSave);
    Edit("Edit_SmartTemperatureValue")->setText("54");
    EXPECT_FALSE(fs::exists(tool / "name.txt"));
    EXPECT_TRUE(page->BTN_ConfigSaveClick());
    EXPECT_FALSE(fs::exists(tool / "Config/Demo.bin"));
    EXPECT_FALSE(page->levels().VersionSummaryOnSave);
    const std::string head = "Name: " + tool.path().filename().string() + "\r\r\n\r\r\nFabTool   : V2.117_\r\n";
    EXPECT_EQ(ReadText(tool / "name.txt").substr(0, head.size()), head);
}

TEST_F(ParameterPage, SaveWritesTheBundleWithTheLevelBFlag) {
    struct Case {
        const char* password;
        int eatByte;
    };
    for (const Case& c : {Case{"7305", -1}, Case{"qmz", 1}}) {  // level A writes no bundle
        fs::remove(tool / "Config/Demo.bin");
        password = c.password;
        page->BTN_EditConfigClick();
        messages.Clear();
        ASSERT_TRUE(page->BTN_ConfigSaveClick()) << c.password;
        // The folder holds no light-switch image of the part: the flash-clock check says so once
        // and is skipped; the bundle itself finds what it needs (the re-read may report the
        // folder's missing firmware).
        int pathErrors = 0;
        for (const auto& m : messages.Messages()) {
            EXPECT_EQ(m.text.find("LightSwitch"), std::string::npos) << m.text;
            pathErrors += m.caption == "File Path Error";
        }
        EXPECT_EQ(pathErrors, 1);
        if (c.eatByte < 0) {
            EXPECT_FALSE(fs::exists(tool / "Config/Demo.bin")) << c.password;
            continue;
        }
        const std::string bundle = ReadText(tool / "Config/Demo.bin");
        ASSERT_GT(bundle.size(), 1024u);
        EXPECT_EQ(bundle.substr(0, 12), "Config Size:");
        EXPECT_EQ(static_cast<int>(bundle[208]), c.eatByte);
        EXPECT_NE(bundle.find(Ini()), std::string::npos) << "the bundle holds the saved configuration";
        EXPECT_FALSE(page->levels().BundleEatDefaultBin);
    }
}

TEST_F(ParameterPage, SaveAsWritesTheNewConfigurationWithoutChecksAndMakesItCurrent) {
    system.ShowSmartTemperature = 1;
    password = "qmz";  // level B: the bundle is written and marked
    page->BTN_EditConfigClick();
    Edit("Edit_SmartTemperatureValue")->setText("101");  // Save would refuse this
    Edit("EDT_ModelName")->setText("Line 9");
    const std::string demo = Ini();

    saveName.reset();  // cancelled
    EXPECT_FALSE(page->SaveANewIniFile());
    EXPECT_FALSE(fs::exists(tool / "Config/Line9.ini"));

    saveName = "/somewhere/else/Line9.ini";
    ASSERT_TRUE(page->SaveANewIniFile());
    EXPECT_EQ(Ini(), demo);
    const std::string saved = ReadText(tool / "Config/Line9.ini");
    EXPECT_NE(saved.find("ModelName=Line 9"), std::string::npos);
    EXPECT_EQ(ReadText(tool / "Config/Line9.bin").substr(0, 12), "Config Size:");
    EXPECT_EQ(page->CMB_ConfigList->currentText(), "Line9");
    EXPECT_NE(ReadText(tool / "System.ini").find("IniName=Line9"), std::string::npos);
    EXPECT_FALSE(page->BTN_ConfigSave->isEnabled());
    EXPECT_FALSE(page->levels().BundleEatDefaultBin);
}

TEST_F(ParameterPage, RangedEditsKeepTheirRangeForTypedAndPastedText) {
    page->BTN_EditConfigClick();
    QLineEdit* spare = Edit("EDT_SpareRatio");
    EXPECT_EQ(spare->toolTip(), "999,4");
    EXPECT_EQ(spare->maxLength(), 3);
    QString pasted = "12a";
    int pos = 0;
    EXPECT_EQ(spare->validator()->validate(pasted, pos), QValidator::Invalid);
    spare->setText("2");
    emit spare->editingFinished();
    EXPECT_EQ(spare->text(), "4");
    QLineEdit* pci = Edit("Edit_PciVID");
    QString lower = "1e5b";
    EXPECT_EQ(pci->validator()->validate(lower, pos), QValidator::Acceptable);
    EXPECT_EQ(lower, "1E5B");
    QString notHex = "1G";
    EXPECT_EQ(pci->validator()->validate(notHex, pos), QValidator::Invalid);
    QLineEdit* sectors = Edit("Edit_ManualCapacitySectors");
    for (auto [text, state] : {std::pair{"1953525168", QValidator::Acceptable}, std::pair{"12a", QValidator::Invalid},
                               std::pair{"-1", QValidator::Invalid}, std::pair{"", QValidator::Acceptable}}) {
        QString typed = text;
        EXPECT_EQ(sectors->validator()->validate(typed, pos), state) << text;
    }
}

TEST_F(ParameterPage, HandlersRunWhenTheDesignSays) {
    page->BTN_EditConfigClick();
    // "Do RDT" checked from code runs its interlock; unchecking "Download ISP" clears it again.
    Box("CheckBox_QC")->setChecked(true);
    Box("CB_RDT")->setChecked(true);
    EXPECT_TRUE(Box("CB_ProgramIsp")->isChecked());
    EXPECT_FALSE(Box("CheckBox_QC")->isChecked());
    EXPECT_FALSE(Box("CheckBox_QC")->isEnabled());
    EXPECT_TRUE(page->Button_RDTSet->isEnabled());
    Box("CB_ProgramIsp")->setChecked(false);
    EXPECT_FALSE(Box("CB_RDT")->isChecked());
    EXPECT_TRUE(Box("CheckBox_QC")->isEnabled());
    EXPECT_FALSE(page->Button_RDTSet->isEnabled());

    // A list set from code does not run its change handler; the operator's choice does.
    auto* method = page->ControlAs<QComboBox>("ComboBox_CapacityMethod");
    method->setCurrentIndex(2);
    EXPECT_NE(page->ComboBox_DiskSize->currentText(), "Auto");
    emit method->activated(2);
    EXPECT_EQ(page->ComboBox_DiskSize->currentText(), "Auto");
    EXPECT_TRUE(Edit("Edit_ManualCapacitySectors")->isEnabled());
    EXPECT_FALSE(page->ComboBox_DiskSize->isEnabled());

    // A shorter SN length cuts the mask and the edits' lengths.
    auto* length = page->ControlAs<QComboBox>("ComboBox_SNLength");
    length->setCurrentIndex(4);
    emit length->activated(4);
    EXPECT_EQ(Edit("EDT_SNMask")->text().size(), 8);
    EXPECT_EQ(Edit("EDT_SNStart")->maxLength(), 8);
    EXPECT_EQ(page->ControlAs<QComboBox>("CMB_UpdateSN")->itemText(0), "8 Bytes");

    // A new mask is applied to Begin and End SN at once: fixed characters win, "#" keeps digits.
    Edit("EDT_SNStart")->setText("AB12x456");
    Edit("EDT_SNEnd")->setText("AB99x999");
    Edit("EDT_SNMask")->setText("ZZ######");
    EXPECT_EQ(Edit("EDT_SNStart")->text(), "ZZ120456");
    EXPECT_EQ(Edit("EDT_SNEnd")->text(), "ZZ999999");
}

// The SLC share the list lacks: the option that offers the list decides whether the operator
// is told, whether or not the page is in front (this page is never shown).
TEST_F(ParameterPage, SlcShareNotInTheListIsDecidedByItsOption) {
    ASSERT_FALSE(page->isVisible());
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered);
        system.ShowSlcNsPercentage = offered ? 1 : 0;
        record.SlcNsPercentage = 25;
        page->CMB_SlcNsPercentage->setCurrentIndex(1);
        messages.Clear();
        page->UpdateParameterPageUI();
        if (offered) {
            ASSERT_EQ(messages.Count(), 1u);
            EXPECT_EQ(messages.Messages()[0].text, "Can't find the setting in 'SLC NS Percentage' list!");
            EXPECT_EQ(page->CMB_SlcNsPercentage->currentIndex(), 1) << "the selection stays";
        } else {
            EXPECT_EQ(messages.Count(), 0u);
            EXPECT_EQ(page->CMB_SlcNsPercentage->currentIndex(), page->CMB_SlcNsPercentage->count() - 1);
        }
    }
}

}  // namespace

namespace fabtool::ui::parameter {
namespace {

TEST(ParameterCaption, KindPrefixDroppedAndWordsApart) {
    struct Case {
        const char* name;
        const char* caption;
    };
    const Case cases[] = {
        {"CB_DoPretest", "Do Pretest"},
        {"ComboBox_PretestOption", "Pretest Option"},
        {"Button_FWAuthentication", "FW Authentication"},
        {"EDT_SNMask", "SN Mask"},
        {"CB_CH0", "CH0"},
        {"Edit_Offset_12", "Offset 12"},
        {"TrackBar_SlcPercent", "Slc Percent"},
        {"CB_", "CB"},  // a bare prefix keeps its text
    };
    for (const Case& c : cases) EXPECT_EQ(ParameterCaption(c.name).toStdString(), c.caption) << c.name;
}

}  // namespace
}  // namespace fabtool::ui::parameter

namespace {

// A configuration carried from another station, its INI and bundle copied into Config: choosing
// it unpacks the bundle over this station's light-switch files and drive-setting table before the
// configuration is read, when the bundle or the station asks for it. A damaged bundle changes
// nothing and says so; without a light-switch folder only the INI is unpacked.
TEST_F(ParameterPage, ChoosingACarriedConfigurationUnpacksItsBundleFirst) {
    namespace settings = fabtool::settings;
    struct Case {
        const char* name;
        bool bundleEats, stationEats, damaged, noLightSwitchFolder;
        bool filesUnpacked, iniUnpacked;
        const char* box;
    };
    const Case cases[] = {
        {"the bundle asks", true, false, false, false, true, true, nullptr},
        {"the station asks", false, true, false, false, true, true, nullptr},
        {"nobody asks", false, false, false, false, false, false, nullptr},
        {"damaged directory", true, false, true, false, false, false, "has no \"LS.csv:\" entry"},
        {"no light-switch folder", true, false, false, true, false, true, "LightSwitch file not found!!"},
    };
    const std::string demo = Ini();
    const std::string carriedIni = demo.substr(0, demo.find("ModelName=")) + "ModelName=Carried Model\r\n" +
                                   demo.substr(demo.find('\n', demo.find("ModelName=")) + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The station's own files.
        fs::remove_all(tool / "LightSwitch");
        if (!c.noLightSwitchFolder) {
            fs::create_directories(tool / "LightSwitch/SamsungV5");
            WriteText(tool / "LightSwitch/SamsungV5/Demo_LightSwitch.csv", "station csv");
            WriteText(tool / "LightSwitch/SamsungV5/Demo_LightSwitch.bin", "station image");
        }
        fs::create_directories(tool / "DriveSetting");
        WriteText(tool / "DriveSetting/DriveSettingTable.bin", "station table");

        // Saved on the other station, whose files differ.
        TempDir home;
        fs::create_directories(home / "LightSwitch/SamsungV5");
        fs::create_directories(home / "DriveSetting");
        fs::create_directories(home / "Config");
        WriteText(home / "LightSwitch/SamsungV5/Demo_LightSwitch.csv", "home csv");
        WriteText(home / "LightSwitch/SamsungV5/Demo_LightSwitch.bin", "home image");
        WriteText(home / "DriveSetting/DriveSettingTable.bin", "home table");
        WriteText(home / "Config/Carried.ini", carriedIni);
        auto paths = settings::ResolveBundlePaths(home.path(), record.FlashPartNum, home.path(), true,
                                                  home / "Config/Carried.ini");
        ASSERT_TRUE(paths) << paths.error();
        auto bundle = settings::BuildConfigBundle(*paths, home.path(), c.bundleEats);
        ASSERT_TRUE(bundle) << bundle.error();
        if (c.damaged) (*bundle)[96] = 'X';

        // Carried here: this station's copy of the INI is older than the bundle and differs from it
        // only where the carried one was edited before it was saved.
        WriteText(tool / "Config/Carried.ini", demo);
        fs::last_write_time(tool / "Config/Carried.ini", fs::file_time_type::clock::now() - std::chrono::hours(1));
        ASSERT_TRUE(platform::WriteFileAtomic(tool / "Config/Carried.bin", *bundle));

        system.RDTUseISPLightSwitch = 1;
        system.EatDefaultBin = c.stationEats ? 1 : 0;
        messages.Clear();
        ASSERT_TRUE(page->LoadConfiguration("Carried"));

        EXPECT_EQ(Edit("EDT_ModelName")->text().toStdString(), c.iniUnpacked ? "Carried Model" : "VX4810QT Demo SSD");
        EXPECT_EQ(ReadText(tool / "DriveSetting/DriveSettingTable.bin"), c.filesUnpacked ? "home table" : "station table");
        if (!c.noLightSwitchFolder) {
            EXPECT_EQ(ReadText(tool / "LightSwitch/SamsungV5/Demo_LightSwitch.csv"), c.filesUnpacked ? "home csv" : "station csv");
            EXPECT_EQ(ReadText(tool / "LightSwitch/SamsungV5/Demo_LightSwitch.bin"), c.filesUnpacked ? "home image" : "station image");
        } else {
            EXPECT_FALSE(fs::exists(tool / "LightSwitch"));
        }
        std::vector<std::string> boxes;
        for (const auto& m : messages.Messages())
            if (m.text.find("LightSwitch file not found") != std::string::npos || m.text.find("Carried.bin") != std::string::npos)
                boxes.push_back(m.text);
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
            EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
        } else {
            EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
        }
    }
}

}  // namespace
