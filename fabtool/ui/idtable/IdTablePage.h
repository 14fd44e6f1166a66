#pragma once
// The "ID Table" page (TS_IDTable): one port's identify, health, vendor-log, erase-count and
// MP-information views, decoded or as a dump, saved as raw bytes or as list text, and the
// flash-map panel. The main window embeds it as a page and tells it about its ports through
// IdTablePorts; everything the page decides lives in IdTablePageModel.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>

#include "IdTablePageModel.h"

namespace fabtool::idtable {

class IdTablePage : public QWidget {
    Q_OBJECT
public:
    IdTablePage(IdTablePorts& ports, std::filesystem::path toolFolder, QWidget* parent = nullptr);

    // Refills the port list and resets the save choices (on entering the page, after a rescan).
    void ShowIDTableInit();
    // The main window calls this when a run starts or ends: the page's buttons act only on a
    // port that is not in a run.
    void RefreshEnabled();
    // Ctrl+Shift+M on the main form.
    void ShowGetMpInfoButton() { Button_GetMPInfo->setVisible(true); }
    // The flash map panel belongs to the main form: while it shows, the page control (and this
    // page with it) is disabled, and the panel must stay usable above it.
    void PlaceFlashMapOn(QWidget* form);

    // SaveDialog_IDTable: asks for the file, given the proposed name and default extension;
    // nothing on cancel. Tests replace it.
    std::function<std::optional<std::filesystem::path>(const QString& name, const QString& extension)> askSavePath;

    const IdTablePageModel& Model() const { return model_; }

    // Handlers, named as the design names them.
    void SpeedButton_IdentifyControllerClick();
    void SpeedButton_IdentifyNamespaceClick();
    void SpeedButton_GetSmartClick();
    void SpeedButton_GetC6PageClick();
    void SpeedButton_GetEraseCntClick();
    void Button_GetMPInfoClick();
    void CB_RawdataClick();
    void Button_SaveFileClick();
    void SpeedButton_FlashMapClick();
    void BTN_FlashMapCloseClick();

    QLabel* Label_DiskIndex;
    QComboBox* ComboBox_DiskIndex;
    QToolButton* SpeedButton_IdentifyController;
    QToolButton* SpeedButton_IdentifyNamespace;
    QToolButton* SpeedButton_GetSmart;
    QToolButton* SpeedButton_GetEraseCnt;
    QToolButton* SpeedButton_GetC6Page;
    QToolButton* SpeedButton_FlashMap;
    QPushButton* Button_GetMPInfo;
    QCheckBox* CheckBox_IdentifyController;
    QCheckBox* CheckBox_IdentifyNamespace;
    QCheckBox* CheckBox_GetSamrt;
    QCheckBox* CheckBox_GetEraseCnt;
    QCheckBox* CheckBox_GetC6Page;
    QGroupBox* RadioGroup_SaveFile;
    QRadioButton* RadioButton_BinFile;
    QRadioButton* RadioButton_TextFile;
    QPushButton* Button_SaveFile;
    QCheckBox* CB_Rawdata;
    QTreeWidget* ListView_IDTable;
    QPlainTextEdit* MM_Rawdata;
    QWidget* PL_FlashMap;
    QWidget* PL_FlashMapTitle;
    QLabel* LB_FlashMapTitle;
    QPushButton* BTN_FlashMapClose;
    std::array<QPlainTextEdit*, 4> MO_FlashMapCH{};
    QPushButton* BTN_FlashMapSave;

private:
    void ShowView(IdTableView view);
    void ShowModelContents();
    void ShowMessage(const std::optional<PageMessage>& message, bool error);
    std::string ChosenItem() const;
    void KeepSaveChoiceExclusive(QCheckBox* clicked);

    IdTablePageModel model_;
    std::array<QCheckBox*, 5> saveBoxes_{};
};

}  // namespace fabtool::idtable
