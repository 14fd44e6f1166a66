/*
 * Builds the reliability test's settings form from one table of rows, and loads and saves by
 * walking the same table. A row ties a key of [RDT] to a control, a way of converting its value
 * and an optional system setting that switches it on. Loading fills the controls first and applies
 * the rules between them afterwards, since the loop lists and some boxes depend on others. Saving
 * writes the file and a copy of the record, which replaces the record once the file update
 * succeeds. The CE/CH thresholds live in a second dialog and are loaded and saved along with this
 * one.
 */
#include "TFM_RDTSetting.h"

#include <QFormLayout>
#include <QSignalBlocker>
#include <algorithm>

#include "ConfigIni.h"
#include "DialogDefaults.h"
#include "EditValidators.h"
#include "GenericHelpers.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

namespace fabtool::ui::dialogs {

namespace {
using S = settings::SYSTEM_INI;

// Decides both the widget and the stored form. List and Radio store the selected index, Loop the
// number shown in the list, Box 0 or 1, Edit a parsed decimal number, and Text the string as
// typed.
enum class Kind { List, Loop, Box, Edit, Text, Radio };

struct RdtRow {
    const char* key;
    // Serves as object name, form label and lookup name in controls_, so it must be unique among
    // the rows and match the names used in the handlers.
    const char* control;
    Kind kind;
    // Null means the row is always active. Otherwise a zero in that system setting hides the
    // control, and loading and saving skip the key.
    std::int32_t S::*option = nullptr;
    // Range text for MakeRangedEdit; an empty one leaves an Edit row without that call.
    const char* hint = "";
    int clampLow = 0, clampHigh = 0;  // shown clamped when high > low
};

// Built once on first use. The order of the rows is the order of the form; a new setting needs a
// row here and, for a List, its items in ItemsOf.
const std::vector<RdtRow>& Rows() {
    static const std::vector<RdtRow> rows = {
        {"RefMode", "ComboBox_RDTReferenceMode", Kind::List},
        {"SLCECCBitTH", "ComboBox_RDT_SLC_ECCTH", Kind::List},
        {"TLCECCBitTH", "ComboBox_RDT_TLC_ECCTH", Kind::List},
        {"ReadWriteSeq", "RadioGroup_RDTReadWriteSeq", Kind::Radio},
        {"ReadWriteSeqCnt", "EDT_RDTReadWriteSeqCnt", Kind::Edit, &S::ShowRdtReadWriteSeqCnt, "50,1", 1, 50},
        {"Erase", "CheckBox_RDTErase", Kind::Box},
        {"Program", "CheckBox_RDTProgram", Kind::Box},
        {"Read", "CheckBox_RDTRead", Kind::Box},
        {"EraseDisturbance", "CB_EraseDisturbance", Kind::Box, &S::ShowRDTEraseDisturbance},
        {"TemperatureTH", "ComboBox_RDTTemperatureTH", Kind::List},
        {"TotalFailTH", "ComboBox_RDTTotalFailTH", Kind::List},
        {"EraseFailTH", "ComboBox_RDTEraseFailTH", Kind::List},
        {"ProgramFailTH", "ComboBox_RDTProgramFailTH", Kind::List},
        {"ReadFailTH", "ComboBox_RDTReadFailTH", Kind::List},
        {"EnableWDBIST", "CheckBox_EnableWDBist", Kind::Box, &S::ShowWDBIST},
        {"DisableThermalThrottle", "CheckBox_DisableRDTThermalThrottle", Kind::Box, &S::ShowRDTDisableThermalThrottle},
        {"DisableThermalThrottleTemperature", "EDT_DisableRDTThermalThrottle", Kind::Edit,
         &S::ShowRDTDisableThermalThrottle, "90,25", 25, 90},
        {"RdtTestMode", "CB_RdtTestMode", Kind::Box, &S::ShowRdtTestMode},
        {"RdtTestModeLoop", "EDT_BypassReadLoop", Kind::Edit, &S::ShowRdtTestMode, "255,2", 2, 255},
        {"RdtTestModeB4", "CB_RdtTestModeB4", Kind::Box, &S::ShowRdtTestModeB4},
        {"RdtRetryEnable", "CB_RetryEnable", Kind::Box, &S::ShowRdtRetryEnable},
        {"RdtSlcDelayMin", "EDT_SlcDelayMin", Kind::Edit, &S::ShowRdtNandDelayMin, "65535"},
        {"RdtTlcDelayMin", "EDT_TlcDelayMin", Kind::Edit, &S::ShowRdtNandDelayMin, "65535"},
        {"RdtProgTimeOutRatio", "EDT_ProgTimeOutRatio", Kind::Edit, &S::ShowProgTimeOutRatio, "100"},
        {"RdtBserTimeOutRatio", "EDT_BserTimeOutRatio", Kind::Edit, &S::ShowBserTimeOutRatio, "100"},
        {"TestBlockCnt", "Edit_RDTTestBlockCount", Kind::Text, &S::ShowRDTDebugSetting},
        {"SLCTProgEnable", "CB_SlcTProg", Kind::Box, &S::ShowTProg},
        {"TLCTProgEnable", "CB_TlcTProg", Kind::Box, &S::ShowTProg},
        {"SLCBlockNum", "EDT_SlcBlkNum", Kind::Edit, &S::ShowTProg, "9999"},
        {"TLCBlockNum", "EDT_TlcBlkNum", Kind::Edit, &S::ShowTProg, "9999"},
        {"SLCTProgTH", "EDT_SlctProgTH", Kind::Edit, &S::ShowTProg, "65535"},
        {"TLCTProgTH", "EDT_TlctProgTH", Kind::Edit, &S::ShowTProg, "65535"},
        {"SLCTBersEnable", "CB_SlcTBers", Kind::Box, &S::ShowTBers},
        {"TLCTBersEnable", "CB_TlcTBers", Kind::Box, &S::ShowTBers},
        {"SLCTProgBersTH", "EDT_SlctBersTH", Kind::Edit, &S::ShowTBers, "65535"},
        {"TLCTProgBersTH", "EDT_TlctBersTH", Kind::Edit, &S::ShowTBers, "65535"},
        {"SLCLoop", "ComboBox_RDTSLCLoop", Kind::Loop},
        {"TLCLoop", "ComboBox_RDTTLCLoop", Kind::Loop},
        {"ReadLoopTH", "Edit_ReadLoopTH", Kind::Edit, &S::ShowRDTReadLoopTH},
        {"RDTLedMode", "ComboBox_RDTLedMode", Kind::List, &S::ShowRDTLedMode},
    };
    return rows;
}

// The zero text takes index 0, so every later index equals its number: last = 66 gives 67 items,
// and index 5 reads "5 bits" with the ECC format.
QStringList Numbered(const char* zero, int last, const char* format) {
    QStringList items{zero};
    for (int i = 1; i <= last; ++i) items << QString::asprintf(format, i);
    return items;
}

QStringList ItemsOf(std::string_view key) {
    if (key == "RefMode") return {"0. Ref Total Bad", "1. No Ref Mode"};
    if (key == "SLCECCBitTH") return Numbered("Disable", 66, "%d bits");
    if (key == "TLCECCBitTH") return Numbered("Disable", 130, "%d bits");
    if (key == "TemperatureTH") return Numbered("Don't Care", 100, "%d 'C");
    if (key == "RDTLedMode") return {"0: High active Mode (default)", "1: Low active Mode"};
    // Reached by the fail-count thresholds; a new List key without its own branch gets these
    // counts too.
    return Numbered("Don't Care", 255, "%d Counts");
}

void Refuse(const std::string& text) {
    platform::ShowMessage(text, "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error);
}
}  // namespace

// Turns a loop count into its place in a list that holds "Disable" and then floor + 1 to 127. With
// floor 3, 10 gives index 7, while 2 and 200 both fall back to 4, the lowest count offered, at
// index 1. Zero and negative counts select "Disable".
int LoopIndex(int value, int floor) {
    if (value <= 0) return 0;
    if (value <= floor || value > 127) value = floor + 1;
    return value - floor;
}

// The way back for an item of the list: index 7 with floor 3 gives 10.
int LoopValue(int index, int floor) { return index <= 0 ? 0 : index + floor; }

// Uses the threshold dialog passed in, or makes one as a child of this dialog, which Qt then
// deletes with it.
TFM_RDTSetting::TFM_RDTSetting(const S& system, settings::TestProcedureStruct& record, QWidget* parent,
                               TFM_CeChFailCntTh* ceCh)
    : QDialog(parent), system_(system), record_(record), ceCh_(ceCh ? ceCh : new TFM_CeChFailCntTh(this)) {
    setObjectName("FM_RDTSetting");
    setWindowTitle("RDT Setting");
    resize(712, 518);
    auto* form = new QFormLayout(this);
    for (const auto& row : Rows()) {
        QWidget* w = nullptr;
        switch (row.kind) {
            case Kind::List: {
                auto* box = new QComboBox(this);
                box->addItems(ItemsOf(row.key));
                w = box;
                break;
            }
            case Kind::Loop: w = new QComboBox(this); break;
            case Kind::Box: w = new QCheckBox(this); break;
            case Kind::Radio: w = new QComboBox(this); break;
            case Kind::Edit: {
                auto* edit = new QLineEdit(this);
                if (row.hint[0] != '\0') parameter::MakeRangedEdit(edit, row.hint, 5);
                w = edit;
                break;
            }
            case Kind::Text: {
                auto* edit = new QLineEdit(this);
                edit->setMaxLength(5);
                edit->setValidator(new parameter::DecimalDigitsValidator(edit));
                w = edit;
                break;
            }
        }
        if (row.kind == Kind::Radio)
            static_cast<QComboBox*>(w)->addItems({"One Block Write/Read", "Write All Block then Read"});
        w->setObjectName(row.control);
        // Inactive rows are hidden but still created, because RebuildLoops and the box handlers
        // look controls up by name and use them without a null check.
        w->setVisible(!row.option || system.*row.option);
        controls_[row.control] = w;
        form->addRow(row.control, w);
    }
    BTN_CeChFailCntTh = new QPushButton("CH/CE Fail CntTH", this);
    BTN_CeChFailCntTh->setObjectName("BTN_CeChFailCntTh");
    BTN_CeChFailCntTh->setVisible(system.EnRDTCHCETH != 0);
    form->addRow(BTN_CeChFailCntTh);
    connect(BTN_CeChFailCntTh, &QPushButton::clicked, this, [this] { BTN_CeChFailCntThClick(); });
    Button_SaveRDTSetting = new QPushButton("Save", this);
    Button_SaveRDTSetting->setObjectName("Button_SaveRDTSetting");
    Button_RDTCancel = new QPushButton("Cancel", this);
    Button_RDTCancel->setObjectName("Button_RDTCancel");
    form->addRow(Button_SaveRDTSetting, Button_RDTCancel);
    connect(Button_SaveRDTSetting, &QPushButton::clicked, this, [this] { Button_SaveRDTSettingClick(); });
    connect(Button_RDTCancel, &QPushButton::clicked, this, [this] { Button_RDTCancelClick(); });
    // The boxes' rules hold after every change, from code included.
    auto bind = [this](const char* name, void (TFM_RDTSetting::*handler)()) {
        // Silent while a file is loading: each setChecked would otherwise run a rule against
        // controls that still hold old values. ShowRDTSettingFromIniFile applies the rules itself
        // at the end.
        connect(ControlAs<QCheckBox>(name), &QCheckBox::toggled, this, [this, handler] { if (!loading_) (this->*handler)(); });
    };
    bind("CheckBox_RDTProgram", &TFM_RDTSetting::CheckBox_RDTProgramClick);
    bind("CheckBox_RDTErase", &TFM_RDTSetting::CheckBox_RDTEraseClick);
    // Read shares the handler of Erase, since erase disturbance depends on both boxes.
    bind("CheckBox_RDTRead", &TFM_RDTSetting::CheckBox_RDTEraseClick);
    // One handler serves all four, because RebuildLoops works out both floors anew each time.
    for (const char* name : {"CB_SlcTProg", "CB_TlcTProg", "CB_SlcTBers", "CB_TlcTBers"})
        bind(name, &TFM_RDTSetting::CB_SlcTProgClick);
    // Gives the loop lists their items before any file is loaded. The boxes start unchecked, so
    // the floors are 0 and both lists stand at 1.
    RebuildLoops(1, 1);
}

QWidget* TFM_RDTSetting::Control(const std::string& name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

// The name must be one of a Box row in Rows(); the result of the lookup is used directly.
bool TFM_RDTSetting::Checked(const char* name) const { return ControlAs<QCheckBox>(name)->isChecked(); }

// Refills both loop lists for the present state of the timing boxes and selects the given counts.
// Either timing box of a cell type raises that type's floor to 3, so its list goes from "Disable"
// straight to 4.
void TFM_RDTSetting::RebuildLoops(int slcValue, int tlcValue) {
    int slcFloor = (Checked("CB_SlcTProg") || Checked("CB_SlcTBers")) ? 3 : 0;
    int tlcFloor = (Checked("CB_TlcTProg") || Checked("CB_TlcTBers")) ? 3 : 0;
    auto fill = [](QComboBox* box, int floor, int value) {
        // Clearing and adding items moves the current index several times; the blocker keeps those
        // passing states from being signalled.
        QSignalBlocker block(box);
        box->clear();
        box->addItem("Disable");
        for (int n = floor + 1; n <= 127; ++n) box->addItem(QString::number(n));
        box->setCurrentIndex(LoopIndex(value, floor));
    };
    fill(ControlAs<QComboBox>("ComboBox_RDTSLCLoop"), slcFloor, slcValue);
    fill(ControlAs<QComboBox>("ComboBox_RDTTLCLoop"), tlcFloor, tlcValue);
}

void TFM_RDTSetting::CB_SlcTProgClick() {
    // Carries the count over instead of the index, because an index changes its meaning with the
    // floor: 10 sits at index 10 with floor 0 and at index 7 with floor 3. A count of 2 becomes 4
    // when the floor rises.
    auto value = [this](const char* name) {
        auto* box = ControlAs<QComboBox>(name);
        return box->currentIndex() <= 0 ? 0 : box->currentText().toInt();
    };
    RebuildLoops(value("ComboBox_RDTSLCLoop"), value("ComboBox_RDTTLCLoop"));
}

void TFM_RDTSetting::CheckBox_RDTProgramClick() {
    auto* read = ControlAs<QCheckBox>("CheckBox_RDTRead");
    // Without Program there is no Read: the box is cleared as well as disabled, so that Save
    // stores 0 for it.
    if (!Checked("CheckBox_RDTProgram")) read->setChecked(false);
    read->setEnabled(Checked("CheckBox_RDTProgram"));
    // Called directly, since Read sends no toggled signal when its state did not change.
    CheckBox_RDTEraseClick();
}

void TFM_RDTSetting::CheckBox_RDTEraseClick() {
    // With the option off the box is hidden and its key is not saved, so there is no rule to
    // apply.
    if (!system_.ShowRDTEraseDisturbance) return;
    auto* disturbance = ControlAs<QCheckBox>("CB_EraseDisturbance");
    bool allowed = Checked("CheckBox_RDTErase") && Checked("CheckBox_RDTRead");
    // Cleared before it is disabled, or Save would still store the tick of a box the user can no
    // longer change.
    if (!allowed) disturbance->setChecked(false);
    disturbance->setEnabled(allowed);
}

void TFM_RDTSetting::ShowRDTSettingFromIniFile(const std::filesystem::path& configIni) {
    path_ = configIni;
    platform::IniFile ini(configIni);
    // Holds back the box handlers until all rows are in.
    loading_ = true;
    // Loop counts wait here, because their place in the list depends on the timing boxes read in
    // the same pass.
    int loops[2] = {0, 0};
    for (const auto& row : Rows()) {
        if (row.option && !(system_.*row.option)) continue;
        QWidget* w = Control(row.control);
        if (row.kind == Kind::Text) {
            // Text goes in unparsed, with a text default, and takes no part in the number handling
            // below.
            static_cast<QLineEdit*>(w)->setText(
                QString::fromStdString(ini.ReadString("RDT", row.key, ConfigDefaultText("RDT", row.key))));
            continue;
        }
        std::int32_t value = ini.ReadInteger("RDT", row.key, ConfigDefault("RDT", row.key));
        // With the limits 1 and 50, a stored 80 is shown as 50 and a stored 0 as 1. The clamped
        // number is what the next Save writes.
        if (row.clampHigh > row.clampLow) value = std::clamp(value, row.clampLow, row.clampHigh);
        // The tProg and tBERS fields take the file's values at once, saved or not.
        if (row.option == &S::ShowTProg || row.option == &S::ShowTBers)
            if (const auto* key = settings::FindConfigKey("RDT", row.key)) settings::SetInt(key->field, record_, value);
        switch (row.kind) {
            case Kind::Box: static_cast<QCheckBox*>(w)->setChecked(value != 0); break;
            case Kind::List:
            case Kind::Radio: static_cast<QComboBox*>(w)->setCurrentIndex(value); break;
            case Kind::Edit: static_cast<QLineEdit*>(w)->setText(QString::number(value)); break;
            case Kind::Loop: loops[std::string_view(row.key) == "SLCLoop" ? 0 : 1] = value; break;
            case Kind::Text: break;
        }
    }
    loading_ = false;
    // Runs after the rows, when the four timing boxes are final and the floors can be worked out.
    RebuildLoops(loops[0], loops[1]);
    // Also runs the erase-disturbance rule, so a file that contradicts the rules is corrected on
    // screen.
    CheckBox_RDTProgramClick();
    // The thresholds of the record, so that a Save without opening their dialog keeps them.
    CeChFailCntThTable table{};
    std::copy(std::begin(record_.RdtCeChFailCntTh), std::end(record_.RdtCeChFailCntTh), table.begin());
    ceCh_->LoadTable(table);
    // The sample values come from the file with a plain default of 0, and only when the CE/CH
    // thresholds are switched on.
    if (system_.EnRDTCHCETH) {
        for (auto [key, edit] : SampleEdits())
            edit->setText(QString::number(ini.ReadInteger("RDT", key, 0)));
    }
}

// Loading and saving share this pairing of keys and edits, so both use the same key for an edit.
std::vector<std::pair<const char*, QLineEdit*>> TFM_RDTSetting::SampleEdits() const {
    return {{"RDTEraseFailCntThSample", ceCh_->EDT_SampleErase},
            {"RDTProgramFailCntThSample", ceCh_->EDT_SampleProgram},
            {"RDTReadFailCntThSample", ceCh_->EDT_SampleRead}};
}

// OK there changes only that dialog's table; the file and the record receive it on Save here.
void TFM_RDTSetting::BTN_CeChFailCntThClick() { ceCh_->exec(); }

bool TFM_RDTSetting::Button_SaveRDTSettingClick() {
    auto* slc = ControlAs<QComboBox>("ComboBox_RDTSLCLoop");
    auto* tlc = ControlAs<QComboBox>("ComboBox_RDTTLCLoop");
    // An index below 0 means no item is selected, so there is no count to store. Checked before
    // the file is opened.
    if (slc->currentIndex() < 0 || tlc->currentIndex() < 0) {
        Refuse("RDT SLC/TLC Test Loop is wrong, Please check it");
        return false;
    }
    // Starts from the present record, so fields of inactive rows and of other dialogs keep their
    // values.
    settings::TestProcedureStruct r = record_;
    platform::IniFile ini(path_);
    ini.BeginUpdate();
    for (const auto& row : Rows()) {
        // A key whose row is switched off is left in the file as it stands.
        if (row.option && !(system_.*row.option)) continue;
        QWidget* w = Control(row.control);
        const auto* key = settings::FindConfigKey("RDT", row.key);
        if (row.kind == Kind::Text) {
            std::string text = static_cast<QLineEdit*>(w)->text().toStdString();
            (void)ini.WriteString("RDT", row.key, text);
            // A key without an entry in the configuration table goes to the file but has no record
            // field to set.
            if (key) settings::SetText(key->field, r, text);
            continue;
        }
        std::int32_t value = 0;
        switch (row.kind) {
            case Kind::Box: value = static_cast<QCheckBox*>(w)->isChecked() ? 1 : 0; break;
            case Kind::List:
            case Kind::Radio: value = static_cast<QComboBox*>(w)->currentIndex(); break;
            case Kind::Loop: {
                auto* box = static_cast<QComboBox*>(w);
                // Stores the count shown, not the index: with floor 3, index 7 is stored as 10.
                // "Disable" is no number and is stored as 0.
                value = box->currentIndex() <= 0 ? 0 : box->currentText().toInt();
                break;
            }
            case Kind::Edit: {
                std::string text = static_cast<QLineEdit*>(w)->text().toStdString();
                value = ParseSignedDec(text, static_cast<int>(text.size()));
                break;
            }
            case Kind::Text: break;
        }
        // Boxes are written as booleans in the file, while the record field takes the same state
        // as 0 or 1.
        if (row.kind == Kind::Box) (void)ini.WriteBool("RDT", row.key, value != 0);
        else (void)ini.WriteInteger("RDT", row.key, value);
        if (key) settings::SetInt(key->field, r, value);
    }
    if (system_.EnRDTCHCETH) {
        static const char* const kKinds[] = {"RDTEraseFailCntThCE%dCH%d", "RDTProgramFailCntThCE%dCH%d",
                                             "RDTReadFailCntThCE%dCH%d"};
        // Kind, CE and CH run in the order of the table's index, so the last threshold, Read at
        // CE3, CH3, is 32 + 12 + 3 = 47.
        for (int kind = 0; kind < 3; ++kind)
            for (int ce = 0; ce < 4; ++ce)
                for (int ch = 0; ch < 4; ++ch)
                    (void)ini.WriteInteger("RDT", QString::asprintf(kKinds[kind], ce, ch).toStdString(),
                                           ceCh_->table[static_cast<std::size_t>(kind * 16 + ce * 4 + ch)]);
        // The record takes the table in the same flat order from which loading copies it back.
        std::copy(ceCh_->table.begin(), ceCh_->table.end(), std::begin(r.RdtCeChFailCntTh));
        // Sample values go to the file alone; the record copy gets only the 48 thresholds.
        for (auto [key, edit] : SampleEdits()) {
            const std::string text = edit->text().toStdString();
            (void)ini.WriteInteger("RDT", key, ParseSignedDec(text, static_cast<int>(text.size())));
        }
    }
    // Ends the update begun above. On failure the message shows its error, the record stays
    // unchanged and the dialog remains open.
    if (auto saved = ini.EndUpdate(); !saved) {
        Refuse(saved.error());
        return false;
    }
    record_ = r;
    accept();
    return true;
}

}  // namespace fabtool::ui::dialogs
