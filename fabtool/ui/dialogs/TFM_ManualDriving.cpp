/*
 * Offers driving, termination and Schmitt window choices as lists and stores the selected indexes.
 * FormShow fills the flash-driving list for the part and then selects the indexes read from the
 * configuration, keeping its path for Save. Save writes each index to the file and to a copy of
 * the caller's record, and the record itself changes only once the file update has succeeded. The
 * record is held by reference, so it must outlive the dialog.
 */
#include "TFM_ManualDriving.h"

#include <QGridLayout>

#include "DialogDefaults.h"
#include "FlashDatabase.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

namespace fabtool::ui::dialogs {

namespace fs = std::filesystem;

QStringList FlashDrivingItems(const std::array<std::int32_t, 4>& codes) {
    const char* const names[4] = {"Under Driving", "Default", "Over Driving", "Super Driving"};
    QStringList items;
    for (std::size_t i = 0; i < 4; ++i) {
        // Only the low byte counts. A code of 6 in the first place gives "Under Driving (6h)", and
        // 0xFF gives "Under Driving (Not Support)". An unsupported strength keeps its item,
        // because removing it would shift the indexes that are stored.
        const std::int32_t code = codes[i] & 0xFF;
        items << (code == 255 ? QString::asprintf("%s (Not Support)", names[i])
                              : QString::asprintf("%s (%Xh)", names[i], static_cast<unsigned>(code)));
    }
    return items;
}

TFM_ManualDriving::TFM_ManualDriving(fs::path toolFolder, settings::TestProcedureStruct& record, QWidget* parent)
    : QDialog(parent), toolFolder_(std::move(toolFolder)), record_(record) {
    setObjectName("FM_ManualDriving");
    setWindowTitle("Manual Driving");
    auto* grid = new QGridLayout(this);
    // Makes a named list with its items and first selection; the caller places it in the grid.
    auto list = [this](const QString& name, const QStringList& items, int selected) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->addItems(items);
        box->setCurrentIndex(selected);
        return box;
    };
    CB_ManualDrivingAllCH = new QCheckBox("All CH", this);
    CB_ManualDrivingAllCH->setObjectName("CB_ManualDrivingAllCH");
    // Hidden, yet its state is still loaded from the file and written back on Save, so the key
    // keeps its meaning through this dialog.
    CB_ManualDrivingAllCH->setVisible(false);
    // Empty with nothing selected until InitFlashDrivingItem knows the part.
    ComboBox_FlashDriving = list("ComboBox_FlashDriving", {}, -1);
    CMB_FlashODT = list("CMB_FlashODT", {"0: disable", "1: 150 Ohms", "2: 100 Ohms", "3: 75  Ohms", "4: 50  Ohms"}, 1);
    LB_FlashODT = new QLabel("Flash ODT", this);
    grid->addWidget(new QLabel("Flash Driving", this), 0, 0);
    grid->addWidget(ComboBox_FlashDriving, 0, 1, 1, 2);
    grid->addWidget(LB_FlashODT, 0, 3);
    grid->addWidget(CMB_FlashODT, 0, 4);

    QStringList driving, odt, schmitt;
    // Both hex digits rise together: 0x33, 0x44 and so on to 0xFF, 13 items. Index 2 stands for
    // 0x55, so the start and step must not change without converting stored indexes.
    for (int v = 0x33; v <= 0xFF; v += 0x11) driving << QString::asprintf("0x%.2X", v);
    // For this list and the next the index equals the value shown.
    for (int v = 0; v <= 0xF; ++v) odt << QString::asprintf("0x%X", v);
    for (int v = 0; v <= 3; ++v) schmitt << QString::asprintf("0x%X", v);
    const char* const rows[4] = {"Control IO Driving", "Data/DQS Driving", "Controller ODT", "Schmitt Window"};
    for (int r = 0; r < 4; ++r) grid->addWidget(new QLabel(rows[r], this), 2 + r, 0);
    // Channel ch takes grid column 1 + ch, with its heading in row 1 and its four lists in rows 2
    // to 5, matching the row labels set above.
    for (int ch = 0; ch < 4; ++ch) {
        const auto c = static_cast<std::size_t>(ch);
        grid->addWidget(new QLabel(QString("CH%1").arg(ch), this), 1, 1 + ch);
        ComboBox_ControlIODrivingCH[c] = list(QString("ComboBox_ControlIODrivingCH%1").arg(ch), driving, 0);
        ComboBox_DataDrivingCH[c] = list(QString("ComboBox_DataDrivingCH%1").arg(ch), driving, 0);
        ComboBox_ControllerODTCH[c] = list(QString("ComboBox_ControllerODTCH%1").arg(ch), odt, 0);
        ComboBox_SchmittWindowCH[c] = list(QString("ComboBox_SchmittWindowCH%1").arg(ch), schmitt, 0);
        grid->addWidget(ComboBox_ControlIODrivingCH[c], 2, 1 + ch);
        grid->addWidget(ComboBox_DataDrivingCH[c], 3, 1 + ch);
        grid->addWidget(ComboBox_ControllerODTCH[c], 4, 1 + ch);
        grid->addWidget(ComboBox_SchmittWindowCH[c], 5, 1 + ch);
    }
    Button_SaveManualDriving = new QPushButton("Save", this);
    Button_SaveManualDriving->setObjectName("Button_SaveManualDriving");
    Button_Cancel = new QPushButton("Cancel", this);
    Button_Cancel->setObjectName("Button_Cancel");
    grid->addWidget(Button_SaveManualDriving, 6, 3);
    grid->addWidget(Button_Cancel, 6, 4);
    connect(Button_SaveManualDriving, &QPushButton::clicked, this, [this] { Button_SaveManualDrivingClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
}

void TFM_ManualDriving::InitFlashDrivingItem(const std::string& flashPart) {
    settings::FlashDbRecord entry;
    // The part name goes in as the search key; the same entry comes back with the values.
    entry.partName = flashPart;
    std::array<std::int32_t, 4> codes{};
    // When the part is not found the codes stay 0, so the list still has four items, each ending
    // in "(0h)".
    if (settings::ReadFlashDbEntry(toolFolder_, entry))
        for (std::size_t i = 0; i < 4; ++i) codes[i] = entry.values[42 + i];
    // Cleared first, or a second showing would append another four items to the old ones.
    ComboBox_FlashDriving->clear();
    ComboBox_FlashDriving->addItems(FlashDrivingItems(codes));
    ComboBox_FlashDriving->setCurrentIndex(0);
}

void TFM_ManualDriving::FormShow(const fs::path& configIni, const std::string& flashPart) {
    // The list must be filled before the file is read. The other way round, the stored index would
    // meet an empty or old list, and the reset to index 0 would discard it.
    InitFlashDrivingItem(flashPart);
    ShowOptionValueFromIniFile(configIni);
}

void TFM_ManualDriving::ShowOptionValueFromIniFile(const fs::path& configIni) {
    path_ = configIni;
    platform::IniFile ini(configIni);
    // Falls back on the configuration table's default for that key when the file has none.
    auto read = [&ini](const std::string& key) {
        return ini.ReadInteger("TESTPROCEDURE", key, ConfigDefault("TESTPROCEDURE", key));
    };
    CB_ManualDrivingAllCH->setChecked(read("AllCH") != 0);
    // An index outside the list leaves the box with no selection, as Qt does for an invalid index.
    ComboBox_FlashDriving->setCurrentIndex(read("FlashDriving"));
    CMB_FlashODT->setCurrentIndex(read("FlashODT"));
    for (int ch = 0; ch < 4; ++ch) {
        const auto c = static_cast<std::size_t>(ch);
        const std::string n = std::to_string(ch);
        ComboBox_ControlIODrivingCH[c]->setCurrentIndex(read("ControlIODrivingCH" + n));
        ComboBox_DataDrivingCH[c]->setCurrentIndex(read("DataDrivingCH" + n));
        ComboBox_ControllerODTCH[c]->setCurrentIndex(read("ControllerODTCH" + n));
        ComboBox_SchmittWindowCH[c]->setCurrentIndex(read("SchmittWindowCH" + n));
    }
}

bool TFM_ManualDriving::Button_SaveManualDrivingClick() {
    // Works on a copy, so that a failed file update leaves the caller's record as it was.
    settings::TestProcedureStruct r = record_;
    platform::IniFile ini(path_);
    ini.BeginUpdate();
    // The single results are dropped on purpose of the signature; the outcome is taken from
    // EndUpdate.
    auto write = [&ini](const std::string& key, std::int32_t value) { (void)ini.WriteInteger("TESTPROCEDURE", key, value); };
    r.AllCH = CB_ManualDrivingAllCH->isChecked() ? 1 : 0;
    (void)ini.WriteBool("TESTPROCEDURE", "AllCH", r.AllCH != 0);
    // The assignment inside the call yields the value written, so the file and the record copy get
    // the same index.
    write("FlashDriving", r.FlashDriving = ComboBox_FlashDriving->currentIndex());
    write("FlashODT", r.FlashODT = CMB_FlashODT->currentIndex());
    for (int ch = 0; ch < 4; ++ch) {
        const auto c = static_cast<std::size_t>(ch);
        const std::string n = std::to_string(ch);
        write("ControlIODrivingCH" + n, r.ControlIODrivingCH[c] = ComboBox_ControlIODrivingCH[c]->currentIndex());
        write("DataDrivingCH" + n, r.DataDrivingCH[c] = ComboBox_DataDrivingCH[c]->currentIndex());
        write("ControllerODTCH" + n, r.ControllerODTCH[c] = ComboBox_ControllerODTCH[c]->currentIndex());
        write("SchmittWindowCH" + n, r.SchmittWindowCH[c] = ComboBox_SchmittWindowCH[c]->currentIndex());
    }
    // On failure the dialog stays open with the selections intact, and Save can be pressed again.
    if (auto done = ini.EndUpdate(); !done) {
        platform::ShowMessage(done.error(), "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return false;
    }
    // File and record change together from the caller's view: the record follows only after the
    // file was updated.
    record_ = r;
    accept();
    return true;
}

}  // namespace fabtool::ui::dialogs
