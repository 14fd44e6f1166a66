#pragma once
// The Edit Config prompt: one password edit (16 characters, shown as "*") and OK. It only
// collects the entry; EvaluatePassword decides what it unlocks.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <string>

namespace fabtool::ui::parameter {

class TFM_Password : public QDialog {
    Q_OBJECT
public:
    explicit TFM_Password(QWidget* parent = nullptr);
    // Shows the prompt modally: the entry on OK or Enter, nothing when closed otherwise.
    std::optional<std::string> Ask();

    QLineEdit* Edit_Password = nullptr;
    QPushButton* Button_OK = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace fabtool::ui::parameter
