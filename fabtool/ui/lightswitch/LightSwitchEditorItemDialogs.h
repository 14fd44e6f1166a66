#pragma once
// The light-switch editor's three item dialogs as widgets over their models: each is handed the
// item, shows it, and on "Save" writes the value and state back and closes.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

#include "LightSwitchEditorDialogs.h"

namespace fabtool::lightswitch {

class TFM_LightSwitchCheckBox : public QDialog {
    Q_OBJECT
public:
    explicit TFM_LightSwitchCheckBox(QWidget* parent = nullptr);
    // The item to edit (cleared when the dialog closes) and whether "Item Hide" is offered.
    void SetItem(LIGHT_SWITCH_CSV_ITEM* item, bool offerHide);
    void FormShow();
    void BTN_SaveClick();
    void FormClose() { item_ = nullptr; }

    QLabel* LB_ItemName;
    QCheckBox* CB_ItemDesc;
    QPushButton* BTN_Save;
    QCheckBox* CB_ItemState;

private:
    LIGHT_SWITCH_CSV_ITEM* item_ = nullptr;
    std::optional<EditorCheckModel> model_;
};

class TFM_LightSwitchComboBox : public QDialog {
    Q_OBJECT
public:
    explicit TFM_LightSwitchComboBox(QWidget* parent = nullptr);
    void SetItem(LIGHT_SWITCH_CSV_ITEM* item) { item_ = item; }
    void FormShow();
    void BTN_SaveClick();
    void FormClose() { item_ = nullptr; }

    QLabel* LB_ItemName;
    QComboBox* CMB_SubItemList;
    QPushButton* BTN_Save;
    QCheckBox* CB_ItemState;

private:
    LIGHT_SWITCH_CSV_ITEM* item_ = nullptr;
    std::optional<EditorDropModel> model_;
};

class TFM_LightSwitchTextEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFM_LightSwitchTextEdit(QWidget* parent = nullptr);
    void SetItem(LIGHT_SWITCH_CSV_ITEM* item, bool offerHide);
    void FormShow();
    void BTN_SaveClick();
    void FormClose() { item_ = nullptr; }
    // The key filter of EDT_ItemValue: true when the key was taken (inserted or refused).
    bool EDT_ItemValueKeyPress(char key);

    QLabel* LB_ItemName;
    QLabel* LB_ItemType;
    QLineEdit* EDT_ItemValue;
    QPushButton* BTN_Save;
    QCheckBox* CB_ItemState;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LIGHT_SWITCH_CSV_ITEM* item_ = nullptr;
    std::optional<EditorTextModel> model_;
};

}  // namespace fabtool::lightswitch
