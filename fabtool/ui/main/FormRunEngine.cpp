/*
 * Carries out the run controller's requests on the main form, its power fixture and its port
 * table, and gives the controller the inputs it needs for a run. Bind comes before the rest: it
 * builds the drives, the preparer and the controller, with this object standing as the form,
 * station and device side, and sets up the timers through which the UI thread polls the
 * controller. InputsForRun then copies the form's state into one structure, so that later edits on
 * the pages do not reach a run. EnterRunState sets runHoldsForm_ and either button layout clears
 * it; that flag and the workers' being alive together decide whether the run still holds the
 * ports.
 */
#include "FormRunEngine.h"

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

#include "DeviceList.h"
#include "EventPump.h"
#include "StationWorkQueue.h"
#include "FormStations.h"
#include "PortResultInputs.h"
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
    // The pointer tests come first because the page or its radio button may be absent; either case
    // falls through to hexadecimal. The choice matters for the same digits: "10" is ten in the
    // decimal reading and sixteen in the hexadecimal one.
    const bool morvek = f.ParameterPage && f.ParameterPage->RB_Morvek && f.ParameterPage->RB_Morvek->isChecked();
    return morvek ? engine::WwnSerialReading::Decimal : engine::WwnSerialReading::Hexadecimal;
}

// The panels' colour values are the design's BGR numbers (255 red, 32768 green).
QString ColourName(int colour) {
    // Red is the lowest byte, so the bytes are taken from the bottom up: 32768 is 0x8000, which
    // gives red 0, green 128, blue 0 and the name "#008000"; 255 gives "#ff0000".
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF).name();
}

// Brings all line ends to a single "\n". The pairs must go before the lone "\r", or each pair
// would turn into two breaks. "A\r\n\r\nB" first loses its inner "\n\r" and becomes "A\r\n\nB",
// then "A\n\nB": still two breaks. The size is passed along because a string_view need not end in
// a zero.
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
    // The configuration's value also serves when the page is there but has no such list. A list
    // with nothing selected returns -1, and that goes out unchanged.
    if (f.ParameterPage)
        if (const auto* list = f.ParameterPage->ControlAs<QComboBox>("ComboBox_PretestOption")) return list->currentIndex();
    return f.procedure().PretestOption;
}

}  // namespace

void TakeParameterPanels(const parameter::TFM_ParameterPage& page, engine::images::MpInfoControls& mpInfo,
                         engine::images::DriveSettingControls& driveSetting) {
    // One reading serves both targets, so the power/clock visibility that the two builders get
    // cannot differ.
    const parameter::TFM_ParameterPage::RunPanelStates st = page.RunPanels();
    mpInfo.powerClockVisible = st.powerClockVisible;
    mpInfo.thermalThrottleVisible = st.thermalThrottleVisible;
    mpInfo.enThermalThrottleChecked = st.enThermalThrottleChecked;
    mpInfo.smartTemperatureOffsetVisible = st.smartTemperatureOffsetVisible;
    mpInfo.smartTemperatureVisible = st.smartTemperatureVisible;
    driveSetting.powerClockVisible = st.powerClockVisible;
    driveSetting.ps0FlashClockText = st.ps0FlashClockText;
}

// A check box or button that is missing counts as unchecked and hidden. Texts and indexes behind a
// pointer test are different: when their control is missing, the field keeps the value the
// caller's structure already had.
void TakeParameterSnapshot(const parameter::TFM_ParameterPage& page, engine::MainFormSnapshot& form) {
    auto shown = [&](const char* name) {
        // isHidden asks whether the control itself was hidden; isVisible would also be false for a
        // control whose page is merely not in front, and its option would be lost from the run.
        const QWidget* w = page.Control(name);
        return w != nullptr && !w->isHidden();
    };
    // QAbstractButton is the common base of check boxes and radio buttons, so the lookup by name
    // works for both.
    auto checked = [&](const char* name) {
        const auto* box = page.ControlAs<QAbstractButton>(name);
        return box != nullptr && box->isChecked();
    };
    // A tick left behind on a control that is now hidden must not take effect, so both conditions
    // are needed here, for the other key options, the write performance test and the MAG table
    // file.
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
    // Unlike the key options, the tick and the visibility travel separately here, so the reader of
    // the snapshot has to combine them itself.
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

// The records exist from construction on, so LinkRunRecords already works before Bind, when there
// is no controller and RunActive is false.
FormRunEngine::FormRunEngine()
    : records_(engine::MakePortRunRecords()) {}

// Members are destroyed in reverse order of declaration, so records_ outlives the controller that
// was built on it.
FormRunEngine::~FormRunEngine() = default;

// Each object is built from the ones before it: the drives, then the preparer, then the
// controller. The timers belong to the form and the connections use it as their context, so they
// end with it; the handlers capture this object, which therefore has to outlive the form.
void FormRunEngine::Bind(TMainForm& form) {
    form_ = &form;
    drives_ = std::make_unique<engine::LibraryDrives>(form.library_.exports(), form.library_.passThrough());
    // The three sides are private bases, so only code inside the class may make these conversions;
    // all three references name this same object.
    engine::control::RunForm& runForm = *this;
    engine::control::RunStation& station = *this;
    engine::control::RunDevices& devices = *this;
    preparer_ = std::make_unique<engine::control::RunPreparer>(runForm, devices, form, *drives_, form.library_.exports(),
                                                               &form.library_.passThrough());
    controller_ = std::make_unique<engine::control::RunController>(*records_, runForm, *preparer_, station, form,
                                                                   form.toolFolder());
    // Passed ports are formatted after the run by the engine's formatter, one port at a time.
    controller_->SetFormatter(engine::control::PostRunFormatter(*controller_));

    // This timer and the run-time one are only prepared here and tick after ArmFinishPoll and
    // ArmRunTimeCounter switch them on. The pump below is started at once.
    form.TM_WaitInitializeCardFinish = new QTimer(&form);
    form.TM_WaitInitializeCardFinish->setObjectName("TM_WaitInitializeCardFinish");
    form.TM_WaitInitializeCardFinish->setInterval(100);
    QObject::connect(form.TM_WaitInitializeCardFinish, &QTimer::timeout, &form,
                     [this] {
                         // A poll that comes from the events a wait pumps (Start's, a power
                         // sequence's, a message box's, the finish's own) is left out: the finish
                         // would run inside that wait. The next tick comes 100 ms later.
                         if (form_->stations().queue().TurnTaken()) return;
                         {
                             // The inner braces end this frame before the ID table is refreshed,
                             // so the refresh is not part of the "finish" turn.
                             stations::TurnFrame frame("finish");
                             controller_->FinishPoll();
                         }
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
    // Runs for the form's whole life, between runs as well, so a panel update queued late by a
    // worker is still picked up.
    uiCallPump_->start();
    // The operator's Restart and Stop take their turn as a station's would.
    QObject::connect(form.BTN_Restart, &QPushButton::clicked, &form,
                     [this] { form_->stations().queue().RunInTurn([this] { Restart(); }); });
    QObject::connect(form.BTN_Stop, &QPushButton::clicked, &form,
                     [this] { form_->stations().queue().RunInTurn([this] { Stop(); }); });
    // toggled also fires when code changes the box, not just when the operator clicks it, so the
    // controller follows the box in both cases.
    QObject::connect(form.CheckBox_RepeatMP, &QCheckBox::toggled, &form,
                     [this](bool on) { controller_->SetRepeat(on); });
    ConnectDeviceChangePrompt();
}

// WorkersAlive is not a const method, hence the cast. Before Bind the answer is false.
bool FormRunEngine::RunActive() const {
    return controller_ && const_cast<engine::control::RunController&>(*controller_).WorkersAlive();
}

// Wider than RunActive at both ends: the flag covers the time from EnterRunState even if no worker
// lives yet, and a worker still alive after the buttons have returned keeps the ports held.
bool FormRunEngine::RunHoldsPorts() const { return runHoldsForm_ || RunActive(); }

bool FormRunEngine::StartRun(std::uint32_t selectedMask, RunKind kind) {
    return controller_ && controller_->Start(selectedMask, kind);
}

bool FormRunEngine::RdtReadRunning() const { return controller_ && controller_->ReadingRdt(); }

void FormRunEngine::LinkRunRecords() {
    // The records are the workers' own while a run lives.
    if (records_ && !RunActive()) engine::LinkRunRecords(*records_);
}

// The frame is opened here and not in the button's handler, so a call through the public interface
// gets it too.
void FormRunEngine::Restart() {
    stations::TurnFrame frame("restart");
    if (controller_) controller_->Restart();
}

void FormRunEngine::Stop() {
    stations::TurnFrame frame("stop");
    if (controller_) controller_->Stop();
}

// ---------------------------------------------------------------------------------------------
// RunForm

RunStartInputs FormRunEngine::InputsForRun() {
    TMainForm& f = *form_;
    // A flash list left empty (a Manual choice without a database) is given one more chance:
    // the configuration list and the page are read again before the run gives up on the flash.
    const bool snModeExports = f.system_.ENSNINDICATOR == 0 || f.system_.ENSNINDICATOR == 2;
    // This has to come before the copies below: system_ and procedure_ are copied into the inputs,
    // so anything a later reload changed would not reach the run.
    if (snModeExports && f.ParameterPage && f.ParameterPage->CMB_FlashList->currentText().isEmpty()) f.LoadConfigList();
    RunStartInputs in;
    engine::FlowSettings& s = in.settings;
    s.system = f.system_;
    s.procedure = *f.procedure_;
    s.form.mpNoResetCpuChecked = f.CB_MpNoResetCPU->isChecked();
    s.form.mainPageActive = f.OnMainPage();
    if (f.ParameterPage) TakeParameterSnapshot(*f.ParameterPage, s.form);
    // The slash is added so that a file name can be appended directly; dumpFolder below is a full
    // path without one.
    s.toolFolder = f.toolFolder().string() + "/";
    const platform::LocalTime now = platform::CurrentClock().Now();
    char dump[64];
    // Month and day are padded to two digits, so month 3 and day 5 end the name in "_03_05" and
    // the folders of one year sort by day.
    std::snprintf(dump, sizeof dump, "PtestLogFile_Drive%d_%02d_%02d", now.year, now.month, now.day);
    s.dumpFolder = (f.toolFolder() / "TestResult" / dump).string();
    s.usbBridgeMode = f.usbBridgeMode();
    s.typeFolderFound = !f.extras_.CurrentFirmwareFolder.empty();
    s.startedWithS = f.AutoStartRequested();
    s.snIndicatorTable = f.snTable_;
    const stations::BarcodeTables& scanned = f.stations().barcodes();
    s.barcodeReady = scanned.ready;
    // The length is given explicitly, so each row is copied at its full fixed width and does not
    // stop at a zero byte. The row count follows the destination array.
    for (std::size_t row = 0; row < s.barcodeSerials.size(); ++row)
        s.barcodeSerials[row].assign(scanned.sn[row].data(), stations::kBarcodeSnLength);
    in.portOptions.vendorIdVisible = f.extras_.showVendorId;
    // As with the page's options, a ticked box that is hidden does not count, here for an erase of
    // the whole card.
    in.portOptions.eraseWholeCard = f.CB_EraseWholeCard && f.CB_EraseWholeCard->isChecked() && !f.CB_EraseWholeCard->isHidden();
    in.portOptions.ffuRun = f.FfuRunRequested;
    in.portOptions.fixtureSlotCount = f.hardware_.fixture().GetFixtureSlotCount(0);
    in.portOptions.flashPartName = f.procedure_->FlashPartNum;
    in.commandLineRun = f.AutoStartRequested();
    in.pretestOptionIndex = PretestOptionIndexOf(f);
    in.pemuPlace.toolFolder = f.toolFolder();
    // The customer station log names the station and folder the form shows.
    in.pemuPlace.logFolder = f.BTN_PemuStationLogPath->toolTip().toStdString();
    in.pemuPlace.station = f.EDT_PemuStation->text().toStdString();
    in.doNotPowerOff = f.extras_.DoNotPowerOff != 0;
    in.noCloseRequested = f.NoCloseRequested();
    in.toolVersion = f.toolVersionText_;

    // What the preparation reads of the form: nothing of it is read again until the run ends.
    engine::control::PreparationInputs& prep = in.preparation;
    prep.toolFolder = f.toolFolder();
    prep.configName = f.CMB_ConfigList->currentText().toStdString();
    prep.system = f.system_;
    prep.procedure = *f.procedure_;
    prep.wwnSerialReading = WwnReadingOf(f);
    prep.libraryVersion = f.libraryVersionText_;
    prep.barcodes.ready = scanned.ready;
    for (std::size_t row = 0; row < prep.barcodes.sn.size(); ++row) {
        // Serial rows have their own width; PPID and PSID rows share the other one. Mixing the two
        // constants would cut a row short or read past its own characters.
        prep.barcodes.sn[row].assign(scanned.sn[row].data(), stations::kBarcodeSnLength);
        prep.barcodes.ppid[row].assign(scanned.ppid[row].data(), stations::kBarcodeIdLength);
        prep.barcodes.psid[row].assign(scanned.psid[row].data(), stations::kBarcodeIdLength);
    }
    // The serial range the operator sees on the page is the one checked, saved or not.
    prep.snStartText = f.procedure_->SERIALBEGIN;
    // The configuration's values are set first as the fallback; each is replaced further down only
    // if its control exists on the page.
    prep.snEndText = f.procedure_->SERIALEND;
    // The stored value is a list index whose first entry means length 4: index 0 gives 4, index 16
    // gives 20. The page's list below uses the same offset.
    prep.snLength = f.procedure_->SNINDEX + 4;
    if (const parameter::TFM_ParameterPage* page = f.ParameterPage) {
        TakeParameterPanels(*page, prep.mpInfoPanels, prep.driveSettingPanels);
        if (const auto* revision = page->ControlAs<QLineEdit>("Edit_FWRevision"))
            prep.fwRevisionText = revision->text().toStdString();
        if (page->EDT_MsidSet) prep.msidText = page->EDT_MsidSet->text().toStdString();
        if (const auto* begin = page->ControlAs<QLineEdit>("EDT_SNStart")) prep.snStartText = begin->text().toStdString();
        if (const auto* end = page->ControlAs<QLineEdit>("EDT_SNEnd")) prep.snEndText = end->text().toStdString();
        // A list without a selection reports -1, which would come out as length 3, so the
        // configuration's length stands in that case.
        if (const auto* list = page->ControlAs<QComboBox>("ComboBox_SNLength"); list && list->currentIndex() >= 0)
            prep.snLength = list->currentIndex() + 4;
    }
    return in;
}

// Writes to the same box that InputsForRun reads as the start of the serial range, so the next run
// begins at this number. The stored procedure is not touched here.
void FormRunEngine::ShowSerialStart(std::string_view next) {
    if (form_->ParameterPage)
        if (auto* begin = form_->ParameterPage->ControlAs<QLineEdit>("EDT_SNStart"))
            begin->setText(QString::fromUtf8(next.data(), static_cast<int>(next.size())));
}

std::uint32_t FormRunEngine::SelectedPorts() { return form_->masks_.selected; }

void FormRunEngine::SetStartEnabled(bool enabled) { form_->BTN_MultiDeviceStart2->setEnabled(enabled); }

void FormRunEngine::EnterRunState() {
    TMainForm& f = *form_;
    f.DisableFormBase();
    // Set before the ID table is refreshed, so that whatever asks RunHoldsPorts during the refresh
    // already finds the ports held.
    runHoldsForm_ = true;
    f.ShowIDTableInit();
    // The casts give the list one element type, since buttons and group boxes are different
    // classes.
    for (QWidget* w : {static_cast<QWidget*>(f.BTN_PowerOn), static_cast<QWidget*>(f.BTN_PowerOff),
                       static_cast<QWidget*>(f.GroupBox_PCIeTesterPower), static_cast<QWidget*>(f.BTN_MultiDeviceStart2),
                       static_cast<QWidget*>(f.BTN_FixPort), static_cast<QWidget*>(f.GroupBox_OneSlotPower),
                       static_cast<QWidget*>(f.Button_FFU)})
        w->hide();
}

// The power and start buttons stay hidden at this stage, leaving Restart and Stop to the operator;
// ShowIdleButtons is the step that brings the others back.
void FormRunEngine::ShowFinishButtons() {
    TMainForm& f = *form_;
    f.BTN_Restart->show();
    f.BTN_Stop->show();
    if (f.system_.ZovMPMode) {
        f.Button_ZovRestart->show();
        f.Button_ZovStop->show();
    }
    // The hold is dropped before the form is enabled, so a handler that runs from then on does not
    // find the ports still held by this flag.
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
    // This button and the fix-port button return only if their settings allow them; EnterRunState
    // hides both without asking.
    f.Button_FFU->setVisible(f.system_.ShowFFU != 0);
    f.BTN_MultiDeviceStart2->show();
    f.BTN_FixPort->setVisible(f.system_.FixPortEnable != 0);
    runHoldsForm_ = false;
    f.EnableFormBase();
}

void FormRunEngine::ArmFinishPoll(bool on) {
    // Starting a timer that is already running begins its interval anew, so the next poll is then
    // a full 100 ms away.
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
    // The port is used as an array index below, so a number outside the range is dropped silently.
    if (port < 0 || port >= kPorts) return;
    TMainForm& f = *form_;
    const QString style = "color: " + ColourName(colour);
    // Away from the main page all ports share one status line: the latest message replaces the one
    // before, whichever port sent it, and the percentage is not shown.
    if (!f.OnMainPage()) {
        f.LB_Status2->setStyleSheet(style);
        f.LB_Status2->setText(Shown(text));
        return;
    }
    PortPanel& panel = f.ports[static_cast<std::size_t>(port)];
    // A negative percentage means that the message brings no progress, and the bar stays where it
    // was.
    if (percent >= 0) panel.CG_Device->setValue(percent);
    panel.LB_DeviceStatus->setStyleSheet(style);
    panel.LB_DeviceStatus->setText(Shown(text));
}

void FormRunEngine::ResetPortPanels() { form_->ResetPortPanels(); }

void FormRunEngine::ShowPassFailCount(int tested, int passed, int failed) {
    // The numbers replace the form's counts and are not added to them, so the caller passes
    // totals.
    form_->TestCount = tested;
    form_->PassCount = passed;
    form_->FailCount = failed;
    form_->UpdatePassFailCount();
}

// Refreshes the form's own settings; a run already prepared keeps the copies taken by
// InputsForRun. The result is discarded, so a failed read is not reported from here.
void FormRunEngine::ReloadSettingSet() {
    (void)settings::ReadSettingSet(form_->toolFolder(), form_->system_, form_->snTable_);
}

void FormRunEngine::PrintCommandLineResults(int exitCode) {
    TMainForm& f = *form_;
    const std::uint32_t started = controller_->LastStartedPorts();
    const std::uint32_t passed = controller_->LastPassedPorts();
    const std::uint32_t selected = controller_->LastSelectedPorts();
    for (int port = 0; port < kPorts; ++port) {
        // Bit n stands for port n, printed as n + 1. With started 0b0101 and selected 0b0111,
        // Port01 and Port03 print their results, Port02 prints "not started" and the rest are
        // skipped.
        const bool ran = (started >> port & 1u) != 0;
        if (!ran && (selected >> port & 1u) == 0) continue;
        QString text = f.ports[static_cast<std::size_t>(port)].LB_DeviceStatus->text();
        // Panel texts can have several lines; joining them keeps the output at one line per port.
        text.replace('\n', " / ");
        if (!ran) text = text.isEmpty() ? QString("not started") : "not started: " + text;
        std::printf("Port%02d %s: %s\n", port + 1, (passed >> port & 1u) ? "PASS" : "FAIL", text.toStdString().c_str());
    }
    if (started == 0) std::printf("No port was started.\n");
    // The file this run added rows to: the day's log, or the customer report of each port.
    const std::vector<fs::path>& written = controller_->RunLog().WrittenFiles();
    // The setting is tested first, so that a log switched off is not reported as one that was
    // merely not written. With several files, the folder printed is that of the first.
    if (!engine::RunLogEnabled(f.system_))
        std::printf("Run log: off (System.ini [OPTION] SaveLogFile=0)\n");
    else if (written.empty())
        std::printf("Run log: none written\n");
    else if (written.size() == 1)
        std::printf("Run log: %s\n", written.front().string().c_str());
    else
        std::printf("Run log: %zu files in %s\n", written.size(), written.front().parent_path().string().c_str());
    std::printf("Reports: %s\n", (f.toolFolder() / "Log File").string().c_str());
    std::printf("Result: %s (exit %d)\n", exitCode == 0 ? "PASS" : "FAIL", exitCode);
    // Output sent to a file or pipe is buffered, and the wait for the workers that follows has no
    // fixed end; the flush makes the results readable before it.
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
        // Each look arms a new 50 ms shot instead of looping, so the event loop keeps running in
        // between. There is no upper limit: a worker that never ends keeps the program open.
        if (controller_->WorkersAlive()) {
            CloseWhenWorkersEnded(exitCode);
            return;
        }
        form_->close();
        // Makes app.exec() in main return this code; closing the last window alone would end the
        // program with 0.
        QCoreApplication::exit(exitCode);
    });
}

void FormRunEngine::PumpMessages() { PumpEvents(); }

// ---------------------------------------------------------------------------------------------
// RunStation

void FormRunEngine::SetAllSlotLightsIdle() { form_->hardware_.SetAllSlotLeds(); }

void FormRunEngine::SetSlotLight(int slot, bool pass) {
    FixtureControl& fixture = form_->hardware_.fixture();
    if (pass) fixture.SetSlotLedPass(slot);
    else fixture.SetSlotLedFail(slot);
}

// The one-slot testers are handled apart from the two main branches, so they lose power even when
// there is neither a USB bridge nor a ready fixture.
void FormRunEngine::PowerOffAfterRun() {
    TMainForm& f = *form_;
    if (f.usbBridgeMode()) {
        f.BTN_PowerOffClick();
    } else if (f.hardware_.fixture().FixtureReady()) {
        // The power alone: the panels keep each port's result for the operator to read (the
        // power-off button's rescan would redraw them blank). The port table follows the drives
        // at the rescan of the next power-on.
        if (f.system_.UseInboxDriver == 0) f.StopNvmeDriverAll();
        // The driver setting decides what surrounds this call: without the inbox driver the NVMe
        // driver is stopped while the drives still have power; with it, the rescan follows once
        // the power is off.
        f.TesterPowerOff();
        if (f.system_.UseInboxDriver != 0) f.hardware_.KestrupRescan();
    }
    if (f.oneSlotTestersPresent_) f.PowerOffOneSlot582Tester();
}

// Goes straight to the power, with no driver stop, rescan or test for a ready fixture, unlike
// PowerOffAfterRun.
void FormRunEngine::CutOffPower() {
    form_->TesterPowerOff();
    if (form_->oneSlotTestersPresent_) form_->PowerOffOneSlot582Tester();
}

void FormRunEngine::PowerOn() { form_->BTN_PowerOnClick(); }

void FormRunEngine::PowerOnAfterStop() { form_->StopFixturePowerOn(); }

bool FormRunEngine::OneSlotTestersInUse() { return form_->oneSlotTestersPresent_; }

// Only passes on the hardware's answer; the form's flag that OneSlotTestersInUse reads is not
// assigned here.
bool FormRunEngine::DetectOneSlotTesters() { return form_->hardware_.DetectOneSlotTesters(); }

void FormRunEngine::ForgetOneSlotTesters() { form_->oneSlotTestersPresent_ = false; }

// The order matters: drives can be found only once they have power, and the panels are redrawn
// from what the rescan found.
void FormRunEngine::PowerOnOneSlotTesters() {
    form_->PowerOnOneSlot582Tester();
    form_->RescanDevices();
    form_->RefreshPortPanels();
}

// Takes at least 5.1 seconds: 100 ms without power and 5000 ms for the drives to come up. Both
// waits let messages through, so other handlers can run in the middle of it.
void FormRunEngine::PowerCycleForFormat() {
    form_->BTN_PowerOffClick();
    form_->WaitWithMessages(100);
    form_->BTN_PowerOnClick();
    form_->WaitWithMessages(5000);
}

void FormRunEngine::ReportResults(const std::array<std::uint8_t, engine::kPortCount>& reportCodes,
                                  const std::array<std::uint16_t, engine::kPortCount>& stationResults) {
    // The started and passed masks come from the controller's last run, so the codes handed in
    // must belong to that same run.
    form_->stations().ReportResults(controller_->LastStartedPorts(), controller_->LastPassedPorts(), reportCodes,
                                    stationResults);
}

RunController::PortResult FormRunEngine::LastPortResult(int port) const {
    // Before Bind there is no run to ask about, and the caller gets a default-constructed result.
    return controller_ ? controller_->LastPortAnswer(port) : PortResult{};
}

// ---------------------------------------------------------------------------------------------
// RunDevices

int FormRunEngine::CountAttachedDevices() {
    int count = 0;
    for (int port = 0; port < kPorts; ++port) count += PortHasDevice(port) ? 1 : 0;
    return count;
}

void FormRunEngine::RescanDevices() { form_->RescanDevices(); }

bool FormRunEngine::PortHasDevice(int port) {
    const PortEntry& entry = form_->portTable_[static_cast<std::size_t>(port)];
    // HasDevice must be tested before the entry's device number is used as an index. The port
    // itself is not range-checked, so callers keep it from 0 to kPorts - 1.
    if (!entry.HasDevice() || entry.mode == kModeNoCard) return false;
    return NvmeDevices()[static_cast<std::size_t>(entry.device)].IsAttached();
}

// A weaker test than PortHasDevice: the pointer can be non-null for a device that is no longer
// attached or a port in no-card mode. It points into the shared device table, so the caller must
// not delete it.
VX4810QT* FormRunEngine::DeviceOf(int port) {
    const PortEntry& entry = form_->portTable_[static_cast<std::size_t>(port)];
    return entry.HasDevice() ? &NvmeDevices()[static_cast<std::size_t>(entry.device)] : nullptr;
}

void FormRunEngine::RestartDisksAfterWipe() {
    form_->hardware_.KestrupRestartDisks();
    form_->BTN_InitSystemHddClick();
}

}  // namespace fabtool::ui
