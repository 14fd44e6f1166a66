#pragma once
// The main form's "LightSwitch(CID)" page: the current configuration's light-switch CSV as rows
// of tables and items, a double-click edits an item through one of the three "Option Update"
// forms, "Save" writes the CSV back and the run's image build packs the rows into the image.
// The rows and the files are the page model's (settings/LightSwitchPageModel.h); these widgets
// only show them.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Expected.h"
#include "settings/LightSwitchItemDialogs.h"
#include "settings/LightSwitchPageModel.h"

namespace fabtool::lightswitch {

// TFM_LightSwitchEditOption: a hexadecimal, decimal or string value within the field's width.
// "Save" refuses an empty value and a value the field cannot hold, and the form stays open.
class TFM_LightSwitchEditOption : public QDialog {
    Q_OBJECT
public:
    explicit TFM_LightSwitchEditOption(QWidget* parent = nullptr);
    void SetItem(const LIGHT_SWITCH_ITEM& item);
    void FormShow();
    bool Button_EditTemplateSaveClick();
    // The key filter of the edit field: true when the key was dealt with here.
    bool Edit_LightSwitchEditTemplateKeyPress(char key);
    // The item as "Save" left it; nothing when the form was closed without saving.
    const std::optional<LIGHT_SWITCH_ITEM>& Result() const { return result_; }

    QLabel* Label_LightSwitchEditTemplate;
    QLabel* Label_hex;
    QLabel* Label_InputType;
    QLabel* Label_MaxInputLength;
    QLabel* Label_TotalBits;
    QLineEdit* Edit_LightSwitchEditTemplate;
    QPushButton* Button_EditTemplateSave;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<LightSwitchEditOptionModel> model_;
    std::optional<LIGHT_SWITCH_ITEM> result_;
};

// TFM_LightSwitchComboboxOption: one option label from a list. Any way of closing the form
// saves the selection.
class TFM_LightSwitchComboboxOption : public QDialog {
    Q_OBJECT
public:
    explicit TFM_LightSwitchComboboxOption(QWidget* parent = nullptr);
    void SetItem(const LIGHT_SWITCH_ITEM& item);
    void FormShow();
    void Button_LightSwitchComboBoxTemplateSaveClick();
    const std::optional<LIGHT_SWITCH_ITEM>& Result() const { return result_; }

    QLabel* Label_LightSwitchComboBoxTemplate;
    QComboBox* ComboBox_LightSwitchComboBoxTemplate;
    QPushButton* Button_LightSwitchComboBoxTemplateSave;

private:
    void SaveSelection();

    std::optional<LightSwitchComboboxOptionModel> model_;
    std::optional<LIGHT_SWITCH_ITEM> result_;
};

// TFM_LightSwtichCheckBoxOption: one check box captioned "Enable".
class TFM_LightSwtichCheckBoxOption : public QDialog {
    Q_OBJECT
public:
    explicit TFM_LightSwtichCheckBoxOption(QWidget* parent = nullptr);
    void SetItem(const LIGHT_SWITCH_ITEM& item);
    void FormShow();
    void Button_LightSwitchCheckBoxTemplateSaveClick();
    const std::optional<LIGHT_SWITCH_ITEM>& Result() const { return result_; }

    QLabel* Label_LightSwitchCheckBoxTemplate;
    QCheckBox* CheckBox_LightSwitchCheckBoxTemplate;
    QPushButton* Button_LightSwitchCheckBoxTemplateSave;

private:
    std::optional<LightSwitchCheckBoxOptionModel> model_;
    std::optional<LIGHT_SWITCH_ITEM> result_;
};

// The page's widgets over the page model the main form owns.
class LightSwitchPage : public QWidget {
    Q_OBJECT
public:
    explicit LightSwitchPage(LightSwitchPageModel& model, QWidget* parent = nullptr);

    // Shows a form modally; tests replace it.
    std::function<void(QDialog& form)> runDialog;

    // LoadLightSwitchPageCsv: reads the CSV and lists it; the page is empty after a failure.
    platform::Expected<void> Load(const std::filesystem::path& csvPath);
    // EditLightSwitchPageItem: the selected row through the form of its UI kind; "Unknown UI
    // type" for any other kind. Table rows and no selection do nothing.
    void EditLightSwitchPageItem();
    // SaveANewLightSwitchCSVFile: the CSV with the image CRC 0.
    platform::Expected<void> Save(const std::filesystem::path& csvPath);
    // BuildLightSwitchBin: packs the rows into the run's page image and saves the CSV with its CRC.
    platform::Expected<std::uint16_t> BuildLightSwitchBin(const std::filesystem::path& toolFolder,
                                                          const std::string& configName, bool fromRdt,
                                                          std::string* warning = nullptr);
    // LightSwitchPageEnableOrNot: the two save buttons.
    void EnableSave(bool enable);

    QTreeWidget* ListView_LightSwitch;
    QLabel* Label_LightSwitchVer;
    QLineEdit* Edit_LightSwitchVer;
    QPushButton* Button_LightSwitchEditConfig;
    QPushButton* Button_LightSwitchSave;
    QPushButton* Button_LightSwitchSaveConfigAs;
    TFM_LightSwitchEditOption* FM_LightSwitchEditOption;
    TFM_LightSwitchComboboxOption* FM_LightSwitchComboboxOption;
    TFM_LightSwtichCheckBoxOption* FM_LightSwtichCheckBoxOption;

private:
    void ShowRows();
    void ShowRow(QTreeWidgetItem* row, std::size_t index);

    LightSwitchPageModel& model_;
};

}  // namespace fabtool::lightswitch
