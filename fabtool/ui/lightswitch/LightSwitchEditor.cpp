/*
 * Shows a light switch CSV as a list and lets the operator change item states and values before
 * creating new files from it. The model holds the data; the list is a copy drawn from it, and two
 * hidden columns carry the table and item numbers that lead from a row back to the model. Every
 * edit goes to the model first, then either the whole list is rebuilt or only the selected row is
 * refreshed. Files arrive through the open button, a drop or a preset taken up when the form is
 * shown, and all of them end in LoadFile. File choice, item dialogs and the date go through
 * replaceable function members.
 */
#include "LightSwitchEditor.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMimeData>
#include <QVBoxLayout>

#include <chrono>

#include "NamedWidget.h"
#include "platform/MessageService.h"

namespace fabtool::lightswitch {
namespace fs = std::filesystem;

namespace {

using fabtool::ui::Named;

void ErrorBox(const std::string& text) {
    platform::ShowMessage(text, "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error);
}

// The system clock counts in UTC, so rounding down to whole days gives the UTC date, which can
// differ from the local one around midnight. Month and day convert only to unsigned, hence the
// double casts.
UtcDate UtcToday() {
    const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day date{days};
    return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day()))};
}

}  // namespace

TFM_LightSwitchEditor::TFM_LightSwitchEditor(fs::path toolFolder, QWidget* parent)
    : QDialog(parent), toolFolder_(std::move(toolFolder)) {
    setObjectName("TFM_LightSwitchEditor");
    setWindowTitle("LightSwitch Editor");
    setAcceptDrops(true);
    EDT_Version = Named<QLineEdit>(this, "EDT_Version");
    EDT_Version->setReadOnly(true);
    CMB_ItemFilter = Named<QComboBox>(this, "CMB_ItemFilter");
    // The order of these entries must match kFilters in CMB_ItemFilterChange, which looks the
    // filter up by index.
    CMB_ItemFilter->addItems({"All Item", "Show Only", "Hide Only"});
    BTN_AllShow = Named<QPushButton>(this, "BTN_AllShow", "All Show");
    BTN_AllHide = Named<QPushButton>(this, "BTN_AllHide", "All Hide");
    LV_LightSwitchEditor = Named<QTreeWidget>(this, "LV_LightSwitchEditor");
    LV_LightSwitchEditor->setColumnCount(6);
    LV_LightSwitchEditor->setHeaderLabels({"Table Name", "Item State", "Item Name", "Item Value", "", ""});
    // Columns 4 and 5 hold the table and item numbers that SelectedNumbers reads back; they are
    // hidden, not absent, so moving columns means changing both places.
    LV_LightSwitchEditor->setColumnHidden(4, true);
    LV_LightSwitchEditor->setColumnHidden(5, true);
    LV_LightSwitchEditor->setRootIsDecorated(false);
    LV_LightSwitchEditor->setColumnWidth(0, 150);
    LV_LightSwitchEditor->setColumnWidth(1, 80);
    LV_LightSwitchEditor->setColumnWidth(2, 320);
    // In-place editing is off because a change typed into a cell would never reach the model; a
    // double click opens a dialog instead.
    LV_LightSwitchEditor->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV_LightSwitchEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    PMU_ItemStateSet = new QMenu(this);
    PMU_ItemStateSet->setObjectName("PMU_ItemStateSet");
    PMI_ItemHide = PMU_ItemStateSet->addAction("Hide");
    PMI_ItemHide->setObjectName("PMI_ItemHide");
    PMI_ItemShow = PMU_ItemStateSet->addAction("Show");
    PMI_ItemShow->setObjectName("PMI_ItemShow");
    EDT_CsvFileName = Named<QLineEdit>(this, "EDT_CsvFileName");
    EDT_CsvFileName->setReadOnly(true);
    BTN_OpenCSV = Named<QPushButton>(this, "BTN_OpenCSV", "...");
    BTN_CreateCSV = Named<QPushButton>(this, "BTN_CreateCSV", "Create");
    TM_FormClose = new QTimer(this);
    TM_FormClose->setObjectName("TM_FormClose");
    TM_FormClose->setInterval(100);
    TM_FormClose->setSingleShot(true);
    // The three dialogs are created once, owned by this form as their parent, and reused for each
    // edit.
    checkDialog = new TFM_LightSwitchCheckBox(this);
    comboDialog = new TFM_LightSwitchComboBox(this);
    textDialog = new TFM_LightSwitchTextEdit(this);

    auto* top = new QHBoxLayout;
    top->addWidget(EDT_Version);
    top->addWidget(CMB_ItemFilter);
    top->addWidget(BTN_AllShow);
    top->addWidget(BTN_AllHide);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(EDT_CsvFileName);
    bottom->addWidget(BTN_OpenCSV);
    bottom->addWidget(BTN_CreateCSV);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(LV_LightSwitchEditor);
    layout->addLayout(bottom);
    // Room for the item names and the whole path of the file without scrolling.
    resize(820, 560);
    EDT_CsvFileName->setMinimumWidth(420);
    // Enter in the list or the fields must not press a button.
    for (QPushButton* button : {BTN_AllShow, BTN_AllHide, BTN_OpenCSV, BTN_CreateCSV}) button->setAutoDefault(false);

    // Connected after the entries were added: adding the first one changes the current index,
    // which would otherwise run the handler during construction.
    connect(CMB_ItemFilter, &QComboBox::currentIndexChanged, this, [this] { CMB_ItemFilterChange(); });
    connect(BTN_AllShow, &QPushButton::clicked, this, &TFM_LightSwitchEditor::BTN_AllShowClick);
    connect(BTN_AllHide, &QPushButton::clicked, this, &TFM_LightSwitchEditor::BTN_AllHideClick);
    connect(BTN_OpenCSV, &QPushButton::clicked, this, [this] { BTN_OpenCSVClick(false); });
    connect(BTN_CreateCSV, &QPushButton::clicked, this, &TFM_LightSwitchEditor::BTN_CreateCSVClick);
    connect(LV_LightSwitchEditor, &QTreeWidget::itemDoubleClicked, this, [this] { LV_LightSwitchEditorDblClick(); });
    connect(LV_LightSwitchEditor, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu entries are enabled for the selected row before the menu appears. The position
        // is relative to the list's viewport, so it is the viewport that maps it to the screen.
        PMU_ItemStateSetPopup();
        PMU_ItemStateSet->popup(LV_LightSwitchEditor->viewport()->mapToGlobal(at));
    });
    // The number is the new item state, 0 for hide and 1 for show, as in the calls to
    // SetAllStates.
    connect(PMI_ItemHide, &QAction::triggered, this, [this] { PMI_ItemHideClick(0); });
    connect(PMI_ItemShow, &QAction::triggered, this, [this] { PMI_ItemHideClick(1); });
    connect(TM_FormClose, &QTimer::timeout, this, &TFM_LightSwitchEditor::TM_FormCloseTimer);

    askOpenPath = [this](const fs::path& start) -> std::optional<fs::path> {
        const QString file = QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(start.string()), "csv (*.csv)");
        // A cancelled file dialog gives an empty name, passed on as no path so that nothing is
        // loaded.
        if (file.isEmpty()) return std::nullopt;
        return fs::path(file.toStdString());
    };
    // exec returns only when the dialog is closed; LV_LightSwitchEditorDblClick depends on this,
    // as it reads the item's state right afterwards.
    runItemDialog = [](QDialog& dialog) { dialog.exec(); };
    today = UtcToday;
}

void TFM_LightSwitchEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFM_LightSwitchEditor::closeEvent(QCloseEvent* event) {
    FormClose();
    QDialog::closeEvent(event);
}

// Resets the controls, then loads the preset file if there is one. Without a preset the list stays
// empty and the tool folder becomes the preset folder.
void TFM_LightSwitchEditor::FormShow() {
    EDT_Version->clear();
    EDT_CsvFileName->clear();
    LV_LightSwitchEditor->clear();
    // With signals on, resetting the filter could run CMB_ItemFilterChange and fill the just
    // cleared list from the model again. The model's filter is therefore set directly below.
    CMB_ItemFilter->blockSignals(true);
    CMB_ItemFilter->setCurrentIndex(0);
    CMB_ItemFilter->blockSignals(false);
    model_.SetFilter(ItemFilter::All);
    if (preset_.file.empty()) {
        preset_.folder = toolFolder_;
        return;
    }
    BTN_OpenCSVClick(true);
    // LoadFile fills this field only after a successful load, so an empty text means that no file
    // was opened. The form is still handling its show event here, so closing is left to the timer,
    // 100 ms later.
    if (EDT_CsvFileName->text().isEmpty()) TM_FormClose->start();
}

// Forgets the preset, so the next showing starts empty unless a new one is set.
void TFM_LightSwitchEditor::FormClose() { preset_.file.clear(); }

void TFM_LightSwitchEditor::TM_FormCloseTimer() {
    TM_FormClose->stop();
    reject();
}

bool TFM_LightSwitchEditor::BTN_OpenCSVClick(bool fromOpening) {
    std::optional<fs::path> path;
    if (fromOpening) {
        // A preset with its own folder uses that one, otherwise the preset folder applies. The
        // name "*.csv" asks the operator, starting in that folder; any other name is opened
        // without asking.
        const fs::path folder = preset_.file.has_parent_path() ? preset_.file.parent_path() : preset_.folder;
        if (preset_.file.filename() == "*.csv") path = askOpenPath(folder);
        else path = folder / preset_.file.filename();
    } else {
        path = askOpenPath(toolFolder_ / "LightSwitch");
    }
    // With no path chosen, the result is false and LoadFile is not called.
    return path && LoadFile(*path);
}

bool TFM_LightSwitchEditor::LoadFile(const fs::path& path) {
    const auto result = model_.Load(path);
    // A missing image is reported even when the CSV itself loads, and the values can still be
    // viewed and edited.
    if (!result.imageMissing.empty()) ErrorBox(result.imageMissing);
    // On failure the list and the file name on screen are left as they were.
    if (!result.loaded) return false;
    ShowLightSwitchTable();
    EDT_CsvFileName->setText(QString::fromStdString(model_.FileName()));
    return true;
}

void TFM_LightSwitchEditor::DropFiles(const std::vector<fs::path>& files) {
    // Only the first dropped file is opened; further files, or a path longer than 260 characters,
    // are ignored without a message.
    if (!files.empty() && files.front().string().size() <= kMaxPathLength) LoadFile(files.front());
}

void TFM_LightSwitchEditor::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFM_LightSwitchEditor::dropEvent(QDropEvent* event) {
    std::vector<fs::path> files;
    // Dragging accepts any URL, so links that are not local files are sorted out here; if none
    // remain, DropFiles does nothing.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    DropFiles(files);
    event->acceptProposedAction();
}

void TFM_LightSwitchEditor::ShowLightSwitchTable() {
    // Clearing deletes the row items and with them the selection, so SelectedNumbers gives {0, 0}
    // until a row is chosen again.
    LV_LightSwitchEditor->clear();
    EDT_Version->setText(QString::fromStdString(model_.VersionText()));
    QList<QTreeWidgetItem*> items;
    for (const EditorRow& row : model_.Rows())
        items << new QTreeWidgetItem(QStringList{QString::fromStdString(row.caption), QString::fromStdString(row.state),
                                                 QString::fromStdString(row.name), QString::fromStdString(row.value),
                                                 QString::number(row.tableNumber), QString::number(row.itemNumber)});
    LV_LightSwitchEditor->addTopLevelItems(items);
}

std::pair<int, int> TFM_LightSwitchEditor::SelectedNumbers() const {
    const QTreeWidgetItem* row = LV_LightSwitchEditor->currentItem();
    // Zeros stand for no selection; UpdateLightSwitchRow likewise treats item number 0 as a row
    // without an item.
    if (!row) return {0, 0};
    return {row->text(4).toInt(), row->text(5).toInt()};
}

void TFM_LightSwitchEditor::UpdateLightSwitchRow() {
    QTreeWidgetItem* row = LV_LightSwitchEditor->currentItem();
    const auto [table, item] = SelectedNumbers();
    if (!row || item == 0) return;
    // The row is fetched anew from the model, and only the state and value cells are replaced,
    // which keeps the selection in place.
    const EditorRow updated = model_.ItemRow(table, item);
    row->setText(1, QString::fromStdString(updated.state));
    row->setText(3, QString::fromStdString(updated.value));
}

void TFM_LightSwitchEditor::LV_LightSwitchEditorDblClick() {
    const auto [table, number] = SelectedNumbers();
    LIGHT_SWITCH_CSV_ITEM* item = model_.ItemOf(table, number);
    if (!item) return;
    const auto kind = DialogKindOf(*item);
    if (!kind) return;
    // The dialog works on the item through its pointer, so the old state must be saved before it
    // runs to be compared afterwards.
    const std::uint32_t before = item->state;
    switch (*kind) {
        case ItemDialogKind::Check:
            checkDialog->SetItem(item, isVisible());
            // Each dialog is filled by SetItem and FormShow before it runs and is finished by
            // FormClose after it; a new kind needs the same order.
            checkDialog->FormShow();
            runItemDialog(*checkDialog);
            checkDialog->FormClose();
            break;
        case ItemDialogKind::Drop:
            comboDialog->SetItem(item);
            comboDialog->FormShow();
            runItemDialog(*comboDialog);
            comboDialog->FormClose();
            break;
        case ItemDialogKind::Text:
            textDialog->SetItem(item, isVisible());
            textDialog->FormShow();
            runItemDialog(*textDialog);
            textDialog->FormClose();
            break;
    }
    // The model decides from the old and new state whether the list must be rebuilt; otherwise
    // refreshing the selected row is enough.
    if (model_.NeedsRebuildAfterEdit(before, item->state)) ShowLightSwitchTable();
    else UpdateLightSwitchRow();
}

void TFM_LightSwitchEditor::PMU_ItemStateSetPopup() {
    const auto [table, item] = SelectedNumbers();
    const auto state = model_.MenuFor(table, item);
    PMI_ItemShow->setEnabled(state.show);
    PMI_ItemHide->setEnabled(state.hide);
}

void TFM_LightSwitchEditor::PMI_ItemHideClick(std::uint32_t tag) {
    const auto [table, item] = SelectedNumbers();
    // Returns when the selection leads to no item, for instance when no row is selected.
    if (!model_.ItemOf(table, item)) return;
    if (model_.SetItemState(table, item, tag)) ShowLightSwitchTable();
    else UpdateLightSwitchRow();
}

void TFM_LightSwitchEditor::BTN_AllShowClick() {
    model_.SetAllStates(1);
    ShowLightSwitchTable();
}

void TFM_LightSwitchEditor::BTN_AllHideClick() {
    model_.SetAllStates(0);
    ShowLightSwitchTable();
}

void TFM_LightSwitchEditor::CMB_ItemFilterChange() {
    static constexpr ItemFilter kFilters[] = {ItemFilter::All, ItemFilter::ShowOnly, ItemFilter::HideOnly};
    const int index = CMB_ItemFilter->currentIndex();
    // An index outside the three entries, such as -1 for no choice, falls back to showing all
    // items.
    model_.SetFilter(index >= 0 && index < 3 ? kFilters[index] : ItemFilter::All);
    ShowLightSwitchTable();
}

void TFM_LightSwitchEditor::BTN_CreateCSVClick() {
    // The document is passed as a pointer, and the call itself turns down a missing or empty one
    // with an error, so no check is needed here.
    auto result = CreateLightSwitchArchive(toolFolder_, familyFolder_, model_.Document(), today());
    if (!result) ErrorBox(result.error());
    else
        for (const std::string& message : result->messages) ErrorBox(message);
    // Reached after a failure as well: the operator learns the outcome from the message boxes, and
    // an accepted dialog does not tell the caller that files were installed.
    accept();
}

}  // namespace fabtool::lightswitch
