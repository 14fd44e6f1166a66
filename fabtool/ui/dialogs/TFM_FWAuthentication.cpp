/*
 * Shows 32 offsets as hex text, one edit per numbered key, and saves them back to the file they
 * came from. ShowFWAuthSettingFromIniFile has to run first, since it also keeps the path that the
 * save writes to. The random button changes only the edits; nothing reaches the file until Save
 * has found no repeated offset.
 */
#include "TFM_FWAuthentication.h"

#include <QGridLayout>
#include <QLabel>
#include <cstdio>
#include <vector>

#include "DialogDefaults.h"
#include "GenericHelpers.h"
#include "ParameterValidation.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

namespace fabtool::ui::dialogs {

namespace {
std::string Key(int n) { return "FWAuthenticationOffset" + std::to_string(n); }
}  // namespace

TFM_FWAuthentication::TFM_FWAuthentication(QWidget* parent) : QDialog(parent) {
    setObjectName("FM_FWAuthentication");
    setWindowTitle("FW Authentication");
    resize(399, 444);
    auto* grid = new QGridLayout(this);
    for (int n = 1; n <= 32; ++n) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString("Edit_Offset%1").arg(n));
        Edit_Offset[static_cast<std::size_t>(n - 1)] = edit;
        // Two blocks of 16 rows, each a label column and an edit column: n = 16 lands in row 15,
        // column 0, and n = 17 in row 0, column 2.
        int column = n <= 16 ? 0 : 2, row = (n - 1) % 16;
        grid->addWidget(new QLabel(QString("%1  0x").arg(n), this), row, column);
        grid->addWidget(edit, row, column + 1);
    }
    Button_GenRandom = new QPushButton("Generate Random", this);
    Button_GenRandom->setObjectName("Button_GenRandom");
    Button_SaveAuthentication = new QPushButton("Save", this);
    Button_SaveAuthentication->setObjectName("Button_SaveAuthentication");
    grid->addWidget(Button_GenRandom, 16, 0, 1, 2);
    grid->addWidget(Button_SaveAuthentication, 16, 2, 1, 2);
    connect(Button_GenRandom, &QPushButton::clicked, this, [this] { Button_GenRandomClick(); });
    connect(Button_SaveAuthentication, &QPushButton::clicked, this, [this] { Button_SaveAuthenticationClick(); });
}

void TFM_FWAuthentication::ShowFWAuthSettingFromIniFile(const std::filesystem::path& configIni) {
    path_ = configIni;
    platform::IniFile ini(configIni);
    for (int n = 1; n <= 32; ++n) {
        // Each key has its own default, used by ReadString below when the file lacks the key.
        std::string def = ConfigDefaultText("FWAuth", Key(n));
        Edit_Offset[static_cast<std::size_t>(n - 1)]->setText(QString::fromStdString(ini.ReadString("FWAuth", Key(n), def)));
    }
}

void TFM_FWAuthentication::Button_GenRandomClick() {
    // Swaps inside the first 256 bytes keep them a permutation of 0..255: 32 distinct offsets.
    std::uint8_t bytes[32];
    ShuffledBytes(256, 32, bytes);
    for (std::size_t i = 0; i < 32; ++i) {
        char text[4];
        // Two digits with a leading zero, so 10 becomes "0A"; with the closing null that takes
        // three of the four bytes.
        std::snprintf(text, sizeof text, "%.2X", bytes[i]);
        Edit_Offset[i]->setText(text);
    }
}

bool TFM_FWAuthentication::Button_SaveAuthenticationClick() {
    std::vector<std::string> texts;
    // Gathered in array order, so texts[n - 1] belongs to key n in the loop below.
    for (auto* edit : Edit_Offset) texts.push_back(edit->text().toStdString());
    // Checked before the file object is made, so a refusal leaves the configuration alone and the
    // user can correct the edits.
    if (auto pair = parameter::FindDuplicateOffset(texts)) {
        platform::ShowMessage(parameter::DuplicateOffsetMessage(*pair), "Error", platform::MessageButtons::Ok,
                              platform::MessageIcon::Error);
        return false;
    }
    platform::IniFile ini(path_);
    ini.BeginUpdate();
    for (int n = 1; n <= 32; ++n)
        if (auto done = ini.WriteString("FWAuth", Key(n), texts[static_cast<std::size_t>(n - 1)]); !done) {
            platform::ShowMessage(done.error(), "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error);
            return false;
        }
    // The update begun above ends here, and a failure is reported with the dialog still open. Only
    // after success does accept close it.
    if (auto done = ini.EndUpdate(); !done) {
        platform::ShowMessage(done.error(), "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return false;
    }
    accept();
    return true;
}

}  // namespace fabtool::ui::dialogs
