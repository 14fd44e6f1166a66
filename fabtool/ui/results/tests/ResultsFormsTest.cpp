// The result forms offscreen: each shows what its texts say and keeps its controls' names.
#include <gtest/gtest.h>

#include "OffscreenApplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>
#include <QTreeWidget>

#include "TFM_BadInfo.h"
#include "TFM_ErrorCodeDefine.h"
#include "TFM_MPFinishPopChangeDevice.h"
#include "TFM_ReportStatus.h"

namespace fabtool {
namespace {

// Qt needs a QApplication before the first widget is constructed, so the fixture calls this in
// SetUp, ahead of the forms each test builds.
QApplication& App() { return testing::OffscreenApplication(); }

class ResultsForms : public ::testing::Test {
protected:
    void SetUp() override { App(); }
};

TEST_F(ResultsForms, ErrorCodeFormShowsOneListAtATime) {
    TFM_ErrorCodeDefine form;
    EXPECT_EQ(form.ListView_ErrorCodeDefine->topLevelItemCount(), 0);
    form.Button_ShowMajorErrorCode->click();
    EXPECT_EQ(form.Edit_ErrorCodeClass->text(), "Major Procedure");
    // There is one row for each byte value, so a row's index is its code, and a code without a
    // name, such as 0x67 below, still has its row.
    ASSERT_EQ(form.ListView_ErrorCodeDefine->topLevelItemCount(), 256);
    EXPECT_EQ(form.ListView_ErrorCodeDefine->topLevelItem(0x64)->text(0), "0x64");
    EXPECT_EQ(form.ListView_ErrorCodeDefine->topLevelItem(0x64)->text(1), "Copy Compare");
    EXPECT_EQ(form.ListView_ErrorCodeDefine->topLevelItem(0x67)->text(1), "");
    form.Button_ShowDLLAPI->click();
    EXPECT_EQ(form.Edit_ErrorCodeClass->text(), "DLL API");
    // Still 256 and not 512: the second button replaces the list instead of adding to it.
    ASSERT_EQ(form.ListView_ErrorCodeDefine->topLevelItemCount(), 256);
    EXPECT_EQ(form.ListView_ErrorCodeDefine->topLevelItem(0x2A)->text(1), "NVMe Passthrough");
    // The lookup goes by object name, so it fails if the control loses its name even though the
    // member still exists.
    EXPECT_EQ(form.findChild<QPushButton*>("Button_ShowSubErrorCode"), form.Button_ShowSubErrorCode);
}

TEST_F(ResultsForms, ReportStatusBuildsOnEveryShowing) {
    TFM_ReportStatus form;
    PortResultView row;
    row.resultState = 2;
    row.majorCode = 0x30;
    row.subCode = 0x06;
    row.apiCode = 0x05;
    row.librarySubCode = 0x01;
    int asked = -1;
    // The first callback captures row by reference, so a later change to row is what the form
    // reads at its next showing.
    form.SetSource({[&](int port) { asked = port; return row; }, [](int) { return std::string("Pretest Fail(30)"); },
                    [] { return false; }});
    form.SetReportPort(3);
    form.show();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(form.windowTitle(), "[ Port - 3 ]");
    EXPECT_EQ(form.Edit_Status->text(), "Pretest Fail(30)");
    // Four codes make up this text: majorCode the step, subCode the error, then apiCode and
    // librarySubCode the two lines below the heading.
    EXPECT_EQ(form.Memo_Information->toPlainText(),
              "STEP : Pretest Fail (0x30)\nERROR : GPIO Setting Fail (0x06)\n\n"
              "========   DLL Error Description   ========\n"
              "(0x05) : _VtlPtestChkGPIOSetting Report Fail\n(0x01) : GPIO Toggle Pin Error\n");
    // Showing a visible form again would be no new showing, so it is hidden before the second
    // round.
    form.hide();

    // Only the state changes; the failure codes stay in row. The form must therefore go by
    // resultState, and it shows neither the old codes nor the callback's failure text.
    row.resultState = 0;
    form.SetReportPort(0);
    form.show();
    EXPECT_EQ(form.Edit_Status->text(), "Ready");
    EXPECT_EQ(form.Memo_Information->toPlainText(), "");
    EXPECT_EQ(form.windowTitle(), "[ Port - 0 ]");
}

TEST_F(ResultsForms, FinishPromptKeysAndButtons) {
    QWidget main;
    TFM_MPFinishPopChangeDevice prompt(&main);
    // Counts the signal, which comes for either choice; a receiver has to ask IsStopChosen to
    // learn which one was made.
    int chosen = 0;
    QObject::connect(&prompt, &TFM_MPFinishPopChangeDevice::DeviceChangeChosen, [&] { ++chosen; });
    prompt.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers before it returns, so the results can be checked without running an event
    // loop.
    QApplication::sendEvent(&prompt, &escape);
    EXPECT_EQ(prompt.IsStopChosen(), 1);
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_EQ(chosen, 1);

    prompt.show();  // every showing clears the choice
    EXPECT_EQ(prompt.IsStopChosen(), 0);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&prompt, &enter);
    EXPECT_EQ(prompt.IsStopChosen(), 0);
    EXPECT_EQ(chosen, 2);

    prompt.show();
    // The button has the same effect as Escape above: stop is chosen and the signal is emitted
    // once.
    prompt.Stop->click();
    EXPECT_EQ(prompt.IsStopChosen(), 1);
    EXPECT_EQ(chosen, 3);
}

TEST_F(ResultsForms, BadInfoWindowCentresAndEmptiesOnClose) {
    QWidget main;
    // Odd sizes pin down the rounding: (801 - 300) / 2 is 250 and (601 - 200) / 2 is 200, both cut
    // to whole pixels.
    main.setGeometry(100, 100, 801, 601);
    TFM_BadInfo window(&main);
    window.resize(300, 200);
    window.Fill("Disk0:512GB VX SSD", {"----------  Total  -----------", "------------------------------"});
    window.FormShow();
    EXPECT_EQ(window.x(), main.x() + (801 - 300) / 2);
    EXPECT_EQ(window.y(), main.y() + (601 - 200) / 2);
    EXPECT_EQ(window.LB_DiskInfo->text(), "Disk0:512GB VX SSD");
    EXPECT_EQ(window.MM_BadInfo->toPlainText(), "----------  Total  -----------\n------------------------------");
    window.show();
    // Closing clears both texts, so one disk's result is not left standing for the next.
    window.close();
    EXPECT_EQ(window.LB_DiskInfo->text(), "");
    EXPECT_EQ(window.MM_BadInfo->toPlainText(), "");
}

}  // namespace
}  // namespace fabtool
