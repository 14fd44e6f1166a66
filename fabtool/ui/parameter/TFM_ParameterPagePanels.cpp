// The Parameter page's interlocks between its controls and its three overlay panels (PSID and
// MSID, temperature offsets, power-state clocks).
#include <QApplication>
#include <QLabel>
#include <map>
#include <tuple>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "FlashDatabase.h"
#include "PageCaptions.h"
#include "ParameterTable.h"
#include "RangedEdit.h"
#include "GenericHelpers.h"
#include "ParameterValidation.h"
#include "SpecialRunOptions.h"
#include "TFM_ParameterPage.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

namespace fabtool::ui::parameter {

namespace {

// Shared by the two kinds of failure in the panels: values that a Save button refuses and a
// settings file that cannot be written. It only reports; the caller decides whether the panel
// stays open.
void PanelError(const std::string& text) {
    platform::ShowMessage(text, "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error);
}

// The order is a contract. Entries 0 to 2 are the panel's PS0 copies and pair by index with
// kPageClocks, 3 to 8 are PS1 and PS2, and 9 to 11 are PS5, which gets its own captions.
// clocksShown_ is indexed the same way, so reordering the names would restore clocks into the
// wrong lists.
const char* const kPanelClocks[12] = {
    "ComboBox_PS0SysClock_B", "ComboBox_PS0LDPCClock_B", "ComboBox_PS0FlashClock_B", "ComboBox_PS1SysClock",
    "ComboBox_PS1LDPCClock",  "ComboBox_PS1FlashClock",  "ComboBox_PS2SysClock",     "ComboBox_PS2LDPCClock",
    "ComboBox_PS2FlashClock", "ComboBox_PS5SysClock",    "ComboBox_PS5LDPCClock",    "ComboBox_PS5FlashClock"};
// Must stay in the order system, LDPC, flash, because entry i is copied to and from
// kPanelClocks[i] by index.
const char* const kPageClocks[3] = {"ComboBox_PS0SysClock", "ComboBox_PS0LDPCClock", "ComboBox_PS0FlashClock"};

// Builds the shell of an overlay: a hidden frame with a title bar, and a close button handed back
// through the reference for the caller to name and connect. The frame's layout is a QVBoxLayout,
// and the callers cast to that type to append their content below the bar, so changing the layout
// class here would break those casts.
QFrame* Panel(QWidget* parent, const char* name, const char* caption, QPushButton*& close) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::Box);
    // The panel floats over other controls of the page, and a child widget does not paint its own
    // background by default, so without this they would show through.
    panel->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(panel);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(caption, panel), 1);
    close = new QPushButton("X", panel);
    bar->addWidget(close);
    layout->addLayout(bar);
    panel->hide();
    return panel;
}

// The panel sits in no layout, so nothing else sizes or places it. It takes the size of its
// content first, then moves to coordinates relative to its parent, and is raised so that it lies
// above its sibling widgets.
void ShowAt(QFrame* panel, int left, int top) {
    panel->adjustSize();
    panel->move(left, top);
    panel->raise();
    panel->show();
}

}  // namespace

// Needs the page's rows to exist in form_, and the PS0 lists to be filled, because it moves the
// former and copies the items of the latter. It must run before BuildGroups, which picks up the
// opener buttons created here and sorts them into groups.
void TFM_ParameterPage::BuildPanels() {
    // PSID and MSID.
    BTN_SetPSID = new QPushButton("PSID Set");
    BTN_SetPSID->setObjectName("BTN_SetPSID");
    // The name in controls_ and the row in form_ are both needed: BuildGroups looks the button up
    // by name and takes its row out of the form when it fills PL_CidValues.
    controls_["BTN_SetPSID"] = BTN_SetPSID;
    form_->addRow(BTN_SetPSID);
    PL_PsidSet = Panel(this, "PL_PsidSet", "PSID  Set", BTN_PsidSetClose);
    BTN_PsidSetClose->setObjectName("BTN_PsidSetClose");
    {
        auto* grid = new QGridLayout;
        CB_PsidSet = new QCheckBox("PSID enable", PL_PsidSet);
        CB_PsidSet->setObjectName("CB_PsidSet");
        CB_PsidFromFile = new QCheckBox("Load PSID from file", PL_PsidSet);
        CB_PsidFromFile->setObjectName("CB_PsidFromFile");
        EDT_PsidSet = new QLineEdit(PL_PsidSet);
        EDT_PsidSet->setObjectName("EDT_PsidSet");
        // The edits cap typing at 32 and 16 characters, but shorter text is still possible, so the
        // lengths are judged by PsidLengthError on Save.
        EDT_PsidSet->setMaxLength(32);
        EDT_MsidSet = new QLineEdit(PL_PsidSet);
        EDT_MsidSet->setObjectName("EDT_MsidSet");
        EDT_MsidSet->setMaxLength(16);
        LB_PsidSet2 = new QLabel("(32)", PL_PsidSet);
        LB_MsidSet2 = new QLabel("(16)", PL_PsidSet);
        BTN_PsidSet = new QPushButton("Save", PL_PsidSet);
        BTN_PsidSet->setObjectName("BTN_PsidSet");
        grid->addWidget(CB_PsidSet, 0, 0, 1, 2);
        grid->addWidget(CB_PsidFromFile, 0, 2);
        grid->addWidget(new QLabel("PSID", PL_PsidSet), 1, 0);
        grid->addWidget(EDT_PsidSet, 1, 1);
        grid->addWidget(LB_PsidSet2, 1, 2);
        grid->addWidget(new QLabel("MSID", PL_PsidSet), 2, 0);
        grid->addWidget(EDT_MsidSet, 2, 1);
        grid->addWidget(LB_MsidSet2, 2, 2);
        grid->addWidget(BTN_PsidSet, 3, 2);
        static_cast<QVBoxLayout*>(PL_PsidSet->layout())->addLayout(grid);
    }
    connect(BTN_SetPSID, &QPushButton::clicked, this, [this] { BTN_SetPSIDClick(); });
    // toggled also fires when code changes the box, so the restore in BTN_PsidSetCloseClick brings
    // the fields' enabled state back along with the tick.
    connect(CB_PsidSet, &QCheckBox::toggled, this, [this] { CB_PsidSetClick(); });
    // The label counts what is in the edit now, not what is left: five characters read as "(5)".
    connect(EDT_PsidSet, &QLineEdit::textChanged, this, [this] { LB_PsidSet2->setText(QString("(%1)").arg(EDT_PsidSet->text().size())); });
    connect(EDT_MsidSet, &QLineEdit::textChanged, this, [this] { LB_MsidSet2->setText(QString("(%1)").arg(EDT_MsidSet->text().size())); });
    connect(BTN_PsidSet, &QPushButton::clicked, this, [this] { BTN_PsidSetClick(); });
    connect(BTN_PsidSetClose, &QPushButton::clicked, this, [this] { BTN_PsidSetCloseClick(); });

    // Temperature offsets: the six edits of the table move from the page into the panel.
    BTN_TemperatureOffsetSet = new QPushButton("Temperature Offset");
    BTN_TemperatureOffsetSet->setObjectName("BTN_TemperatureOffsetSet");
    controls_["BTN_TemperatureOffsetSet"] = BTN_TemperatureOffsetSet;
    form_->addRow(BTN_TemperatureOffsetSet);
    PL_TemperatureOffsetSet = Panel(this, "PL_TemperatureOffsetSet", "Temperature Offset Set", BTN_TemperatureOffsetSet_Close);
    BTN_TemperatureOffsetSet_Close->setObjectName("BTN_TemperatureOffsetSet_Close");
    // Moves a control from the staging form into a panel under a new caption. A control that is
    // not in form_ skips the removal and is simply given its new parent and row. The control
    // itself is never recreated, so pointers to it and its name stay valid.
    auto moveInto = [this](QFrame* panel, QFormLayout* rows, QWidget* w, const QString& caption) {
        if (w->parentWidget() && form_->indexOf(w) >= 0) {
            QFormLayout::TakeRowResult taken = form_->takeRow(w);
            // takeRow hands over the layout items without deleting any widget. The old caption has
            // to be deleted explicitly, or it would stay behind on the page with no row; deleting
            // its item alone would not remove it.
            if (taken.labelItem) {
                delete taken.labelItem->widget();
                delete taken.labelItem;
            }
            // Frees just the layout's wrapper. The control inside it lives on and is placed in the
            // panel next.
            delete taken.fieldItem;
        }
        w->setParent(panel);
        rows->addRow(caption, w);
    };
    {
        auto* rows = new QFormLayout;
        for (int n = 1; n <= 6; ++n)
            if (auto* edit = ControlAs<QLineEdit>("EDT_TemperatureOffsetA" + std::to_string(n)))
                moveInto(PL_TemperatureOffsetSet, rows, edit, QString("Normalization A%1 Theta Jc (0~255)").arg(n));
        BTN_TemperatureOffsetSetOK = new QPushButton("Save", PL_TemperatureOffsetSet);
        BTN_TemperatureOffsetSetOK->setObjectName("BTN_TemperatureOffsetSetOK");
        rows->addRow(BTN_TemperatureOffsetSetOK);
        static_cast<QVBoxLayout*>(PL_TemperatureOffsetSet->layout())->addLayout(rows);
    }
    connect(BTN_TemperatureOffsetSet, &QPushButton::clicked, this, [this] { BTN_TemperatureOffsetSetClick(); });
    connect(BTN_TemperatureOffsetSet_Close, &QPushButton::clicked, this, [this] { BTN_TemperatureOffsetSet_CloseClick(); });
    connect(BTN_TemperatureOffsetSetOK, &QPushButton::clicked, this, [this] { BTN_TemperatureOffsetSetOKClick(); });

    // Power-state clocks: PS0 repeated, PS1, PS2 and PS5 move into the panel. Its opener sits in
    // the retired group, out of view.
    BTN_PowerStateClock = new QPushButton("Power State Clock Set", this);
    // This opener gets the page as its parent and no row or registration yet; BuildGroups adds
    // both shortly before it moves the button into the retired group.
    BTN_PowerStateClock->setObjectName("BTN_PowerStateClock");
    BTN_PowerStateClock->hide();
    PL_ClockPowerManagement = Panel(this, "PL_ClockPowerManagement", "Power State Clock Setting", BTN_ClockPowerManagementClose);
    BTN_ClockPowerManagementClose->setObjectName("BTN_ClockPowerManagementClose");
    {
        auto* rows = new QFormLayout;
        // Addresses of the three members, so that one loop can create the copies and store each in
        // its own member. The order has to match the first three entries of kPanelClocks.
        QComboBox** copies[3] = {&ComboBox_PS0SysClock_B, &ComboBox_PS0LDPCClock_B, &ComboBox_PS0FlashClock_B};
        for (int i = 0; i < 3; ++i) {
            auto* copy = new QComboBox(PL_ClockPowerManagement);
            copy->setObjectName(kPanelClocks[i]);
            // The copy takes the page list's items in the same order, which is what lets the panel
            // exchange plain indexes with the page: index 2 means the same clock in both lists. If
            // the page list is missing, the copy stays empty.
            const QComboBox* page = List(kPageClocks[i]);
            for (int item = 0; page && item < page->count(); ++item) copy->addItem(page->itemText(item));
            *copies[i] = copy;
            // Registered under its name because the open, close and save handlers reach the lists
            // by name through List.
            controls_[kPanelClocks[i]] = copy;
            rows->addRow(QString::fromUtf8(PageCaption(kPanelClocks[i]).data()), copy);
        }
        // Captions for entries 9 to 11, addressed as i - 9: for i = 10, ComboBox_PS5LDPCClock gets
        // shutdown[1], "ShutDn-LDPC Clk".
        const char* const shutdown[3] = {"ShutDn-Sys Clk", "ShutDn-LDPC Clk", "ShutDn-Flash Clk"};
        // These nine lists are moved, not copied. The panel edits the real controls, which is why
        // its Save has only the three PS0 values to carry back.
        for (int i = 3; i < 12; ++i)
            if (QWidget* w = Control(kPanelClocks[i]))
                moveInto(PL_ClockPowerManagement, rows, w, i >= 9 ? shutdown[i - 9] : QString::fromUtf8(PageCaption(kPanelClocks[i]).data()));
        BTN_ClockPowerManagementOK = new QPushButton("Save", PL_ClockPowerManagement);
        BTN_ClockPowerManagementOK->setObjectName("BTN_ClockPowerManagementOK");
        rows->addRow(BTN_ClockPowerManagementOK);
        static_cast<QVBoxLayout*>(PL_ClockPowerManagement->layout())->addLayout(rows);
    }
    connect(BTN_PowerStateClock, &QPushButton::clicked, this, [this] { BTN_PowerStateClockClick(); });
    connect(BTN_ClockPowerManagementClose, &QPushButton::clicked, this, [this] { BTN_ClockPowerManagementCloseClick(); });
    connect(BTN_ClockPowerManagementOK, &QPushButton::clicked, this, [this] { BTN_ClockPowerManagementOKClick(); });
}

// ---- PSID panel

void TFM_ParameterPage::UpdatePanels() {
    // Fills the PSID panel from the record. It leaves the enabled state of the fields alone, since
    // BTN_SetPSIDClick sets that each time the panel opens.
    const auto& r = *context_.record;
    // With the signals blocked, setting the boxes does not run CB_PsidSetClick. The two edits are
    // not blocked, so their length labels follow a changed text.
    QSignalBlocker a(CB_PsidSet), b(CB_PsidFromFile);
    CB_PsidSet->setChecked(r.PSIDCheck != 0);
    CB_PsidFromFile->setChecked(r.PSIDFromFile != 0);
    EDT_PsidSet->setText(QString::fromStdString(r.PSIDInfo));
    EDT_MsidSet->setText(QString::fromStdString(r.MSIDInfo));
}

// Opens the PSID panel and remembers in psidShown_ what it showed, so that closing can undo edits.
// The page underneath is disabled meanwhile; every path that hides this panel has to enable
// PL_FormBase again.
void TFM_ParameterPage::BTN_SetPSIDClick() {
    CB_PsidSetClick();
    // The labels are otherwise written only when a text changes. They start as "(32)" and "(16)",
    // so an edit that was empty from the start would show a wrong count without this.
    LB_PsidSet2->setText(QString("(%1)").arg(EDT_PsidSet->text().size()));
    LB_MsidSet2->setText(QString("(%1)").arg(EDT_MsidSet->text().size()));
    psidShown_ = {CB_PsidSet->isChecked(), EDT_PsidSet->text(), EDT_MsidSet->text()};
    // The panel is a child of the page itself and not of PL_FormBase, so it stays usable while the
    // form is disabled.
    PL_FormBase->setEnabled(false);
    ShowAt(PL_PsidSet, 404, 304);
}

// Greys the fields without clearing them. Text entered earlier survives switching PSID off, and
// SavePSIDtoCnfg still stores it.
void TFM_ParameterPage::CB_PsidSetClick() {
    const bool on = CB_PsidSet->isChecked();
    // The casts give the list one element type; the mixed widget classes would not deduce to a
    // common one.
    for (QWidget* w : {static_cast<QWidget*>(CB_PsidFromFile), static_cast<QWidget*>(EDT_PsidSet),
                       static_cast<QWidget*>(EDT_MsidSet), static_cast<QWidget*>(LB_PsidSet2),
                       static_cast<QWidget*>(LB_MsidSet2)})
        w->setEnabled(on);
}

// False means either a refusal or a failed save, and the two leave different states: after a
// refusal the panel stays open for correction, after a failed save it is already closed.
bool TFM_ParameterPage::BTN_PsidSetClick() {
    // The lengths matter only while PSID is enabled. With the box clear, texts of any length are
    // accepted and stored.
    if (CB_PsidSet->isChecked()) {
        if (auto refusal = PsidLengthError(EDT_PsidSet->text().toStdString(), EDT_MsidSet->text().toStdString())) {
            PanelError(*refusal);
            return false;
        }
    }
    // Closing and enabling the page come before the write, so a write error cannot leave the
    // operator with a disabled form.
    PL_PsidSet->hide();
    PL_FormBase->setEnabled(true);
    return SavePSIDtoCnfg();
}

// Discards the edits by putting back the snapshot from BTN_SetPSIDClick. The record and the file
// are not touched, as they change only in SavePSIDtoCnfg.
void TFM_ParameterPage::BTN_PsidSetCloseClick() {
    CB_PsidSet->setChecked(psidShown_.check);
    EDT_PsidSet->setText(psidShown_.psid);
    EDT_MsidSet->setText(psidShown_.msid);
    PL_PsidSet->hide();
    PL_FormBase->setEnabled(true);
}

// Updates the record first and the file second. When there is no file or the write fails, the
// function returns false but the record already holds the new values, so they apply for the rest
// of the session.
bool TFM_ParameterPage::SavePSIDtoCnfg() {
    auto& r = *context_.record;
    r.PSIDCheck = CB_PsidSet->isChecked() ? 1 : 0;
    r.PSIDInfo = EDT_PsidSet->text().toStdString();
    r.MSIDInfo = EDT_MsidSet->text().toStdString();
    r.PSIDFromFile = CB_PsidFromFile->isChecked() ? 1 : 0;
    // An empty path means there is no settings file to write to. This case returns false without a
    // message.
    const std::filesystem::path path = CurrentConfigPath();
    if (path.empty()) return false;
    // Straight to the file: the page's Save does not write these keys.
    platform::IniFile ini(path);
    // Groups the four keys into one update. The results of the single writes are dropped on
    // purpose, and success is decided by EndUpdate.
    ini.BeginUpdate();
    (void)ini.WriteBool("PSID", "PSIDCheck", r.PSIDCheck != 0);
    (void)ini.WriteString("PSID", "PSIDInfo", r.PSIDInfo);
    (void)ini.WriteString("PSID", "MSIDInfo", r.MSIDInfo);
    (void)ini.WriteBool("PSID", "PSIDFromFile", r.PSIDFromFile != 0);
    if (auto done = ini.EndUpdate(); !done) {
        PanelError(done.error());
        return false;
    }
    return true;
}

// ---- temperature offsets

void TFM_ParameterPage::BTN_TemperatureOffsetSetClick() {
    // Remembers the six offsets as numbers for Close and for a refused Save. Restoring goes
    // through QString::number, so an edit comes back as the plain number, not necessarily in the
    // form it was typed. Index i belongs to edit A(i + 1), so offsetsShown_[0] is A1.
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string text = ControlAs<QLineEdit>("EDT_TemperatureOffsetA" + std::to_string(i + 1))->text().toStdString();
        offsetsShown_[i] = ParseSignedDec(text, static_cast<int>(text.size()));
    }
    // Unlike the PSID panel, this one leaves the page underneath enabled.
    ShowAt(PL_TemperatureOffsetSet, 315, 456);
}

// Puts back the values read when the panel opened. The edits are the page's own controls, so
// without this a cancelled change would remain in force.
void TFM_ParameterPage::BTN_TemperatureOffsetSet_CloseClick() {
    PL_TemperatureOffsetSet->hide();
    for (std::size_t i = 0; i < 6; ++i)
        ControlAs<QLineEdit>("EDT_TemperatureOffsetA" + std::to_string(i + 1))->setText(QString::number(offsetsShown_[i]));
}

// Checks the six offsets together, because the rule concerns their order and not one value alone.
// On success nothing is copied or written: the accepted values simply stay in the edits.
bool TFM_ParameterPage::BTN_TemperatureOffsetSetOKClick() {
    std::array<std::int32_t, 6> offsets{};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string text = ControlAs<QLineEdit>("EDT_TemperatureOffsetA" + std::to_string(i + 1))->text().toStdString();
        offsets[i] = ParseSignedDec(text, static_cast<int>(text.size()));
    }
    // A refusal resets all six edits to the values from opening, not just the offending one, and
    // leaves the panel open for another attempt.
    if (auto refusal = TemperatureOffsetOrderError(offsets)) {
        PanelError(*refusal);
        for (std::size_t i = 0; i < 6; ++i)
            ControlAs<QLineEdit>("EDT_TemperatureOffsetA" + std::to_string(i + 1))->setText(QString::number(offsetsShown_[i]));
        return false;
    }
    PL_TemperatureOffsetSet->hide();
    return true;
}

// ---- power-state clocks

void TFM_ParameterPage::BTN_PowerStateClockClick() {
    // Brings the PS0 copies up to date with the page, which may have changed since the panel was
    // last open. This has to come before the snapshot in the next line: a snapshot of stale copies
    // would be written onto the page by Close.
    for (int i = 0; i < 3; ++i) List(kPanelClocks[i])->setCurrentIndex(List(kPageClocks[i])->currentIndex());
    for (std::size_t i = 0; i < 12; ++i) clocksShown_[i] = List(kPanelClocks[i])->currentIndex();
    ShowAt(PL_ClockPowerManagement, 288, 328);
}

// Undoes every clock choice made since opening. Entries 3 to 11 were edited in place, so they need
// restoring as much as the copies do.
void TFM_ParameterPage::BTN_ClockPowerManagementCloseClick() {
    PL_ClockPowerManagement->hide();
    for (std::size_t i = 0; i < 12; ++i) List(kPanelClocks[i])->setCurrentIndex(clocksShown_[i]);
    // Entries 0 to 2 of the snapshot are the page's own PS0 choices at opening, so a PS0 clock
    // changed on the page while the panel was open is reverted as well.
    for (std::size_t i = 0; i < 3; ++i) List(kPageClocks[i])->setCurrentIndex(clocksShown_[i]);
}

// Only PS0 exists twice and has to be carried over. The PS1, PS2 and PS5 lists already hold the
// new choice.
void TFM_ParameterPage::BTN_ClockPowerManagementOKClick() {
    PL_ClockPowerManagement->hide();
    for (int i = 0; i < 3; ++i) List(kPageClocks[i])->setCurrentIndex(List(kPanelClocks[i])->currentIndex());
}

// ---- interlocks

void TFM_ParameterPage::FollowOwner(const char* owner, std::initializer_list<const char*> dependants) {
    // Dependants are open only if the owner exists, is enabled and is checked. A box that is
    // ticked but greyed by another interlock therefore keeps its dependants closed, and a missing
    // owner closes them too.
    QWidget* box = Control(owner);
    const bool on = box && box->isEnabled() && Checked(owner);
    for (const char* name : dependants) SetEnabled(name, on);
}

// One handler for each owner, without arguments, because BindInterlocks connects by pointer to
// member function and has no way to pass names.
void TFM_ParameterPage::CB_InternalIntvClick() { FollowOwner("CB_InternalIntv", {"ComboBox_InternalIntv"}); }
void TFM_ParameterPage::CB_ExternalIntvClick() { FollowOwner("CB_ExternalIntv", {"ComboBox_ExternalIntv"}); }
void TFM_ParameterPage::CB_ManualDrivingClick() { FollowOwner("CB_ManualDriving", {"Button_SetManualDriving"}); }
void TFM_ParameterPage::CheckBox_ModifyVDTClick() { FollowOwner("CheckBox_ModifyVDT", {"Button_SetVDT"}); }
void TFM_ParameterPage::CB_EnFWAuthenticationClick() { FollowOwner("CB_EnFWAuthentication", {"Button_FWAuthentication"}); }

void TFM_ParameterPage::CheckBox_DoCopyCompareClick() {
    // RDT rules out copy-compare: the box is cleared and locked first, so that FollowOwner below
    // finds its owner off and closes all the copy-compare settings.
    if (Checked("CB_RDT")) {
        auto* box = ControlAs<QCheckBox>("CheckBox_DoCopyCompare");
        // Clearing the box would emit toggled and run this same handler again from within itself.
        QSignalBlocker block(box);
        box->setChecked(false);
        box->setEnabled(false);
    }
    FollowOwner("CheckBox_DoCopyCompare", {"CheckBox_CCCleanCopyCompare", "ComboBox_CCPattern", "RadioButton_CCRangeByMB",
                                           "RadioButton_CCRangeByPercent", "TrackBar_CCRangeByMB", "TrackBar_CCRangeByPercent"});
}

// Sets both boxes to the opposite of the SPI box. Earlier choices are not remembered: switching
// SPI download off ticks pretest and ISP programming even if one of them was clear before.
void TFM_ParameterPage::CB_DownloadSPIClick() {
    const bool spiOnly = Checked("CB_DownloadSPI");
    ControlAs<QCheckBox>("CB_DoPretest")->setChecked(!spiOnly);
    ControlAs<QCheckBox>("CB_ProgramIsp")->setChecked(!spiOnly);
}

void TFM_ParameterPage::CheckBox_TestWritePerformanceClick() {
    // The record follows the tick alone, while the requirement edit also needs the box to be
    // enabled. A ticked but greyed box thus counts as 1 in the record with its edit closed.
    const bool on = Checked("CheckBox_TestWritePerformance");
    context_.record->TestWritePerformance = on ? 1 : 0;
    SetEnabled("Edit_WritePerformanceRequire", on && Control("CheckBox_TestWritePerformance")->isEnabled());
}

void TFM_ParameterPage::CheckBox_EnableE2EClick() {
    // When the option forces end-to-end, clearing the box is undone at once. Setting it again
    // emits toggled and re-enters this handler, which then finds the box checked and stops.
    if (context_.system->ForceEndToEnd && !Checked("CheckBox_EnableE2E"))
        ControlAs<QCheckBox>("CheckBox_EnableE2E")->setChecked(true);
}

void TFM_ParameterPage::ComboBox_FlashClockChange() {
    // Maps the chosen flash clock to the entry used in both the PS0 LDPC and the PS0 flash list:
    // item 2 selects entry 6, items 5 and 6 both select entry 1. The -1 for item 0 is a
    // placeholder that the branch below always replaces.
    static constexpr int kPreset[8] = {-1, 9, 6, 3, 2, 1, 1, 0};
    const int item = List("ComboBox_FlashClock")->currentIndex();
    if (item < 0 || item > 7) return;  // "133 Mhz(DDR-266)" or nothing: unchanged
    int index = kPreset[item];
    // Item 0 has no fixed preset and depends on the flash part: entry 1 for the types listed here,
    // entry 2 otherwise. Type 12 gives 1, type 2 gives 2.
    if (item == 0) {
        const std::uint32_t type = settings::GetFlashType(CMB_FlashList->currentText().toStdString());
        index = 2;
        for (std::uint32_t fast : {0u, 1u, 12u, 13u, 14u, 16u, 20u, 22u, 24u, 28u})
            if (type == fast) index = 1;
    }
    // The page lists are set by index, so their item order must agree with the table. The PS0
    // system clock keeps its own choice.
    List("ComboBox_PS0LDPCClock")->setCurrentIndex(index);
    List("ComboBox_PS0FlashClock")->setCurrentIndex(index);
}

void TFM_ParameterPage::ComboBox_SmartTemperatureChange() {
    QComboBox* option = List("ComboBox_SmartTemperature");
    // A greyed option belongs to another interlock, so the value's state is left exactly as it is
    // instead of being recomputed.
    if (!option || !option->isEnabled()) return;
    for (const char* name : {"Edit_SmartTemperatureValue", "Label_SmartTemperatureRange"})
        SetEnabled(name, option->currentIndex() == 1);
}

void TFM_ParameterPage::CB_EnThermalThrottleClick() {
    // The captions and range labels grey together with their edits. They can be found by name
    // because BuildGroups registers them in controls_.
    const bool on = Checked("CB_EnThermalThrottle") && Control("CB_EnThermalThrottle")->isEnabled();
    for (const char* name : {"LB_MT1", "LB_MT12", "EDT_MT1", "LB_MT2", "LB_MT22", "EDT_MT2", "LB_MT3", "LB_MT32", "EDT_MT3"})
        SetEnabled(name, on);
}

void TFM_ParameterPage::RadioButton_CCRangeByPercentClick() {
    // Switching between the two radio buttons fires toggled on both. The one that was just
    // released returns here, so only the newly selected one sets the sliders and the order of the
    // two signals does not matter.
    if (!RadioButton_CCRangeByPercent->isChecked()) return;
    // If the radio button itself is greyed, both sliders end up closed.
    const bool open = RadioButton_CCRangeByPercent->isEnabled();
    SetEnabled("TrackBar_CCRangeByMB", false);
    SetEnabled("TrackBar_CCRangeByPercent", open);
}

// Counterpart of the percent handler. Each of the two closes the other's slider, so at most one is
// open after either has run.
void TFM_ParameterPage::RadioButton_CCRangeByMBClick() {
    if (!RadioButton_CCRangeByMB->isChecked()) return;
    const bool open = RadioButton_CCRangeByMB->isEnabled();
    SetEnabled("TrackBar_CCRangeByPercent", false);
    SetEnabled("TrackBar_CCRangeByMB", open);
}

// The main switch of the CID settings. It first applies its own state to the controls that depend
// on nothing else, then narrows the rest by a further condition, such as a second box or a system
// option. Controls whose option is off are not touched at all, so their state is decided
// elsewhere.
void TFM_ParameterPage::CheckBox_ModifyISPCIDClick() {
    const auto& s = *context_.system;
    QWidget* owner = Control("CheckBox_ModifyISPCID");
    const bool a = owner && owner->isEnabled() && Checked("CheckBox_ModifyISPCID");
    for (const char* name :
         {"ComboBox_PCIeSpeed", "ComboBox_PCIeLane", "EDT_Guid", "EDT_VemoComponentId", "CB_OutputUART", "ComboBox_ASPMSupport",
          "CB_ASPM_L11Support", "CB_ASPM_L12Support", "Edit_PciVID", "Edit_PciDID", "Edit_PciSSVID", "Edit_PciSSID",
          "CheckBox_PreCR", "BTN_PowerStateClock", "ComboBox_PS0SysClock", "ComboBox_PS0LDPCClock", "ComboBox_PS0FlashClock",
          "ComboBox_SmartTemperature", "ComboBox_MT1", "ComboBox_MT2", "ComboBox_MT3", "CheckBox_DisableHMB",
          "CheckBox_EnableNameSpace", "CB_SlcNsPercentage", "Edit_NVMeVID", "Edit_NVMeSSVID", "CheckBox_ClockPowerManagement"})
        SetEnabled(name, a);
    BTN_PowerStateClock->setEnabled(a);
    // The share needs two boxes: the main one and its own. Ticking the main box alone opens
    // CB_SlcNsPercentage but not the list beside it.
    CMB_SlcNsPercentage->setEnabled(a && Checked("CB_SlcNsPercentage"));
    // These identifiers can be edited only while the vendor group is not shown, even with the main
    // box ticked.
    for (const char* name : {"Edit_IEEE", "Edit_EUI64", "EDT_Oui", "EDT_ExtId", "EDT_VsExtId"})
        SetEnabled(name, a && !VendorGroupShown());
    SetEnabled("ComboBox_NPSS", a && s.EnModifyNPSS);
    if (s.Vornick)
        for (const char* name : {"CheckBox_WatchDog", "CheckBox_BackgroundGC", "CheckBox_CacheRead", "CheckBox_CacheProgram",
                                 "CheckBox_ReadScrub", "ComboBox_ASIC_Level_SD"})
            SetEnabled(name, a);
    if (s.ShowSecurity && List("ComboBox_OEMSecurity")->currentIndex() > 0) {
        SetEnabled("ComboBox_OEMSecurity", a);
        BTN_SetPSID->setEnabled(a);
    }
    using S = settings::SYSTEM_INI;
    // Pairs each system option with the control it governs, through pointers to members, so a new
    // optional setting needs one more entry here and no new branch.
    const std::pair<std::int32_t S::*, const char*> gated[] = {
        {&S::ShowSupportRPMB, "CheckBox_SupportRPMB"},   {&S::ShowEnableAPSTA, "CB_EnableAPSTA"},
        {&S::ShowATAPassThrough, "CB_SupportATAPassThrough"}, {&S::ShowIrstPassthrough, "CB_IrstCmdEnable"},
        {&S::ShowIdleGC, "CB_IdleGC"},                   {&S::ShowEnableWriteProtect, "CB_WriteProtect"},
        {&S::ShowEnableBdgScan, "CB_BdbScan"},           {&S::ShowFixModeEraseCntTH, "EDT_FixModeEraseCntTH"},
        {&S::ShowSeqReadTH, "CMB_SeqReadTH"},            {&S::ShowPeCycle, "EDT_PeCycle"},
        {&S::ShowWarningTemp, "EDT_WarningTemp"},        {&S::ShowCriticalTemp, "EDT_CriticalTemp"},
        {&S::ShowPs4MaxPower, "EDT_PS4MaxPower"},        {&S::ShowBypassExtPwrDn, "CB_BypassExtPwrDn"}};
    // A zero option skips its control instead of disabling it.
    for (const auto& [option, name] : gated)
        if (s.*option) SetEnabled(name, a);
}

// As with write performance, the record takes the tick itself, and the edit opens only if the box
// is enabled too.
void TFM_ParameterPage::CheckBox_Update_OUISNClick() {
    const bool on = Checked("CheckBox_Update_OUISN");
    context_.record->EnableUpdateOui = on ? 1 : 0;
    SetEnabled("Edit_OUISN", on && Control("CheckBox_Update_OUISN")->isEnabled());
}

void TFM_ParameterPage::Edit_OUISNChange() {
    // Both identifiers are recomputed from the whole OUI text on every change, so a value typed
    // directly into either of them is lost at the next change of Edit_OUISN.
    const OuiIdentifiers id = DeriveFromOui(ControlAs<QLineEdit>("Edit_OUISN")->text().toStdString());
    ControlAs<QLineEdit>("Edit_EUI64SN")->setText(QString::fromStdString(id.eui64));
    ControlAs<QLineEdit>("Edit_NGUIDSN")->setText(QString::fromStdString(id.nguid));
}

void TFM_ParameterPage::ComboBox_OEMSecurityChange() {
    QComboBox* security = List("ComboBox_OEMSecurity");
    // PSID can be set only with a security entry after the first one. A missing, greyed or
    // unselected list (index -1) closes the button too.
    BTN_SetPSID->setEnabled(security && security->isEnabled() && security->currentIndex() > 0);
    // Sent on every choice, including picking the same entry again, because activated fires then
    // as well.
    emit BarcodeCodeKindsCleared();
}

void TFM_ParameterPage::CheckBox_DownloadWDMPISPClick() {
    // The result has three states. No value means the rule does not apply and the flag keeps what
    // it had; otherwise the flag becomes 1 or 0. Without a flag to write to, nothing happens.
    const std::optional<bool> keep = WdMpispKeepsPower(*context_.system, Checked("CheckBox_DownloadWDMPISP"),
                                                       Checked("CB_DoPretest"), Checked("CB_ProgramIsp"));
    if (keep && context_.doNotPowerOff) *context_.doNotPowerOff = *keep ? 1 : 0;
}

// Programming the key requires downloading it, so the download box is ticked and locked. Clearing
// the program box only unlocks it: the download stays ticked until the operator removes it.
void TFM_ParameterPage::CB_ProgramEfuseKeyMouseUp() {
    auto* download = ControlAs<QCheckBox>("CB_DownloadEfuseKey");
    if (Checked("CB_ProgramEfuseKey")) {
        download->setChecked(true);
        download->setEnabled(false);
    } else {
        download->setEnabled(true);
    }
    UpdateSecurityKeyWarning();
}

void TFM_ParameterPage::CB_ProgramProductionKeyMouseUp() { UpdateSecurityKeyWarning(); }

void TFM_ParameterPage::UpdateSecurityKeyWarning() {
    // A box counts while it is checked and offered (its option shows it).
    const bool offered = context_.system->ShowEfuseSecurity != 0;
    const QString text = QString::fromStdString(
        SecurityKeyWarningText(offered && Checked("CB_ProgramProductionKey"), offered && Checked("CB_ProgramEfuseKey")));
    // Listeners hear about real changes only. The new text is stored before the signal goes out,
    // so a listener that leads back here finds nothing left to report.
    if (text == securityKeyWarning_) return;
    securityKeyWarning_ = text;
    emit SecurityKeyWarningChanged(text);
}

// Uses the same condition as the warning: a ticked box does not count while its option hides it.
bool TFM_ParameterPage::SecurityKeyProgramActive() const {
    return context_.system->ShowEfuseSecurity && (Checked("CB_ProgramEfuseKey") || Checked("CB_ProgramProductionKey"));
}

// The choice of signal decides who can trigger a rule. toggled also reacts to code, so one
// interlock can set off another, while activated and clicked react to the operator alone. Controls
// that do not exist are skipped, so this has to run after the page is built.
void TFM_ParameterPage::BindInterlocks() {
    auto onToggle = [this](const char* name, void (TFM_ParameterPage::*handler)()) {
        // While updating_ is set, a toggle changes the box and nothing else, so handlers do not
        // run against a page whose values are only partly set.
        if (auto* box = ControlAs<QAbstractButton>(name))
            connect(box, &QAbstractButton::toggled, this, [this, handler] { if (!updating_) (this->*handler)(); });
    };
    onToggle("CB_InternalIntv", &TFM_ParameterPage::CB_InternalIntvClick);
    onToggle("CB_ExternalIntv", &TFM_ParameterPage::CB_ExternalIntvClick);
    onToggle("CB_ManualDriving", &TFM_ParameterPage::CB_ManualDrivingClick);
    onToggle("CheckBox_ModifyVDT", &TFM_ParameterPage::CheckBox_ModifyVDTClick);
    onToggle("CB_EnFWAuthentication", &TFM_ParameterPage::CB_EnFWAuthenticationClick);
    onToggle("CheckBox_DoCopyCompare", &TFM_ParameterPage::CheckBox_DoCopyCompareClick);
    onToggle("CB_DownloadSPI", &TFM_ParameterPage::CB_DownloadSPIClick);
    onToggle("CheckBox_TestWritePerformance", &TFM_ParameterPage::CheckBox_TestWritePerformanceClick);
    onToggle("CheckBox_EnableE2E", &TFM_ParameterPage::CheckBox_EnableE2EClick);
    onToggle("CB_EnThermalThrottle", &TFM_ParameterPage::CB_EnThermalThrottleClick);
    onToggle("RadioButton_CCRangeByPercent", &TFM_ParameterPage::RadioButton_CCRangeByPercentClick);
    onToggle("RadioButton_CCRangeByMB", &TFM_ParameterPage::RadioButton_CCRangeByMBClick);
    onToggle("CheckBox_ModifyISPCID", &TFM_ParameterPage::CheckBox_ModifyISPCIDClick);
    onToggle("CheckBox_Update_OUISN", &TFM_ParameterPage::CheckBox_Update_OUISNClick);
    // Lists: the operator's choice only.
    auto onChoice = [this](const char* name, void (TFM_ParameterPage::*handler)()) {
        // setCurrentIndex does not emit activated, so the panels and presets can change lists
        // without starting these handlers.
        if (auto* list = List(name)) connect(list, &QComboBox::activated, this, [this, handler] { (this->*handler)(); });
    };
    onChoice("ComboBox_FlashClock", &TFM_ParameterPage::ComboBox_FlashClockChange);
    onChoice("ComboBox_SmartTemperature", &TFM_ParameterPage::ComboBox_SmartTemperatureChange);
    onChoice("ComboBox_OEMSecurity", &TFM_ParameterPage::ComboBox_OEMSecurityChange);
    // Clicks only: the operator's own choices.
    auto onClick = [this](const char* name, void (TFM_ParameterPage::*handler)()) {
        if (auto* box = ControlAs<QAbstractButton>(name)) connect(box, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    onClick("CheckBox_DownloadWDMPISP", &TFM_ParameterPage::CheckBox_DownloadWDMPISPClick);
    onClick("CB_CheckFlashId", &TFM_ParameterPage::CheckBox_DownloadWDMPISPClick);
    onClick("CB_ProgramEfuseKey", &TFM_ParameterPage::CB_ProgramEfuseKeyMouseUp);
    onClick("CB_ProgramProductionKey", &TFM_ParameterPage::CB_ProgramProductionKeyMouseUp);
    // textChanged covers typing and text set by code alike, and it is not held back by updating_,
    // so the derived identifiers follow the OUI in both cases.
    if (auto* oui = ControlAs<QLineEdit>("Edit_OUISN"))
        connect(oui, &QLineEdit::textChanged, this, [this] { Edit_OUISNChange(); });
}

void TFM_ParameterPage::BuildGroups() {
    // Every control was built as a row of the staging form; here each row moves, its caption with
    // it, into the group or panel that holds it. What stays behind stays at the top of the page.
    std::map<std::string, QWidget*, std::less<>> built;
    // Removes a control's row from the staging form and passes its caption, or null, to the
    // caller, who must place or delete it. It returns null for a control that is missing or
    // already taken, so a name listed twice stays in the first group that claims it.
    auto takeRow = [this](const char* name, QWidget*& label) -> QWidget* {
        QWidget* w = Control(name);
        if (w == nullptr || form_->indexOf(w) < 0) return nullptr;
        QFormLayout::TakeRowResult taken = form_->takeRow(w);
        label = taken.labelItem ? taken.labelItem->widget() : nullptr;
        delete taken.labelItem;
        delete taken.fieldItem;
        return w;
    };
    // Adds the named items in order. Containers that are already built win over controls of the
    // same name and get a row to themselves. A name found nowhere is skipped silently, so a group
    // has to be built before another one lists it, or it will be missing from the page.
    auto fill = [&](QWidget* container, QFormLayout* rows, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (auto it = built.find(name); it != built.end()) {
                it->second->setParent(container);
                rows->addRow(it->second);
                continue;
            }
            QWidget* label = nullptr;
            QWidget* w = takeRow(name, label);
            if (w == nullptr) continue;
            w->setParent(container);
            if (label) {
                label->setParent(container);
                rows->addRow(label, w);
            } else {
                rows->addRow(w);
            }
        }
    };
    // Records the finished container under its name, which makes it available to later fill calls.
    // The object name is set too, and ShowAsicShutdownLevelOnPage relies on it to find
    // PL_CidValues.
    auto make = [&](QWidget* container, const char* name, std::initializer_list<const char*> names) {
        container->setObjectName(name);
        auto* rows = new QFormLayout(container);
        fill(container, rows, names);
        built[name] = container;
        return rows;
    };
    auto group = [&](const char* name, const char* title, std::initializer_list<const char*> names) {
        auto* box = new QGroupBox(title);
        make(box, name, names);
        return box;
    };
    auto panel = [&](const char* name, std::initializer_list<const char*> names) {
        auto* frame = new QFrame;
        frame->setFrameShape(QFrame::NoFrame);
        make(frame, name, names);
        return frame;
    };
    // A caption and several controls on one line; the line takes the caption's place in its group.
    auto line = [&](const char* name, QLabel* caption, std::initializer_list<QWidget*> parts) {
        auto* across = new QWidget;
        across->setObjectName(name);
        auto* row = new QHBoxLayout(across);
        row->setContentsMargins(0, 0, 0, 0);
        for (QWidget* part : parts) {
            QWidget* label = nullptr;
            // The line brings its own caption, so the one from the old row is dropped. Unit labels
            // such as "MB/s" were never in the form and pass straight through.
            if (takeRow(part->objectName().toStdString().c_str(), label)) delete label;
            part->setParent(across);
            row->addWidget(part);
        }
        row->addStretch(1);
        auto* holder = new QWidget;
        holder->setObjectName(QString(name) + "Row");
        auto* rows = new QFormLayout(holder);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->addRow(caption, across);
        built[name] = holder;
    };

    // The flash part with its two selection buttons and the database it comes from.
    Label_FlashSelect = new QLabel(QString::fromUtf8(PageCaption("CMB_FlashList").data()));
    Label_FlashSelect->setObjectName("Label_FlashSelect");
    controls_["Label_FlashSelect"] = Label_FlashSelect;
    line("PL_FlashSelect", Label_FlashSelect, {CMB_FlashList, BTN_AutoSelectFlash, BTN_ManualSelectFlash});
    CMB_FlashList->setMinimumContentsLength(24);
    // This line goes back into the staging form itself, which keeps it at the top of the page
    // above both columns. Erasing the entry prevents a later group from claiming it.
    form_->addRow(built["PL_FlashSelect"]);
    built.erase("PL_FlashSelect");

    // The write-speed requirement: "Min Speed" <edit> "MB/s".
    Label_MinSpeed = new QLabel("Min Speed");
    Label_MinSpeed->setObjectName("Label_MinSpeed");
    Label_MBPerSecond = new QLabel("MB/s");
    Label_MBPerSecond->setObjectName("Label_MBPerSecond");
    // The edit is still reached under its own name after the move, so its interlock is unaffected.
    line("PL_MinSpeed", Label_MinSpeed, {Control("Edit_WritePerformanceRequire"), Label_MBPerSecond});
    // The manual size reads in sectors or in GB by the capacity method.
    Label_SetCapacityManual = new QLabel(QString::fromUtf8(PageCaption("Edit_ManualCapacitySectors").data()));
    Label_SetCapacityManual->setObjectName("Label_SetCapacityManual");
    Label_Sectors = new QLabel("sectors");
    Label_Sectors->setObjectName("Label_Sectors");
    line("PL_ManualCapacity", Label_SetCapacityManual, {Control("Edit_ManualCapacitySectors"), Label_Sectors});

    for (const char* name : {"EDT_StaticSlcCnt", "EDT_FixModeEraseCntTH", "CMB_SeqReadTH", "EDT_PeCycle", "EDT_WarningTemp",
                             "EDT_CriticalTemp", "EDT_PS4MaxPower"}) {
        // Each option-dependent edit sits on a panel of its own, which its option shows or hides.
        static const std::map<std::string, const char*, std::less<>> panels = {
            {"EDT_StaticSlcCnt", "PL_StaticSlcCnt"}, {"EDT_FixModeEraseCntTH", "PL_FixModeEraseCntTH"},
            {"CMB_SeqReadTH", "PL_SeqReadTH"},       {"EDT_PeCycle", "PL_PeCycle"},
            {"EDT_WarningTemp", "PL_WarningTemp"},   {"EDT_CriticalTemp", "PL_CriticalTemp"},
            {"EDT_PS4MaxPower", "PL_PS4MaxPower"}};
        // panels.at throws for an unknown name, so an edit added to the loop needs an entry in the
        // map as well. The caption moves into the panel with the edit and is shown or hidden with
        // it.
        auto* rows = make(new QFrame, panels.at(name), {name});
        rows->setContentsMargins(0, 0, 0, 0);
    }

    // Inner groups come first: GroupBox1 below names this group and the CHCE map, and can place
    // them only once they are in built.
    group("GroupBox_PretestOption", "Pretest Option",
          {"ComboBox_PretestOption", "ComboBox_FormFactor", "ComboBox_FlashClock", "ComboBox_ScanBadCount",
           "PL_StaticSlcCnt", "CB_DisableTranAdj", "CB_CheckFlashId", "CheckBox_Enable4KChunk", "CheckBox_WholeCardSLC",
           "CheckBox_DisableODT", "CheckBox_EnableCER", "CB_ManualDriving", "Button_SetManualDriving"});
    group("GroupBoxCHCEMap", "Channel and CE Map",
          {"CB_ChCeMap", "CB_CH0", "CB_CH1", "CB_CH2", "CB_CH3", "CB_CE0", "CB_CE1", "CB_CE2", "CB_CE3"});
    group("GroupBox1", "Select Test Procedure",
          {"CB_DoPretest", "GroupBox_PretestOption", "GroupBoxCHCEMap", "CB_ProgramIsp", "CheckBox_DownloadWDMPISP",
           "CB_DownloadSPI", "CB_CheckTProg", "CB_SlcTProgSorting", "EDT_SlcTprog", "CB_TlcTProgSorting", "EDT_TlcTprog",
           "CheckBox_TestWritePerformance", "PL_MinSpeed", "CB_RDT", "Button_RDTSet", "CB_ChkRDTMode",
           "CheckBox_KeepRDTResult", "CB_AutoSaveRDTResult", "CB_MagTableFile", "EDT_MagTableFile", "BTN_LoadMagTable",
           "EDT_RDTLogPath", "BTN_RDTLogPath", "CheckBox_EnChkSMART", "CheckBox_EnableE2E", "CheckBox_CheckPCIeLane",
           "CheckBox_QC", "CheckBox_DoCopyCompare", "CheckBox_CCCleanCopyCompare", "ComboBox_CCPattern",
           "RadioButton_CCRangeByPercent", "TrackBar_CCRangeByPercent", "RadioButton_CCRangeByMB", "TrackBar_CCRangeByMB",
           "CB_DownloadEfuseKey", "CB_ProgramEfuseKey", "CB_ProgramProductionKey", "CB_EnFWAuthentication",
           "Button_FWAuthentication"});
    auto* format = group("GB_FormatDisk", "Format Disk Setting", {"CB_Format", "RB_FAT32", "RB_NTFS", "RB_exFAT", "EDT_FormatLabel"});
    // An explicit hide persists when the parent is shown, so the group holds its place in the left
    // column without appearing.
    format->hide();
    group("GroupBox_GenLinux", "Gen FFU", {"CheckBox_KeepCID"});

    group("GroupBox_SNAutoDate", "Auto Date", {"CheckBox_AutoDateMask", "Edit_MaskStartPos", "Edit_MaskEndPos", "Edit_HexChar"});
    group("GroupBox_Interleave", "Interleave", {"CB_InternalIntv", "ComboBox_InternalIntv", "CB_ExternalIntv", "ComboBox_ExternalIntv"});
    panel("PL_PciSet", {"ComboBox_PCIeSpeed", "ComboBox_PCIeLane"});
    panel("PL_IEEE", {"Edit_IEEE", "Edit_EUI64"});
    panel("PL_Eui64ByNvme", {"EDT_Oui", "EDT_ExtId", "EDT_VsExtId"});
    panel("PL_VemoComponentId", {"EDT_VemoComponentId"});
    panel("PL_Guid", {"EDT_Guid"});
    panel("PL_SNGUID", {"CheckBox_Update_OUISN", "Edit_OUISN", "Edit_EUI64SN", "Edit_NGUIDSN"});
    // This group was made outside this function. Entering it in built lets GB_Identify place it
    // like the others, and removing it from form_ keeps it from being managed by two layouts.
    built["GB_VendorID"] = GB_VendorID;
    form_->removeWidget(GB_VendorID);
    group("GB_Identify", "Identify/Solid State Disk",
          {"EDT_ModelName", "Edit_FWRevision", "CMB_UpdateSN", "ComboBox_SNLength", "EDT_SNStart", "EDT_SNEnd", "EDT_SNMask",
           "GroupBox_SNAutoDate", "ComboBox_CapacityMethod", "ComboBox_DiskSize", "PL_ManualCapacity",
           "GroupBox_Interleave", "ComboBox_SpareRatio", "EDT_SpareRatio", "PL_PciSet", "PL_IEEE", "PL_Eui64ByNvme",
           "GB_VendorID", "PL_VemoComponentId", "PL_Guid", "PL_SNGUID"});

    {
        // The serial edits keep their rows and captions; the SN length stands beside each
        // (ResetSNRelatedEdit writes it).
        auto* identify = static_cast<QFormLayout*>(built["GB_Identify"]->layout());
        // Each entry gives the edit, the member that receives its length label, and that label's
        // name.
        const std::tuple<const char*, QLabel**, const char*> serials[] = {
            {"EDT_SNStart", &Label_BeginSNLen, "Label_BeginSNLen"},
            {"EDT_SNEnd", &Label_EndSNLen, "Label_EndSNLen"},
            {"EDT_SNMask", &Label_SNMaskLen, "Label_SNMaskLen"}};
        for (const auto& [edit, length, lengthName] : serials) {
            QWidget* field = Control(edit);
            int row = -1;
            QFormLayout::ItemRole role{};
            // The row stays at -1 if the edit is not in the group. The label is then created and
            // registered, so code that writes to it still works, but it is not placed.
            identify->getWidgetPosition(field, &row, &role);
            *length = new QLabel("20");
            (*length)->setObjectName(lengthName);
            (*length)->setMinimumWidth((*length)->fontMetrics().horizontalAdvance("000"));
            controls_[lengthName] = *length;
            if (row < 0) continue;
            auto* across = new QWidget;
            across->setObjectName(QString(edit) + "Line");
            auto* beside = new QHBoxLayout(across);
            beside->setContentsMargins(0, 0, 0, 0);
            // The edit has to leave its cell before the combined widget can take it, because
            // setWidget does not replace an occupied cell. The caption in the same row is
            // untouched.
            identify->removeWidget(field);
            beside->addWidget(field, 1);
            beside->addWidget(*length);
            identify->setWidget(row, QFormLayout::FieldRole, across);
        }
    }

    // The CID group: the switches stacked in one column, the settings with a value in the other.
    panel("PL_CidSwitches", {"CB_OutputUART", "CheckBox_PreCR", "CheckBox_DisableHMB", "CheckBox_WatchDog",
                             "CheckBox_SupportRPMB", "CB_SupportATAPassThrough", "CB_BypassExtPwrDn", "CB_EnableAPSTA",
                             "CB_IrstCmdEnable", "CB_IdleGC", "CB_WriteProtect", "CB_BdbScan"});
    // Filled in two steps so that the SLC share lands right after the name-space box: these rows
    // first, then the share, then the remaining settings.
    auto* cidValues = panel("PL_CidValues", {"ComboBox_NPSS", "ComboBox_OEMSecurity", "BTN_SetPSID", "CheckBox_ModifyVDT",
                                             "Button_SetVDT", "CheckBox_EnableNameSpace"});
    {
        // The SLC share sits in the row of its box.
        QWidget* label = nullptr;
        // Takes the list out of its row and drops its caption, since the check box will stand in
        // the caption's place.
        takeRow("CMB_SlcNsPercentage", label);
        delete label;
        QWidget* box = nullptr;
        if (QWidget* w = takeRow("CB_SlcNsPercentage", box)) {
            delete box;
            w->setParent(cidValues);
            CMB_SlcNsPercentage->setParent(cidValues);
            // The check box fills the label column and the list the field column, which puts both
            // on one line.
            static_cast<QFormLayout*>(cidValues->layout())->addRow(w, CMB_SlcNsPercentage);
        }
    }
    fill(cidValues, static_cast<QFormLayout*>(cidValues->layout()),
         {"CheckBox_BackgroundGC", "CheckBox_ReadScrub", "CheckBox_CacheProgram", "CheckBox_CacheRead", "PL_SeqReadTH",
          "PL_FixModeEraseCntTH", "PL_PS4MaxPower", "PL_PeCycle", "PL_WarningTemp", "PL_CriticalTemp"});
    auto* cidIds = panel("PL_CidIds", {"Edit_PciVID", "Edit_PciDID", "Edit_PciSSVID", "Edit_PciSSID", "Edit_NVMeVID",
                                       "Edit_NVMeSSVID", "ComboBox_ASPMSupport", "CB_ASPM_L11Support", "CB_ASPM_L12Support",
                                       "CheckBox_ClockPowerManagement"});
    (void)cidIds;
    // Made by hand because it arranges its panels in a grid, while make always creates a form
    // layout. It therefore has to be entered in built by hand too.
    GroupBox_CID = new QGroupBox("    ");
    GroupBox_CID->setObjectName("GroupBox_CID");
    {
        auto* across = new QGridLayout(GroupBox_CID);
        across->addWidget(built["PL_CidSwitches"], 0, 0);
        across->addWidget(built["PL_CidValues"], 0, 1);
        // The identifiers run across both columns below the switches and values.
        across->addWidget(built["PL_CidIds"], 1, 0, 1, 2);
        built["GroupBox_CID"] = GroupBox_CID;
    }

    PL_PowerClock = panel("PL_PowerClock", {"ComboBox_PS0SysClock", "ComboBox_PS0LDPCClock", "ComboBox_PS0FlashClock"});
    PL_PowerClock->setFrameShape(QFrame::StyledPanel);
    // Starts hidden. RunPanels reports whether it has been shown since.
    PL_PowerClock->hide();
    // Each throttle level and the fixed SMART temperature: caption, edit and the range it takes.
    const auto rangeLine = [&](const char* lineName, const char* edit, const char* captionName, const char* rangeName,
                               const std::string& range) {
        auto* caption = new QLabel(QString::fromUtf8(PageCaption(edit).data()));
        caption->setObjectName(captionName);
        auto* rangeLabel = new QLabel(QString::fromStdString(range));
        rangeLabel->setObjectName(rangeName);
        controls_[captionName] = caption;
        controls_[rangeName] = rangeLabel;
        line(lineName, caption, {Control(edit), rangeLabel});
    };
    // Takes the limits from the edit's row in the parameter table, so the label follows the table:
    // a range of 0 to 90 reads "(0~90)". An edit without a row is treated as having an empty hint.
    const auto rangeOf = [](const char* edit) {
        const ParameterRow* row = FindParameterRow(edit);
        const DecimalRange range = ParseRangeHint(row ? row->hint : "");
        return "(" + std::to_string(range.min) + "~" + std::to_string(range.max) + ")";
    };
    rangeLine("PL_MT1", "EDT_MT1", "LB_MT1", "LB_MT12", rangeOf("EDT_MT1"));
    rangeLine("PL_MT2", "EDT_MT2", "LB_MT2", "LB_MT22", rangeOf("EDT_MT2"));
    rangeLine("PL_MT3", "EDT_MT3", "LB_MT3", "LB_MT32", rangeOf("EDT_MT3"));
    // The save refuses a fixed temperature outside 0..100.
    rangeLine("PL_SmartTemperatureValue", "Edit_SmartTemperatureValue", "Label_SmartTemperatureValue",
              "Label_SmartTemperatureRange", "(0~100)");
    // The lines built above are placed here, and PL_SmartThermal then collects these two panels.
    // The three stay in members because they are shown or hidden separately, and RunPanels asks
    // for the state of two of them.
    PL_ThermalThrottle = panel("PL_ThermalThrottle", {"CB_EnThermalThrottle", "PL_MT1", "PL_MT2", "PL_MT3"});
    PL_SmartTemperatureOffset = panel("PL_SmartTemperatureOffset", {"ComboBox_SmartTemperature", "PL_SmartTemperatureValue"});
    PL_SmartThermal = panel("PL_SmartThermal", {"PL_ThermalThrottle", "PL_SmartTemperatureOffset", "BTN_TemperatureOffsetSet"});
    PL_SmartThermal->setFrameShape(QFrame::StyledPanel);

    // The retired group keeps its lists loaded and saved, below the page where no one sees it.
    BTN_ThermalThrotllingSet = new QPushButton(QString::fromUtf8(PageCaption("BTN_ThermalThrotllingSet").data()));
    BTN_ThermalThrotllingSet->setObjectName("BTN_ThermalThrotllingSet");
    BTN_ThermalThrotllingSet->hide();
    controls_["BTN_ThermalThrotllingSet"] = BTN_ThermalThrotllingSet;
    // Registration and a form row are what takeRow looks for, so both buttons are put into the
    // staging form just to be moved into the group below.
    controls_["BTN_PowerStateClock"] = BTN_PowerStateClock;
    form_->addRow(BTN_ThermalThrotllingSet);
    form_->addRow(BTN_PowerStateClock);
    GroupBox_PowerThermal = group("GroupBox_PowerThermal", "Retired setting item (not using now)",
                                  {"ComboBox_MT1", "ComboBox_MT2", "ComboBox_MT3", "ComboBox_ASIC_Level_SD",
                                   "BTN_PowerStateClock", "BTN_ThermalThrotllingSet"});
    // The group belongs to no layout, so it needs the page as its parent explicitly; otherwise it
    // would be a window of its own with no owner.
    GroupBox_PowerThermal->setParent(this);
    GroupBox_PowerThermal->move(0, 810);
    GroupBox_PowerThermal->hide();

    auto* left = new QWidget;
    left->setObjectName("PL_LeftColumn");
    auto* leftRows = new QFormLayout(left);
    // The outermost level comes last, when everything it names has been built. A container that no
    // column lists would never reach the page.
    fill(left, leftRows, {"GroupBox1", "GB_FormatDisk", "GroupBox_GenLinux"});
    auto* right = new QWidget;
    right->setObjectName("PL_RightColumn");
    auto* rightRows = new QFormLayout(right);
    fill(right, rightRows, {"GB_Identify", "CheckBox_ModifyISPCID", "GroupBox_CID", "PL_SmartThermal", "PL_PowerClock"});
    auto* columns = new QHBoxLayout;
    // Top alignment keeps the shorter column at its natural height instead of stretching it to
    // match the taller one.
    columns->addWidget(left, 1, Qt::AlignTop);
    columns->addWidget(right, 1, Qt::AlignTop);
    pageLayout_->addLayout(columns);
    pageLayout_->addStretch(1);
}

void TFM_ParameterPage::ShowAsicShutdownLevelOnPage() {
    // Shown on the page for this controller line although its place is in the retired group.
    auto* cidValues = findChild<QFrame*>("PL_CidValues");
    QWidget* list = Control("ComboBox_ASIC_Level_SD");
    auto* retired = GroupBox_PowerThermal ? qobject_cast<QFormLayout*>(GroupBox_PowerThermal->layout()) : nullptr;
    if (!cidValues || !list || !retired || retired->indexOf(list) < 0) return;
    QFormLayout::TakeRowResult taken = retired->takeRow(list);
    QWidget* label = taken.labelItem ? taken.labelItem->widget() : nullptr;
    delete taken.labelItem;
    delete taken.fieldItem;
    auto* rows = static_cast<QFormLayout*>(cidValues->layout());
    list->setParent(cidValues);
    if (label) label->setParent(cidValues);
    rows->addRow(label, list);
    // Changing the parent hides a widget, so the list and its caption have to be shown again
    // explicitly.
    list->show();
    if (label) label->show();
}

TFM_ParameterPage::RunPanelStates TFM_ParameterPage::RunPanels() const {
    // Collects what a run needs to know about the panels. Anything not built yet keeps the default
    // value of its field.
    RunPanelStates st;
    // isHidden asks about the panel's own setting. isVisible would also be false whenever the page
    // or another parent is not on screen, and would report a panel in use as absent.
    st.powerClockVisible = PL_PowerClock && !PL_PowerClock->isHidden();
    if (QComboBox* clock = List("ComboBox_PS0FlashClock")) st.ps0FlashClockText = clock->currentText().toStdString();
    st.thermalThrottleVisible = PL_ThermalThrottle && !PL_ThermalThrottle->isHidden();
    st.enThermalThrottleChecked = Checked("CB_EnThermalThrottle");
    st.smartTemperatureOffsetVisible = PL_SmartTemperatureOffset && !PL_SmartTemperatureOffset->isHidden();
    if (QWidget* option = Control("ComboBox_SmartTemperature")) st.smartTemperatureVisible = !option->isHidden();
    return st;
}

}  // namespace fabtool::ui::parameter
