// The barcode dialog is thin over its model: these check the wiring (Enter key releases, the
// list, the prompt, refusals in the message box, Finish and Cancel).
#include <QKeyEvent>

#include <gtest/gtest.h>

#include "QtTestApp.h"
#include "TFM_Barcode.h"
#include "platform/MessageService.h"

namespace fabtool::stations {
namespace {

// Enters a code as a scanner would: the text, then Return pressed and released. sendEvent delivers
// at once, so the result can be checked on the next line.
void Type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
}

// Sends a lone release between two scans. A Return release right after a processed one counts as
// the scanner's doubled Enter, so without this step the next Type would be ignored.
void KeyUp(QLineEdit* edit, Qt::Key key) {
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(edit, &release);
}

TEST(BarcodeDialog, ScansFillTheListAndFinishHandsOverTheTables) {
    testing::EnsureApp();
    platform::RecordingMessageSink messages;
    TFM_Barcode dialog;
    BarcodeOptions options;
    options.psidColumn = true;
    dialog.SetOptions(options);
    // Bits 0 and 2 are set, so the list has two rows and its second row is port 2, not port 1.
    dialog.GetDeviceList(0b101);
    dialog.show();

    ASSERT_EQ(dialog.ListView_Barcode->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.ListView_Barcode->topLevelItem(1)->text(0), "Port 2");
    EXPECT_EQ(dialog.ComboBox_ChangeOption->itemText(0), "Input [Serial Number]/[PSID]");
    EXPECT_EQ(dialog.Label_SN->text(), "SN:");

    Type(dialog.Edit_BarcodeInput, "SN-0");
    KeyUp(dialog.Edit_BarcodeInput, Qt::Key_Return);  // the doubled Enter only clears the guard
    EXPECT_EQ(dialog.Label_SN->text(), "PSID:");
    EXPECT_EQ(dialog.Edit_BarcodeInput->maxLength(), 32);
    EXPECT_EQ(dialog.Edit_BarcodeInput->text(), "");
    EXPECT_EQ(dialog.ListView_Barcode->topLevelItem(0)->text(1), "SN-0");

    // This PSID completes port 0, so the next code is read as the serial of port 2.
    Type(dialog.Edit_BarcodeInput, QString(32, 'P'));
    KeyUp(dialog.Edit_BarcodeInput, Qt::Key_A);
    Type(dialog.Edit_BarcodeInput, "SN-0");  // the same serial for another port
    KeyUp(dialog.Edit_BarcodeInput, Qt::Key_A);
    // The exact count also shows that the accepted scans before this one raised no message.
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Input SN was Already in List!!");
    EXPECT_EQ(messages.Messages()[0].caption, "Error");

    // The refused duplicate stored nothing, so port 2 still has no serial here.
    dialog.Button_InputFinish->click();
    EXPECT_TRUE(dialog.isVisible()) << "an incomplete row keeps the dialog open";
    EXPECT_EQ(messages.Messages().back().text, "Please Check Whether Inputted SN!!");

    Type(dialog.Edit_BarcodeInput, "SN-2");
    KeyUp(dialog.Edit_BarcodeInput, Qt::Key_A);
    Type(dialog.Edit_BarcodeInput, QString(32, 'Q'));
    KeyUp(dialog.Edit_BarcodeInput, Qt::Key_A);
    dialog.Button_InputFinish->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.IsBarcodeInputDone());
    EXPECT_TRUE(dialog.PsidSetChecked());

    BarcodeTables tables;
    dialog.GetBarcodeTables(tables);
    // The tables are indexed by port, not by list row: the second row lands in sn[2], its 4
    // characters padded with 16 spaces to 20.
    EXPECT_EQ(std::string(tables.sn[2].data(), 20), "SN-2" + std::string(16, ' '));
    EXPECT_EQ(std::string(tables.psid[0].data(), 32), std::string(32, 'P'));
}

TEST(BarcodeDialog, CancelLeavesInputNotDone) {
    testing::EnsureApp();
    platform::RecordingMessageSink messages;
    TFM_Barcode dialog;
    dialog.GetDeviceList(0b1);
    dialog.show();
    Type(dialog.Edit_BarcodeInput, "SN-0");
    // The only offered port already has its serial, so it is Cancel, not a missing scan, that
    // leaves the input not done.
    dialog.Button_Cancel->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.IsBarcodeInputDone());
    EXPECT_EQ(messages.Count(), 0u);
}

}  // namespace
}  // namespace fabtool::stations
