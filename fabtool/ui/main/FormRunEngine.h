#pragma once
// The run engine behind the main form: the engine's run controller with the form, its station
// and its library as the controller's three sides, the run timers (the 100 ms finish poll, the
// one-second run-time counter) and the pump of the workers' UI calls on the UI thread. The form
// knows it only through the RunController seam.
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
#include "SerialRange.h"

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
                            private engine::control::RunPreparation,
                            private engine::control::RunStation,
                            private engine::ToolDevices {
public:
    FormRunEngine();
    ~FormRunEngine() override;

    // ---- the seam ----
    void Bind(TMainForm& form) override;
    bool RunActive() const override;
    bool RunHoldsPorts() const override;
    bool StartRun(std::uint32_t selectedMask) override;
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
    void WaitWithMessages(std::uint32_t ms) override;
    void ShowDeviceInformation(const engine::DeviceInformationView& view) override;
    void ShowFinishPrompt(engine::control::FinishPrompt prompt) override;
    void ScanNoDriveReadRDTErrorHandiling() override;
    void StorePortRdtResult(int port, std::span<const std::uint8_t> record, std::span<const std::uint8_t> thresholds,
                            std::span<const std::uint8_t> status) override;
    void ReadRdtRunFinished() override;
    void NormalRunFinished(const engine::PortResultSummaryTable& summaries) override;

    // RunPreparation
    bool CheckSerialOverflow() override;
    Export WriteExportSet() override;
    Export LoadImageSet() override;
    bool WipeVolumes(const settings::TestProcedureStruct& procedure) override;
    bool ScanLibraryDrives() override;
    bool PortHasDevice(int port) override;
    bool FlashIdMatches(int port) override;
    engine::images::PortBuildResult BuildPortRunData(engine::PortRunRecord& record) override;
    VX4810QT* DeviceOf(int port) override;
    DriveRef LibraryDriveOf(int port) override;
    const engine::TestLibraryExports& Exports() override;
    void CloseLibraryDrives() override;
    std::vector<std::uint8_t> ManufacturingKey() override { return images_->ManufacturingKey; }
    bool LibraryDriveFound() override { return libraryDriveFound_; }
    const engine::PassThroughExports* MakerLibrary() override;
    engine::control::FlashIdRead ReadFlashIdBlock(int port, std::size_t bytes) override;
    std::optional<engine::control::DriveIdentity> IdentifyPort(int port) override;

    // RunStation
    void SetAllSlotLightsIdle() override;
    void SetSlotLight(int slot, bool pass) override;
    void PowerOffAfterRun() override;
    void CutOffPower() override;
    bool RestorePower() override;
    void PowerOn() override;
    void PowerCycleForFormat() override;
    void ReportResults(const std::array<std::uint8_t, engine::kPortCount>& reportCodes,
                       const std::array<std::uint16_t, engine::kPortCount>& stationResults) override;
    void PowerCycleForDeferredIsp(std::uint32_t ports) override;
    bool PoweredOnForRdtRead() override;
    bool TesterNeedsFullPowerCycle() override;
    void DeviceChangeStopButton() override;
    void PowerAfterRdtRead(bool powerOff) override;

    // ToolDevices
    int CountAttachedDevices() override;
    void RescanDevices() override;

    Export PrepareImageSet(engine::images::ImageLoadInputs& load);
    void PrintCommandLineResults(int exitCode);
    // TM_DeviceChangeDialog, armed by the change-device prompt's answer.
    void TM_DeviceChangeDialogTimer();
    void ConnectDeviceChangePrompt();
    void CloseWhenWorkersEnded(int exitCode);

    TMainForm* form_ = nullptr;
    std::unique_ptr<engine::PortRunRecords> records_;
    std::unique_ptr<engine::control::RunController> controller_;
    std::unique_ptr<engine::LibraryDrives> drives_;
    std::unique_ptr<engine::images::FirmwareImageSet> images_;
    engine::control::SerialCursor serials_;   // the serials this Start hands out
    QTimer* uiCallPump_ = nullptr;
    bool libraryDriveFound_ = true;
    bool runHoldsForm_ = false;   // from EnterRunState until the finish or idle buttons
};

}  // namespace fabtool::ui
