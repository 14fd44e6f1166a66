// The Parameter page offscreen: loading fills it, the lock, Save writing exactly the edited key,
// a refused Save writing nothing, and the handlers that tie its controls together.
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <sstream>

#include "ConfigIni.h"
#include "SettingsTestFiles.h"
#include "TFM_ParameterPage.h"
#include "platform/MessageService.h"
#include "TestPaths.h"

using namespace fabtool::ui::parameter;
using fabtool::settings::SYSTEM_INI;
using fabtool::settings::TestProcedureStruct;
namespace fs = std::filesystem;

namespace {

using fabtool::ui::testing::EnsureApplication;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Lines of after that differ from before (both files keep their order).
std::vector<std::string> ChangedLines(const std::string& before, const std::string& after) {
    auto a = Lines(before), b = Lines(after);
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) changed.push_back(i < b.size() ? b[i] : "<gone>");
    return changed;
}

class ParameterPage : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        system.EditConfigCodeA = "7305";
        system.EditConfigCodeB = "qmz";
        fs::path demo = fabtest::SourceDir() / "tool/Config/Demo.ini";
        std::error_code ec;
        if (fs::exists(demo, ec)) {
            fs::create_directories(tool / "Config");
            fs::copy_file(demo, tool / "Config/Demo.ini");
        } else {
            TestProcedureStruct r;
            fabtool::settings::ApplyConfigDefaults(system, r);
            std::snprintf(r.FlashPartNum, sizeof r.FlashPartNum, "%s", "B47R TLC 512Gb");
            std::snprintf(r.ModelName, sizeof r.ModelName, "%s", "VX4810QT Demo 512GB");
            r.DoPretest = r.ProgramISP = 1;
            r.SNINDEX = 16;
            r.CapacityMethod = 1;
            r.DiskSize = "480GB";
            fs::create_directories(tool / "Config");
            ASSERT_TRUE(fabtool::settings::WriteConfigIni(tool / "Config/Demo.ini", system, r, {"480GB", "DEMO", ""}));
        }
        page = std::make_unique<TFM_ParameterPage>(ParameterPageContext{
            tool.path(), &system, &record, nullptr, [this] { return std::optional<std::string>(password); }});
        ASSERT_TRUE(page->LoadConfiguration("Demo"));
        messages.Clear();  // what loading reported (a tool folder without firmware) is not under test
    }

    std::string Ini() const { return ReadText(tool / "Config/Demo.ini"); }
    QLineEdit* Edit(const char* name) const { return page->ControlAs<QLineEdit>(name); }
    QCheckBox* Box(const char* name) const { return page->ControlAs<QCheckBox>(name); }

    TempDir tool;
    SYSTEM_INI system;
    TestProcedureStruct record;
    std::string password = "7305";
    platform::RecordingMessageSink messages;
    std::unique_ptr<TFM_ParameterPage> page;
};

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
    EXPECT_TRUE(page->BTN_ConfigSaveClick());
    EXPECT_FALSE(fs::exists(tool / "Config/Demo.bin"));
    EXPECT_FALSE(page->levels().VersionSummaryOnSave);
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
