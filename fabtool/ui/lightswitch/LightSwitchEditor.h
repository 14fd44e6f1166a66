#pragma once
// TFM_LightSwitchEditor ("LightSwitch Editor"): one flash family's light-switch CSV listed by
// table and item, edited through the item dialogs, and "Create" to archive, install and stage
// it. A CSV is opened with "..." or by dropping a file on the editor.
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <optional>

#include "LightSwitchArchive.h"
#include "LightSwitchEditorItemDialogs.h"
#include "LightSwitchEditorModel.h"

namespace fabtool::lightswitch {

class TFM_LightSwitchEditor : public QDialog {
    Q_OBJECT
public:
    explicit TFM_LightSwitchEditor(std::filesystem::path toolFolder, QWidget* parent = nullptr);

    // Set by the main form before it shows the editor: the folder to open files in and the CSV
    // to open at once ("*.csv" to ask), and the family folder "Create" installs into (empty
    // when the family has none).
    void SetPreset(const EditorPreset& preset) { preset_ = preset; }
    void SetFamilyFolder(std::filesystem::path folder) { familyFolder_ = std::move(folder); }

    // OpenDialogCSV: asks for a CSV starting in a folder; nothing on cancel. Tests replace it.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& startFolder)> askOpenPath;
    // Shows an item dialog modally; tests replace it.
    std::function<void(QDialog& dialog)> runItemDialog;
    // The UTC date of "Create"; tests replace it.
    std::function<UtcDate()> today;

    const LightSwitchEditorModel& Model() const { return model_; }

    void FormShow();
    void FormClose();
    void TM_FormCloseTimer();
    bool BTN_OpenCSVClick(bool fromOpening = false);
    // WMDropFiles: opens the first dropped file.
    void DropFiles(const std::vector<std::filesystem::path>& files);
    void LV_LightSwitchEditorDblClick();
    void PMU_ItemStateSetPopup();
    void PMI_ItemHideClick(std::uint32_t tag);
    void BTN_AllShowClick();
    void BTN_AllHideClick();
    void CMB_ItemFilterChange();
    void BTN_CreateCSVClick();

    QLineEdit* EDT_Version;
    QComboBox* CMB_ItemFilter;
    QPushButton* BTN_AllShow;
    QPushButton* BTN_AllHide;
    QTreeWidget* LV_LightSwitchEditor;
    QMenu* PMU_ItemStateSet;
    QAction* PMI_ItemHide;
    QAction* PMI_ItemShow;
    QLineEdit* EDT_CsvFileName;
    QPushButton* BTN_OpenCSV;
    QPushButton* BTN_CreateCSV;
    QTimer* TM_FormClose;
    TFM_LightSwitchCheckBox* checkDialog;
    TFM_LightSwitchComboBox* comboDialog;
    TFM_LightSwitchTextEdit* textDialog;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool LoadFile(const std::filesystem::path& path);
    void ShowLightSwitchTable();
    void UpdateLightSwitchRow();
    std::pair<int, int> SelectedNumbers() const;

    std::filesystem::path toolFolder_;
    std::filesystem::path familyFolder_;
    EditorPreset preset_;
    LightSwitchEditorModel model_;
};

}  // namespace fabtool::lightswitch
