#pragma once
// The main form's station side: the serial link of the Zov MP mode, the TCP client of the line
// server, the station server's form, the barcode dialog with the barcode tables the run reads,
// and the one work queue in front of the run. The links reach the run only through this
// object (StationRunControl); the run engine tells it when a run has finished.
#include <array>
#include <cstdint>
#include <memory>

#include <QPointer>

#include "RunSeam.h"
#include "StationSeam.h"
#include "StationWorkQueue.h"
#include "BarcodeEntry.h"
#include "TFM_BrisvelTcpIp.h"

class QGroupBox;
class QPushButton;

namespace fabtool::stations {
class Rs232StationLink;
class Rs232OptionGroup;
class TcpStationClient;
class TcpIpGroup;
class TFM_Barcode;
}  // namespace fabtool::stations

namespace fabtool::ui {

class TMainForm;
class RunController;

// How each port's run ended, for the links, from what the run's finish hands the station:
// the ports started and passed, each port's report code (its sub code when it passed, its
// major code when it failed) and its result word ((major << 8) | sub, 0 for a pass).
stations::StationRunOutcome StationOutcomeOf(std::uint32_t startedPorts, std::uint32_t passedPorts,
                                             const std::array<std::uint8_t, stations::kStationPortCount>& reportCodes,
                                             const std::array<std::uint16_t, stations::kStationPortCount>& stationResults);

class FormStations final : public stations::StationRunControl {
public:
    // Built with the main form, once System.ini has been read.
    FormStations(TMainForm& form, RunController& runs);
    ~FormStations() override;
    FormStations(const FormStations&) = delete;
    FormStations& operator=(const FormStations&) = delete;

    // ZovPageInit: the RS-232 group and the page's own buttons on TS_FenwaZov; with EnableUART
    // the serial port is opened.
    void ZovPageInit();
    // The first showing: with AUTOCONNECTNET every port unnamed and the client connected; with
    // EnableBrisvelTcpIp the station server listens.
    void FirstShow();
    // The main form closes: the links closed, the server no longer listening.
    void FormClose();

    // Start's barcode step: the dialog when the options ask for it; false when the operator
    // left it without finishing (Start then does nothing).
    bool BarcodeStepBeforeStart(engine::control::RunKind kind);
    // Button_ShowBarcodeInputClick.
    void Button_ShowBarcodeInputClick();
    const stations::BarcodeTables& barcodes() const { return barcodes_; }

    // The run's finish: each active link is told the results; work the stations asked for
    // while the run went on follows once the finish handling is over.
    void ReportResults(std::uint32_t startedPorts, std::uint32_t passedPorts,
                       const std::array<std::uint8_t, stations::kStationPortCount>& reportCodes,
                       const std::array<std::uint16_t, stations::kStationPortCount>& stationResults);
    // Every finish (the MP run's, after its results; an RDT read's) releases what the stations
    // asked for while the run went on: it runs in its turn, once the finish is over.
    void RunClosed();

    // The links, for the form's controls and for tests.
    stations::Rs232StationLink& rs232() { return *rs232_; }
    stations::Rs232OptionGroup& rs232Group() { return *rs232Group_; }
    stations::TcpStationClient& tcpClient() { return *tcp_; }
    stations::TcpIpGroup& tcpGroup() { return *tcpGroup_; }
    stations::TFM_BrisvelTcpIp& serverForm() { return *serverForm_; }
    stations::TFM_Barcode& barcodeDialog() { return *barcodeDialog_; }
    stations::StationWorkQueue& queue() { return queue_; }

    QPushButton* Button2 = nullptr;  // shows the station server's form
    QPushButton* Button_ZovStart = nullptr;
    QGroupBox* GroupBox_ZovTesterPower = nullptr;
    QPushButton* Button_ZovPowerOn = nullptr;
    QPushButton* Button_ZovPowerOff = nullptr;

    // ---- StationRunControl ----
    stations::StationState Snapshot() const override;
    void Rescan() override;
    void SelectPorts(std::uint32_t mask) override;
    void StartRun(std::uint32_t portMask) override;
    void StartSelected(std::uint32_t leftOut) override;
    void RescanAfterRun() override;
    void StopRun() override;
    void StoreBarcodeSerial(int row, std::string_view serial20) override;
    void CloseApplication() override;
    bool LastStartBegan() const override { return lastStartBegan_; }

private:
    void BuildZovControls();
    // CompactDeviceBar.
    void CompactDeviceBar();
    // Runs the work the stations asked for during the run, in the turn after the finish.
    void FlushAfterRun();

    TMainForm& form_;
    RunController& runs_;
    stations::StationWorkQueue queue_;
    stations::BarcodeTables barcodes_;
    std::unique_ptr<stations::Rs232StationLink> rs232_;
    std::unique_ptr<stations::TcpStationClient> tcp_;
    stations::Rs232OptionGroup* rs232Group_ = nullptr;
    stations::TcpIpGroup* tcpGroup_ = nullptr;
    stations::TFM_Barcode* barcodeDialog_ = nullptr;
    // Deleted by the main form when it closes.
    QPointer<stations::TFM_BrisvelTcpIp> serverForm_;
    bool zovControlsBuilt_ = false;
    bool closeAfterRun_ = false;  // CLOSE_AP came during a run
    bool flushScheduled_ = false;
    bool lastStartBegan_ = false;  // the last Start a station asked for was taken: a finish follows
};

}  // namespace fabtool::ui
