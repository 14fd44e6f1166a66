#pragma once
// The 32 firmware-authentication offsets of the current configuration ([FWAuth]): shown from
// the file, drawn at random, refused when two are equal, written back as typed.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <filesystem>

namespace fabtool::ui::dialogs {

class TFM_FWAuthentication : public QDialog {
    Q_OBJECT
public:
    explicit TFM_FWAuthentication(QWidget* parent = nullptr);

    // FormShow with the current configuration's path.
    void ShowFWAuthSettingFromIniFile(const std::filesystem::path& configIni);
    void Button_GenRandomClick();
    // Writes and closes; false (nothing written, dialog open) on a repeated offset.
    bool Button_SaveAuthenticationClick();

    std::array<QLineEdit*, 32> Edit_Offset{};  // Edit_Offset1 .. Edit_Offset32
    QPushButton* Button_SaveAuthentication = nullptr;
    QPushButton* Button_GenRandom = nullptr;

private:
    std::filesystem::path path_;
};

}  // namespace fabtool::ui::dialogs
