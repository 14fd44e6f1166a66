#include "FormRunEngine.h"

#include "PostRunFormat.h"

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "ConfigIni.h"
#include "DeviceList.h"
#include "FlashDatabase.h"
#include "FormStations.h"
#include "PortResultInputs.h"
#include "SaveFileForLinuxBin.h"
#include "SettingSet.h"
#include "StationHardware.h"
#include "TFM_ParameterPage.h"
#include "TMainForm.h"
#include "platform/Clock.h"

namespace fabtool::ui {

namespace fs = std::filesystem;
using engine::control::RunStartInputs;

namespace {

// The vendor WWN group's choice: "Morvek" reads the serial as a decimal number.
engine::WwnSerialReading WwnReadingOf(const TMainForm& f) {
    const bool morvek = f.ParameterPage && f.ParameterPage->RB_Morvek && f.ParameterPage->RB_Morvek->isChecked();
    return morvek ? engine::WwnSerialReading::Decimal : engine::WwnSerialReading::Hexadecimal;
}

// The panels' colour values are the design's BGR numbers (255 red, 32768 green).
QString ColourName(int colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF).name();
}

QString Shown(std::string_view text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    shown.replace("\n\r", "\n");
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    return shown;
}

// The Parameter page's pretest option as shown (ComboBox_PretestOption); the configuration's
// when the page is not there.
int PretestOptionIndexOf(const TMainForm& f) {
    if (f.ParameterPage)
        if (const auto* list = f.ParameterPage->ControlAs<QComboBox>("ComboBox_PretestOption")) return list->currentIndex();
    return f.procedure().PretestOption;
}

}  // namespace

void TakeParameterPanels(const parameter::TFM_ParameterPage& page, engine::images::MpInfoControls& mpInfo,
                         engine::images::DriveSettingControls& driveSetting) {
    const parameter::TFM_ParameterPage::RunPanelStates st = page.RunPanels();
    mpInfo.powerClockVisible = st.powerClockVisible;
    mpInfo.thermalThrottleVisible = st.thermalThrottleVisible;
    mpInfo.enThermalThrottleChecked = st.enThermalThrottleChecked;
    mpInfo.smartTemperatureOffsetVisible = st.smartTemperatureOffsetVisible;
    mpInfo.smartTemperatureVisible = st.smartTemperatureVisible;
    driveSetting.powerClockVisible = st.powerClockVisible;
    driveSetting.ps0FlashClockText = st.ps0FlashClockText;
}

void TakeParameterSnapshot(const parameter::TFM_ParameterPage& page, engine::MainFormSnapshot& form) {
    auto shown = [&](const char* name) {
        const QWidget* w = page.Control(name);
        return w != nullptr && !w->isHidden();
    };
    auto checked = [&](const char* name) {
        const auto* box = page.ControlAs<QAbstractButton>(name);
        return box != nullptr && box->isChecked();
    };
    form.downloadEfuseKey = checked("CB_DownloadEfuseKey") && shown("CB_DownloadEfuseKey");
    form.programEfuseKey = checked("CB_ProgramEfuseKey") && shown("CB_ProgramEfuseKey");
    form.programProductionKey = checked("CB_ProgramProductionKey") && shown("CB_ProgramProductionKey");
    form.setPsidButtonVisible = page.BTN_SetPSID != nullptr && !page.BTN_SetPSID->isHidden();
    form.psidSetChecked = page.CB_PsidSet != nullptr && page.CB_PsidSet->isChecked();
    if (const auto* security = page.ControlAs<QComboBox>("ComboBox_OEMSecurity"))
        form.oemSecurityIndex = security->currentIndex();
    if (page.EDT_MsidSet) form.msidText = page.EDT_MsidSet->text().toStdString();
    form.slcNsPercentageChecked = checked("CB_SlcNsPercentage");
    if (page.CMB_SlcNsPercentage) form.slcNsPercentageText = page.CMB_SlcNsPercentage->currentText().toStdString();
    form.formatChecked = checked("CB_Format");
    form.formatVisible = shown("CB_Format");
    form.testWritePerformance = checked("CheckBox_TestWritePerformance") && shown("CheckBox_TestWritePerformance");
    if (page.ComboBox_DiskSize) form.diskSizeIndex = page.DiskSizeIndexForRun();
    form.thermalThrottleInForce = page.RunPanels().ThermalThrottleInForce();
    form.formatFat32Checked = page.RB_FAT32 != nullptr && page.RB_FAT32->isChecked();
    form.formatNtfsChecked = page.RB_NTFS != nullptr && page.RB_NTFS->isChecked();
    if (page.EDT_FormatLabel) form.formatLabel = page.EDT_FormatLabel->text().toStdString();
    form.magTableFileChecked = checked("CB_MagTableFile") && shown("CB_MagTableFile");
    if (page.EDT_MagTableFile) form.magTableFileName = page.EDT_MagTableFile->text().toStdString();
}

FormRunEngine::FormRunEngine()
    : records_(engine::MakePortRunRecords()), images_(std::make_unique<engine::images::FirmwareImageSet>()) {}

FormRunEngine::~FormRunEngine() = default;

void FormRunEngine::Bind(TMainForm& form) {
    form_ = &form;
    drives_ = std::make_unique<engine::LibraryDrives>(form.library_.exports(), form.library_.passThrough());
    engine::control::RunForm& runForm = *this;
    engine::control::RunPreparation& preparation = *this;
    engine::control::RunStation& station = *this;
    controller_ = std::make_unique<engine::control::RunController>(*records_, runForm, preparation, station, form,
                                                                   form.toolFolder());
    // Passed ports are formatted after the run by the engine's formatter, one port at a time.
    controller_->SetFormatter([this](int port, engine::PortRunRecord& record) {
        engine::control::FormatOutcome outcome;
        const engine::FlowSettings* settings = controller_->RunSettings();
        if (!settings) return outcome;
        engine::PortRunRecord* one[] = {&record};
        const auto results = engine::FormatPassedPorts(one, *settings, [](int, std::string_view) {});
        for (const auto& result : results) {
            if (result.port != port) continue;
            outcome.ok = result.formatted && result.code == engine::kVerifyPassed;
            outcome.text = result.message;
            outcome.code = result.code;
        }
        return outcome;
    });

    form.TM_WaitInitializeCardFinish = new QTimer(&form);
    form.TM_WaitInitializeCardFinish->setObjectName("TM_WaitInitializeCardFinish");
    form.TM_WaitInitializeCardFinish->setInterval(100);
    QObject::connect(form.TM_WaitInitializeCardFinish, &QTimer::timeout, &form,
                     [this] {
                         controller_->FinishPoll();
                         // The run has ended: the ID Table page may read the ports again.
                         if (!form_->TM_WaitInitializeCardFinish->isActive() && !RunActive()) form_->ShowIDTableInit();
                     });
    form.TM_InitialCardSpendTime = new QTimer(&form);
    form.TM_InitialCardSpendTime->setObjectName("TM_InitialCardSpendTime");
    form.TM_InitialCardSpendTime->setInterval(1000);
    QObject::connect(form.TM_InitialCardSpendTime, &QTimer::timeout, &form, [this] { controller_->RunTimeTick(); });
    // The workers' panel updates wait for this pump; it runs whenever the UI thread is idle.
    uiCallPump_ = new QTimer(&form);
    uiCallPump_->setInterval(10);
    QObject::connect(uiCallPump_, &QTimer::timeout, &form, [this] { controller_->PumpUiCalls(); });
    uiCallPump_->start();
    QObject::connect(form.BTN_Restart, &QPushButton::clicked, &form, [this] { Restart(); });
    QObject::connect(form.BTN_Stop, &QPushButton::clicked, &form, [this] { Stop(); });
    QObject::connect(form.CheckBox_RepeatMP, &QCheckBox::toggled, &form,
                     [this](bool on) { controller_->SetRepeat(on); });
    ConnectDeviceChangePrompt();
}

bool FormRunEngine::RunActive() const {
    return controller_ && const_cast<engine::control::RunController&>(*controller_).WorkersAlive();
}

bool FormRunEngine::RunHoldsPorts() const { return runHoldsForm_ || RunActive(); }

bool FormRunEngine::StartRun(std::uint32_t selectedMask) {
    return controller_ && controller_->Start(selectedMask);
}

void FormRunEngine::Restart() {
    if (controller_) controller_->Restart();
}

void FormRunEngine::Stop() {
    if (controller_) controller_->Stop();
}

// ---------------------------------------------------------------------------------------------
// RunForm

RunStartInputs FormRunEngine::InputsForRun() {
    TMainForm& f = *form_;
    RunStartInputs in;
    engine::FlowSettings& s = in.settings;
    s.system = f.system_;
    s.procedure = *f.procedure_;
    // Show Result's run reads the drives' RDT results instead of running the MP flow.
    s.procedure.RdtReadRun = f.readRdtRun ? 1 : 0;
    s.form.mpNoResetCpuChecked = f.CB_MpNoResetCPU->isChecked();
    s.form.mainPageActive = f.OnMainPage();
    if (f.ParameterPage) TakeParameterSnapshot(*f.ParameterPage, s.form);
    s.toolFolder = f.toolFolder().string() + "/";
    const platform::LocalTime now = platform::CurrentClock().Now();
    char dump[64];
    std::snprintf(dump, sizeof dump, "PtestLogFile_Drive%d_%02d_%02d", now.year, now.month, now.day);
    s.dumpFolder = (f.toolFolder() / "TestResult" / dump).string();
    s.usbBridgeMode = f.usbBridgeMode();
    s.typeFolderFound = !f.extras_.CurrentFirmwareFolder.empty();
    s.startedWithS = f.AutoStartRequested();
    s.snIndicatorTable = f.snTable_;
    const stations::BarcodeTables& scanned = f.stations().barcodes();
    s.barcodeReady = scanned.ready;
    for (std::size_t row = 0; row < s.barcodeSerials.size(); ++row)
        s.barcodeSerials[row].assign(scanned.sn[row].data(), stations::kBarcodeSnLength);
    in.portOptions.vendorIdVisible = f.extras_.showVendorId;
    in.portOptions.eraseWholeCard = f.CB_EraseWholeCard && f.CB_EraseWholeCard->isChecked() && !f.CB_EraseWholeCard->isHidden();
    in.portOptions.ffuRun = f.FfuRunRequested;
    in.portOptions.fixtureSlotCount = f.hardware_.fixture().GetFixtureSlotCount(0);
    in.portOptions.flashPartName = f.procedure_->FlashPartNum;
    in.commandLineRun = f.AutoStartRequested();
    in.pretestOptionIndex = PretestOptionIndexOf(f);
    in.pemuPlace.toolFolder = f.toolFolder();
    in.pemuPlace.logFolder = f.extras_.pemuLogPath;
    in.pemuPlace.station = f.extras_.pemuStation;
    in.doNotPowerOff = f.extras_.DoNotPowerOff != 0;
    in.noCloseRequested = f.NoCloseRequested();
    in.toolVersion = f.toolVersionText_;
    return in;
}

std::uint32_t FormRunEngine::SelectedPorts() { return form_->masks_.selected; }

void FormRunEngine::SetStartEnabled(bool enabled) { form_->BTN_MultiDeviceStart2->setEnabled(enabled); }

void FormRunEngine::EnterRunState() {
    TMainForm& f = *form_;
    f.DisableFormBase();
    runHoldsForm_ = true;
    f.ShowIDTableInit();
    for (QWidget* w : {static_cast<QWidget*>(f.BTN_PowerOn), static_cast<QWidget*>(f.BTN_PowerOff),
                       static_cast<QWidget*>(f.GroupBox_PCIeTesterPower), static_cast<QWidget*>(f.BTN_MultiDeviceStart2),
                       static_cast<QWidget*>(f.BTN_FixPort), static_cast<QWidget*>(f.GroupBox_OneSlotPower),
                       static_cast<QWidget*>(f.Button_FFU)})
        w->hide();
}

void FormRunEngine::ShowFinishButtons() {
    TMainForm& f = *form_;
    f.BTN_Restart->show();
    f.BTN_Stop->show();
    if (f.system_.ZovMPMode) {
        f.Button_ZovRestart->show();
        f.Button_ZovStop->show();
    }
    runHoldsForm_ = false;
    f.EnableFormBase();
}

void FormRunEngine::ShowIdleButtons() {
    TMainForm& f = *form_;
    f.BTN_Restart->hide();
    f.BTN_Stop->hide();
    f.BTN_PowerOn->show();
    f.BTN_PowerOff->show();
    f.GroupBox_PCIeTesterPower->show();
    f.Button_FFU->setVisible(f.system_.ShowFFU != 0);
    f.BTN_MultiDeviceStart2->show();
    f.BTN_FixPort->setVisible(f.system_.FixPortEnable != 0);
    runHoldsForm_ = false;
    f.EnableFormBase();
}

void FormRunEngine::ArmFinishPoll(bool on) {
    if (on) form_->TM_WaitInitializeCardFinish->start();
    else form_->TM_WaitInitializeCardFinish->stop();
}

void FormRunEngine::ArmRunTimeCounter(bool on) {
    if (on) form_->TM_InitialCardSpendTime->start();
    else form_->TM_InitialCardSpendTime->stop();
}

void FormRunEngine::ShowRunTime(std::string_view text) { form_->Edit_InitialCardTime->setText(Shown(text)); }

void FormRunEngine::ShowStatus(std::string_view text) { form_->LB_Status1->setText(Shown(text)); }

void FormRunEngine::ShowPortStatus(int port, std::string_view text, int colour, int percent) {
    if (port < 0 || port >= kPorts) return;
    TMainForm& f = *form_;
    const QString style = "color: " + ColourName(colour);
    if (!f.OnMainPage()) {
        f.LB_Status2->setStyleSheet(style);
        f.LB_Status2->setText(Shown(text));
        return;
    }
    PortPanel& panel = f.ports[static_cast<std::size_t>(port)];
    if (percent >= 0) panel.CG_Device->setValue(percent);
    panel.LB_DeviceStatus->setStyleSheet(style);
    panel.LB_DeviceStatus->setText(Shown(text));
}

void FormRunEngine::ResetPortPanels() { form_->ResetPortPanels(); }

void FormRunEngine::ShowPassFailCount(int tested, int passed, int failed) {
    form_->TestCount = tested;
    form_->PassCount = passed;
    form_->FailCount = failed;
    form_->UpdatePassFailCount();
}

void FormRunEngine::ReloadSettingSet() {
    (void)settings::ReadSettingSet(form_->toolFolder(), form_->system_, form_->snTable_);
}

void FormRunEngine::PrintCommandLineResults(int exitCode) {
    TMainForm& f = *form_;
    const std::uint32_t started = controller_->LastStartedPorts();
    const std::uint32_t passed = controller_->LastPassedPorts();
    const std::uint32_t selected = controller_->LastSelectedPorts();
    for (int port = 0; port < kPorts; ++port) {
        const bool ran = (started >> port & 1u) != 0;
        if (!ran && (selected >> port & 1u) == 0) continue;
        QString text = f.ports[static_cast<std::size_t>(port)].LB_DeviceStatus->text();
        text.replace('\n', " / ");
        if (!ran) text = text.isEmpty() ? QString("not started") : "not started: " + text;
        std::printf("Port%02d %s: %s\n", port + 1, (passed >> port & 1u) ? "PASS" : "FAIL", text.toStdString().c_str());
    }
    if (started == 0) std::printf("No port was started.\n");
    if (engine::RunLogEnabled(f.system_))
        std::printf("Run log: %s\n", controller_->RunLog().LogPath().string().c_str());
    else
        std::printf("Run log: off (System.ini [OPTION] SaveLogFile=0)\n");
    std::printf("Reports: %s\n", (f.toolFolder() / "Log File").string().c_str());
    std::printf("Result: %s (exit %d)\n", exitCode == 0 ? "PASS" : "FAIL", exitCode);
    std::fflush(stdout);
}

void FormRunEngine::EndCommandLineRun(int exitCode) {
    PrintCommandLineResults(exitCode);
    CloseWhenWorkersEnded(exitCode);
}

void FormRunEngine::CloseWhenWorkersEnded(int exitCode) {
    // The form's close frees the library; a cut-off worker still inside a library call must
    // leave it first (its commands fail at once with the slots' power gone).
    QTimer::singleShot(50, form_, [this, exitCode] {
        if (controller_->WorkersAlive()) {
            CloseWhenWorkersEnded(exitCode);
            return;
        }
        form_->close();
        QCoreApplication::exit(exitCode);
    });
}

void FormRunEngine::PumpMessages() { QApplication::processEvents(); }

// ---------------------------------------------------------------------------------------------
// RunPreparation

// The flash choice checked and a fresh image set with the configuration's core lengths and the
// flash part's database entry, ready for the loader.
FormRunEngine::Export FormRunEngine::PrepareImageSet(engine::images::ImageLoadInputs& load) {
    TMainForm& f = *form_;
    const std::string flash = f.procedure_->FlashPartNum;
    if (flash.empty()) {
        MsgError(f, "No flash selected\n\r Please checking flash information before initial card");
        return Export::NoFlash;
    }
    const std::string configName = f.CMB_ConfigList->currentText().toStdString();
    // The image lengths and the flash entry come with the configuration; they are read again
    // into copies so that nothing the operator set on the form is replaced.
    settings::SYSTEM_INI system = f.system_;
    settings::TestProcedureStruct procedure = *f.procedure_;
    auto read = settings::ReadConfigIni(f.toolFolder() / "Config" / (configName + ".ini"), {f.toolFolder()}, system,
                                        procedure);
    if (!read || !read->found) {
        MsgError(f, read ? "Load " + configName + ".ini Fail" : read.error());
        return Export::Failed;
    }
    images_ = std::make_unique<engine::images::FirmwareImageSet>();
    images_->Core0Length = read->lengths.Core0Length;
    images_->Core1Length = read->lengths.Core1Length;
    images_->FlashDbEntry.partName = flash;
    if (auto entry = settings::ReadFlashDbEntry(f.toolFolder(), images_->FlashDbEntry); !entry) {
        MsgError(f, entry.error());
        return Export::Failed;
    }
    load.toolFolder = f.toolFolder();
    load.flashListText = flash;
    load.configName = configName;
    return Export::Written;
}

FormRunEngine::Export FormRunEngine::LoadImageSet() {
    engine::images::ImageLoadInputs load;
    if (const Export prepared = PrepareImageSet(load); prepared != Export::Written) return prepared;
    const engine::images::ImageLoadResult loaded =
        engine::images::LoadFirmwareImages(*images_, form_->system_, *form_->procedure_, load);
    if (!loaded.ok) {
        for (const std::string& message : loaded.messages) MsgError(*form_, message);
        MsgError(*form_, "Load Bin File Fail");
        return Export::Failed;
    }
    return Export::Written;
}

FormRunEngine::Export FormRunEngine::WriteExportSet() {
    TMainForm& f = *form_;
    engine::images::ExportInputs in;
    if (const Export prepared = PrepareImageSet(in.load); prepared != Export::Written) return prepared;
    const std::string& flash = in.load.flashListText;
    in.driveSettingControls.flashListText = flash;
    if (f.ParameterPage) TakeParameterPanels(*f.ParameterPage, in.mpInfoControls, in.driveSettingControls);
    if (f.ParameterPage) {
        engine::MainFormSnapshot chosen;
        TakeParameterSnapshot(*f.ParameterPage, chosen);
        in.magTableChosen = chosen.magTableFileChecked && !chosen.magTableFileName.empty();
    }
    in.pretestOptionIndex = PretestOptionIndexOf(f);
    if (f.ParameterPage) {
        if (const auto* revision = f.ParameterPage->ControlAs<QLineEdit>("Edit_FWRevision"))
            in.fwRevisionEdit = revision->text().toStdString();
        if (f.ParameterPage->EDT_MsidSet) in.msidText = f.ParameterPage->EDT_MsidSet->text().toStdString();
    }
    in.vendorIdVisible = f.extras_.showVendorId;
    in.wwnSerialReading = WwnReadingOf(f);
    // The versions the window's title was made from (MP-information bytes 4912 and 4928).
    in.libraryVersion = f.libraryVersionText_;
    in.toolVersion = f.toolVersionText_;
    // The serial-number table as it stands: rows of spaces when nothing was scanned.
    const stations::BarcodeTables& scanned = f.stations().barcodes();
    for (std::size_t row = 0; row < in.barcodeSerials.size(); ++row)
        in.barcodeSerials[row].assign(scanned.sn[row].data(), stations::kBarcodeSnLength);
    const engine::images::ExportResult exported = engine::images::SaveFileForLinuxBin(*images_, *f.procedure_, f.system_, in);
    if (!exported.ok) {
        for (const std::string& message : exported.messages) MsgError(f, message);
        return Export::Failed;
    }
    return Export::Written;
}

bool FormRunEngine::WipeVolumes(const settings::TestProcedureStruct& procedure) {
    TMainForm& f = *form_;
    bool wiped = false;
    for (int port = 0; port < kPorts; ++port) {
        if (!PortHasDevice(port)) continue;
        VX4810QT& device = *DeviceOf(port);
        engine::control::VolumeCandidate candidate;
        candidate.shortName = device.GetShortName();
        std::vector<std::uint8_t> flashId(2048, 0);
        // A drive answers the vendor flash-ID read only when it is the controller under test.
        candidate.recognisedController = device.ReadFlashId(flashId, 0) == kVendorOk;
        const auto storage = device.Device();
        candidate.systemDisk = storage == nullptr || storage->IsSystemDisk();
        if (!engine::control::ShouldWipeVolume(candidate, procedure)) continue;
        const std::vector<std::uint8_t> zeros(1024, 0);
        if (device.WriteSectors10(0, 2, zeros) != 0) wiped = true;
    }
    if (wiped) {
        f.hardware_.KestrupRestartDisks();
        f.BTN_InitSystemHddClick();
    }
    return wiped;
}

bool FormRunEngine::ScanLibraryDrives() {
    TMainForm& f = *form_;
    engine::ScanOptions options;
    options.usbBridgeMode = f.usbBridgeMode();
    options.failTimeOut = f.procedure_->FailTimeOut;
    libraryDriveFound_ = false;
    if (drives_->ScanLibraryDrives(true, options, f) == 0) return false;
    if (drives_->driveCount() == 0) return false;
    libraryDriveFound_ = true;
    return drives_->CheckDLLScanCountSameAsFabTool(drives_->driveCount(), *this, f) != 0;
}

bool FormRunEngine::PortHasDevice(int port) {
    const PortEntry& entry = form_->portTable_[static_cast<std::size_t>(port)];
    if (!entry.HasDevice() || entry.mode == kModeNoCard) return false;
    return NvmeDevices()[static_cast<std::size_t>(entry.device)].IsAttached();
}

engine::images::PortBuildResult FormRunEngine::BuildPortRunData(engine::PortRunRecord& record) {
    TMainForm& f = *form_;
    if (!serials_.Started()) serials_.Begin(f.procedure_->SERIALBEGIN, f.procedure_->SERIALEND, f.procedure_->SNINDEX + 4);
    if (engine::control::SerialsAdvance(*f.procedure_, f.stations().barcodes().ready) && !serials_.HasRoom()) {
        engine::images::PortBuildResult ended;
        ended.serialRangeEnded = true;
        return ended;
    }
    engine::images::PortBuildControls controls;
    controls.snStart = serials_.Current();
    controls.snMask = f.procedure_->SERIALMASK;
    controls.psidSet = f.procedure_->PSIDInfo;
    controls.msidSet = f.procedure_->MSIDInfo;
    controls.vendorIdVisible = f.extras_.showVendorId;
    controls.wwnSerialReading = WwnReadingOf(f);
    controls.driveSetting.flashListText = f.procedure_->FlashPartNum;
    if (f.ParameterPage) TakeParameterPanels(*f.ParameterPage, controls.mpInfo, controls.driveSetting);
    engine::images::PortBuildServices services;
    services.toolFolder = f.toolFolder();
    const auto snRows = engine::images::SnIndicatorRowsOf(f.snTable_);
    services.snIndicatorTable = &snRows;
    // The codes scanned at Start or handed over by the station server.
    const stations::BarcodeTables& scanned = f.stations().barcodes();
    engine::images::BarcodeTables barcodes;
    barcodes.ready = scanned.ready;
    for (std::size_t row = 0; row < barcodes.sn.size(); ++row) {
        barcodes.sn[row].assign(scanned.sn[row].data(), stations::kBarcodeSnLength);
        barcodes.ppid[row].assign(scanned.ppid[row].data(), stations::kBarcodeIdLength);
        barcodes.psid[row].assign(scanned.psid[row].data(), stations::kBarcodeIdLength);
    }
    services.barcodes = &barcodes;
    engine::images::PortBuildResult built =
        engine::control::SnapshotPortSettings(record, *images_, *f.procedure_, f.system_, controls, services);
    if (built.nextSnStart) {
        serials_.Advance(*built.nextSnStart);
        // The page carries the advanced serial; the finish saves it with the configuration, so
        // the next run (of this program or the next) goes on from there. A range that came
        // round has no next serial: the page is left without one, and Start refuses it.
        const std::string next = serials_.CameRound() ? std::string() : serials_.Current();
        if (f.ParameterPage)
            if (auto* begin = f.ParameterPage->ControlAs<QLineEdit>("EDT_SNStart")) begin->setText(QString::fromStdString(next));
    }
    return built;
}

VX4810QT* FormRunEngine::DeviceOf(int port) {
    const PortEntry& entry = form_->portTable_[static_cast<std::size_t>(port)];
    return entry.HasDevice() ? &NvmeDevices()[static_cast<std::size_t>(entry.device)] : nullptr;
}

DriveRef FormRunEngine::LibraryDriveOf(int port) {
    VX4810QT* device = DeviceOf(port);
    if (device == nullptr) return nullptr;
    int index = -1;
    if (form_->usbBridgeMode()) {
        index = drives_->DriveIndexOfPortId(PortLocationIdOf(*device));
    } else {
        index = drives_->DriveIndexOfLocation(PortLocationIdOf(*device));
    }
    return index < 0 ? nullptr : drives_->DriveRefOf(index);
}

const engine::TestLibraryExports& FormRunEngine::Exports() { return form_->library_.exports(); }

void FormRunEngine::CloseLibraryDrives() { drives_->CloseLibraryDrives(*form_); }

// ---------------------------------------------------------------------------------------------
// RunStation

void FormRunEngine::SetAllSlotLightsIdle() { form_->hardware_.SetAllSlotLeds(); }

void FormRunEngine::SetSlotLight(int slot, bool pass) {
    FixtureControl& fixture = form_->hardware_.fixture();
    if (pass) fixture.SetSlotLedPass(slot);
    else fixture.SetSlotLedFail(slot);
}

void FormRunEngine::PowerOffAfterRun() {
    form_->BTN_PowerOffClick();
    if (form_->oneSlotTestersPresent_) form_->PowerOffOneSlot582Tester();
}

void FormRunEngine::CutOffPower() {
    form_->TesterPowerOff();
    if (form_->oneSlotTestersPresent_) form_->PowerOffOneSlot582Tester();
}

bool FormRunEngine::RestorePower() {
    TMainForm& f = *form_;
    if (f.oneSlotTestersPresent_) {
        if (!f.hardware_.DetectOneSlotTesters()) {
            f.oneSlotTestersPresent_ = false;
            return false;
        }
        f.PowerOnOneSlot582Tester();
        f.RescanDevices();
        f.RefreshPortPanels();
        return true;
    }
    f.BTN_PowerOnClick();
    return true;
}

void FormRunEngine::PowerOn() { form_->BTN_PowerOnClick(); }

void FormRunEngine::PowerCycleForFormat() {
    form_->BTN_PowerOffClick();
    form_->WaitWithMessages(100);
    form_->BTN_PowerOnClick();
    form_->WaitWithMessages(5000);
}

void FormRunEngine::ReportResults(const std::array<std::uint8_t, engine::kPortCount>& reportCodes,
                                  const std::array<std::uint16_t, engine::kPortCount>& stationResults) {
    form_->stations().ReportResults(controller_->LastStartedPorts(), controller_->LastPassedPorts(), reportCodes,
                                    stationResults);
}

RunController::PortResult FormRunEngine::LastPortResult(int port) const {
    PortResult result;
    if (port < 0 || port >= engine::kPortCount) return result;
    const engine::PortRunRecord& record = (*records_)[static_cast<std::size_t>(port)];
    // A worker may still write its record: the station reads it between runs only.
    if (RunActive()) return result;
    // A passed record still holds the major code of its last step: a passed port has no error.
    // A port of the last run passed by that run's outcome (the flows other than the MP run leave
    // the run-result word at "failed" when they pass, and a late step can fail a passed flow).
    const std::uint32_t bit = 1u << port;
    const bool passed = (controller_->LastStartedPorts() & bit) != 0 ? (controller_->LastPassedPorts() & bit) != 0
                                                                     : record.resultWord == engine::kResultPassed;
    if (!passed) {
        result.major = record.majorCode;
        result.sub = record.subCode;
    }
    result.message = engine::RunLogEntryOf(record).ErrorMessage;
    return result;
}

// ---------------------------------------------------------------------------------------------
// ToolDevices

int FormRunEngine::CountAttachedDevices() {
    int count = 0;
    for (int port = 0; port < kPorts; ++port) count += PortHasDevice(port) ? 1 : 0;
    return count;
}

void FormRunEngine::RescanDevices() { form_->RescanDevices(); }

}  // namespace fabtool::ui
