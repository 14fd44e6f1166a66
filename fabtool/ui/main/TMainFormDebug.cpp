// The debug and test controls of the power system: the PCIe tester debug window, the one-slot
// debug group, the maximum-payload read and the endless power on/off test loops.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "DeviceList.h"
#include "StationHardware.h"
#include "TMainForm.h"
#include "platform/DeviceIo.h"

namespace fabtool::ui {

void TMainForm::StopNvmeDriverAll() {
    for (auto& object : NvmeDevices())
        if (object.IsAttached()) (void)object.SendDriverControl(nullptr, 0, platform::kDriverControlStop);
}

void TMainForm::ResumeNvmeDriverAll(std::uint32_t waitMs) {
    for (auto& object : NvmeDevices())
        if (object.IsAttached()) (void)object.SendDriverControl(nullptr, 0, platform::kDriverControlResume);
    if (waitMs > 0) WaitWithMessages(waitMs);
}

void TMainForm::ShowMaxPayloadSize() {
    // The last device that answers wins, as the design shows one value for the station.
    for (auto& object : NvmeDevices()) {
        if (!object.IsAttached()) continue;
        std::uint8_t reply[4] = {};
        if (object.SendDriverControl(reply, sizeof reply, platform::kDriverControlMaxPayload) != 0) continue;
        DebuggerText(QString::asprintf("[FabTool]:DataMaxPayloadSize = 0x%X", reply[0]).toStdString());
        Label_MPS->setText(QString::asprintf("MPS: 0x%X", reply[0]));
    }
}

void TMainForm::Button_TestTesterClick() {
    testerTestStopFlag_ = false;
    Button_TestTester->setEnabled(false);
    Button_TestRDTPowerOnOff->setEnabled(false);
    // The flag is looked at after each whole cycle; the waits keep the window (and the Stop box)
    // alive.
    while (!testerTestStopFlag_) {
        BTN_PowerOffClick();
        WaitWithMessages(7000);
        BTN_PowerOnClick();
        WaitWithMessages(7000);
    }
}

void TMainForm::Button_TestRDTPowerOnOffClick() {
    testerTestStopFlag_ = false;
    Button_TestTester->setEnabled(false);
    Button_TestRDTPowerOnOff->setEnabled(false);
    while (!testerTestStopFlag_) {
        Button_ShowRDTResultClick();
        WaitWithMessages(15000);
        Button_PowerOnRDTPageClick();
        WaitWithMessages(5000);
    }
}

void TMainForm::CheckBox_StopTestTesterClick() {
    if (!CheckBox_StopTestTester->isChecked()) return;
    testerTestStopFlag_ = true;
    Button_TestTester->setEnabled(true);
    Button_TestRDTPowerOnOff->setEnabled(true);
}

void TMainForm::ConnectDebugHandlers() {
    connect(BTN_cmdDiskUpdate, &QPushButton::clicked, this, [this] { hardware_.KestrupRestartDisks(); });
    connect(BTN_RestorePci, &QPushButton::clicked, this, [this] { (void)hardware_.fixture().FixtureRescanRestore(); });
    connect(BTN_StopNvmeDrv, &QPushButton::clicked, this, &TMainForm::StopNvmeDriverAll);
    connect(BTN_ResumeNvmeDrv, &QPushButton::clicked, this, [this] { ResumeNvmeDriverAll(500); });
    connect(Button_GetMPS, &QPushButton::clicked, this, &TMainForm::ShowMaxPayloadSize);
    // The one-slot debug group runs the four halves of the one-slot power sequences, each
    // button disabled while its half runs.
    auto half = [this](QPushButton* button, auto work) {
        connect(button, &QPushButton::clicked, this, [button, work] {
            button->setEnabled(false);
            work();
            button->setEnabled(true);
        });
    };
    half(Button_StopNVMeDriver, [this] { StopNvmeDriverAll(); });
    half(Button_PowerOffOneSlot582, [this] { hardware_.PowerOffOneSlotBoards(); });
    half(Button_PowerOnOneSlot582, [this] {
        hardware_.PowerOnOneSlotBoards();
        WaitWithMessages(5500);
    });
    half(Button_ResumeNVMe, [this] { ResumeNvmeDriverAll(500); });
    connect(Button_TestTester, &QPushButton::clicked, this, &TMainForm::Button_TestTesterClick);
    connect(Button_TestRDTPowerOnOff, &QPushButton::clicked, this, &TMainForm::Button_TestRDTPowerOnOffClick);
    connect(CheckBox_StopTestTester, &QCheckBox::clicked, this, &TMainForm::CheckBox_StopTestTesterClick);
}

}  // namespace fabtool::ui
