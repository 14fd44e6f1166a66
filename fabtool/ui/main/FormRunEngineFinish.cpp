// The form's side of the end of a run (the configuration saved, the deferred ISP bring-up, the
// finish prompt and its device-change timer) and of the Stop paths that power-cycle the tester.
#include "FormRunEngine.h"

#include <QApplication>
#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

#include "ConfigList.h"
#include "FlashDatabase.h"
#include "EventPump.h"
#include "FormStations.h"
#include "NvmeController.h"
#include "StationHardware.h"
#include "TFM_MPFinishPopChangeDevice.h"
#include "TFM_MsgBox.h"
#include "TFM_ParameterPage.h"
#include "TMainForm.h"

namespace fabtool::ui {

namespace {

// The low byte is red and the third is blue, the reverse of the hex name: 0xFF8000 becomes
// "#0080ff".
QString BgrColourName(int colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF).name();
}

// A colour for a style sheet; the button face is the palette's.
QString StyleColour(int colour) {
    // This value must be caught before BgrColourName, which would decode it as a plain colour
    // instead of following the palette.
    if (colour == engine::kColourButtonFace) return "palette(button)";
    return BgrColourName(colour);
}

QString PanelText(std::string_view text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    // The pairs go first; replacing single carriage returns first would turn each CR LF into two
    // line breaks.
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    return shown;
}

}  // namespace

void FormRunEngine::WaitWithMessages(std::uint32_t ms) { form_->WaitWithMessages(ms); }

// ---------------------------------------------------------------------------------------------
// The end of a run

void FormRunEngine::SaveConfiguration() {
    TMainForm& f = *form_;
    if (f.ParameterPage == nullptr) return;
    const std::string name = f.CMB_ConfigList->currentText().toStdString();
    // With no configuration name there is nowhere to save, so this returns without a message,
    // whereas a failed path or write is shown to the operator.
    if (name.empty()) return;
    auto path = settings::ConfigIniPath(f.toolFolder(), name);
    if (!path) {
        MsgError(f, path.error());
        return;
    }
    parameter::TFM_ParameterPage& page = *f.ParameterPage;
    // The page is collected before its texts are read and before system_ and procedure_ are handed
    // to SaveConfigIni; keep this order.
    page.CollectParameterPage();
    const settings::ConfigPageTexts texts{page.DiskSizeTextToStore(),
                                          page.EDT_FormatLabel->text().toStdString(),
                                          page.EDT_RDTLogPath->text().toStdString()};
    if (auto saved = settings::SaveConfigIni(*path, f.system_, *f.procedure_, texts); !saved)
        MsgError(f, saved.error());
}

// Updates one port's panel from a partial view: an empty label or info text, or a font of
// kColourNone, leaves what the panel already shows. The mode label is the exception and is
// rewritten on every call, so an empty modeText clears it.
void FormRunEngine::ShowDeviceInformation(const engine::DeviceInformationView& view) {
    if (view.port < 0 || view.port >= kPorts) return;
    PortPanel& panel = form_->ports[static_cast<std::size_t>(view.port)];
    if (!view.deviceLabel.empty()) panel.LB_Device->setText(PanelText(view.deviceLabel));
    if (view.deviceFont != engine::kColourNone)
        panel.LB_Device->setStyleSheet("color: " + StyleColour(view.deviceFont));
    // The flag makes the one-pixel narrowing happen once per port. Without it a label 100 wide
    // would go to 99, then 98, and keep shrinking with each update.
    if (view.deviceLabelNarrower && !deviceLabelNarrowed_[static_cast<std::size_t>(view.port)]) {
        panel.LB_Device->setFixedWidth(std::max(0, panel.LB_Device->width() - 1));
        deviceLabelNarrowed_[static_cast<std::size_t>(view.port)] = true;
    }
    if (!view.infoText.empty()) panel.SBT_Device->setText(PanelText(view.infoText));
    panel.LB_DeviceMode->setText(PanelText(view.modeText));
    panel.LB_DeviceMode->setAlignment(Qt::AlignCenter);
    panel.LB_DeviceMode->setStyleSheet("background-color: " + StyleColour(view.modeBackground) +
                                       "; color: " + StyleColour(view.modeFont));
    if (view.statusFont != engine::kColourNone)
        panel.LB_DeviceStatus->setStyleSheet("color: " + StyleColour(view.statusFont));
}

void FormRunEngine::ShowZovResult(const engine::ZovResultView& view) {
    TMainForm& f = *form_;
    // The Zov page has panels for ports 0..7 only.
    if (view.port < 0 || view.port >= static_cast<int>(f.zovPorts.size())) return;
    ZovPanel& zov = f.zovPorts[static_cast<std::size_t>(view.port)];
    zov.Panel_Port->setAutoFillBackground(true);
    // The object name in the selector confines the background to the panel itself; a bare rule
    // would also reach its child widgets.
    zov.Panel_Port->setStyleSheet("QFrame#" + zov.Panel_Port->objectName() +
                                  " { background-color: " + StyleColour(view.panelColour) + "; }");
    zov.Label_PanelDeviceStatus->setStyleSheet("color: " + StyleColour(view.textColour));
    zov.Label_PanelDeviceStatus->setText(PanelText(view.text));
}

void FormRunEngine::SetSlotPowerState(bool leftOff, bool restored) {
    form_->SlotsOffAfterRun = leftOff;
    form_->SlotsRestored = restored;
}

void FormRunEngine::PowerCycleForDeferredIsp(std::uint32_t ports) {
    TMainForm& f = *form_;
    // While the mask is set the power buttons and the rescan leave the panels as the run drew them.
    f.DeferredIspPortMask = ports;
    // The sequence blocks its caller for at least 9.1 seconds: 100 ms with the power off, 7 s
    // after power-on before the rescan, and 2 s after it. The mask is cleared only after the last
    // wait, so it still covers what the rescan sets off.
    f.BTN_PowerOffClick();
    f.WaitWithMessages(100);
    f.BTN_PowerOnClick();
    f.WaitWithMessages(7000);
    f.BTN_InitSystemHddClick();
    f.WaitWithMessages(2000);
    f.DeferredIspPortMask = 0;
}

void FormRunEngine::ShowFinishPrompt(engine::control::FinishPrompt prompt) {
    TMainForm& f = *form_;
    using engine::control::FinishPrompt;
    switch (prompt) {
    case FinishPrompt::ChangeDevice:
        // The prompt only records its answer; TM_DeviceChangeDialog acts on it once it is closed.
        f.FM_MPFinishPopChangeDevice->exec();
        // The exec call above returns only when the prompt is closed, so the form is enabled again
        // after the answer has been given. Stop or Restart follows separately, from the timer.
        f.EnableFormBase();
        return;
    case FinishPrompt::PowerOnButton:
        f.BTN_Stop->setText("Power On.");
        f.BTN_Stop->move(112, f.BTN_Stop->y());
        f.BTN_Stop->show();
        // Lets pending events run, so the renamed and moved button can be drawn before the form is
        // enabled.
        PumpEvents();
        f.EnableFormBase();
        return;
    case FinishPrompt::RestartStop:
        ShowFinishButtons();
        return;
    }
}

// Wires the prompt's answer to the timer, and the timer to Stop or Restart. Call it once: a second
// call would add duplicate connections, and each timeout would then run the handler twice. The
// form is the context object, so the connections end with it, but the lambdas also use this
// engine, which must live as long as they can fire.
void FormRunEngine::ConnectDeviceChangePrompt() {
    TMainForm& f = *form_;
    if (f.FM_MPFinishPopChangeDevice != nullptr)
        QObject::connect(f.FM_MPFinishPopChangeDevice, &TFM_MPFinishPopChangeDevice::DeviceChangeChosen, &f,
                         [this] { form_->TM_DeviceChangeDialog->start(); });
    QObject::connect(f.TM_DeviceChangeDialog, &QTimer::timeout, &f, [this] { TM_DeviceChangeDialogTimer(); });
}

void FormRunEngine::TM_DeviceChangeDialogTimer() {
    TMainForm& f = *form_;
    // Stopped first so that one answer leads to one action; a repeating timer could otherwise fire
    // again while Stop or Restart is still at work.
    f.TM_DeviceChangeDialog->stop();
    // Stop needs an existing prompt with Stop chosen; everything else, a null prompt included,
    // restarts.
    if (f.FM_MPFinishPopChangeDevice != nullptr && f.FM_MPFinishPopChangeDevice->IsStopChosen()) Stop();
    else Restart();
}

// ---------------------------------------------------------------------------------------------
// Stop after an RDT read-out, and the read-out that found no drive

bool FormRunEngine::PoweredOnForRdtRead() { return form_->RdtPowerOnPending; }

// Answers whether the bridges have lost their drives, but not as a pure query: it also sets the
// LEDs, hides Restart and Stop, resets the port panels and powers on all slots. Those effects
// remain even when the answer is false.
bool FormRunEngine::TesterNeedsFullPowerCycle() {
    TMainForm& f = *form_;
    FixtureControl& fixture = f.hardware_.fixture();
    f.hardware_.SetAllSlotLeds();
    f.BTN_Restart->hide();
    f.BTN_Stop->hide();
    f.ResetPortPanels();
    f.hardware_.PowerOnAllSlots();
    if (!fixture.FixtureReady()) return false;
    std::vector<std::uint8_t> bridges(4096, 0);
    // A failed query short-circuits to false, so the zero-filled buffer is not judged as if it
    // were a reading. The device update below runs either way.
    const bool lost = fixture.FixtureQueryBridges(bridges) && FixtureBridgesLostDrives(bridges);
    (void)fixture.FixtureUpdateDevices();
    return lost;
}

// Cycles the power with a two-second pause between off and on. The RDT page's power-on button is
// disabled before that wait, so it cannot be clicked during the pause.
void FormRunEngine::DeviceChangeStopButton() {
    TMainForm& f = *form_;
    f.BTN_PowerOffClick();
    f.Button_PowerOnRDTPage->setEnabled(false);
    f.WaitWithMessages(2000);
    f.Button_PowerOnRDTPage->setText("Power On");
    f.BTN_PowerOnClick();
}

// Leaves the form ready for another attempt after a read-out without a drive: Start is shown
// again, and the fix-port button only if FixPortEnable is set.
void FormRunEngine::ScanNoDriveReadRDTErrorHandiling() {
    TMainForm& f = *form_;
    f.BTN_MultiDeviceStart2->show();
    f.BTN_FixPort->setVisible(f.system_.FixPortEnable != 0);
    f.Button_SaveRDTResult->setEnabled(true);
    f.EnableFormBase();
}

}  // namespace fabtool::ui
