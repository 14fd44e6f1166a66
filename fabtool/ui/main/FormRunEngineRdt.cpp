// The run engine's side of the RDT page: the end of an RDT-read run (each port's record, cell
// thresholds and read status into the page's tables, the power step and its buttons), the
// summaries a normal run leaves for the report-status dialog, and the page's direct read of one
// port through the test library.
#include "FormRunEngine.h"
#include "FormStations.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "ConfigIni.h"
#include "DriveSettingTable.h"
#include "FlashDatabase.h"
#include "LoadFirmwareImages.h"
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

void FormRunEngine::PowerAfterRdtRead(bool powerOff) {
    TMainForm& f = *form_;
    const bool oneButton = f.OneButtonRdtMode;
    const auto showPowerButtons = [&f] {
        f.GroupBox_PCIeTesterPower->show();
        f.BTN_PowerOn->show();
        f.BTN_PowerOff->show();
        f.Button_PowerOnRDTPage->setEnabled(true);
        f.Button_FFU->setVisible(f.system_.ShowFFU != 0);
    };
    if ((f.hardware_.fixture().FixtureReady() && !oneButton) || f.system_.ForceShowPowerOnOff) {
        if (powerOff) {
            if (f.system_.UseInboxDriver) {
                f.BTN_PowerOffClick();
            } else if (f.system_.RDTTurnOnStop && f.RdtPowerOnPending) {
                // With the turn-on-stop option the fixture stays off until the RDT page's power-on; the
                // port table follows the drives, the panels keep what the read drew.
                f.StopNvmeDriverAll();
                f.TesterPowerOff();
                f.ResetDeviceButtons();
                f.RescanDevices();
            } else {
                // Otherwise they are left as the read drew them.
                f.StopNvmeDriverAll();
                f.ResetDeviceButtons();
                f.TesterPowerOffNoUpdateDeviceList();
            }
        }
        showPowerButtons();
    } else if (f.usbBridgeMode()) {
        if (f.system_.USBRDTResultDoNotPowerOff) {
            f.Button_PowerOffRDTPage->setEnabled(true);
            f.Button_ShowRDTResult->setEnabled(true);
        } else if (!oneButton) {
            if (powerOff) f.BTN_PowerOffClick();
            showPowerButtons();
        }
    } else {
        f.Button_ShowRDTResult->setEnabled(true);
    }
    if (oneButton) {
        f.BTN_MultiDeviceStart2->setEnabled(true);
        f.BTN_PowerOff->setEnabled(true);
        f.Button_PowerOffRDTPage->setEnabled(true);
        f.Button_ShowRDTResult->setEnabled(true);
    }
}

// ---------------------------------------------------------------------------------------------
// The direct read

RdtDirectReadResult FormRunEngine::ReadRdtResultByDll(int port) {
    TMainForm& f = *form_;
    RdtDirectReadResult result;
    engine::ScanOptions options;
    options.usbBridgeMode = f.usbBridgeMode();
    options.failTimeOut = f.procedure_->FailTimeOut;
    // No library drive: the scan has said what it found; the read ends without a word.
    if (drives_->ScanLibraryDrives(true, options, f) == 0) return result;
    VX4810QT* device = DeviceOf(port);
    const DriveRef drive = device ? engine::control::LibraryDriveAt(*drives_, *device, f.usbBridgeMode()) : nullptr;
    if (drive == nullptr) {
        drives_->CloseLibraryDrives(f);
        result.errorText = kRdtNoLibraryDriveText;
        return result;
    }
    f.PumpMessages();

    // The images and the drive-setting table as Start builds them for the selected part.
    auto images = std::make_unique<engine::images::FirmwareImageSet>();
    settings::SYSTEM_INI system = f.system_;
    settings::TestProcedureStruct procedure = *f.procedure_;
    const std::string configName = f.CMB_ConfigList->currentText().toStdString();
    bool loaded = false;
    if (auto read = settings::ReadConfigIni(f.toolFolder() / "Config" / (configName + ".ini"), {f.toolFolder()}, system,
                                            procedure);
        read && read->found) {
        images->Core0Length = read->lengths.Core0Length;
        images->Core1Length = read->lengths.Core1Length;
        images->FlashDbEntry.partName = f.procedure_->FlashPartNum;
        engine::images::ImageLoadInputs in;
        in.toolFolder = f.toolFolder();
        in.flashListText = f.procedure_->FlashPartNum;
        in.configName = configName;
        loaded = settings::ReadFlashDbEntry(f.toolFolder(), images->FlashDbEntry).ok() &&
                 engine::images::LoadFirmwareImages(*images, f.system_, *f.procedure_, in).ok;
    }
    if (!loaded) {
        drives_->CloseLibraryDrives(f);
        result.errorText = "Load Bin File Fail";
        return result;
    }
    std::vector<std::uint8_t> table(engine::images::kDriveSettingAreaBytes, 0);
    std::copy(images->DriveSettingFile.begin(), images->DriveSettingFile.end(), table.begin());
    engine::images::DriveSettingControls controls;
    controls.flashListText = f.procedure_->FlashPartNum;
    (void)engine::images::BuildDriveSettingTable(table, *images, *f.procedure_, f.system_, controls, f.toolFolder());

    const engine::TestLibraryExports& dll = f.library_.exports();
    RdtLibraryExports library;
    library.readDriveInfo = dll.dll_VtlDataInVendorCmdReadDriveInfo;
    library.downloadMpisp = dll.dll_VtlPtestDownloadMpisp;
    library.checkRunMode = dll.dll_VtlPtestCheckRunMode;
    library.checkGpio = dll.dll_VtlPtestChkGPIOSetting;
    library.connectivity = dll.dll_VtlPtestFlashConnectivityTest;
    library.setChCeMap = dll.dll_VtlPtestSetChCeMap;
    library.buildParamTable = dll.dll_VtlPtestTranDriveSettingTableToParamTable;
    library.setCardMode = dll.dll_VtlPtestSetCardMode;
    library.tranAdj = dll.dll_VtlPtestTranAdj;
    library.checkRdtReport = dll.dll_VtlPtestCheckRDTReport;
    library.resetDrive = dll.dll_VtlPtestResetDrive;
    library.closeDrives = dll.dll_VtlNVMeClosePCIeDrive;

    RdtDirectReadInput input;
    input.drive = drive;
    const auto mpispSize = static_cast<std::size_t>(std::max(images->MpispSize, 0));
    input.mpispImage = std::span<const std::uint8_t>(images->MpispImage).first(std::min(mpispSize, images->MpispImage.size()));
    const auto seedSize = static_cast<std::size_t>(std::max(images->SeedTableSize, 0));
    input.seedTable = std::span<const std::uint8_t>(images->SeedTable).first(std::min(seedSize, images->SeedTable.size()));
    input.driveSettingTable.assign(table.begin(), table.begin() + engine::images::kDriveSettingFileBytes);
    input.toolFolder = f.toolFolder();
    const std::string label = f.ports[static_cast<std::size_t>(port)].LB_Device->text().toStdString();
    input.serial = PortSerialFromLabel(label);
    input.pumpMessages = [&f] { f.PumpMessages(); };
    result = fabtool::ReadRdtResultByDll(library, input);
    return result;
}

}  // namespace fabtool::ui
