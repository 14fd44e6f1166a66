// The ID Table page and the device-information dialogs as widgets, offscreen, on simulated
// drives.
#include <gtest/gtest.h>

#include <QApplication>

#include "DeviceInfoDialogs.h"
#include "IdTablePage.h"
#include "IdTableSimHost.h"
#include "OffscreenApplication.h"
#include "platform/MessageService.h"


namespace fabtool::idtable {
namespace {

using test::IdTableSimHost;

QApplication& App() { return fabtool::testing::OffscreenApplication(); }

class IdTablePageTest : public ::testing::Test {
protected:
    // The host and the message sink are members, so they are built before this runs; the test
    // body, which creates the widgets, comes after it.
    void SetUp() override { App(); }
    IdTableSimHost host;
    platform::RecordingMessageSink messages;
};

// Reads column 0 of the top-level items in display order, so index i here lines up with row i of
// the model.
std::vector<std::string> ListItems(const IdTablePage& page) {
    std::vector<std::string> items;
    for (int i = 0; i < page.ListView_IDTable->topLevelItemCount(); ++i)
        items.push_back(page.ListView_IDTable->topLevelItem(i)->text(0).toStdString());
    return items;
}

TEST_F(IdTablePageTest, EveryViewOfASimulatedPort) {
    IdTablePage page(host.ports, host.dir.path());
    ASSERT_EQ(page.ComboBox_DiskIndex->count(), 3);
    EXPECT_EQ(page.ComboBox_DiskIndex->currentText(), "Port 0");
    EXPECT_TRUE(page.CheckBox_IdentifyController->isChecked());
    EXPECT_TRUE(page.RadioButton_BinFile->isChecked());
    // isVisibleTo asks whether the widget would show if the page were shown. The page stays hidden
    // in these tests, so plain isVisible would be false for every child.
    EXPECT_FALSE(page.Button_GetMPInfo->isVisibleTo(&page));

    struct Case {
        void (IdTablePage::*handler)();
        std::size_t rows;
        const char* firstItem;
    };
    // The handlers are called through member pointers, one after another on the same page, so each
    // case must replace the rows of the one before.
    const Case cases[] = {
        {&IdTablePage::SpeedButton_IdentifyControllerClick, 543, "Byte 1-0 PCI Vendor ID(VID)"},
        {&IdTablePage::SpeedButton_IdentifyNamespaceClick, 90, "Byte 7-0 Namespace Size(NSZE)"},
        {&IdTablePage::SpeedButton_GetSmartClick, 25, "Byte 0 Critical Warning"},
        {&IdTablePage::SpeedButton_GetC6PageClick, 10, "Reallocated Sector Count"},
        {&IdTablePage::SpeedButton_GetEraseCntClick, 32, "Block 0"},
        {&IdTablePage::Button_GetMPInfoClick, 77, "Keep RDT Result(FabTool R0312A start support)"},
    };
    for (const Case& c : cases) {
        (page.*c.handler)();
        const auto items = ListItems(page);
        // Stops the test here on an empty list, because items[0] is read below.
        ASSERT_FALSE(items.empty()) << c.firstItem;
        EXPECT_EQ(items.size(), page.Model().Rows().size()) << c.firstItem;
        // The row count serves as a lower bound capped at 25: 543 rows demand at least 25, the 10
        // rows of the C6 page demand 10. The exact number is compared with the model instead.
        EXPECT_GE(items.size(), std::min<std::size_t>(c.rows, 25)) << c.firstItem;
        EXPECT_EQ(items[0], c.firstItem);
    }
    // The last case leaves the MP-information rows in the list. The digit at the end of the part
    // name is the mark the host wrote on drive 0, which shows whose record was read.
    EXPECT_EQ(page.ListView_IDTable->topLevelItem(3)->text(1), "SIM PART 0");
    EXPECT_EQ(messages.Count(), 0u);

    // The dump of the MP-information record: 512 lines, the list hidden.
    page.CB_Rawdata->click();
    EXPECT_TRUE(page.MM_Rawdata->isVisibleTo(&page));
    EXPECT_FALSE(page.ListView_IDTable->isVisibleTo(&page));
    // One text block is one line of 16 bytes, so 512 blocks cover 8192 bytes.
    EXPECT_EQ(page.MM_Rawdata->blockCount(), 512);
    EXPECT_TRUE(page.MM_Rawdata->toPlainText().startsWith("0000 4D 50 49 4E 46 4F"));
}

TEST_F(IdTablePageTest, PortsInARunAreNotTouched) {
    IdTablePage page(host.ports, host.dir.path());
    host.ports.running = {1};
    page.ComboBox_DiskIndex->setCurrentIndex(1);
    // Selecting another port is enough to update the buttons; no explicit refresh is needed after
    // setCurrentIndex.
    EXPECT_FALSE(page.SpeedButton_GetSmart->isEnabled());
    EXPECT_FALSE(page.Button_SaveFile->isEnabled());
    page.ComboBox_DiskIndex->setCurrentIndex(0);
    EXPECT_TRUE(page.SpeedButton_GetSmart->isEnabled());
    host.ports.running = {0};
    // Changing the running set does not notify the page, and the selected index stays 0, so the
    // refresh has to be requested.
    page.RefreshEnabled();
    EXPECT_FALSE(page.SpeedButton_GetSmart->isEnabled());
    // Even a handler run directly reads nothing.
    page.SpeedButton_GetSmartClick();
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].caption, kPortInRunCaption);
    // No view had been read before the refusal, so an empty list proves that the handler put
    // nothing in it.
    EXPECT_EQ(page.ListView_IDTable->topLevelItemCount(), 0);
}

TEST_F(IdTablePageTest, FailuresShowTheirBoxAndKeepTheList) {
    IdTablePage page(host.ports, host.dir.path());
    page.ComboBox_DiskIndex->setCurrentIndex(1);
    // Port 1 runs the test firmware, which answers the health read but not the erase-count read.
    // The first call fills the list, the second must leave it alone.
    page.SpeedButton_GetSmartClick();
    page.SpeedButton_GetEraseCntClick();
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "It's not ISP mode!");
    EXPECT_EQ(messages.Messages()[0].caption, "FW Mode Error");
    EXPECT_EQ(ListItems(page)[0], "Byte 0 Critical Warning");
}

TEST_F(IdTablePageTest, SaveAskForThePathAndWriteTheChosenKind) {
    IdTablePage page(host.ports, host.dir.path());
    QString proposed, extension;
    // Stands in for the save dialog, which would otherwise wait for a user, and records the name
    // and extension the page proposes.
    page.askSavePath = [&](const QString& name, const QString& ext) -> std::optional<std::filesystem::path> {
        proposed = name;
        extension = ext;
        return host.dir.path() / (name.toStdString() + "." + ext.toStdString());
    };
    page.CheckBox_GetSamrt->click();
    // The boxes exclude one another: checking this one clears the box that was checked when the
    // page opened.
    EXPECT_FALSE(page.CheckBox_IdentifyController->isChecked());
    page.RadioButton_TextFile->click();
    page.Button_SaveFileClick();
    // The serial number keeps its full width of 20 characters: ten of text, ten blanks, then the
    // suffix of the chosen kind.
    EXPECT_EQ(proposed, "SIMISP0001          _Smart");
    EXPECT_EQ(extension, "txt");
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Save File Success");
    EXPECT_EQ(messages.Messages()[0].caption, "Success");
    EXPECT_TRUE(std::filesystem::exists(host.dir.path() / "SIMISP0001          _Smart.txt"));
    EXPECT_EQ(ListItems(page).size(), 25u);

    // Unchecking every box saves the C6 page.
    page.CheckBox_GetSamrt->click();
    page.RadioButton_BinFile->click();
    page.Button_SaveFileClick();
    EXPECT_EQ(proposed, "SIMISP0001          _C6Page");
    EXPECT_EQ(std::filesystem::file_size(host.dir.path() / "SIMISP0001          _C6Page.bin"), 1024u);

    // A cancelled dialog writes nothing and shows nothing.
    page.askSavePath = [](const QString&, const QString&) -> std::optional<std::filesystem::path> { return std::nullopt; };
    page.Button_SaveFileClick();
    // The two messages are those of the two successful saves above.
    EXPECT_EQ(messages.Count(), 2u);
}

TEST_F(IdTablePageTest, FlashMapOfThePressedPortButton) {
    IdTablePage page(host.ports, host.dir.path());
    page.SpeedButton_FlashMapClick();
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "No device selected !!");
    EXPECT_FALSE(page.PL_FlashMap->isVisibleTo(&page));

    host.ports.pressed = {0};
    page.SpeedButton_FlashMapClick();
    EXPECT_TRUE(page.PL_FlashMap->isVisibleTo(&page));
    // The main controls stay disabled as long as the map is open; closing it enables them again.
    EXPECT_FALSE(host.ports.mainEnabled);
    // Channel mask 0x03 and CE mask 0x01: only CE0 of channels 0 and 1 shows its id.
    EXPECT_EQ(page.MO_FlashMapCH[1]->toPlainText(),
              "CE0  4F 4E 46 49 01 00\nCE1  -- -- -- -- -- --\nCE2  -- -- -- -- -- --\nCE3  -- -- -- -- -- --");
    // Bit 2 of channel mask 0x03 is clear, so channel 2 shows dashes even for CE0.
    EXPECT_TRUE(page.MO_FlashMapCH[2]->toPlainText().startsWith("CE0  -- --"));
    page.BTN_FlashMapClose->click();
    EXPECT_FALSE(page.PL_FlashMap->isVisibleTo(&page));
    EXPECT_TRUE(host.ports.mainEnabled);
}

TEST_F(IdTablePageTest, DeviceInformationPerDrive) {
    // Declared before the dialog that receives it, so it is also destroyed after it.
    TFM_DisplayAllFlashID all;
    TFM_DeviceInfomation dialog(host.ports, all);
    dialog.SetPortIndex(1);
    dialog.FormShow();
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "It's not ISP mode!");
    EXPECT_FALSE(dialog.Button_GetCardMode->isEnabled());
    EXPECT_EQ(dialog.EDT_SN->text(), "SIMMPISP02          ");

    // The next drive in ISP mode gets the card mode again.
    dialog.SetPortIndex(0);
    dialog.FormShow();
    // The count is still 1, so showing the dialog for the ISP drive added no message.
    EXPECT_EQ(messages.Count(), 1u);
    EXPECT_TRUE(dialog.Button_GetCardMode->isEnabled());
    EXPECT_EQ(dialog.EDT_SN->text(), "SIMISP0001          ");
    EXPECT_EQ(dialog.EDT_RealISPVersion->text(), "Q0100_ISP");
    // The simulated flash id is 2C A4 64 32 AA 04 00 00: field 1 shows its first byte, field 6 its
    // sixth.
    EXPECT_EQ(dialog.findChild<QLineEdit*>("Edit_CH1_ID1")->text(), "2C");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("Edit_CH1_ID6")->text(), "04");
    dialog.ComboBox_CE->setCurrentIndex(1);
    // The part has one CE per channel, so the second CE has no id and reads as zeros.
    EXPECT_EQ(dialog.findChild<QLineEdit*>("Edit_CH1_ID1")->text(), "00");

    dialog.Button_GetCardModeClick();
    EXPECT_TRUE(dialog.Memo_CardMode->toPlainText().startsWith("Total 2 Channel\nTotal 1 CE\n"));
    // 0x16 is the byte the host puts at offset 11 of the parameter table.
    EXPECT_TRUE(dialog.Memo_CardMode->toPlainText().contains("Card Mode = 0x16\nEnable Interleave\nEnable Multi-Die\nEnable SLC Mode\n"));

    dialog.Button_DisplayAllFlashIDClick();
    // One line per CE with six id bytes each. The four lines appear although the CE box still
    // stands on index 1, so the box does not filter this display.
    EXPECT_EQ(all.Memo_Channel[0]->toPlainText(), "2C, A4, 64, 32, AA, 04\n00, 00, 00, 00, 00, 00\n"
                                                  "00, 00, 00, 00, 00, 00\n00, 00, 00, 00, 00, 00\n");
    all.Button_CloseClick();

    // A port index outside the table is refused, not looked up.
    dialog.SetPortIndex(12);
    dialog.FormShow();
    EXPECT_EQ(messages.Messages().back().caption, kDiskNullCaption);
}

}  // namespace
}  // namespace fabtool::idtable
