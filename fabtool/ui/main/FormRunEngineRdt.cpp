// The run engine's side of the RDT page: the end of an RDT-read run (each port's record, cell
// thresholds and read status into the page's tables, the power step the engine chose and its
// buttons), the summaries a normal run leaves for the report-status dialog, and the page's
// direct read of one port, which the engine prepares and makes.
#include "FormRunEngine.h"
#include "FormStations.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "RdtPortTables.h"
#include "StationHardware.h"
#include "TMainForm.h"

namespace fabtool::ui {

// ---------------------------------------------------------------------------------------------
// The end of a run

void FormRunEngine::StorePortRdtResult(int port, std::span<const std::uint8_t> record,
                                       std::span<const std::uint8_t> thresholds, std::span<const std::uint8_t> status) {
    (void)form_->rdtTables().Store(port, record, thresholds, status);
}

void FormRunEngine::ReadRdtRunFinished() {
    form_->ReadRdtRunFinished();
    // The read's finish releases what the stations asked for meanwhile, as the MP run's does.
    form_->stations().RunClosed();
}

void FormRunEngine::NormalRunFinished(const engine::PortResultSummaryTable& summaries) {
    form_->PortResultSummaries = summaries;
    form_->ClearSmartDone = true;
}

engine::control::RdtReadPowerState FormRunEngine::RdtReadPower() {
    const TMainForm& f = *form_;
    return {form_->hardware_.fixture().FixtureReady(), f.OneButtonRdtMode, f.RdtPowerOnPending};
}

void FormRunEngine::ApplyRdtReadPower(const engine::control::RdtReadPowerPlan& plan) {
    TMainForm& f = *form_;
    using engine::control::RdtPowerStep;
    switch (plan.step) {
    case RdtPowerStep::Leave:
        break;
    case RdtPowerStep::PowerOffButton:
        f.BTN_PowerOffClick();
        break;
    case RdtPowerStep::TesterOffRescan:
        f.StopNvmeDriverAll();
        f.TesterPowerOff();
        f.ResetDeviceButtons();
        f.RescanDevices();
        break;
    case RdtPowerStep::TesterOffKeepPanels:
        f.StopNvmeDriverAll();
        f.ResetDeviceButtons();
        f.TesterPowerOffNoUpdateDeviceList();
        break;
    }
    if (plan.showPowerButtons) {
        f.GroupBox_PCIeTesterPower->show();
        f.BTN_PowerOn->show();
        f.BTN_PowerOff->show();
        f.Button_PowerOnRDTPage->setEnabled(true);
        f.Button_FFU->setVisible(f.system_.ShowFFU != 0);
    }
    if (plan.enableStartAndPowerOff) {
        f.BTN_MultiDeviceStart2->setEnabled(true);
        f.BTN_PowerOff->setEnabled(true);
    }
    if (plan.enableRdtPowerOff) f.Button_PowerOffRDTPage->setEnabled(true);
    if (plan.enableShowResult) f.Button_ShowRDTResult->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// The direct read

RdtDirectReadResult FormRunEngine::ReadRdtResultByDll(int port) {
    if (!controller_ || port < 0 || port >= kPorts) return {};
    // The debug files are named by the serial the port's label shows.
    const std::string label = form_->ports[static_cast<std::size_t>(port)].LB_Device->text().toStdString();
    return controller_->ReadRdtDirect(port, PortSerialFromLabel(label));
}

}  // namespace fabtool::ui
