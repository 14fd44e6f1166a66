#include "FormStations.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QToolButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>

#include "DeviceList.h"
#include "StationHardware.h"
#include "StationLinkGroups.h"
#include "StationSettings.h"
#include "TFM_Barcode.h"
#include "TFM_ParameterPage.h"
#include "TFM_BrisvelTcpIp.h"
#include "TMainForm.h"
#include "Rs232StationLink.h"
#include "TcpStationClient.h"

namespace fabtool::ui {

using stations::StationState;

FormStations::FormStations(TMainForm& form, RunController& runs) : form_(form), runs_(runs), queue_(*this) {
    // A station's message is handled from the event loop, not inside the read event that
    // brought it.
    queue_.SetScheduler([this](std::function<void()> turn) { QTimer::singleShot(0, &form_, std::move(turn)); });
    const settings::SYSTEM_INI& system = form_.system_;
    rs232_ = std::make_unique<stations::Rs232StationLink>(queue_, *this);
    stations::TcpStationClient::Options options;
    options.enableNetConnect = system.ENABLENETCONNECT != 0;
    options.autoConnectNet = system.AUTOCONNECTNET != 0;
    tcp_ = std::make_unique<stations::TcpStationClient>(queue_, *this, options);
    // The client's group sits in the main form's GroupBox_TCPIP, which the options show.
    tcpGroup_ = new stations::TcpIpGroup(*tcp_, form_.system_, *form_.procedure_, form_.toolFolder(),
                                         form_.GroupBox_TCPIP);
    // The form's own group gives the frame and the name; the link's group only its controls.
    tcpGroup_->setObjectName("GroupBox_TCPIPControls");
    tcpGroup_->setTitle(QString());
    tcpGroup_->setFlat(true);
    auto* tcpLayout = new QHBoxLayout(form_.GroupBox_TCPIP);
    tcpLayout->setContentsMargins(0, 0, 0, 0);
    tcpLayout->addWidget(tcpGroup_);
    if (system.ENABLENETCONNECT) tcpGroup_->TCPIPInit();
    // The server's form is a window of its own without owner; the main form deletes it.
    serverForm_ = new stations::TFM_BrisvelTcpIp(queue_, *this);
    barcodeDialog_ = new stations::TFM_Barcode(&form_);
    barcodeDialog_->setObjectName("FM_Barcode");
    // A new security option changes whether a PSID is scanned: the dialog builds its columns anew.
    if (form_.ParameterPage)
        QObject::connect(form_.ParameterPage, &parameter::TFM_ParameterPage::BarcodeCodeKindsCleared, barcodeDialog_,
                         [this] { barcodeDialog_->ClearCodeKinds(); });
    QObject::connect(form_.Button_ShowBarcodeInput, &QPushButton::clicked, &form_,
                     [this] { Button_ShowBarcodeInputClick(); });
    // Button2Click: the server's form with its connection log, brought to the front.
    Button2 = new QPushButton("Button2", form_.GroupBox_TesterDebugSection);
    Button2->setObjectName("Button2");
    if (QLayout* debug = form_.GroupBox_TesterDebugSection->layout()) debug->addWidget(Button2);
    QObject::connect(Button2, &QPushButton::clicked, &form_, [this] {
        if (!serverForm_) return;
        serverForm_->show();
        serverForm_->raise();
        serverForm_->activateWindow();
    });
}

FormStations::~FormStations() = default;

void FormStations::BuildZovControls() {
    if (zovControlsBuilt_) return;
    zovControlsBuilt_ = true;
    auto* grid = qobject_cast<QGridLayout*>(form_.TS_FenwaZov->layout());
    rs232Group_ = new stations::Rs232OptionGroup(*rs232_, form_.system_, form_.toolFolder(), form_.TS_FenwaZov);
    Button_ZovStart = new QPushButton("Start", form_.TS_FenwaZov);
    Button_ZovStart->setObjectName("Button_ZovStart");
    GroupBox_ZovTesterPower = new QGroupBox("PCIe Tester Power", form_.TS_FenwaZov);
    GroupBox_ZovTesterPower->setObjectName("GroupBox_ZovTesterPower");
    Button_ZovPowerOn = new QPushButton("Power On", GroupBox_ZovTesterPower);
    Button_ZovPowerOn->setObjectName("Button_ZovPowerOn");
    Button_ZovPowerOff = new QPushButton("Power Off", GroupBox_ZovTesterPower);
    Button_ZovPowerOff->setObjectName("Button_ZovPowerOff");
    auto* power = new QHBoxLayout(GroupBox_ZovTesterPower);
    power->addWidget(Button_ZovPowerOn);
    power->addWidget(Button_ZovPowerOff);
    if (grid) {
        grid->addWidget(Button_ZovStart, 2, 0);
        grid->addWidget(GroupBox_ZovTesterPower, 2, 1);
        grid->addWidget(rs232Group_, 2, 2, 1, 2);
    }

    QObject::connect(Button_ZovStart, &QPushButton::clicked, &form_, [this] { queue_.RunInTurn([this] {
        Button_ZovStart->hide();
        GroupBox_ZovTesterPower->hide();
        form_.BTN_MultiDeviceStart2Click();
        // A Start that began nothing leaves the page as it was.
        if (!runs_.RunActive()) {
            Button_ZovStart->show();
            GroupBox_ZovTesterPower->show();
        }
    }); });
    QObject::connect(Button_ZovPowerOn, &QPushButton::clicked, &form_, [this] {
        Button_ZovPowerOn->setEnabled(false);
        form_.BTN_PowerOnClick();
        Button_ZovPowerOff->setEnabled(true);
    });
    QObject::connect(Button_ZovPowerOff, &QPushButton::clicked, &form_, [this] {
        Button_ZovPowerOff->setEnabled(false);
        form_.BTN_PowerOffClick();
        Button_ZovPowerOn->setEnabled(true);
    });
    QObject::connect(form_.Button_ZovRestart, &QPushButton::clicked, &form_, [this] {
        form_.Button_ZovRestart->hide();
        form_.Button_ZovStop->hide();
        queue_.RunInTurn([this] { runs_.Restart(); });
    });
    QObject::connect(form_.Button_ZovStop, &QPushButton::clicked, &form_, [this] {
        form_.Button_ZovRestart->hide();
        form_.Button_ZovStop->hide();
        queue_.RunInTurn([this] {
            runs_.Stop();
            Button_ZovStart->show();
            GroupBox_ZovTesterPower->show();
        });
    });
}

void FormStations::ZovPageInit() {
    BuildZovControls();
    CompactDeviceBar();
    rs232Group_->ZovPageInit();
}

void FormStations::CompactDeviceBar() {
    // The Zov page shows the ports itself: the device bar keeps only the port labels.
    for (PortPanel& panel : form_.ports) {
        for (QWidget* w : {static_cast<QWidget*>(panel.SBT_Device), static_cast<QWidget*>(panel.TSB_DeviceInformation),
                           static_cast<QWidget*>(panel.CB_Device)})
            if (w) w->hide();
    }
    if (form_.PL_Device) form_.PL_Device->setFixedHeight(80);
}

void FormStations::FirstShow() {
    const settings::SYSTEM_INI& system = form_.system_;
    if (system.AUTOCONNECTNET) {
        tcp_->ResetRequests();
        tcpGroup_->Button_ConnectTCPIPClick();
    }
    if (system.EnableBrisvelTcpIp && serverForm_)
        (void)serverForm_->BrisvelSocket->Activate(stations::StationServerEndpoint(system));
}

void FormStations::FormClose() {
    rs232_->Close();
    tcp_->Disconnect();
    if (serverForm_) serverForm_->BrisvelSocket->Deactivate();
}

// ---------------------------------------------------------------------------------------------
// Barcodes

bool FormStations::BarcodeStepBeforeStart(engine::control::RunKind kind) {
    const settings::SYSTEM_INI& system = form_.system_;
    if (!system.AutoBarCode) return true;
    // Runs that build no drive identity need no codes.
    if (system.DoClearSmart || system.OnlyCheckB1xSameGrade || system.DoEraseSysBlock || system.DoDumpSysBlock ||
        kind == engine::control::RunKind::ReadRdt || form_.FfuRunRequested || system.ENSNINDICATOR == 1)
        return true;
    Button_ShowBarcodeInputClick();
    return barcodes_.ready;
}

void FormStations::Button_ShowBarcodeInputClick() {
    const settings::SYSTEM_INI& system = form_.system_;
    stations::BarcodeOptions options;
    options.ppidColumn = system.EnablePPID != 0;
    // The security choice on the page, saved or not, as the page shows it.
    const QComboBox* security =
        form_.ParameterPage ? form_.ParameterPage->ControlAs<QComboBox>("ComboBox_OEMSecurity") : nullptr;
    const int securityIndex = security ? security->currentIndex() : form_.procedure_->Security;
    options.psidColumn = system.ShowSupportPSID != 0 && securityIndex > 0;
    options.sizeOfPpid = system.SizeOfPPID;
    options.rightJustify = system.BarcodeSNRightJustify != 0;
    options.serialLength = form_.procedure_->SNINDEX + 4;
    options.startPortIndex = system.StartPortIndex;
    options.twelveSlotFixture = form_.hardware_.fixture().GetFixtureSlotCount(0) == 12;
    options.usbBridgeMode = form_.usbBridgeMode();
    for (int port = 0; port < stations::kStationPortCount; ++port) {
        const PortEntry& entry = form_.portTable_[static_cast<std::size_t>(port)];
        if (entry.HasDevice() && NvmeDevices()[static_cast<std::size_t>(entry.device)].IsAttached())
            options.capacityMask |= 1u << port;
    }
    barcodeDialog_->SetOptions(options);
    barcodeDialog_->GetDeviceList(form_.masks_.selected);
    barcodeDialog_->exec();
    barcodes_.ready = barcodeDialog_->IsBarcodeInputDone();
    if (barcodes_.ready) barcodeDialog_->GetBarcodeTables(barcodes_);
}

// ---------------------------------------------------------------------------------------------
// Run results

stations::StationRunOutcome StationOutcomeOf(std::uint32_t startedPorts, std::uint32_t passedPorts,
                                             const std::array<std::uint8_t, stations::kStationPortCount>& reportCodes,
                                             const std::array<std::uint16_t, stations::kStationPortCount>& stationResults) {
    stations::StationRunOutcome outcome{};
    for (int port = 0; port < stations::kStationPortCount; ++port) {
        const auto i = static_cast<std::size_t>(port);
        stations::PortRunOutcome& o = outcome[i];
        o.ran = (startedPorts >> port & 1u) != 0;
        o.passed = (passedPorts >> port & 1u) != 0;
        if (!o.ran) continue;
        if (o.passed) {
            o.subCode = reportCodes[i];
        } else {
            // A port that passed its flow and then failed at the finish (its format) keeps no
            // result word of its own: its report code stands for it.
            o.majorCode = stationResults[i] != 0 ? static_cast<std::uint8_t>(stationResults[i] >> 8) : reportCodes[i];
            o.subCode = static_cast<std::uint8_t>(stationResults[i] & 0xFF);
        }
    }
    return outcome;
}

void FormStations::ReportResults(std::uint32_t startedPorts, std::uint32_t passedPorts,
                                 const std::array<std::uint8_t, stations::kStationPortCount>& reportCodes,
                                 const std::array<std::uint16_t, stations::kStationPortCount>& stationResults) {
    const stations::StationRunOutcome outcome = StationOutcomeOf(startedPorts, passedPorts, reportCodes, stationResults);
    const settings::SYSTEM_INI& system = form_.system_;
    if (system.ZovMPMode && rs232_->IsOpen() && rs232_->Request().startRequested) rs232_->ReportRunResult(outcome);
    if (system.AUTOCONNECTNET) tcp_->ReportRunResult(outcome);
    RunClosed();
}

void FormStations::RunClosed() {
    if (flushScheduled_ || (!queue_.HasPendingWork() && !closeAfterRun_)) return;
    // The finish handling goes on after the results (the configuration saved, a prompt that
    // may wait for the operator) and holds the turn until its end: the flush is posted behind it.
    flushScheduled_ = true;
    queue_.Post([this] {
        flushScheduled_ = false;
        FlushAfterRun();
    });
}

void FormStations::FlushAfterRun() {
    // A Restart of the finish began the next run: what waits follows that one's finish.
    if (runs_.RunActive()) return;
    queue_.RunFinished();
    if (closeAfterRun_ && !runs_.RunActive()) {
        closeAfterRun_ = false;
        CloseApplication();
    }
}

// ---------------------------------------------------------------------------------------------
// StationRunControl

StationState FormStations::Snapshot() const {
    StationState state;
    state.runActive = runs_.RunActive();
    state.startEnabled = form_.BTN_MultiDeviceStart2->isEnabled() && form_.BTN_MultiDeviceStart2->isVisibleTo(&form_);
    state.stopVisible = form_.BTN_Stop->isVisibleTo(&form_);
    state.selectedPortMask = form_.masks_.selected;
    for (int port = 0; port < stations::kStationPortCount; ++port) {
        const auto i = static_cast<std::size_t>(port);
        const PortEntry& entry = form_.portTable_[i];
        state.deviceAttached[i] =
            entry.HasDevice() && NvmeDevices()[static_cast<std::size_t>(entry.device)].IsAttached();
        const RunController::PortResult result = runs_.LastPortResult(port);
        state.majorCode[i] = result.major;
        state.subCode[i] = result.sub;
        state.errorMessage[i] = result.message;
    }
    return state;
}

void FormStations::Rescan() { form_.BTN_InitSystemHddClick(); }

void FormStations::SelectPorts(std::uint32_t mask) { form_.masks_.selected = mask; }

void FormStations::StartRun(std::uint32_t portMask) { lastStartBegan_ = form_.StartPorts(portMask); }

void FormStations::StartSelected(std::uint32_t leftOut) {
    lastStartBegan_ = form_.StartPorts(form_.masks_.selected & ~leftOut);
}

void FormStations::RescanAfterRun() { form_.RescanKeepingResults(); }

void FormStations::StopRun() { runs_.Stop(); }

void FormStations::StoreBarcodeSerial(int row, std::string_view serial20) { barcodes_.StoreSerial(row, serial20); }

void FormStations::CloseApplication() {
    // Ending the program under live workers would cut their drives off mid-write: a close asked
    // for during a run waits for the run's end.
    if (runs_.RunActive()) {
        closeAfterRun_ = true;
        return;
    }
    // The form closes as the operator's close does, then the event loop ends; in its own turn,
    // never inside a wait that still uses the library or the drives.
    QTimer::singleShot(0, &form_, [this] {
        queue_.RunInTurn([this] {
            if (form_.close()) QCoreApplication::quit();
        });
    });
}

}  // namespace fabtool::ui
