// The pages of the main form's page control (Parameter, LightSwitch(CID), RDTResult, ID Table,
// 8P RDT Result) with what each refreshes when it becomes active, and the forms made at start-up
// that the port panels open. The pages' own widgets live in their rooms; this file places them
// and connects them to the port table, the run state and the settings records.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

#include "BadBlockRead.h"
#include "DeviceInfoDialogs.h"
#include "DeviceList.h"
#include "GenericHelpers.h"
#include "LoadFirmwareImages.h"
#include "OptionControls.h"
#include "SlcNamespaceSplit.h"
#include "SpecialRunOptions.h"
#include "IdTablePage.h"
#include "LightSwitchEditor.h"
#include "LightSwitchPage.h"
#include "RdtDirectRead.h"
#include "RdtPageFlow.h"
#include "RdtPortTables.h"
#include "RdtRecordView.h"
#include "RdtReportFiles.h"
#include "RdtRunWait.h"
#include "StationHardware.h"
#include "TFM_BadInfo.h"
#include "TFM_DieBadInfo.h"
#include "TFM_ErrorCodeDefine.h"
#include "TFM_MPFinishPopChangeDevice.h"
#include "TFM_MsgBox.h"
#include "TFM_ParameterPage.h"
#include "ConfigList.h"
#include "TFM_BarcodeQiv.h"
#include "TFM_ReportStatus.h"
#include "TMainForm.h"
#include "TMainFormPagePorts.h"
#include "TS_8PortRdtInfo.h"
#include "TS_RDT.h"
#include "settings/FlashDatabase.h"
#include "settings/LightSwitchFolders.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "settings/LightSwitchPageModel.h"

namespace fabtool::ui {

namespace fs = std::filesystem;

namespace {

// Builds the main form's tab pages and routes their clicks to the drives, the run engine and the
// settings. BuildPages makes the models first, then the widgets that refer to them, then the
// connections; ApplyOptionControls and ApplyPageOptions need those widgets to exist. RDT results
// reach the page in two ways, chosen by ReadRDTThenPowerOff: read directly inside the click, or
// taken from rdtTables_ once a run has ended and ReadRdtRunFinished is called. Both ways leave the
// shown view in rdtShown_, from which sorting and the text reports work. One port number indexes
// the port table, the panels and the result summaries.
PortResultView ResultViewOf(const engine::PortResultSummary& row) {
    PortResultView view;
    view.resultState = row.state;
    view.majorCode = row.major;
    view.subCode = row.sub;
    view.apiCode = row.api;
    view.librarySubCode = row.libFailSub;
    view.tProgFlags = row.tProgFlags;
    view.chCeResult = row.dieMap;
    view.parameterTable = row.driveInfo;
    view.shallowErase = row.shallowEraseResult;
    view.grade = row.gradeTable;
    view.rdtErrorWord = row.rdtErrorWord;
    view.totalFBlockBad = row.pretestBad;
    view.spareFBlock = row.pretestSpare;
    view.badBlocksPerChCe = row.badPerChCe;
    view.badBlocksPerPlane = row.badPerPlane;
    view.writePerfTable = row.tProgResults;
    view.planeCount = row.planeCount;
    view.speedRequirement = row.speedLimit;
    return view;
}

// Replaces a page's placeholder contents by the page's own widget, filling the tab.
void PlaceInto(QWidget* tab, QWidget* content) {
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(content, 1);
}

// Double clicks on a label reach the form through this filter.
class DoubleClickFilter final : public QObject {
public:
    DoubleClickFilter(QObject* parent, std::function<void()> onDoubleClick)
        : QObject(parent), onDoubleClick_(std::move(onDoubleClick)) {}

protected:
    // Returning true ends delivery, so the watched label does not handle the double click itself.
    // Other events get false and go on as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonDblClick) return false;
        onDoubleClick_();
        return true;
    }

private:
    std::function<void()> onDoubleClick_;
};

// Right-clicks on a port panel or its labels reach the form through this filter.
class RightClickFilter final : public QObject {
public:
    RightClickFilter(QObject* parent, std::function<void(QObject*)> onRightClick)
        : QObject(parent), onRightClick_(std::move(onRightClick)) {}

protected:
    // The watched object is handed on, so one filter can serve many widgets and the handler can
    // tell them apart. It acts on the press, not the release, and the true result keeps a click on
    // a label from also reaching the panel beneath it, which would open a second window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            onRightClick_(watched);
            return true;
        }
        return false;
    }

private:
    std::function<void(QObject*)> onRightClick_;
};

// Enter on the RDT page's port list reaches the form through this filter.
class EnterKeyFilter final : public QObject {
public:
    EnterKeyFilter(QObject* parent, std::function<void()> onEnter) : QObject(parent), onEnter_(std::move(onEnter)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        // Qt reports the main key as Key_Return and the keypad key as Key_Enter, so both have to
        // be tested.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        onEnter_();
        return true;
    }

private:
    std::function<void()> onEnter_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building

void TMainForm::BuildPages() {
    // The order matters. The Parameter page takes a pointer to the run activity, and the ID Table
    // page and device dialogs take a reference to the ports, so these objects come first. The
    // editor button is placed in a row of the Parameter page and must follow it. The connections
    // come last because they dereference widgets that the build steps create.
    pagePorts_ = std::make_unique<PagePorts>(*this);
    pageRunActivity_ = std::make_unique<PageRunActivity>(runs_);
    rdtTables_ = std::make_unique<RdtPortTables>();
    lightSwitchPage_ = std::make_unique<LightSwitchPageModel>();
    BuildParameterPage();
    BuildLightSwitchPage();
    BuildLightSwitchEditorButton();
    BuildRdtPage();
    BuildIdTablePage();
    Build8PortRdtPage();
    BuildStartupForms();
    ConnectPageHandlers();
    ConnectDebugHandlers();
}

void TMainForm::BuildParameterPage() {
    // The context carries pointers to the form's own records and callbacks into the form, not
    // copies. The options and the procedure record must therefore stay at the same address while
    // the page lives: change them by assigning into the existing object, as ApplyOptionControls
    // does with system_, not by putting a new object in its place.
    parameter::ParameterPageContext context;
    context.toolFolder = toolFolder();
    context.system = &system_;
    context.record = procedure_.get();
    context.run = pageRunActivity_.get();
    context.caption = [this] { return windowTitle().toStdString(); };
    context.dllVersion = [this]() -> std::optional<std::string> {
        // No version is reported when the library lacks the export or the call returns anything
        // but 1. The text is measured with strnlen, so even a buffer filled to its last byte
        // without a terminator is read no further than its 512 bytes.
        if (!library_.exports().dll_VTLGetFabprobeDllVersion) return std::nullopt;
        char version[512] = {};
        if (library_.exports().dll_VTLGetFabprobeDllVersion(version) != 1) return std::nullopt;
        return std::string(version, strnlen(version, sizeof version));
    };
    context.removeStagedLightSwitch = [this](std::uint32_t flashType) {
        std::vector<std::string> ignored;
        (void)engine::images::StageLightSwitchFile(toolFolder(), flashType, true, ignored);
    };
    context.doNotPowerOff = &extras_.DoNotPowerOff;
    context.saveAs = [this] { BTN_ConfigSaveAsClick(); };
    context.autoSelectFlash = [this] { BTN_AutoSelectFlashClick(); };
    ParameterPage = new parameter::TFM_ParameterPage(std::move(context));
    ParameterPage->setObjectName("FM_ParameterPage");
    PlaceInto(TS_Parameter, ParameterPage);
    ConnectSpecialRunBoxes();
    // The configuration list belongs to the form's common area: the page's own list is moved
    // there, so one list selects the configuration for every page and for Start.
    QWidget* common = CMB_ConfigList->parentWidget();
    // findChildren also returns nested layouts, while indexOf looks just at a layout's direct
    // items. The match is therefore the row that really holds the list and not an outer layout
    // around it.
    QLayout* row = nullptr;
    for (QLayout* candidate : common->findChildren<QLayout*>()) {
        if (candidate->indexOf(CMB_ConfigList) >= 0) row = candidate;
    }
    QComboBox* shared = ParameterPage->CMB_ConfigList;
    // Its row on the page goes with it, caption and all.
    if (auto* pageForm = qobject_cast<QFormLayout*>(shared->parentWidget() ? shared->parentWidget()->layout() : nullptr)) {
        // takeRow detaches the row without deleting anything and passes both layout items to the
        // caller. The caption's widget is deleted along with its item, but for the field only the
        // item goes: the combo box itself lives on and is placed in the common area below.
        const QFormLayout::TakeRowResult taken = pageForm->takeRow(shared);
        if (taken.labelItem) {
            delete taken.labelItem->widget();
            delete taken.labelItem;
        }
        delete taken.fieldItem;
    }
    if (auto* box = qobject_cast<QBoxLayout*>(row)) {
        // Inserting at the old list's index puts the shared list directly in front of it, so it
        // takes over that place once the old one is deleted. With the old list at index 2, the
        // shared one becomes 2 and the old one 3 until its deletion.
        const int at = box->indexOf(CMB_ConfigList);
        box->insertWidget(at, shared);
    }
    // The width is copied before the old list is deleted. From here on the form's CMB_ConfigList
    // and the page's member point to one widget, so code may use either name, and neither may
    // delete it while the other is in use.
    shared->setMinimumWidth(CMB_ConfigList->minimumWidth());
    delete CMB_ConfigList;
    CMB_ConfigList = shared;
}

// The special-run boxes beside the page control and the blinking key-program warning.
void TMainForm::ConnectSpecialRunBoxes() {
    using parameter::SpecialRunBox;
    // The boxes that make the next run a special one stand in the right-hand column, beside the
    // page control.
    auto* column = findChild<QWidget*>("PL_DebugColumn");
    auto* special = new QWidget(column);
    special->setObjectName("PL_SpecialRun");
    auto* list = new QVBoxLayout(special);
    list->setContentsMargins(0, 0, 0, 0);
    CB_DumpSystemBlock = new QCheckBox("Dump System Block", special);
    CB_DumpSystemBlock->setObjectName("CB_DumpSystemBlock");
    CB_DumpSystemBlock->hide();
    CB_EraseWholeCard = new QCheckBox("Erase whole card", special);
    CB_EraseWholeCard->setObjectName("CB_EraseWholeCard");
    CB_EraseWholeCard->hide();
    for (QCheckBox* box : {CheckBox_ClearSmart, CheckBox_EraseSysBlock, CB_DumpSystemBlock, CheckBox_OnlyCheckIfSameGrade,
                           CheckBox_SupportInboxDiver, CB_EraseWholeCard}) {
        // isHidden tells whether the box itself was hidden, even while the form is not on screen
        // yet; isVisible would be false for all of them at that stage. The state has to be saved
        // because setParent hides a widget, and it is put back after the box joins its new column.
        const bool hidden = box->isHidden();
        if (QLayout* holding = FindLayoutHolding(box)) holding->removeWidget(box);
        box->setParent(special);
        list->addWidget(box);
        box->setVisible(!hidden);
    }
    if (auto* rows = column ? qobject_cast<QBoxLayout*>(column->layout()) : nullptr) rows->insertWidget(0, special);
    // Two lines, the first ending in one ampersand.
    CheckBox_ClearSmart->setText("Clear Smart &&\nUnformat");
    const std::pair<QCheckBox*, SpecialRunBox> boxes[] = {{CheckBox_ClearSmart, SpecialRunBox::ClearSmart},
                                                          {CheckBox_EraseSysBlock, SpecialRunBox::EraseSysBlock},
                                                          {CheckBox_OnlyCheckIfSameGrade, SpecialRunBox::OnlyCheckSameGrade},
                                                          {CB_DumpSystemBlock, SpecialRunBox::DumpSysBlock}};
    for (const auto& [box, kind] : boxes) {
        // The starting ticks come from the options. The handler hangs on clicked, which setChecked
        // does not emit, so neither this line nor the unticking inside the handler runs a click's
        // work again.
        box->setChecked(parameter::SpecialRunFlag(system_, kind));
        connect(box, &QCheckBox::clicked, this, [this, kind = kind](bool checked) {
            // ClickSpecialRunBox updates the options and returns the kinds it switched off as a
            // consequence. The loop then brings the other boxes in line: if the returned list
            // holds EraseSysBlock, that box is unticked. A new special-run box has to be added
            // both to the outer table and to this inner list, or it will keep a stale tick.
            const auto cleared = parameter::ClickSpecialRunBox(system_, kind, checked, toolFolder() / "System.ini");
            for (const auto& [other, otherKind] : std::initializer_list<std::pair<QCheckBox*, SpecialRunBox>>{
                     {CheckBox_ClearSmart, SpecialRunBox::ClearSmart}, {CheckBox_EraseSysBlock, SpecialRunBox::EraseSysBlock},
                     {CheckBox_OnlyCheckIfSameGrade, SpecialRunBox::OnlyCheckSameGrade},
                     {CB_DumpSystemBlock, SpecialRunBox::DumpSysBlock}})
                if (std::find(cleared.begin(), cleared.end(), otherKind) != cleared.end()) other->setChecked(false);
        });
    }
    // "Erase whole card" runs the inbox-driver handler, which reads the inbox-driver box.
    for (QCheckBox* box : {CheckBox_SupportInboxDiver, CB_EraseWholeCard})
        connect(box, &QCheckBox::clicked, this, [this] {
            // Both boxes store the state of the inbox-driver box, so a click on the whole-card box
            // writes the setting unchanged. The option is saved even during a run, but the drives
            // are not initialised again while one is active.
            parameter::SetUseInboxDriver(system_, CheckBox_SupportInboxDiver->isChecked(), toolFolder() / "System.ini");
            if (!runs_.RunActive()) BTN_InitSystemHddClick();
        });

    LB_WarningSecurityKeyProgram = new QLabel("Warning:Prodution/eFuse key program active", Label_DoNotCheckB1xMix->parentWidget());
    LB_WarningSecurityKeyProgram->setObjectName("LB_WarningSecurityKeyProgram");
    LB_WarningSecurityKeyProgram->hide();
    if (auto* place = qobject_cast<QBoxLayout*>(FindLayoutHolding(Label_DoNotCheckB1xMix)))
        place->insertWidget(place->indexOf(Label_DoNotCheckB1xMix) + 1, LB_WarningSecurityKeyProgram);
    connect(ParameterPage, &parameter::TFM_ParameterPage::SecurityKeyWarningChanged, LB_WarningSecurityKeyProgram,
            &QLabel::setText);
    TM_WarningTimer = new QTimer(this);
    TM_WarningTimer->setObjectName("TM_WarningTimer");
    TM_WarningTimer->setInterval(1000);
    connect(TM_WarningTimer, &QTimer::timeout, this, [this] {
        // Tick is called on each time-out, before the early return, because the blink state lives
        // in warningBlink_ and advances there. The returned frame says what to show and whether
        // anything differs from before.
        const parameter::WarningFrame frame =
            warningBlink_.Tick(Label_DoNotCheckB1xMix->isVisible(), ParameterPage->SecurityKeyProgramActive());
        // Only a change reaches the label: a hidden warning costs nothing each second.
        if (!frame.changed || (!frame.visible && LB_WarningSecurityKeyProgram->isHidden())) return;
        // The frame's colour is used as an index into this table, so the enumeration's values must
        // start at 0, follow this order and stay within the three entries. A further colour needs
        // a further string here.
        static const char* const kColours[] = {"red", "maroon", "purple"};
        const QString style = QString("color: %1").arg(kColours[static_cast<int>(frame.colour)]);
        // Setting a style sheet makes Qt work out the label's style again, even for the same text,
        // so the current one is compared first.
        if (LB_WarningSecurityKeyProgram->styleSheet() != style) LB_WarningSecurityKeyProgram->setStyleSheet(style);
        if (LB_WarningSecurityKeyProgram->isVisible() != frame.visible) LB_WarningSecurityKeyProgram->setVisible(frame.visible);
    });
    TM_WarningTimer->start();

    // The hidden namespace re-creation: a double click on a caption-less label.
    Label3 = new QLabel("", LB_WarningSecurityKeyProgram->parentWidget());
    Label3->setObjectName("Label3");
    Label3->setMinimumSize(16, 16);
    if (auto* place = qobject_cast<QBoxLayout*>(FindLayoutHolding(LB_WarningSecurityKeyProgram)))
        place->insertWidget(place->indexOf(LB_WarningSecurityKeyProgram) + 1, Label3);
    // The filter is a child of the form, and its callback uses the form, so both end together.
    Label3->installEventFilter(new DoubleClickFilter(this, [this] { Label3DblClick(); }));
}

// Re-creates the SLC and TLC namespaces of the selected drives with the page's percentage. It
// wipes the drives: only with the editing lock open, never during a run, and after a yes.
void TMainForm::Label3DblClick() {
    const int percent = PercentFromText(ParameterPage->CMB_SlcNsPercentage->currentText().toStdString());
    // The page's Save button doubles as the sign that editing is unlocked: it is the state of that
    // button, not a separate flag, that opens this operation.
    const bool unlocked = ParameterPage->BTN_ConfigSave->isEnabled();
    auto confirm = [](int p) {
        return platform::ShowMessage("Re-create the namespaces of the selected drives with " + std::to_string(p) +
                                         "% SLC? Everything on those drives is lost.",
                                     "Confirm", platform::MessageButtons::YesNo,
                                     platform::MessageIcon::Question) == platform::MessageAnswer::Yes;
    };
    // An empty port gives a null device, and the && then yields false before the device is
    // touched. The drive counts as done only when the engine reports it so.
    auto apply = [this](int port, int p) {
        VX4810QT* device = pagePorts_->DeviceOf(port);
        return device && engine::SetSlcNamespacePercentageOnDevice(*device, system_, p).done;
    };
    // The confirmation and the work on a drive go in as callbacks, so the checks for a run and the
    // lock, the question and the loop over the selected ports are handled in one place. The two
    // refusals get their own text below; whatever was collected per drive is shown afterwards.
    const auto result = parameter::RecreateSlcNamespaces(*pageRunActivity_, unlocked, masks_.single, percent, confirm, apply);
    if (result.outcome == parameter::RecreateOutcome::RefusedRunning)
        MsgError("A run is active; the namespaces cannot be re-created now");
    else if (result.outcome == parameter::RecreateOutcome::RefusedLocked)
        MsgError("Open the configuration with Edit Config before re-creating the namespaces");
    for (const auto& message : result.messages) MsgError(message);
}

bool TMainForm::SelectFlashForPort(int port) {
    // Returns true only when the page found and selected the flash; BTN_AutoSelectFlashClick
    // relies on that to stop at the first success. A port without a device, a detached drive or a
    // capacity of zero is passed over without a message, while a failed ID read is reported.
    VX4810QT* device = pagePorts_->DeviceOf(port);
    if (device == nullptr || !device->IsAttached() || device->GetCapacitySectors() == 0) return false;
    std::vector<std::uint8_t> flashIdBlock(2048, 0);
    if (device->ReadFlashId(flashIdBlock, 0) != 0) {
        MsgError("Read Flash ID fail!");
        return false;
    }
    std::vector<std::uint8_t> driveInfo(1024, 0);
    // The drive information is read only for drives whose ID block carries this text in bytes 48
    // to 54. If that read fails the buffer is zeroed again, so a partly filled block cannot
    // influence the ID worked out next. For other drives it stays all zero from the start.
    if (std::memcmp(flashIdBlock.data() + 48, "VX4810P", 7) == 0 && device->ReadDriveInfo(driveInfo) != 0)
        std::fill(driveInfo.begin(), driveInfo.end(), std::uint8_t{0});
    const std::array<std::uint8_t, 8> id = settings::FlashIdFromBlocks(flashIdBlock, driveInfo);
    if (!ParameterPage->FlashDatabaseFound()) {
        MsgError("Flash database Flash.set not found!");
        return false;
    }
    // The ID has eight bytes, but the database lookup takes just the first six, so two IDs that
    // differ only in the last two bytes select the same flash.
    return ParameterPage->SelectFlashById(std::span<const std::uint8_t, 6>(id.data(), 6));
}

void TMainForm::BTN_AutoSelectFlashClick() {
    // With AutoFlash the present ports are tried in ascending order and the first success ends the
    // search. With a present mask of 0b0110, port 0 is skipped, port 1 is read, and port 2 is read
    // only if port 1 selects nothing. When no port succeeds, the page is left without a new
    // selection from here.
    if (system_.AutoFlash) {
        for (int port = 0; port < kPorts; ++port)
            if ((masks_.present & (1u << port)) != 0 && SelectFlashForPort(port)) return;
        return;
    }
    // Each selected port reads its own drive; the port table stays as the scan left it.
    for (int port = 0; port < kPorts; ++port)
        if ((masks_.single & (1u << port)) != 0) (void)SelectFlashForPort(port);
}

// The controls the station's options offer, applied once at creation; the options come back
// normalised (a run option whose box is not offered is cleared).
void TMainForm::ApplyOptionControls() {
    // The normalised options replace the form's own before any control is touched, so handlers
    // that run further down already see the final values.
    const settings::OptionControlState st = settings::DependSystemIniToUpdateUIorOption(system_);
    system_ = st.options;
    // A control name is offered to the Parameter page first and looked up on the form only when
    // the page does not know it. A name found in neither place is passed over, so an option may
    // name a control this form does not have.
    for (const auto& [name, visible] : st.visible) {
        if (ParameterPage->SetControlVisible(name, visible)) continue;
        if (auto* w = findChild<QWidget*>(QString::fromStdString(name))) w->setVisible(visible);
    }
    for (const auto& [name, checked] : st.checked) {
        const QString objectName = QString::fromStdString(name);
        QAbstractButton* box = ParameterPage->ControlAs<QAbstractButton>(name);
        if (!box) box = findChild<QAbstractButton*>(objectName);
        if (!box) continue;
        // Signals are blocked while the tick is set, so connected slots do not react to
        // half-applied options. The handlers that should run are listed separately and are called
        // after the boxes and captions are in place.
        QSignalBlocker block(box);
        box->setChecked(checked);
    }
    for (const auto& [name, caption] : st.captions) {
        const QString objectName = QString::fromStdString(name);
        const QString text = QString::fromStdString(caption);
        if (auto* box = findChild<QAbstractButton*>(objectName)) box->setText(text);
        else if (auto* label = findChild<QLabel*>(objectName)) label->setText(text);
        else if (auto* group = findChild<QGroupBox*>(objectName)) group->setTitle(text);
    }
    for (const auto& handler : st.handlers) (void)ParameterPage->RunHandler(handler);
    const fs::path& firmware = extras_.CurrentFirmwareFolder;
    // A path that ends in a separator has an empty last part, so its parent is looked at instead.
    // For "Firmware/B17" filename() is "B17" at once; for "Firmware/B17/" it is empty, and
    // parent_path() is "Firmware/B17", whose filename() is "B17".
    const bool b17 = firmware.filename() == "B17" || (firmware.filename().empty() && firmware.parent_path().filename() == "B17");
    ParameterPage->InitPageOptions(b17, extras_.showVendorId, extras_.vendorRadio == "RB_Morvek");
    if (!extras_.cidGroupCaption.empty()) ParameterPage->GroupBox_CID->setTitle(QString::fromStdString(extras_.cidGroupCaption));
    stations::BarcodeOptions qiv;
    qiv.ppidColumn = system_.EnablePPID != 0;
    // The PSID column needs both the station option and an OEM security choice beyond the first
    // entry; index 0, or -1 for no selection, leaves it out. The list is read after the handlers
    // and InitPageOptions have run, since those may still change the page.
    qiv.psidColumn = system_.ShowSupportPSID != 0 && ParameterPage->ControlAs<QComboBox>("ComboBox_OEMSecurity")->currentIndex() > 0;
    FM_BarcodeQiv->SetOptions(qiv);
    // "Load Config From" copies the outside configuration in at every start; the list that the
    // first showing loads then holds it as the current one.
    if (st.copyConfigFromPath) {
        // A failed copy is reported with a general text and then its reason, but start-up goes on.
        if (auto copied = settings::CopyConfigFromPath(toolFolder(), system_); !copied) {
            MsgError("Load Config From Fail");
            MsgError(copied.error());
        }
    }
}

// Returns the layout that directly holds the widget, found among all layouts below its parent. It
// gives null for a null widget, one without a parent, or one that no layout holds, so callers must
// test the result before inserting anything.
QLayout* TMainForm::FindLayoutHolding(QWidget* w) const {
    if (!w || !w->parentWidget()) return nullptr;
    for (QLayout* candidate : w->parentWidget()->findChildren<QLayout*>())
        if (candidate->indexOf(w) >= 0) return candidate;
    return nullptr;
}

void TMainForm::BuildLightSwitchPage() {
    // The view is built on a reference to the model object. LoadLightSwitchPageCsv therefore
    // assigns a fresh model into that same object instead of making a new one, which would leave
    // the view referring to a destroyed model.
    LightSwitchPageView = new lightswitch::LightSwitchPage(*lightSwitchPage_);
    ListView_LightSwitch = LightSwitchPageView->ListView_LightSwitch;
    Button_LightSwitchEditConfig = LightSwitchPageView->Button_LightSwitchEditConfig;
    Button_LightSwitchSave = LightSwitchPageView->Button_LightSwitchSave;
    Button_LightSwitchSaveConfigAs = LightSwitchPageView->Button_LightSwitchSaveConfigAs;
    PlaceInto(TS_LightSwitch, LightSwitchPageView);
    LightSwitchPageEnableOrNot(false);
}

void TMainForm::BuildLightSwitchEditorButton() {
    // The button sits in the flash list's row of the Parameter page and is enabled with it
    // (both follow the page's editing lock).
    QComboBox* flashList = ParameterPage->CMB_FlashList;
    BTN_LsEditor = new QPushButton("LightSwitch Edit");
    BTN_LsEditor->setObjectName("BTN_LsEditor");
    // The initial state is copied here because the event filter installed below sees later changes
    // only.
    BTN_LsEditor->setEnabled(flashList->isEnabled());
    BTN_LsEditor->hide();
    if (auto* form = qobject_cast<QFormLayout*>(flashList->parentWidget() ? flashList->parentWidget()->layout() : nullptr)) {
        int row = -1;
        QFormLayout::ItemRole role{};
        // The button goes into the row below the flash list: a list in row 3 puts it in row 4. If
        // the list is not in this layout, the row comes back as -1 and the button becomes row 0.
        form->getWidgetPosition(flashList, &row, &role);
        form->insertRow(row + 1, QString(), BTN_LsEditor);
    } else {
        BTN_LsEditor->setParent(ParameterPage);
    }
    class FollowEnabled final : public QObject {
    public:
        FollowEnabled(QObject* parent, QWidget* follower) : QObject(parent), follower_(follower) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            // Qt sends EnabledChange after the state has changed, also when a parent was enabled
            // or disabled, so isEnabled gives the value to copy. The false result lets the list
            // handle its own event.
            if (event->type() == QEvent::EnabledChange) follower_->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
            return false;
        }

    private:
        QWidget* follower_;
    };
    // The button is both the parent and the follower, so the filter is destroyed with the button
    // and cannot act on one that is gone.
    flashList->installEventFilter(new FollowEnabled(BTN_LsEditor, BTN_LsEditor));
    ParameterPage->SetLightSwitchEditorButton(BTN_LsEditor);
    connect(BTN_LsEditor, &QPushButton::clicked, this, &TMainForm::BTN_LsEditorClick);
}

void TMainForm::BuildRdtPage() {
    // The design-time power group of the page stays; the page's row of controls goes above the
    // record view.
    QLayout* old = TS_RDT->layout();
    // The power group is taken out first so that it is not part of the old layout any more. The
    // old layout must be deleted before the new one is made, because a widget accepts just one
    // top-level layout and Qt would refuse the second.
    GroupBox_PCIeTesterPowerRDTPage->setParent(nullptr);
    delete old;
    auto* layout = new QVBoxLayout(TS_RDT);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    row->addWidget(new QLabel("Port:", TS_RDT));
    ComboBox_RDTDiskIndex = new QComboBox(TS_RDT);
    ComboBox_RDTDiskIndex->setObjectName("ComboBox_RDTDiskIndex");
    ComboBox_RDTDiskIndex->setMinimumWidth(100);
    row->addWidget(ComboBox_RDTDiskIndex);
    // The member is taken by reference to its pointer, so the helper fills the form's own field as
    // well as the row. It has to be called before the connections are made, as these dereference
    // the fields.
    auto button = [&](QPushButton*& member, const char* name, const char* caption) {
        member = new QPushButton(caption, TS_RDT);
        member->setObjectName(name);
        row->addWidget(member);
    };
    button(Button_ShowRDTResult, "Button_ShowRDTResult", "Show Result");
    button(Button_SaveRDTResult, "Button_SaveRDTResult", "Save File");
    CheckBox_RDTResultSaveAll = new QCheckBox("All Port Save", TS_RDT);
    CheckBox_RDTResultSaveAll->setObjectName("CheckBox_RDTResultSaveAll");
    row->addWidget(CheckBox_RDTResultSaveAll);
    button(Button_OneButtonRDTResult, "Button_OneButtonRDTResult", "One Button Show RDT");
    Button_OneButtonRDTResult->hide();
    GroupBox_PCIeTesterPowerRDTPage->setParent(TS_RDT);
    row->addWidget(GroupBox_PCIeTesterPowerRDTPage);
    row->addStretch(1);
    RdtView = new fabtool::TS_RDT(TS_RDT);
    layout->addWidget(RdtView, 1);
    // The design's constructor sets the sort list to its first item.
    RdtView->CMB_RdtSortType->setCurrentIndex(0);
}

void TMainForm::BuildIdTablePage() {
    QLayout* old = TS_IDTable->layout();
    // The placeholder button and its layout make room for the page's own. The form's member
    // dangles from here until it is pointed at the page's button at the end of this method, so
    // nothing between may use it.
    delete Button_GetMPInfo;
    delete old;
    IdTablePage = new idtable::IdTablePage(*pagePorts_, toolFolder());
    PlaceInto(TS_IDTable, IdTablePage);
    IdTablePage->PlaceFlashMapOn(this);
    Button_GetMPInfo = IdTablePage->Button_GetMPInfo;
}

void TMainForm::Build8PortRdtPage() {
    QLayout* old = TS_8PortRdtInfo->layout();
    // Same exchange as on the ID Table page: the placeholder goes, the page is placed, and the
    // member is then set to the page's button so the form's code keeps one name for it.
    delete BTN_8PortReadRdt;
    delete old;
    EightPortRdtPage = new fabtool::TS_8PortRdtInfo;
    PlaceInto(TS_8PortRdtInfo, EightPortRdtPage);
    BTN_8PortReadRdt = EightPortRdtPage->BTN_8PortReadRdt;
}

void TMainForm::BuildStartupForms() {
    // Made once for the program's life, as the design creates them with the main form; each is
    // shown modally when its control asks.
    FM_DisplayAllFlashID = new idtable::TFM_DisplayAllFlashID(this);
    // Takes a reference to the flash ID window made just above, so the two must be created in this
    // order.
    FM_DeviceInfomation = new idtable::TFM_DeviceInfomation(*pagePorts_, *FM_DisplayAllFlashID, this);
    FM_ReportStatus = new TFM_ReportStatus(this);
    // The report window fetches its data through these callbacks when it needs it, so it shows the
    // present state of a port and not a copy from start-up. A port outside the range gives an
    // empty view or an empty string instead of an access past the arrays.
    FM_ReportStatus->SetSource(TFM_ReportStatus::Source{
        [this](int port) {
            return port >= 0 && port < kPorts ? ResultViewOf(PortResultSummaries[static_cast<std::size_t>(port)])
                                              : PortResultView{};
        },
        [this](int port) {
            return port >= 0 && port < kPorts
                       ? ports[static_cast<std::size_t>(port)].LB_DeviceStatus->text().toStdString()
                       : std::string();
        },
        [this] { return system_.ShowBadBlockByPlane != 0; }});
    FM_ErrorCodeDefine = new TFM_ErrorCodeDefine(this);
    FM_MPFinishPopChangeDevice = new TFM_MPFinishPopChangeDevice(this);
    FM_DieBadInfo = new TFM_DieBadInfo(this);
    FM_BarcodeQiv = new stations::TFM_BarcodeQiv(this);
    FM_BadInfo = new TFM_BadInfo(this);
    FM_LightSwitchEditor = new lightswitch::TFM_LightSwitchEditor(toolFolder(), this);
}

void TMainForm::ConnectPageHandlers() {
    // The lambda drops the bool that clicked carries. Connected directly, that value would land in
    // fromEightPortPage.
    connect(Button_ShowRDTResult, &QPushButton::clicked, this, [this] { Button_ShowRDTResultClick(); });
    connect(Button_SaveRDTResult, &QPushButton::clicked, this, &TMainForm::Button_SaveRDTResultClick);
    // activated fires only when the user picks an item. Code that sets the index, as
    // RefreshRdtPage does, therefore starts no read, and a caller that wants one has to call the
    // handler itself.
    connect(ComboBox_RDTDiskIndex, &QComboBox::activated, this, &TMainForm::ComboBox_RDTDiskIndexChange);
    connect(RdtView->CMB_RdtSortType, &QComboBox::activated, this, [this](int item) {
        const auto port = SelectedRdtPort();
        if (!port) return;
        // The sort works on a copy of the shown view, and the copy replaces it only when sorting
        // succeeds. A failed sort leaves the page, rdtShown_ and the report on disk as they were.
        RdtPageView view = rdtShown_;
        RdtDetailOptions options;
        options.cellThresholds = system_.EnRDTCHCETH != 0;
        // The RDT-read way sorts the port's stored copy; a direct read sorts the record it read.
        const bool sorted = system_.ReadRDTThenPowerOff
                                ? SortStoredPortRdtDetail(view, *rdtTables_, *port, item, options)
                                : SortRdtDetail(view, rdtDirectBuffer_, item, options);
        if (!sorted) return;
        ShowRdtPage(view);
        // The page report follows the new order.
        const std::string label = ports[static_cast<std::size_t>(*port)].LB_Device->text().toStdString();
        (void)SaveRdtReportText(toolFolder(), PortSerialFromLabel(label), rdtShown_);
    });
    connect(RdtView, &fabtool::TS_RDT::JudgedCellDoubleClicked, this, [this](const QString& hint) {
        // The hint is set first because exec does not return until the window is closed.
        FM_DieBadInfo->SetDieBadInfoHint(hint.toStdString());
        FM_DieBadInfo->exec();
    });
    connect(Button_OneButtonRDTResult, &QPushButton::clicked, this, &TMainForm::Button_OneButtonRDTResultClick);
    // Enter on the port list reads: by the one button when the station uses it.
    ComboBox_RDTDiskIndex->installEventFilter(new EnterKeyFilter(this, [this] {
        if (system_.ShowOneButtonShowRDTResult || system_.GribbeltMPMode) Button_OneButtonRDTResultClick();
        else Button_ShowRDTResultClick();
    }));
    connect(EightPortRdtPage->BTN_8PortRdtScan, &QPushButton::clicked, this, &TMainForm::BTN_8PortRdtScanClick);
    connect(EightPortRdtPage->BTN_8PortReadRdt, &QPushButton::clicked, this, [this] {
        // A fresh scan decides which ports are listed. When none is, the handler ends before any
        // flag or button has changed, so there is nothing to put back.
        BTN_8PortRdtScanClick();
        bool anyReady = false;
        for (int port = 0; port < 8; ++port) anyReady = anyReady || EightPortRdtPage->PortListed(port);
        if (!anyReady) return;
        // Both flags are set before the read starts. ReadRdtRunFinished looks at the mode to
        // decide whether to raise the done flag, so clearing that flag after the start could wipe
        // out a finish that had already come.
        AllPortDetailMode = true;
        AllPortDetailDone = false;
        EightPortRdtPage->ResetReadingTick();
        BTN_8PortReadRdt->setEnabled(false);
        EightPortRdtPage->TM_8PortRdtReading->start();
        // The argument keeps AllPortDetailMode on; the plain call would reset it to false, and the
        // finish would then show one port instead of ending the wait below.
        Button_ShowRDTResultClick(true);
        // Nothing to wait for when Start started no workers; a run that never ends gives up
        // after the page's time-out so the program can always close.
        if (RunStartedOrLives()) (void)WaitForRunEnd([this] { return AllPortDetailDone; }, kAllPortDetailTimeoutMs);
        for (int port = 0; port < 8; ++port) {
            if (!portTable_[static_cast<std::size_t>(port)].HasDevice()) continue;
            const RdtRecordView record = DecodeRdtRecord(rdtTables_->Record(port));
            VX4810QT& device = NvmeDevices()[static_cast<std::size_t>(portTable_[static_cast<std::size_t>(port)].device)];
            // The memos are filled for the ports with a device in the current port table, from the
            // stored records and not from the RDT page's view. The serial is cut to its first 32
            // characters.
            EightPortRdtPage->ShowPortMemo(port, EightPortMemo(record, device.GetSerialNumber().substr(0, 32)));
        }
        BTN_8PortReadRdt->setEnabled(true);
        EightPortRdtPage->TM_8PortRdtReading->stop();
        AllPortDetailDone = false;
        EightPortRdtPage->LB_8PortRdtReading->hide();
        GroupBox_PCIeTesterPower->show();
        BTN_PowerOn->show();
        BTN_PowerOff->show();
    });
    connect(EightPortRdtPage->BTN_ClearSmart, &QPushButton::clicked, this, &TMainForm::BTN_ClearSmartClick);
    connect(Button_LightSwitchEditConfig, &QPushButton::clicked, this, [this] {
        // A wrong password leaves the page's lock as it is.
        if (ParameterPage->CheckPasswordCorrect()) LightSwitchPageEnableOrNot(true);
    });
    connect(Button_LightSwitchSave, &QPushButton::clicked, this, &TMainForm::Button_LightSwitchSaveClick);
    connect(Button_LightSwitchSaveConfigAs, &QPushButton::clicked, this, &TMainForm::Button_LightSwitchSaveConfigAsClick);
    connect(ParameterPage->CMB_ConfigList, &QComboBox::activated, this, [this] {
        // On other pages the new choice needs no load here: RefreshActivePage reads the CSV of the
        // then current configuration when the light switch page is opened.
        if (PC_Main->currentWidget() == TS_LightSwitch) LoadLightSwitchPageCsv();
    });

    auto* filter = new RightClickFilter(this, [this](QObject* watched) {
        // The port comes from the widget's Tag property. A watched widget without one would count
        // as port 0, because an invalid QVariant converts to 0, so each widget given this filter
        // needs its Tag.
        const int port = watched->property("Tag").toInt();
        if (auto* label = qobject_cast<QLabel*>(watched)) LB_Device1MouseDown(port, label);
        else PL_Device1MouseDown(port);
    });
    for (auto& panel : ports) {
        panel.PL_Device->installEventFilter(filter);
        panel.LB_Device->installEventFilter(filter);
        panel.LB_DeviceStatus->installEventFilter(filter);
    }
}

void TMainForm::ApplyPageOptions() {
    // Hiding a tab keeps its place in the tab widget, so the indexes of the other pages do not
    // shift.
    PC_Main->setTabVisible(PC_Main->indexOf(TS_LightSwitch), system_.UseLightSwitchPage != 0);
    BTN_LsEditor->setVisible(system_.EditLightSwitch != 0);
    Button_OneButtonRDTResult->setVisible(system_.ShowOneButtonShowRDTResult || system_.GribbeltMPMode);
    if (system_.ShowOneButtonShowRDTResult || system_.GribbeltMPMode) {
        // One button does the read and the save; the page's own buttons and power group go.
        for (QWidget* w : {static_cast<QWidget*>(GroupBox_PCIeTesterPowerRDTPage),
                           static_cast<QWidget*>(CheckBox_RDTResultSaveAll), static_cast<QWidget*>(Button_SaveRDTResult),
                           static_cast<QWidget*>(Button_ShowRDTResult)})
            w->hide();
    }
    RdtView->cellThresholdsOn = system_.EnRDTCHCETH != 0;
}

void TMainForm::CreateThreadMutexes() {
    // The workers' guards of RunningThreadMask, the tester lights and the drive letters; the
    // platform keeps one mutex per name for the process's life.
    threadMutexes_ = {&platform::NamedMutex("ThreadMap"), &platform::NamedMutex("ThreadLed"),
                      &platform::NamedMutex("ThreadFormat")};
}

// ---------------------------------------------------------------------------------------------
// Page switches

void TMainForm::RefreshActivePage() {
    QWidget* page = PC_Main->currentWidget();
    if (page == TS_Parameter) {
        ParameterPage->UpdateParameterPageUI();
        // Each visit to the page starts locked: an editing session left open does not survive a
        // switch away and back.
        ParameterPage->ParameterItemEnableOrNot(false);
        ParameterPage->setFocus();
    } else if (page == TS_IDTable) {
        ShowIDTableInit();
    } else if (page == TS_RDT) {
        RefreshRdtPage();
        // In the stored way no read is started on entry, and Save stays off because a run has to
        // deliver results first. In the direct way the first listed port is read at once, which is
        // why the list is rebuilt before.
        if (system_.ReadRDTThenPowerOff) Button_SaveRDTResult->setEnabled(false);
        else Button_ShowRDTResultClick();
    } else if (page == TS_LightSwitch) {
        LightSwitchPageEnableOrNot(false);
        LoadLightSwitchPageCsv();
    } else if (page == TS_8PortRdtInfo) {
        RefreshRdtPage();
    }
}

void TMainForm::DiskArrayInit() {
    RefreshRdtPage();
    IdTablePage->ShowIDTableInit();
}

void TMainForm::ShowIDTableInit() {
    IdTablePage->ShowIDTableInit();
    IdTablePage->RefreshEnabled();
}

// ---------------------------------------------------------------------------------------------
// RDT page

void TMainForm::RefreshRdtPage() {
    // The array has kRdtPortCount places and the loop fills kPorts of them, so kPorts must not be
    // the larger of the two.
    std::array<bool, kRdtPortCount> hasDevice{};
    for (int port = 0; port < kPorts; ++port) hasDevice[static_cast<std::size_t>(port)] = portTable_[static_cast<std::size_t>(port)].HasDevice();
    ComboBox_RDTDiskIndex->clear();
    for (const auto& item : RdtDiskListItems(hasDevice, hardware_.fixture().GetFixtureSlotCount(0), system_.StartPortIndex))
        ComboBox_RDTDiskIndex->addItem(QString::fromStdString(item));
    // On an empty list this does nothing, and SelectedRdtPort then works on an empty text. The
    // focus moves only while the RDT page is in front, so a refresh from elsewhere does not take
    // the keyboard from another page.
    ComboBox_RDTDiskIndex->setCurrentIndex(0);
    if (PC_Main->currentWidget() == TS_RDT) ComboBox_RDTDiskIndex->setFocus();
}

void TMainForm::Button_ShowRDTResultClick(bool fromEightPortPage) {
    AllPortDetailMode = fromEightPortPage;
    // Both buttons are disabled before the messages are pumped, so a second click already waiting
    // in the queue finds them disabled and cannot start another read inside this one.
    Button_ShowRDTResult->setEnabled(false);
    Button_SaveRDTResult->setEnabled(false);
    PumpMessages();
    RdtView->CMB_RdtSortType->setCurrentIndex(0);
    if (system_.ReadRDTThenPowerOff) {
        // With no port listed there is nothing to read. Show Result is given back at once, while
        // Save stays off.
        if (ComboBox_RDTDiskIndex->count() == 0) {
            Button_ShowRDTResult->setEnabled(true);
            return;
        }
        // The view and the stored tables are emptied before the run starts, so a port that
        // delivers nothing shows blank and not the record of an earlier drive.
        RdtPageView cleared;
        ClearRdtPage(cleared);
        RdtView->Show(cleared);
        rdtTables_->Clear();
        if (system_.RDTTurnOnStop && (hardware_.fixture().FixtureReady() || system_.ForceShowPowerOnOff)) {
            // Marks that the next Power On click has to finish this read instead of simply
            // switching power; Button_PowerOnRDTPageClick tests the flag and then restores the
            // caption and the buttons. The changed caption is the visible sign of that state.
            RdtPowerOnPending = true;
            Button_PowerOnRDTPage->setText("Power On.");
        }
        Button_PowerOffRDTPage->setEnabled(false);
        // Show Result's run reads the drives' RDT results instead of running the MP flow.
        StartPorts(masks_.selected, RunKind::ReadRdt);
        // With no workers started nothing will finish the read: the page is usable again.
        if (!RunStartedOrLives()) {
            Button_ShowRDTResult->setEnabled(true);
            Button_PowerOffRDTPage->setEnabled(true);
        }
        // Returns while the run is still going. Save comes back later in ReadRdtRunFinished, so no
        // result may be expected on the page at this point.
        return;
    }
    Button_ShowRDTResult->setText("Wait");
    // The direct read runs inside this call, so the form is disabled around it and the results are
    // on the page when the method returns.
    DisableFormBase();
    ShowRdtResult();
    Button_ShowRDTResult->setEnabled(true);
    Button_SaveRDTResult->setEnabled(true);
    Button_ShowRDTResult->setText("Show Result");
    // Pumped before the form is enabled again, so clicks made during the read are used up while
    // the form still ignores them.
    PumpMessages();
    EnableFormBase();
}

bool TMainForm::RunStartedOrLives() const {
    // Workers may all have ended before Start returns; the run still ends with its finish poll,
    // which Start arms whenever it began a run.
    return runs_.RunActive() || (TM_WaitInitializeCardFinish != nullptr && TM_WaitInitializeCardFinish->isActive());
}

std::optional<int> TMainForm::SelectedRdtPort() {
    // Turns the list's text back into a port number with the same slot count and start index that
    // built the items in RefreshRdtPage; the two calls must keep using the same values. A returned
    // port is within 0 to kPorts - 1, so callers index the port arrays without a further check.
    const auto port = PortIndexFromItem(ComboBox_RDTDiskIndex->currentText().toStdString(),
                                        hardware_.fixture().GetFixtureSlotCount(0), system_.StartPortIndex);
    if (!port || *port < 0 || *port >= kPorts) return std::nullopt;
    return *port;
}

void TMainForm::ShowRdtPage(const RdtPageView& view) {
    // The copy is what sorting and the reports read later. A view that should be saved or sorted
    // has to be shown through this method.
    rdtShown_ = view;
    RdtView->Show(view);
}

void TMainForm::ShowRdtResult() {
    RdtPageView view;
    // The blank view is shown and the direct buffer emptied before any check, so each early return
    // below leaves an empty page, and a later sort cannot work on the record of the port read
    // before.
    ClearRdtPage(view);
    ShowRdtPage(view);
    rdtDirectBuffer_.clear();
    if (ComboBox_RDTDiskIndex->count() == 0) return;
    const auto port = SelectedRdtPort();
    if (!port) return;
    // The list can be older than the port table: a drive lost since the last refresh is still
    // offered in it, so the port is checked again here.
    if (!portTable_[static_cast<std::size_t>(*port)].HasDevice()) {
        (void)platform::ShowMessage("Disk is null, maybe disconnect, please rescan again", "Disk Null Error",
                                    platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return;
    }
    const RdtDirectReadResult read = runs_.ReadRdtResultByDll(*port);
    if (!read.ok) {
        // A failed read puts its reason on the otherwise blank page. Without a text the page
        // simply stays blank, and the direct buffer remains empty in both cases.
        if (!read.errorText.empty()) ShowRdtError(view, read.errorText);
        ShowRdtPage(view);
        return;
    }
    rdtDirectBuffer_ = read.record;
    RdtDetailOptions options;
    // The same setting is used twice, here as it is and inverted as the last argument of
    // ShowRdtRecordOnPage. A change to how it is read has to be made in both places.
    options.cellThresholds = system_.EnRDTCHCETH != 0;
    view.firmwareVersion = read.firmwareVersion;
    ShowRdtRecordOnPage(view, DecodeRdtRecord(read.record), options, system_.EnRDTCHCETH == 0);
    ShowRdtPage(view);
}

void TMainForm::ShowPortRdtResult(int port) {
    RdtPageView view;
    RdtDetailOptions options;
    options.cellThresholds = system_.EnRDTCHCETH != 0;
    // Reads nothing from the drive: the view is made from the port's record in rdtTables_, so it
    // can be called after the drive has lost power.
    ShowStoredPortRdtResult(view, *rdtTables_, port, options);
    ShowRdtPage(view);
}

void TMainForm::SaveUIResultOfRDTResultToTxt() {
    // Last to first, as the design saves them; each report is named by the serial on the port's
    // label and written from what the page then shows.
    for (int item = ComboBox_RDTDiskIndex->count() - 1; item >= 0; --item) {
        ComboBox_RDTDiskIndex->setCurrentIndex(item);
        // Setting the index does not emit activated, so the change handler is called directly. In
        // the direct way it reads each drive anew, in the stored way it only shows the kept
        // record; either way rdtShown_ holds this port before the report is written.
        ComboBox_RDTDiskIndexChange();
        const auto port = SelectedRdtPort();
        if (!port) continue;
        const std::string label = ports[static_cast<std::size_t>(*port)].LB_Device->text().toStdString();
        (void)SaveRdtReportText(toolFolder(), PortSerialFromLabel(label), rdtShown_);
    }
}

void TMainForm::Button_OneButtonRDTResultClick() {
    Button_OneButtonRDTResult->setEnabled(false);
    GroupBox_PCIeTesterPowerRDTPage->hide();
    // Set before the read begins, because ReadRdtRunFinished decides by this flag whether to save
    // all ports and give the button back.
    OneButtonRdtMode = true;
    // A disabled port area means the slots must be restored before another run, so the run engine
    // is stopped and the port list rebuilt before the read uses it.
    if (!PL_Device->isEnabled()) {
        runs_.Stop();
        RefreshRdtPage();
    }
    // The RDT-read way from now on, in memory only.
    system_.ReadRDTThenPowerOff = 1;
    Button_ShowRDTResultClick();
    // A read that started nothing has no finish to give the button back.
    if (!RunStartedOrLives()) {
        OneButtonRdtMode = false;
        Button_OneButtonRDTResult->setEnabled(true);
        GroupBox_PCIeTesterPowerRDTPage->show();
    }
}

void TMainForm::ReadRdtRunFinished() {
    // Kept in a local because OneButtonRdtMode is cleared further down, while the choice of what
    // to show has to follow the mode the run was started in.
    const bool oneButton = OneButtonRdtMode;
    if (oneButton) rdtSavePending_ = true;
    BTN_MultiDeviceStart2->show();
    BTN_FixPort->setVisible(system_.FixPortEnable != 0);
    Button_SaveRDTResult->setEnabled(true);
    // For the 8-port page this flag is the whole result: its handler is waiting for it and fills
    // the memos itself. A one-button read shows nothing here either, since the save below steps
    // through the ports.
    if (AllPortDetailMode) AllPortDetailDone = true;
    else if (!oneButton) {
        if (const auto port = SelectedRdtPort()) ShowPortRdtResult(*port);
    }
    EnableFormBase();
    if (rdtSavePending_) {
        // Cleared before saving, so one finish leads to one round of reports. The save comes after
        // the form is enabled and before the one-button mode is given up.
        rdtSavePending_ = false;
        SaveUIResultOfRDTResultToTxt();
        OneButtonRdtMode = false;
        Button_OneButtonRDTResult->setEnabled(true);
        GroupBox_PCIeTesterPowerRDTPage->show();
        Button_PowerOnRDTPage->show();
        Button_PowerOffRDTPage->hide();
    }
}

void TMainForm::ComboBox_RDTDiskIndexChange() {
    const auto port = SelectedRdtPort();
    if (!port) return;
    // In the direct way a different port means a new read from its drive. In the stored way the
    // last run has already kept the ports' records, so switching only changes what is shown.
    if (!system_.ReadRDTThenPowerOff) {
        Button_ShowRDTResultClick();
        return;
    }
    ShowPortRdtResult(*port);
}

void TMainForm::Button_SaveRDTResultClick() {
    // In the stored way the "All Port Save" box is not looked at: each listed port is written.
    if (system_.ReadRDTThenPowerOff) {
        SaveUIResultOfRDTResultToTxt();
        MsgInfo("Save All Port RDT Result File");
        return;
    }
    if (!CheckBox_RDTResultSaveAll->isChecked()) {
        // The port is named by its place in the list, not by its number.
        if (const auto port = SelectedRdtPort()) {
            const std::string label = ports[static_cast<std::size_t>(*port)].LB_Device->text().toStdString();
            (void)SaveRdtReportText(toolFolder(), PortSerialFromLabel(label), rdtShown_);
        }
        char text[64];
        // The number is the list's index, counted from 0: the third item gives "Save Port2 RDT
        // Result File", whatever start index the station uses for its port names. The text needs
        // at most 37 bytes with its terminator, so 64 are enough.
        std::snprintf(text, sizeof text, "Save Port%d RDT Result File", ComboBox_RDTDiskIndex->currentIndex());
        MsgInfo(text);
        return;
    }
    SaveUIResultOfRDTResultToTxt();
    MsgInfo("Save All Port RDT Result File");
}

void TMainForm::Button_PowerOnRDTPageClick() {
    // Power On stays off after a click until power is switched off again on this page, except
    // where another path enables it.
    Button_PowerOnRDTPage->setEnabled(false);
    if (!system_.ReadRDTThenPowerOff) {
        BTN_PowerOnClick();
        return;
    }
    // The pending case ends a read that was left stopped. click() on BTN_Stop runs the button's
    // own handlers and has no effect while that button is disabled. The flag is cleared
    // afterwards, so the next click is an ordinary Power On.
    if (RdtPowerOnPending) {
        if (system_.UseInboxDriver) BTN_PowerOnClick();
        else BTN_Stop->click();  // the run engine's Stop restores the slots
        RdtPowerOnPending = false;
        Button_PowerOffRDTPage->setEnabled(true);
        Button_ShowRDTResult->setEnabled(true);
        if (hardware_.fixture().FixtureReady()) PL_Device->setEnabled(true);
        Button_PowerOnRDTPage->setText("Power On");
        // The list is rebuilt last, after the slots have been dealt with, and starts again at its
        // first item.
        RefreshRdtPage();
        return;
    }
    BTN_PowerOnClick();
    Button_ShowRDTResult->setEnabled(true);
    Button_PowerOffRDTPage->setEnabled(true);
}

void TMainForm::Button_PowerOffRDTPageClick() {
    Button_PowerOffRDTPage->setEnabled(false);
    BTN_PowerOffClick();
    Button_PowerOnRDTPage->setEnabled(true);
    // With the list empty, Show Result in the stored way returns before starting a run, and the
    // direct way reads nothing, until a refresh fills the list again.
    ComboBox_RDTDiskIndex->clear();
}

void TMainForm::BTN_8PortRdtScanClick() {
    // The drives are initialised first, because the loop reports what the port table holds
    // afterwards. Old memo texts go for all eight ports, including those that have lost their
    // drive.
    BTN_InitSystemHddClick();
    for (int port = 0; port < 8; ++port) {
        EightPortRdtPage->MM_8PRdtPor[static_cast<std::size_t>(port)]->clear();
        EightPortRdtPage->ShowPortScan(port, portTable_[static_cast<std::size_t>(port)].HasDevice());
    }
}

void TMainForm::BTN_ClearSmartClick() {
    EightPortRdtPage->ResetReadingTick();
    // Cleared before the run starts, so a done flag left from an earlier run cannot end the wait
    // at once.
    ClearSmartDone = false;
    EightPortRdtPage->BTN_ClearSmart->setEnabled(false);
    EightPortRdtPage->TM_8PortRdtReading->start();
    BTN_8PortRdtScanClick();
    // A Clear-SMART run: the feature is switched on in memory only, as the page asks.
    system_.ENABLECLEARSMARTFEATURE = 1;
    // Ticked for the start handler called next. setChecked does not emit clicked, so the box's
    // handler does not run and System.ini is not written.
    CheckBox_ClearSmart->setChecked(true);
    BTN_MultiDeviceStart2Click();
    // Only a run that started can have cleared anything.
    const bool started = RunStartedOrLives();
    if (started) (void)WaitForRunEnd([this] { return ClearSmartDone; }, kClearSmartTimeoutMs);
    for (int port = 0; started && port < 8; ++port)
        if (EightPortRdtPage->EDT_8PRdtPor[static_cast<std::size_t>(port)]->text().contains("Ready"))
            EightPortRdtPage->MM_8PRdtPor[static_cast<std::size_t>(port)]->appendPlainText("Clear Smart Down!!");
    EightPortRdtPage->BTN_ClearSmart->setEnabled(true);
    EightPortRdtPage->TM_8PortRdtReading->stop();
    EightPortRdtPage->LB_8PortRdtReading->hide();
}

// ---------------------------------------------------------------------------------------------
// LightSwitch(CID) page

void TMainForm::LightSwitchPageEnableOrNot(bool enable) { LightSwitchPageView->EnableSave(enable); }

void TMainForm::LoadLightSwitchPageCsv() {
    // The page shows the mirrored items from the settings unless the editor owns the light switch.
    *lightSwitchPage_ = LightSwitchPageModel(LightSwitchPageOptions{system_.ShowMostUsedCID != 0 && system_.EditLightSwitch == 0});
    // The model was just replaced by a fresh one, so the mirrored values have to be handed over
    // again, and before the CSV is loaded. The seven fields match those that
    // Button_LightSwitchSaveClick copies back; a new one must be added in both methods.
    LightSwitchMirroredSettings mirrored;
    const settings::TestProcedureStruct& r = *procedure_;
    mirrored.PCIeSpeedIndex = r.PCIeSpeedIndex;
    mirrored.PCIeLaneIndex = r.PCIeLaneIndex;
    mirrored.EnOutputUART = r.EnOutputUART;
    mirrored.EnThermalThrottle = r.EnThermalThrottle;
    mirrored.ASPMSupport = r.ASPMSupport;
    mirrored.ASPM_L1_1 = r.ASPM_L1_1;
    mirrored.ASPM_L1_2 = r.ASPM_L1_2;
    lightSwitchPage_->SetMirroredSettings(mirrored);
    const fs::path csv = LightSwitchPageCsvPath(toolFolder(), CMB_ConfigList->currentText().toStdString());
    if (auto loaded = LightSwitchPageView->Load(csv); !loaded.ok()) {
        // A missing file is said only where the page is in use; a broken one always.
        std::error_code ec;
        // The error_code form of exists does not throw, so an unreadable path counts as a missing
        // file.
        if (fs::exists(csv, ec) || system_.UseLightSwitchPage) MsgError(loaded.error());
    }
}

void TMainForm::Button_LightSwitchSaveClick() {
    const fs::path csv = LightSwitchPageCsvPath(toolFolder(), CMB_ConfigList->currentText().toStdString());
    // When the file cannot be written the settings keep their old values, so they do not run ahead
    // of the CSV. The page is locked again in both cases.
    if (auto saved = LightSwitchPageView->Save(csv); !saved.ok()) {
        MsgError(saved.error());
    } else {
        // Every save of the page's CSV hands the mirrored items' values to the settings; the
        // configuration INI takes them the next time it is written.
        const LightSwitchMirroredSettings mirrored = lightSwitchPage_->MirroredSettings();
        settings::TestProcedureStruct& r = *procedure_;
        r.PCIeSpeedIndex = mirrored.PCIeSpeedIndex;
        r.PCIeLaneIndex = mirrored.PCIeLaneIndex;
        r.EnOutputUART = mirrored.EnOutputUART;
        r.EnThermalThrottle = mirrored.EnThermalThrottle;
        r.ASPMSupport = mirrored.ASPMSupport;
        r.ASPM_L1_1 = mirrored.ASPM_L1_1;
        r.ASPM_L1_2 = mirrored.ASPM_L1_2;
    }
    LightSwitchPageEnableOrNot(false);
}

void TMainForm::Button_LightSwitchSaveConfigAsClick() {
    // A cancelled or refused Save As names no new configuration: the CSV is not written either,
    // so the current configuration's CSV is not overwritten with unsaved edits.
    if (ParameterPage->SaveANewIniFile()) Button_LightSwitchSaveClick();
    else LightSwitchPageEnableOrNot(false);
}

void TMainForm::BTN_ConfigSaveAsClick() {
    if (!system_.UseLightSwitchPage) {
        ParameterPage->SaveANewIniFile();
        return;
    }
    // The CSV is loaded while the list still names the current configuration, so the model holds
    // its items before the Save As. The save afterwards asks the list for the name again. A
    // cancelled Save As writes no CSV.
    LoadLightSwitchPageCsv();
    if (ParameterPage->SaveANewIniFile()) Button_LightSwitchSaveClick();
}

void TMainForm::BTN_LsEditorClick() {
    const std::uint32_t type = settings::GetFlashType(ParameterPage->CMB_FlashList->currentText().toStdString());
    // The preset for the flash type is fetched before the main form is hidden, so a failure can be
    // reported and leaves the form on screen.
    auto preset = lightswitch::EditorPresetForType(toolFolder(), type);
    if (!preset.ok()) {
        MsgError(preset.error());
        return;
    }
    FM_LightSwitchEditor->SetPreset(*preset);
    FM_LightSwitchEditor->SetFamilyFolder(LightSwitchFolderOfType(toolFolder(), type));
    // The form is out of sight only while the editor is open: exec blocks until it closes, and
    // show then brings the form back.
    hide();
    FM_LightSwitchEditor->exec();
    show();
}

// ---------------------------------------------------------------------------------------------
// Port panels' right-click

void TMainForm::LB_Device1MouseDown(int port, QLabel* label) {
    if (port < 0 || port >= kPorts || !portTable_[static_cast<std::size_t>(port)].HasDevice() || badInfoBusy_) return;
    // With no run going the label opens the drive's bad-block window; during a run the port's
    // report. The busy flag keeps a second click from starting another read while this one pumps.
    badInfoBusy_ = true;
    // The bad-block read needs the Start button both visible and enabled as well as no active run.
    // In any other state the click falls through to the report window, which does not read from
    // the drive here.
    if (BTN_MultiDeviceStart2->isVisible() && BTN_MultiDeviceStart2->isEnabled() && !runs_.RunActive()) {
        // Without the ISP image nothing can be read: the label stays as it was and no window opens.
        std::error_code ec;
        if (!std::filesystem::exists(platform::HostPath(toolFolder(), "Firmware\\MPISP4810.bin"), ec)) {
            // The busy flag has to be cleared on each way out after it is set; a new early return
            // without this line would make the labels ignore right-clicks from then on.
            badInfoBusy_ = false;
            return;
        }
        VX4810QT& device = NvmeDevices()[static_cast<std::size_t>(portTable_[static_cast<std::size_t>(port)].device)];
        label->setStyleSheet("color: blue");
        label->setText("Wait for retrieve bad block Info......");
        // The read below blocks, so the messages are pumped first to let the waiting text be
        // painted.
        PumpMessages();
        const BadBlockWindowContent content = ReadBadBlockWindow(device, port, toolFolder());
        if (content.mpispFileRead) FM_BadInfo->Fill(content.diskInfo, content.lines);
        label->setText("");
        PumpMessages();
        FM_BadInfo->exec();
    } else {
        PL_Device1MouseDown(port);
    }
    // Cleared only after the window has been closed, so right-clicks on labels are ignored while
    // it is open as well as during the read.
    badInfoBusy_ = false;
}

void TMainForm::PL_Device1MouseDown(int port) {
    if (port < 0 || port >= kPorts || !portTable_[static_cast<std::size_t>(port)].HasDevice()) return;
    // The port is set before exec because the window asks its source callbacks for the data of
    // that port.
    FM_ReportStatus->SetReportPort(port);
    FM_ReportStatus->exec();
}

}  // namespace fabtool::ui
