// The RDT tabs and the die bad-count dialog offscreen: they show the views' texts as they are.
#include <gtest/gtest.h>

#include "OffscreenApplication.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "RdtRecordFixture.h"
#include "TFM_DieBadInfo.h"
#include "TS_8PortRdtInfo.h"
#include "TS_RDT.h"

namespace fabtool {
namespace {

// Qt needs a QApplication before the first widget is made, so the fixture calls this ahead of each
// test body.
QApplication& App() { return testing::OffscreenApplication(); }

class RdtForms : public ::testing::Test {
protected:
    void SetUp() override { App(); }
};

// Takes one record through decoding, page view, tab and dialog, so a text changed on the way shows
// up at the end.
TEST_F(RdtForms, RdtTabShowsThePageViewTheReportIsWrittenFrom) {
    auto builder = testing::GoldenRecord(25, 25, 0x0082);
    // Writes 48 threshold bytes of 1 behind the record: three groups of 16, the last at offset 2 x
    // 16 + 15 = 47. They come back as "Erase:1 Program:1, Read:1" in the dialog.
    for (int kind = 0; kind < 3; ++kind)
        for (int cell = 0; cell < 16; ++cell) builder.Byte(kRdtResultSize + static_cast<std::size_t>(kind * 16 + cell), 1);
    RdtPageView view;
    RdtDetailOptions options;
    options.cellThresholds = true;
    // Bits 0 to 2 are set and bit 3 is clear, which is why the CH3 cell below reads "----" while
    // CH0 is judged.
    options.channelMap = 0x07;
    ShowRdtRecordOnPage(view, DecodeRdtRecord(builder.bytes()), options, true);

    TS_RDT page;
    page.Show(view);
    EXPECT_EQ(page.Edit_RDTResult->text(), "RDT Fail:Flash TimeOut,Read Fail Count Over TH");
    EXPECT_EQ(page.Edit_RDTRunTime->text(), "12:62:05");
    EXPECT_EQ(page.Edit_RDTMaxTemperature->text(), "61'C");
    EXPECT_EQ(page.ListView_RDTSetting->topLevelItemCount(), 14);
    EXPECT_EQ(page.ListView_RDTSetting->topLevelItem(9)->text(1), "85'C");
    EXPECT_EQ(page.Edit1->text(), "25");
    EXPECT_EQ(page.MM_RdtBadInfo->document()->blockCount(), static_cast<int>(view.badInfoLines.size()));
    EXPECT_EQ(page.findChild<QLineEdit*>("Edit_RDTCH3CE0BadCount")->text(), "----");
    EXPECT_EQ(page.findChild<QLineEdit*>("Edit_RDTCH0CE0BadCount")->text(), "FAIL");

    // A double click on a judged cell hands its hint on; on "----" or with the option off, nothing.
    QString hint;
    QObject::connect(&page, &TS_RDT::JudgedCellDoubleClicked, [&](const QString& h) { hint = h; });
    const auto doubleClick = [](QWidget* w) {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers at once and passes through the page's event filter, so the hint can
        // be checked on the next line without an event loop.
        QApplication::sendEvent(w, &e);
    };
    // This cell is judged "FAIL", but cellThresholdsOn is still false, so no hint may arrive.
    doubleClick(page.RdtBadCountEdits[0]);
    EXPECT_TRUE(hint.isEmpty());
    page.cellThresholdsOn = true;
    // Index 12 is CH3/CE0, the "----" cell, now tried with the option on.
    doubleClick(page.RdtBadCountEdits[12]);
    EXPECT_TRUE(hint.isEmpty());
    doubleClick(page.RdtBadCountEdits[0]);
    EXPECT_TRUE(hint.startsWith("CE0:CH0:Cnt:001,001,001,die0:"));

    TFM_DieBadInfo dialog;
    // The dialog gets the very string the cell sent, which ties the hint's writer to its parser.
    dialog.SetDieBadInfoHint(hint.toStdString());
    dialog.show();
    EXPECT_EQ(dialog.LB_CeCh->text(), "CH:0 CE:0");
    EXPECT_EQ(dialog.LB_FailCntTH->text(), "Erase:1 Program:1, Read:1");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("Edit_RDTDie0Erase"), dialog.Edit_RDTDieErase[0]);
    EXPECT_EQ(dialog.Edit_RDTDieErase[0]->text(), "2");  // entries 1 and 17: erase failures on CH0/CE0 die 0
}

// Port 0 is marked with a drive and port 1 without, then port 0 gets a memo; the last part steps
// the animation by hand.
TEST_F(RdtForms, EightPortTabScanMemosAndReadingAnimation) {
    TS_8PortRdtInfo tab;
    tab.ShowPortScan(0, true);
    tab.ShowPortScan(1, false);
    // 18 blanks and five letters make up the 23 characters of the constant; the edit keeps the
    // padding.
    EXPECT_EQ(tab.EDT_8PRdtPor[0]->text(), "                  Ready");
    EXPECT_TRUE(tab.PortListed(0));
    EXPECT_FALSE(tab.PortListed(1));
    const auto memo = EightPortMemo(DecodeRdtRecord(testing::GoldenRecord(0, 0, 0).bytes()), "SN1");
    tab.ShowPortMemo(0, memo);
    EXPECT_EQ(tab.MM_8PRdtPor[0]->document()->blockCount(), static_cast<int>(memo.lines.size()));
    EXPECT_TRUE(tab.MM_8PRdtPor[0]->toPlainText().startsWith("****************\nRDT Version:S0123\nSN:SN1\nRDT Pass"));

    // isVisible() is false for a child of a hidden parent, so the tab must be shown before the
    // label's blinking can be checked.
    tab.show();
    // Calls the slot directly instead of waiting for the timer. Five calls from tick 0 end on the
    // hidden "Reading..", and the sixth brings the visible "Reading...".
    for (int i = 0; i < 5; ++i) tab.TM_8PortRdtReadingTimer();
    EXPECT_EQ(tab.LB_8PortRdtReading->text(), "Reading..");
    EXPECT_FALSE(tab.LB_8PortRdtReading->isVisible());
    tab.TM_8PortRdtReadingTimer();
    EXPECT_EQ(tab.LB_8PortRdtReading->text(), "Reading...");
    EXPECT_TRUE(tab.LB_8PortRdtReading->isVisible());
}

}  // namespace
}  // namespace fabtool
