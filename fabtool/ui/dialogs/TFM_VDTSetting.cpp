/*
 * Switches voltage detection on or off and picks its levels, each stored as an index into a list
 * of 16. ShowVDTSettingFromIniFile notes the path and loads the widgets from the file, with
 * ConfigDefault standing in for missing keys; the record is not read. Saving goes the other way,
 * first to the file and then to the record. The show call must come first, because the save writes
 * to the path it stored.
 */
#include "TFM_VDTSetting.h"

#include <QFormLayout>
#include <cstdio>

#include "DialogDefaults.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

namespace fabtool::ui::dialogs {

namespace {
// "0.  VRR=1.50/VFR=1.40": one blank less after the point from item 10 on.
void FillLevels(QComboBox* box, double base, double step) {
    for (int n = 0; n < 16; ++n) {
        // Worked out from n rather than summed up step by step, so rounding errors do not pile up.
        // With base 1.50 and step 0.10, item 14 gives VRR 2.90, and VFR lies one step lower at
        // 2.80.
        double a = base + step * n;
        char text[40];
        std::snprintf(text, sizeof text, n < 10 ? "%d.  VRR=%.2f/VFR=%.2f" : "%d. VRR=%.2f/VFR=%.2f", n, a, a - step);
        box->addItem(text);
    }
    box->setCurrentIndex(0);
}
}  // namespace

TFM_VDTSetting::TFM_VDTSetting(settings::TestProcedureStruct& record, QWidget* parent)
    : QDialog(parent), record_(record) {
    setObjectName("FM_VDTSetting");
    setWindowTitle("VDT Setting");
    auto* form = new QFormLayout(this);
    // Hands the widget back so that naming it can be nested in the addRow calls below.
    auto named = [](QWidget* w, const char* name) { w->setObjectName(name); return w; };
    CheckBox_EnableVDT27 = new QCheckBox("Enable VDT27 (Fsh2) && 23 (Fsh1))", this);
    CheckBox_EnableVDT12 = new QCheckBox("Enable VDT12(FIO)", this);
    ComboBox_VDT27 = new QComboBox(this);
    ComboBox_VDT23 = new QComboBox(this);
    ComboBox_VDT12 = new QComboBox(this);
    Button_VDTSave = new QPushButton("Save", this);
    Button_Cancel = new QPushButton("Cancel", this);
    form->addRow(named(CheckBox_EnableVDT27, "CheckBox_EnableVDT27"));
    form->addRow("VDT27 (Fsh2) Level", named(ComboBox_VDT27, "ComboBox_VDT27"));
    form->addRow("VDT23 (Fsh1) Level", named(ComboBox_VDT23, "ComboBox_VDT23"));
    form->addRow(named(CheckBox_EnableVDT12, "CheckBox_EnableVDT12"));
    form->addRow("VDT12 (FIO) Level", named(ComboBox_VDT12, "ComboBox_VDT12"));
    form->addRow(named(Button_VDTSave, "Button_VDTSave"), named(Button_Cancel, "Button_Cancel"));
    FillLevels(ComboBox_VDT27, 1.50, 0.10);
    FillLevels(ComboBox_VDT23, 1.50, 0.10);
    FillLevels(ComboBox_VDT12, 1.00, 0.05);
    // The boxes' handlers run whenever their state changes, from code included, as the design's do.
    connect(CheckBox_EnableVDT27, &QCheckBox::toggled, this, [this] { CheckBox_EnableVDT27Click(); });
    connect(CheckBox_EnableVDT12, &QCheckBox::toggled, this, [this] { CheckBox_EnableVDT12Click(); });
    connect(Button_VDTSave, &QPushButton::clicked, this, [this] { Button_VDTSaveClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
}

void TFM_VDTSetting::CheckBox_EnableVDT27Click() {
    ComboBox_VDT27->setEnabled(CheckBox_EnableVDT27->isChecked());
    ComboBox_VDT23->setEnabled(CheckBox_EnableVDT27->isChecked());
}

void TFM_VDTSetting::CheckBox_EnableVDT12Click() { ComboBox_VDT12->setEnabled(CheckBox_EnableVDT12->isChecked()); }

void TFM_VDTSetting::ShowVDTSettingFromIniFile(const std::filesystem::path& configIni) {
    path_ = configIni;
    platform::IniFile ini(configIni);
    auto read = [&ini](const char* key) { return ini.ReadInteger("CID", key, ConfigDefault("CID", key)); };
    CheckBox_EnableVDT27->setChecked(read("VDT27_23Enable") != 0);
    CheckBox_EnableVDT12->setChecked(read("VDT12Enable") != 0);
    // The toggled signal fires only on a change. A new box is unchecked while its lists are
    // enabled, so a stored 0 would raise no signal and leave them enabled; the direct calls bring
    // the lists in line either way.
    CheckBox_EnableVDT27Click();
    CheckBox_EnableVDT12Click();
    ComboBox_VDT27->setCurrentIndex(read("VDT27Level"));
    ComboBox_VDT23->setCurrentIndex(read("VDT23Level"));
    ComboBox_VDT12->setCurrentIndex(read("VDT12Level"));
}

bool TFM_VDTSetting::Button_VDTSaveClick() {
    // The order matters: the record is filled below by position, so values[2] must stay
    // VDT23Level. Levels are taken from disabled lists too, so switching detection off does not
    // lose the chosen level.
    const std::pair<const char*, std::int32_t> values[] = {
        {"VDT27_23Enable", CheckBox_EnableVDT27->isChecked() ? 1 : 0}, {"VDT27Level", ComboBox_VDT27->currentIndex()},
        {"VDT23Level", ComboBox_VDT23->currentIndex()},               {"VDT12Enable", CheckBox_EnableVDT12->isChecked() ? 1 : 0},
        {"VDT12Level", ComboBox_VDT12->currentIndex()}};
    platform::IniFile ini(path_);
    ini.BeginUpdate();
    for (const auto& [key, value] : values) (void)ini.WriteInteger("CID", key, value);
    if (auto done = ini.EndUpdate(); !done) {
        platform::ShowMessage(done.error(), "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return false;
    }
    // Reached only when the file was written; after a failure the record keeps its values and the
    // dialog stays open for another try.
    record_.VDT27_23Enable = values[0].second;
    record_.VDT27Level = values[1].second;
    record_.VDT23Level = values[2].second;
    record_.VDT12Enable = values[3].second;
    record_.VDT12Level = values[4].second;
    accept();
    return true;
}

}  // namespace fabtool::ui::dialogs
