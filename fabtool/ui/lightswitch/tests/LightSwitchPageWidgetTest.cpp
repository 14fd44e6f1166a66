// The LightSwitch(CID) page and its three "Option Update" forms, offscreen, on the demo
// product's light-switch CSV in a temporary tool folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <array>
#include <fstream>
#include <iterator>

#include "GenericHelpers.h"
#include "LightSwitchPage.h"
#include "OffscreenApplication.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "platform/MessageService.h"

namespace fabtool::lightswitch {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void Type(QWidget* target, const QString& keys) {
    for (QChar c : keys) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

class LightSwitchPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tool.path() / "Config");
        fs::copy_file(fabtest::SourceDir() / "tool" / "Config" / "Demo_LightSwitch.csv", csv);
        // The run's page image before the build: a pattern, so untouched bytes show.
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + 3);
        WriteText(image, std::string(source.data(), source.size()));
    }

    int RowOf(const QString& name) const {
        for (int i = 0; i < page.ListView_LightSwitch->topLevelItemCount(); ++i)
            if (page.ListView_LightSwitch->topLevelItem(i)->text(1) == name) return i;
        return -1;
    }
    QString ValueOf(const QString& name) const { return page.ListView_LightSwitch->topLevelItem(RowOf(name))->text(2); }
    // Double-clicks the item's row; `act` plays the operator in the form that opens.
    void Edit(const QString& name, std::function<void(QDialog&)> act) {
        page.runDialog = std::move(act);
        page.ListView_LightSwitch->setCurrentItem(page.ListView_LightSwitch->topLevelItem(RowOf(name)));
        page.EditLightSwitchPageItem();
    }

    QApplication& app = fabtool::testing::OffscreenApplication();
    TempDir tool;
    fs::path csv = tool.path() / "Config" / "Demo_LightSwitch.csv";
    fs::path image = tool.path() / "Firmware" / "LightSwitch_FromISP.bin";
    std::array<char, 4096> source{};
    platform::RecordingMessageSink messages;
    LightSwitchPageModel model;
    LightSwitchPage page{model};
};

TEST_F(LightSwitchPageTest, DemoProductLoadsEditsSavesAndBuildsItsImage) {
    ASSERT_TRUE(page.Load(LightSwitchPageCsvPath(tool.path(), "Demo")).ok());
    EXPECT_EQ(page.Edit_LightSwitchVer->text(), "VTL-1");
    ASSERT_EQ(page.ListView_LightSwitch->topLevelItemCount(), 7);
    EXPECT_EQ(page.ListView_LightSwitch->topLevelItem(0)->text(0), "PCIe");
    EXPECT_EQ(ValueOf("Maximum Link Speed"), "Gen3");
    EXPECT_EQ(ValueOf("Thermal throttle"), "Enable");
    EXPECT_EQ(ValueOf("PCI Vendor ID low"), "5Bh");

    // The list form: Gen4.
    Edit("Maximum Link Speed", [&](QDialog& form) {
        ASSERT_EQ(&form, page.FM_LightSwitchComboboxOption);
        EXPECT_EQ(form.windowTitle(), "Option Update");
        EXPECT_EQ(page.FM_LightSwitchComboboxOption->ComboBox_LightSwitchComboBoxTemplate->currentText(), "Gen3");
        page.FM_LightSwitchComboboxOption->ComboBox_LightSwitchComboBoxTemplate->setCurrentIndex(3);
        page.FM_LightSwitchComboboxOption->Button_LightSwitchComboBoxTemplateSave->click();
    });
    EXPECT_EQ(ValueOf("Maximum Link Speed"), "Gen4");

    // The check form: closed without "Save" nothing changes; cleared and saved gives Disable.
    Edit("Thermal throttle", [&](QDialog& form) {
        ASSERT_EQ(&form, page.FM_LightSwtichCheckBoxOption);
        EXPECT_TRUE(page.FM_LightSwtichCheckBoxOption->CheckBox_LightSwitchCheckBoxTemplate->isChecked());
        page.FM_LightSwtichCheckBoxOption->CheckBox_LightSwitchCheckBoxTemplate->setChecked(false);
        form.reject();
    });
    EXPECT_EQ(ValueOf("Thermal throttle"), "Enable");
    Edit("Thermal throttle", [&](QDialog&) {
        page.FM_LightSwtichCheckBoxOption->CheckBox_LightSwitchCheckBoxTemplate->setChecked(false);
        page.FM_LightSwtichCheckBoxOption->Button_LightSwitchCheckBoxTemplateSave->click();
    });
    EXPECT_EQ(ValueOf("Thermal throttle"), "Disable");

    // The text form: two hexadecimal digits; other keys are dropped, an empty value is refused
    // and the form stays open.
    Edit("PCI Vendor ID low", [&](QDialog& form) {
        auto& edit = *page.FM_LightSwitchEditOption;
        ASSERT_EQ(&form, &edit);
        EXPECT_EQ(edit.Edit_LightSwitchEditTemplate->text(), "5B");
        EXPECT_EQ(edit.Edit_LightSwitchEditTemplate->maxLength(), 2);
        EXPECT_EQ(edit.Label_TotalBits->text(), "(Total 8 bits)");
        edit.Edit_LightSwitchEditTemplate->clear();
        edit.Button_EditTemplateSave->click();
        EXPECT_FALSE(edit.Result());
        Type(edit.Edit_LightSwitchEditTemplate, "7zE,");
        EXPECT_EQ(edit.Edit_LightSwitchEditTemplate->text(), "7E");
        edit.Button_EditTemplateSave->click();
        EXPECT_TRUE(edit.Result());
    });
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Please Input Value, It Cannot be Empty!!");
    EXPECT_EQ(ValueOf("PCI Vendor ID low"), "7Eh");

    // Save: the numbers of the chosen options, the image CRC 0.
    ASSERT_TRUE(page.Save(csv).ok());
    const std::string saved = ReadText(csv);
    EXPECT_NE(saved.find("1,PCI Vendor ID low,7Eh,hex,000h,0,8,text,0,\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("1,Maximum Link Speed,4,dec,014h,0,4,drop,4,1/Gen1,2/Gen2,3/Gen3,4/Gen4,\r\n"), std::string::npos);
    EXPECT_NE(saved.find("1,Thermal throttle,0,dec,010h,0,1,check,2,0/Disable,1/Enable,\r\n"), std::string::npos);
    EXPECT_NE(saved.find("1,Power States,4,dec,007h,0,8,drop,5,"), std::string::npos);
    EXPECT_EQ(saved.substr(saved.size() - 9), ",0000h,\r\n") << saved;

    // The run's image build: the edited fields at table + item offset, every other byte kept,
    // and the CRC of the packed image in the CSV's CRC line.
    auto built = page.BuildLightSwitchBin(tool.path(), "Demo", false);
    ASSERT_TRUE(built.ok()) << built.error();
    const std::string packed = ReadText(image);
    ASSERT_EQ(packed.size(), 4096u);
    std::array<char, 4096> expected = source;
    expected[0x200] = 0x7E;
    expected[0x214] = static_cast<char>((source[0x214] & 0xF0) | 4);
    expected[0x247] = 4;
    expected[0x390] = static_cast<char>(source[0x390] & ~1);
    EXPECT_EQ(packed, std::string(expected.data(), expected.size()));
    EXPECT_EQ(*built, Crc16(packed.data(), static_cast<int>(packed.size())));
    char crcField[16];
    std::snprintf(crcField, sizeof crcField, ",%04Xh,\r\n", *built);
    const std::string rebuilt = ReadText(csv);
    EXPECT_EQ(rebuilt.substr(rebuilt.size() - 9), crcField);
    EXPECT_EQ(rebuilt.substr(0, rebuilt.rfind("CRC,")), saved.substr(0, saved.rfind("CRC,")));

    // With the RDT box ticked the build takes Firmware\LightSwitch4810.bin, which is missing.
    auto rdt = page.BuildLightSwitchBin(tool.path(), "Demo", true);
    EXPECT_FALSE(rdt.ok());
    EXPECT_EQ(ReadText(image), packed);
}

TEST_F(LightSwitchPageTest, ListFormSavesOnAnyCloseAndUnknownKindsOpenNothing) {
    WriteText(csv,
              "VTL-2,,,\r\n"
              "T,3,100h,\r\n"
              "1,Lanes,1h,hex,000h,0,4,drop,3,1h/x1,2h/x2,4h/x4,\r\n"
              "1,Dial,3,dec,001h,0,8,slider,0,\r\n"
              "1,Depth,100,dec,002h,0,12,text,0,\r\n");
    ASSERT_TRUE(page.Load(csv).ok());
    ASSERT_EQ(page.ListView_LightSwitch->topLevelItemCount(), 4);

    // Escape on the list form still takes the selection; a hexadecimal list stores the entry's
    // position and the row shows its label.
    Edit("Lanes", [&](QDialog& form) {
        page.FM_LightSwitchComboboxOption->ComboBox_LightSwitchComboBoxTemplate->setCurrentIndex(2);
        form.reject();
    });
    EXPECT_EQ(ValueOf("Lanes"), "x4");

    Edit("Dial", [&](QDialog&) { ADD_FAILURE() << "no form for an unknown UI kind"; });
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Unknown UI type");
    EXPECT_EQ(ValueOf("Dial"), "3");

    // A decimal field of 12 bits: five digits fit the edit, 4096 does not fit the field.
    Edit("Depth", [&](QDialog&) {
        auto& edit = *page.FM_LightSwitchEditOption;
        EXPECT_EQ(edit.Label_MaxInputLength->text(), "0~65535");
        EXPECT_TRUE(edit.Label_hex->isHidden());
        edit.Edit_LightSwitchEditTemplate->setText("4096");
        edit.Button_EditTemplateSave->click();
        EXPECT_FALSE(edit.Result());
        edit.Edit_LightSwitchEditTemplate->setText("4095");
        edit.Button_EditTemplateSave->click();
    });
    EXPECT_EQ(messages.Messages().back().text, "Input Value > Max Support, Please Modify!!");
    EXPECT_EQ(ValueOf("Depth"), "4095");

    // Table rows open nothing.
    page.runDialog = [](QDialog&) { ADD_FAILURE() << "a table row was edited"; };
    page.ListView_LightSwitch->setCurrentItem(page.ListView_LightSwitch->topLevelItem(0));
    page.EditLightSwitchPageItem();
}

TEST_F(LightSwitchPageTest, RefusedFileLeavesThePageEmpty) {
    ASSERT_TRUE(page.Load(csv).ok());
    WriteText(csv, "VTL1,,,\r\nT,1,100h,\r\n1,A,1,dec,000h,0,8,text,0,\r\n");
    auto loaded = page.Load(csv);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "LightSwitch File version is not correct");
    EXPECT_EQ(page.ListView_LightSwitch->topLevelItemCount(), 0);
    EXPECT_TRUE(page.Edit_LightSwitchVer->text().isEmpty());
    // Nothing to save: the file is left as it was.
    EXPECT_FALSE(page.Save(csv).ok());
    EXPECT_EQ(ReadText(csv).substr(0, 4), "VTL1");
}

}  // namespace
}  // namespace fabtool::lightswitch
