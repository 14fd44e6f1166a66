// The light-switch editor and its item dialogs as widgets, offscreen, on a fixture tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>

#include "EditorFixture.h"
#include "LightSwitchEditor.h"
#include "OffscreenApplication.h"
#include "platform/MessageService.h"


namespace fabtool::lightswitch {
namespace {

using test::EditorTree;
namespace fs = std::filesystem;

// Qt needs its application object before the first widget is constructed, so the fixture obtains
// it through this.
QApplication& App() { return fabtool::testing::OffscreenApplication(); }

// Members are built in declaration order and destroyed in reverse: the application, the tree and
// the message sink exist before the editor and outlive it.
class EditorWidgetTest : public ::testing::Test {
protected:
    // The preset and folder must be set before FormShow, which opens the preset. The fixed date
    // makes the names of created archives predictable.
    void SetUp() override {
        editor.SetPreset({tree.ymtc(), tree.ymtc() / "YMTC_LS.csv"});
        editor.SetFamilyFolder(tree.ymtc());
        editor.today = [] { return UtcDate{2026, 12, 17}; };
        editor.FormShow();
    }
    // The index counts the rows now listed, so the same number means another item once a filter is
    // set.
    QTreeWidgetItem* Row(int index) { return editor.LV_LightSwitchEditor->topLevelItem(index); }
    void Drop(const fs::path& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Straight to the editor's event handler: the application would route a drop only
        // from a drag it runs itself.
        static_cast<QObject&>(editor).event(&event);
    }

    QApplication& app = App();   // before any widget
    EditorTree tree;
    platform::RecordingMessageSink messages;
    TFM_LightSwitchEditor editor{tree.tool()};
};

TEST_F(EditorWidgetTest, OpensThePresetAndListsIt) {
    EXPECT_EQ(editor.EDT_Version->text(), "VTL-4810-01");
    EXPECT_EQ(editor.EDT_CsvFileName->text().toStdString(), (tree.ymtc() / "YMTC_LS.csv").string());
    // Two table rows and five item rows.
    ASSERT_EQ(editor.LV_LightSwitchEditor->topLevelItemCount(), 7);
    EXPECT_EQ(Row(0)->text(2), "ItemCount:3");
    EXPECT_EQ(Row(1)->text(3), "Gen3");
    EXPECT_FALSE(editor.TM_FormClose->isActive());
    EXPECT_EQ(messages.Count(), 0u);
}

TEST_F(EditorWidgetTest, AskedAndCancelledClosesAfterShowing) {
    TFM_LightSwitchEditor asking(tree.tool());
    // The wildcard file name makes FormShow ask for a file. The preset's folder and the file's
    // parent differ on purpose: the question must start in the file's parent.
    asking.SetPreset({tree.lightSwitch(), tree.tool() / "*.csv"});
    fs::path askedIn;
    asking.askOpenPath = [&](const fs::path& start) -> std::optional<fs::path> {
        askedIn = start;
        return std::nullopt;
    };
    asking.FormShow();
    EXPECT_EQ(askedIn, tree.tool());
    // Cancelling only starts the close timer, so the form closes after FormShow has returned.
    EXPECT_TRUE(asking.TM_FormClose->isActive());
}

TEST_F(EditorWidgetTest, DroppedFiles) {
    // Not a light-switch CSV: list and name stay.
    test::WriteFile(tree.tool() / "Other" / "Other.csv", "nothing of ours\r\n");
    // With an image present, only the CSV's content can be the reason for the refusal, which
    // raises no message.
    test::WriteFile(tree.tool() / "Other" / "Other.bin", "x");
    Drop(tree.tool() / "Other" / "Other.csv");
    EXPECT_EQ(editor.LV_LightSwitchEditor->topLevelItemCount(), 7);
    EXPECT_EQ(editor.EDT_CsvFileName->text().toStdString(), (tree.ymtc() / "YMTC_LS.csv").string());

    // An accepted drop replaces the whole document, list and version included.
    Drop(tree.tool() / "Work" / "Header.csv");
    EXPECT_EQ(editor.LV_LightSwitchEditor->topLevelItemCount(), 2);
    EXPECT_EQ(editor.EDT_Version->text(), "000-0000 Light switch");
    EXPECT_EQ(messages.Count(), 0u);
}

TEST_F(EditorWidgetTest, ItemDialogsEditTheDocument) {
    // Stands in for running the dialog modally: the callback plays the operator and returns. The
    // reference cast throws if another kind of dialog was opened.
    editor.runItemDialog = [](QDialog& dialog) {
        auto& drop = dynamic_cast<TFM_LightSwitchComboBox&>(dialog);
        EXPECT_EQ(drop.CMB_SubItemList->currentText(), "3h/Gen3");
        drop.CMB_SubItemList->setCurrentIndex(3);
        drop.BTN_SaveClick();
    };
    editor.LV_LightSwitchEditor->setCurrentItem(Row(1));
    editor.LV_LightSwitchEditorDblClick();
    EXPECT_EQ(Row(1)->text(3), "Gen4");
    // The document keeps the option's number while the list shows its label. These vectors count
    // from 0, unlike the model's table and item numbers.
    EXPECT_EQ(editor.Model().Document()->tables[0].items[0].value, "4h");

    // A dialog closed without "Save" changes nothing.
    editor.runItemDialog = [](QDialog& dialog) { dialog.reject(); };
    editor.LV_LightSwitchEditor->setCurrentItem(Row(2));
    editor.LV_LightSwitchEditorDblClick();
    EXPECT_EQ(Row(2)->text(1), "Hide");
    EXPECT_EQ(editor.Model().Document()->tables[0].items[1].value, "1h");

    // The text dialog's key filter: a hexadecimal-free decimal item of 16 bits.
    editor.runItemDialog = [](QDialog& dialog) {
        auto& text = dynamic_cast<TFM_LightSwitchTextEdit&>(dialog);
        EXPECT_EQ(text.LB_ItemType->text(), "Decimal number(Range=0 ~ 65535)");
        text.EDT_ItemValue->clear();
        // Keys go in one at a time because setting the text directly would bypass the key filter.
        // The "x" is no digit, and the last 6 would make 65536, one above the 16-bit maximum, so
        // both are dropped.
        for (char key : std::string("6553x6")) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(key)));
            QApplication::sendEvent(text.EDT_ItemValue, &press);
        }
        EXPECT_EQ(text.EDT_ItemValue->text(), "6553");
        text.BTN_SaveClick();
    };
    editor.LV_LightSwitchEditor->setCurrentItem(Row(5));
    editor.LV_LightSwitchEditorDblClick();
    EXPECT_EQ(Row(5)->text(3), "6553");
}

TEST_F(EditorWidgetTest, FilterAndStateMenu) {
    editor.CMB_ItemFilter->setCurrentIndex(2);   // "Hide Only"
    ASSERT_EQ(editor.LV_LightSwitchEditor->topLevelItemCount(), 4);
    // Under this filter row 1 is OutputUART, the hidden item of the first table.
    editor.LV_LightSwitchEditor->setCurrentItem(Row(1));
    // No real menu opens here, so its popup handler is called by hand to enable the entries for
    // the current row.
    editor.PMU_ItemStateSetPopup();
    EXPECT_TRUE(editor.PMI_ItemShow->isEnabled());
    EXPECT_FALSE(editor.PMI_ItemHide->isEnabled());
    editor.PMI_ItemShow->trigger();
    // The item leaves the list and takes its table row with it, as that table has no other hidden
    // item: 4 - 2 = 2.
    EXPECT_EQ(editor.LV_LightSwitchEditor->topLevelItemCount(), 2);

    editor.LV_LightSwitchEditor->setCurrentItem(Row(0));   // a table row
    editor.PMU_ItemStateSetPopup();
    EXPECT_FALSE(editor.PMI_ItemShow->isEnabled() || editor.PMI_ItemHide->isEnabled());

    editor.BTN_AllShowClick();
    EXPECT_EQ(editor.LV_LightSwitchEditor->topLevelItemCount(), 0);
    editor.CMB_ItemFilter->setCurrentIndex(0);
    // Row 2 is OutputUART again, now shown.
    EXPECT_EQ(Row(2)->text(1), "Show");
}

TEST_F(EditorWidgetTest, CreateArchivesInstallsAndCloses) {
    // One click writes the dated archive folder, the dated image in the family folder, the TAS
    // image and LightSwitch4810.bin, then accepts the dialog. The date in the names is the one
    // fixed in SetUp.
    editor.BTN_CreateCSVClick();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_TRUE(fs::exists(tree.lightSwitch() / "LightSwitch_20261217_0000" / "YMTC_LS_0000.csv"));
    EXPECT_TRUE(fs::exists(tree.ymtc() / "LightSwitch_20261217_0000.bin"));
    EXPECT_TRUE(fs::exists(tree.ymtc() / "TAS" / "TAS_LS.bin"));
    EXPECT_TRUE(fs::exists(tree.lightSwitch() / "LightSwitch4810.bin"));
    EXPECT_EQ(messages.Count(), 0u);
}

TEST_F(EditorWidgetTest, CreateWithoutADocumentTouchesNothing) {
    // FormShow is not called on this editor, so it holds no document. Create then reports one
    // message and leaves the family's CSV in place.
    TFM_LightSwitchEditor empty(tree.tool());
    empty.BTN_CreateCSVClick();
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_FALSE(fs::exists(tree.lightSwitch() / "LightSwitch_20261217_0000"));
    EXPECT_TRUE(fs::exists(tree.ymtc() / "YMTC_LS.csv"));
}

}  // namespace
}  // namespace fabtool::lightswitch
