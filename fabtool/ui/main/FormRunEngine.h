#pragma once
// The run engine behind the main form: the engine's run controller with the form, its station
// and its library as the controller's three sides, the run timers (the 100 ms finish poll, the
// one-second run-time counter) and the pump of the workers' UI calls on the UI thread. The form
// knows it only through the RunController seam.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "ApplyOptionsToMpInfo.h"
#include "DriveSettingTable.h"
#include "FirmwareImageSet.h"
#include "LibraryDrives.h"
#include "LoadFirmwareImages.h"
#include "RunController.h"
#include "RunControl.h"
#include "RunPreparer.h"

class QTimer;

namespace fabtool::ui {

class TMainForm;
namespace parameter {
class TFM_ParameterPage;
}

// The Parameter page's power/clock, thermal-throttle and SMART temperature panels as the MP
// information and drive-setting builders read them at Start (and at the export).
void TakeParameterPanels(const parameter::TFM_ParameterPage& page, engine::images::MpInfoControls& mpInfo,
                         engine::images::DriveSettingControls& driveSetting);

// The Parameter page's controls the flows read while they run, copied into the run's form
// snapshot at Start ("visible" is the control's own state, whichever page is in front).
void TakeParameterSnapshot(const parameter::TFM_ParameterPage& page, engine::MainFormSnapshot& form);

class FormRunEngine final : public RunController,
                            private engine::control::RunForm,
                            private engine::control::RunStation,
                            private engine::control::RunDevices {
public:
    FormRunEngine();
    ~FormRunEngine() override;

    // ---- the seam ----
    void Bind(TMainForm& form) override;
    bool RunActive() const override;
    bool RunHoldsPorts() const override;
    bool StartRun(std::uint32_t selectedMask, RunKind kind) override;
    bool RdtReadRunning() const override;
    void LinkRunRecords() override;
    void Restart() override;
    void Stop() override;
    PortResult LastPortResult(int port) const override;
    RdtDirectReadResult ReadRdtResultByDll(int port) override;

    engine::control::RunController* controller() { return controller_.get(); }

private:
    // RunForm
    engine::control::RunStartInputs InputsForRun() override;
    std::uint32_t SelectedPorts() override;
    void SetStartEnabled(bool enabled) override;
    void EnterRunState() override;
    void ShowFinishButtons() override;
    void ShowIdleButtons() override;
    void ArmFinishPoll(bool on) override;
    void ArmRunTimeCounter(bool on) override;
    void ShowRunTime(std::string_view text) override;
    void ShowStatus(std::string_view text) override;
    void ShowPortStatus(int port, std::string_view text, int colour, int percent) override;
    void ResetPortPanels() override;
    void ShowPassFailCount(int tested, int passed, int failed) override;
    void SaveConfiguration() override;
    void ReloadSettingSet() override;
    void EndCommandLineRun(int exitCode) override;
    void PumpMessages() override;
    void ShowSerialStart(std::string_view next) override;
    void WaitWithMessages(std::uint32_t ms) override;
    void ShowDeviceInformation(const engine::DeviceInformationView& view) override;
    void ShowZovResult(const engine::ZovResultView& view) override;
    void SetSlotPowerState(bool leftOff, bool restored) override;
    void ShowFinishPrompt(engine::control::FinishPrompt prompt) override;
    void ScanNoDriveReadRDTErrorHandiling() override;
    void StorePortRdtResult(int port, std::span<const std::uint8_t> record, std::span<const std::uint8_t> thresholds,
                            std::span<const std::uint8_t> status) override;
    void ReadRdtRunFinished() override;
    void NormalRunFinished(const engine::PortResultSummaryTable& summaries) override;

    // RunStation
    void SetAllSlotLightsIdle() override;
    void SetSlotLight(int slot, bool pass) override;
    void PowerOffAfterRun() override;
    void CutOffPower() override;
    void PowerOn() override;
    void PowerOnAfterStop() override;
    bool OneSlotTestersInUse() override;
    bool DetectOneSlotTesters() override;
    void ForgetOneSlotTesters() override;
    void PowerOnOneSlotTesters() override;
    void PowerCycleForFormat() override;
    void ReportResults(const std::array<std::uint8_t, engine::kPortCount>& reportCodes,
                       const std::array<std::uint16_t, engine::kPortCount>& stationResults) override;
    void PowerCycleForDeferredIsp(std::uint32_t ports) override;
    bool PoweredOnForRdtRead() override;
    bool TesterNeedsFullPowerCycle() override;
    void DeviceChangeStopButton() override;
    engine::control::RdtReadPowerState RdtReadPower() override;
    void ApplyRdtReadPower(const engine::control::RdtReadPowerPlan& plan) override;

    // RunDevices
    int CountAttachedDevices() override;
    void RescanDevices() override;
    VX4810QT* DeviceOf(int port) override;
    bool PortHasDevice(int port) override;
    void RestartDisksAfterWipe() override;

    void PrintCommandLineResults(int exitCode);
    // TM_DeviceChangeDialog, armed by the change-device prompt's answer.
    void TM_DeviceChangeDialogTimer();
    void ConnectDeviceChangePrompt();
    void CloseWhenWorkersEnded(int exitCode);

    TMainForm* form_ = nullptr;
    std::unique_ptr<engine::PortRunRecords> records_;
    std::unique_ptr<engine::control::RunController> controller_;
    std::unique_ptr<engine::LibraryDrives> drives_;
    // Start's preparation, from the run request alone.
    std::unique_ptr<engine::control::RunPreparer> preparer_;
    QTimer* uiCallPump_ = nullptr;
    bool runHoldsForm_ = false;   // from EnterRunState until the finish or idle buttons
    std::array<bool, engine::kPortCount> deviceLabelNarrowed_{};   // product-level mode, once per label
};

}  // namespace fabtool::ui
