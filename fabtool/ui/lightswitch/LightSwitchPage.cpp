/*
 * Builds the light-switch page and its three item forms, and moves values between their widgets
 * and models. A double-click takes the item of the current row from the page model, hands it to
 * the form of its UI kind, runs the form and, if that leaves a result, applies it to the model and
 * redraws the row. The forms are created once and reused, so each edit must go through SetItem,
 * FormShow, the dialog run and Result in that order. A row's position in the list is its index in
 * the model's rows, so the list has to be rebuilt whenever the model is loaded.
 */
#include "LightSwitchPage.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "NamedWidget.h"
#include "platform/MessageService.h"
#include "settings/LightSwitchText.h"

namespace fabtool::lightswitch {
namespace fs = std::filesystem;

namespace {

using fabtool::ui::Named;

void PageErrorBox(const std::string& text) {
    platform::ShowMessage(text, "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error);
}

// fromStdString decodes UTF-8, so text in another encoding would show wrong characters.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// A minimum shared by the three forms; a longer label can still widen them.
constexpr int kOptionFormWidth = 320;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TFM_LightSwitchEditOption

TFM_LightSwitchEditOption::TFM_LightSwitchEditOption(QWidget* parent) : QDialog(parent) {
    setObjectName("FM_LightSwitchEditOption");
    // The caption is passed with its length, so it needs no terminating zero.
    setWindowTitle(QString::fromUtf8(kLightSwitchDialogCaption.data(), static_cast<int>(kLightSwitchDialogCaption.size())));
    Label_LightSwitchEditTemplate = Named<QLabel>(this, "Label_LightSwitchEditTemplate");
    Label_hex = Named<QLabel>(this, "Label_hex", "0x");
    Label_InputType = Named<QLabel>(this, "Label_InputType");
    Label_MaxInputLength = Named<QLabel>(this, "Label_MaxInputLength");
    Label_TotalBits = Named<QLabel>(this, "Label_TotalBits");
    Edit_LightSwitchEditTemplate = Named<QLineEdit>(this, "Edit_LightSwitchEditTemplate");
    Button_EditTemplateSave = Named<QPushButton>(this, "Button_EditTemplateSave", "Save");
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label_LightSwitchEditTemplate, 0, 0, 1, 4);
    // Both labels sit in the same grid cell, in front of the edit. FormShow sets their visibility
    // for the item's input type; shown together they would overlap.
    grid->addWidget(Label_hex, 1, 0);
    grid->addWidget(Label_InputType, 1, 0);
    grid->addWidget(Edit_LightSwitchEditTemplate, 1, 1);
    grid->addWidget(Label_MaxInputLength, 1, 2);
    grid->addWidget(Label_TotalBits, 1, 3);
    grid->addWidget(Button_EditTemplateSave, 2, 3);
    grid->setColumnStretch(1, 1);
    setMinimumWidth(kOptionFormWidth);
    // Routes the edit's events through eventFilter first; without this line typed keys would reach
    // the edit unchecked.
    Edit_LightSwitchEditTemplate->installEventFilter(this);
    connect(Button_EditTemplateSave, &QPushButton::clicked, this, [this] { Button_EditTemplateSaveClick(); });
}

// Starts a new edit. The form is reused, so the old result must go: otherwise closing it without
// saving would hand back the item saved the time before.
void TFM_LightSwitchEditOption::SetItem(const LIGHT_SWITCH_ITEM& item) {
    model_.emplace(item);
    result_.reset();
}

// An ordinary method, not a Qt show handler: the caller runs it after SetItem and before the
// dialog, or the widgets still show the previous item. Without a model nothing changes.
void TFM_LightSwitchEditOption::FormShow() {
    if (!model_) return;
    using Type = LightSwitchEditOptionModel::InputType;
    Label_LightSwitchEditTemplate->setText(Q(model_->NameLabel()));
    Label_TotalBits->setText(Q(model_->TotalBitsLabel()));
    Label_hex->setVisible(model_->HexLabelVisible());
    Label_InputType->setVisible(model_->Type() != Type::Hex);
    Label_InputType->setText(Q(model_->InputTypeLabel()));
    Label_MaxInputLength->setText(Q(model_->MaxInputLengthLabel()));
    Label_MaxInputLength->show();
    // A limit of 0 digits (a hexadecimal field under 4 bits) is no limit, as 32767 is Qt's.
    const auto limit = model_->MaxLength();
    // The limit is set before the text because QLineEdit cuts text to the limit in force. With 2
    // left over from the previous item, a new value "250" would arrive as "25".
    Edit_LightSwitchEditTemplate->setMaxLength(limit && *limit > 0 ? static_cast<int>(*limit) : 32767);
    Edit_LightSwitchEditTemplate->setText(Q(model_->InitialText()));
    Edit_LightSwitchEditTemplate->setFocus();
}

// Lets the model judge one key. False passes the key on to the edit, true swallows it; with no
// item set every key is swallowed.
bool TFM_LightSwitchEditOption::Edit_LightSwitchEditTemplateKeyPress(char key) {
    if (!model_) return true;
    switch (model_->FilterKey(key)) {
        case LightSwitchEditOptionModel::KeyAction::Pass: return false;
        case LightSwitchEditOptionModel::KeyAction::Drop: return true;
        case LightSwitchEditOptionModel::KeyAction::NextControl:
            // Moves the focus as Tab would. The key is swallowed as well, so it does not travel on
            // to the dialog, where Enter can press the default button.
            focusNextChild();
            return true;
    }
    return true;
}

// Filters key presses in the edit for number items only. String items, other events and a form
// without an item take the default path. Returning true stops the event here.
bool TFM_LightSwitchEditOption::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit_LightSwitchEditTemplate && event->type() == QEvent::KeyPress && model_ &&
        model_->Type() != LightSwitchEditOptionModel::InputType::String) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Backspace and Return are matched by key code first: their text is a control character,
        // so the printable test below would pass them to the edit without asking the model. The
        // keypad's Enter counts as Return.
        if (key->key() == Qt::Key_Backspace) return Edit_LightSwitchEditTemplateKeyPress('\b');
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return Edit_LightSwitchEditTemplateKeyPress('\r');
        const QString text = key->text();
        // Editing keys without text (arrows, Delete, Home) stay the edit's own.
        if (text.isEmpty() || !text[0].isPrint()) return QDialog::eventFilter(watched, event);
        // The model's filter takes a single char, so anything that does not fit in ASCII is
        // swallowed before the cast. For example "é" is 0xE9, above the limit of 0x80, and is
        // dropped.
        if (text.size() != 1 || text[0].unicode() >= 0x80) return true;
        return Edit_LightSwitchEditTemplateKeyPress(static_cast<char>(text[0].unicode()));
    }
    return QDialog::eventFilter(watched, event);
}

// Returns true only when the value was saved and the form accepted. A refused value shows the
// model's message and leaves the form open with the text as typed, so it can be corrected.
bool TFM_LightSwitchEditOption::Button_EditTemplateSaveClick() {
    if (!model_) {
        reject();
        return false;
    }
    // Pasted text passes no key filter: the model checks the whole value again.
    if (auto saved = model_->Save(Edit_LightSwitchEditTemplate->text().toStdString()); !saved) {
        PageErrorBox(saved.error());
        return false;
    }
    // The result is stored before accept(), which ends the modal run; the page reads Result() as
    // soon as that run returns.
    result_ = model_->Item();
    accept();
    return true;
}

// ---------------------------------------------------------------------------------------------
// TFM_LightSwitchComboboxOption

TFM_LightSwitchComboboxOption::TFM_LightSwitchComboboxOption(QWidget* parent) : QDialog(parent) {
    setObjectName("FM_LightSwitchComboboxOption");
    setWindowTitle(QString::fromUtf8(kLightSwitchDialogCaption.data(), static_cast<int>(kLightSwitchDialogCaption.size())));
    Label_LightSwitchComboBoxTemplate = Named<QLabel>(this, "Label_LightSwitchComboBoxTemplate");
    ComboBox_LightSwitchComboBoxTemplate = Named<QComboBox>(this, "ComboBox_LightSwitchComboBoxTemplate");
    Button_LightSwitchComboBoxTemplateSave = Named<QPushButton>(this, "Button_LightSwitchComboBoxTemplateSave", "Save");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label_LightSwitchComboBoxTemplate);
    layout->addWidget(ComboBox_LightSwitchComboBoxTemplate);
    layout->addWidget(Button_LightSwitchComboBoxTemplateSave, 0, Qt::AlignRight);
    setMinimumWidth(kOptionFormWidth);
    connect(Button_LightSwitchComboBoxTemplateSave, &QPushButton::clicked, this,
            &TFM_LightSwitchComboboxOption::Button_LightSwitchComboBoxTemplateSaveClick);
    // The form's close handler saves too: closing it any way (Escape, the window's button)
    // commits the selection.
    connect(this, &QDialog::finished, this, [this] { SaveSelection(); });
}

// Clearing the result is essential here: SaveSelection does nothing while one is set, so a second
// edit would otherwise return the first item again.
void TFM_LightSwitchComboboxOption::SetItem(const LIGHT_SWITCH_ITEM& item) {
    model_.emplace(item);
    result_.reset();
}

void TFM_LightSwitchComboboxOption::FormShow() {
    // Emptied even when there is no model, since addItem appends and the previous item's entries
    // would stay in the list.
    ComboBox_LightSwitchComboBoxTemplate->clear();
    if (!model_) return;
    Label_LightSwitchComboBoxTemplate->setText(Q(model_->NameLabel()));
    for (const std::string& entry : model_->Entries()) ComboBox_LightSwitchComboBoxTemplate->addItem(Q(entry));
    // Set after the entries are in: an index needs its entry to exist, and Qt selects the first
    // entry by itself when it is added to an empty box.
    ComboBox_LightSwitchComboBoxTemplate->setCurrentIndex(static_cast<int>(model_->Selected()));
}

// The "Save" button gets here twice, once directly and once through finished after accept(); the
// result_ test makes the second call do nothing. With an empty list currentIndex() is -1, so no
// option is selected, but the model is still saved and a result is set.
void TFM_LightSwitchComboboxOption::SaveSelection() {
    if (!model_ || result_) return;
    const int index = ComboBox_LightSwitchComboBoxTemplate->currentIndex();
    if (index >= 0) model_->Select(static_cast<std::size_t>(index));
    model_->Save();
    result_ = model_->Item();
}

void TFM_LightSwitchComboboxOption::Button_LightSwitchComboBoxTemplateSaveClick() {
    SaveSelection();
    accept();
}

// ---------------------------------------------------------------------------------------------
// TFM_LightSwtichCheckBoxOption

TFM_LightSwtichCheckBoxOption::TFM_LightSwtichCheckBoxOption(QWidget* parent) : QDialog(parent) {
    setObjectName("FM_LightSwtichCheckBoxOption");
    setWindowTitle(QString::fromUtf8(kLightSwitchDialogCaption.data(), static_cast<int>(kLightSwitchDialogCaption.size())));
    Label_LightSwitchCheckBoxTemplate = Named<QLabel>(this, "Label_LightSwitchCheckBoxTemplate");
    CheckBox_LightSwitchCheckBoxTemplate = Named<QCheckBox>(this, "CheckBox_LightSwitchCheckBoxTemplate", "Enable");
    Button_LightSwitchCheckBoxTemplateSave = Named<QPushButton>(this, "Button_LightSwitchCheckBoxTemplateSave", "Save");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label_LightSwitchCheckBoxTemplate);
    layout->addWidget(CheckBox_LightSwitchCheckBoxTemplate);
    layout->addWidget(Button_LightSwitchCheckBoxTemplateSave, 0, Qt::AlignRight);
    setMinimumWidth(kOptionFormWidth);
    // Unlike the combo box form, nothing is connected to finished: closing this form without
    // "Save" leaves the result empty and the item as it was.
    connect(Button_LightSwitchCheckBoxTemplateSave, &QPushButton::clicked, this,
            &TFM_LightSwtichCheckBoxOption::Button_LightSwitchCheckBoxTemplateSaveClick);
}

// Drops the previous result too, so a form closed without "Save" reports nothing rather than the
// last saved item.
void TFM_LightSwtichCheckBoxOption::SetItem(const LIGHT_SWITCH_ITEM& item) {
    model_.emplace(item);
    result_.reset();
}

void TFM_LightSwtichCheckBoxOption::FormShow() {
    if (!model_) return;
    Label_LightSwitchCheckBoxTemplate->setText(Q(model_->NameLabel()));
    CheckBox_LightSwitchCheckBoxTemplate->setChecked(model_->Checked());
}

// Without a model the form is still accepted, but Result() stays empty, and the page treats that
// as no change.
void TFM_LightSwtichCheckBoxOption::Button_LightSwitchCheckBoxTemplateSaveClick() {
    if (model_) {
        model_->SetChecked(CheckBox_LightSwitchCheckBoxTemplate->isChecked());
        model_->Save();
        result_ = model_->Item();
    }
    accept();
}

// ---------------------------------------------------------------------------------------------
// LightSwitchPage

LightSwitchPage::LightSwitchPage(LightSwitchPageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // The page keeps only a reference to the model, so the model must outlive it.
    setObjectName("PL_LightSwitchPage");
    auto* layout = new QVBoxLayout(this);
    auto* versionRow = new QHBoxLayout;
    layout->addLayout(versionRow);
    Label_LightSwitchVer = Named<QLabel>(this, "Label_LightSwitchVer", "Version:");
    Edit_LightSwitchVer = Named<QLineEdit>(this, "Edit_LightSwitchVer");
    // The version is the file's; the page writes it back as it was read.
    Edit_LightSwitchVer->setReadOnly(true);
    Edit_LightSwitchVer->setMinimumWidth(240);
    versionRow->addWidget(Label_LightSwitchVer);
    versionRow->addWidget(Edit_LightSwitchVer);
    versionRow->addStretch(1);

    ListView_LightSwitch = Named<QTreeWidget>(this, "ListView_LightSwitch");
    // Table and item rows are all top-level, so there is nothing to expand.
    ListView_LightSwitch->setRootIsDecorated(false);
    ListView_LightSwitch->setHeaderLabels({"Table Name", "Item Name", "Item Value"});
    ListView_LightSwitch->setColumnWidth(0, 200);
    ListView_LightSwitch->setColumnWidth(1, 320);
    ListView_LightSwitch->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Typing into a cell would go around the forms and the checks their models make.
    ListView_LightSwitch->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(ListView_LightSwitch, 1);

    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    Button_LightSwitchEditConfig = Named<QPushButton>(this, "Button_LightSwitchEditConfig", "Edit Config");
    Button_LightSwitchSave = Named<QPushButton>(this, "Button_LightSwitchSave", "Save");
    Button_LightSwitchSaveConfigAs = Named<QPushButton>(this, "Button_LightSwitchSaveConfigAs", "Save Config As");
    buttons->addWidget(Button_LightSwitchEditConfig);
    buttons->addWidget(Button_LightSwitchSave);
    buttons->addWidget(Button_LightSwitchSaveConfigAs);
    buttons->addStretch(1);

    // As children of the page the forms are deleted with it. They keep their state between edits,
    // which is why SetItem resets them.
    FM_LightSwitchEditOption = new TFM_LightSwitchEditOption(this);
    FM_LightSwitchComboboxOption = new TFM_LightSwitchComboboxOption(this);
    FM_LightSwtichCheckBoxOption = new TFM_LightSwtichCheckBoxOption(this);
    // exec() returns only when the form is closed, and EditLightSwitchPageItem reads the result
    // right after. A replacement must likewise be done with the form before it returns.
    runDialog = [](QDialog& form) { form.exec(); };

    connect(ListView_LightSwitch, &QTreeWidget::itemDoubleClicked, this, [this] { EditLightSwitchPageItem(); });
    // Both save buttons start disabled and stay so until EnableSave(true) is called.
    EnableSave(false);
}

void LightSwitchPage::EnableSave(bool enable) {
    Button_LightSwitchSave->setEnabled(enable);
    Button_LightSwitchSaveConfigAs->setEnabled(enable);
}

// The list is rebuilt whether or not the load succeeded, so its rows cannot refer to positions the
// model no longer has. The caller still gets the error.
platform::Expected<void> LightSwitchPage::Load(const fs::path& csvPath) {
    auto loaded = model_.Load(csvPath);
    ShowRows();
    return loaded;
}

// Fills a list row from the model row at `index`, which must be within Rows() as it is not
// checked. A table row uses column 0 and an item row columns 1 and 2.
void LightSwitchPage::ShowRow(QTreeWidgetItem* row, std::size_t index) {
    const LightSwitchPageRow& source = model_.Rows()[index];
    if (source.IsTable()) {
        row->setText(0, Q(source.tableName));
    } else {
        row->setText(1, Q(source.item.name));
        row->setText(2, Q(source.item.value));
    }
}

void LightSwitchPage::ShowRows() {
    ListView_LightSwitch->clear();
    Edit_LightSwitchVer->setText(Q(model_.Version()));
    QList<QTreeWidgetItem*> rows;
    // One list row is made for each model row, in the same order. EditLightSwitchPageItem turns a
    // list position straight into a model index, so skipping, sorting or nesting rows here would
    // make it edit the wrong item.
    for (std::size_t i = 0; i < model_.Rows().size(); ++i) {
        auto* row = new QTreeWidgetItem;
        ShowRow(row, i);
        if (model_.Rows()[i].IsTable()) {
            // font() returns a copy, so the bold font has to be set back on the row.
            QFont bold = row->font(0);
            bold.setBold(true);
            row->setFont(0, bold);
        }
        rows << row;
    }
    // The rows have had no owner until now; the tree takes them over and deletes them at the next
    // clear().
    ListView_LightSwitch->addTopLevelItems(rows);
}

// Works on the list's current row, whichever way it was called.
void LightSwitchPage::EditLightSwitchPageItem() {
    QTreeWidgetItem* selected = ListView_LightSwitch->currentItem();
    if (!selected) return;
    const int index = ListView_LightSwitch->indexOfTopLevelItem(selected);
    if (index < 0) return;
    const auto row = static_cast<std::size_t>(index);
    // Nothing comes back for a row that cannot be edited, and no form opens.
    const std::optional<LIGHT_SWITCH_ITEM> item = model_.ItemToEdit(row);
    if (!item) return;
    std::optional<LIGHT_SWITCH_ITEM> edited;
    switch (LightSwitchUiKind(item->uiKind)) {
        case LightSwitchUiKindCode::Check:
            FM_LightSwtichCheckBoxOption->SetItem(*item);
            FM_LightSwtichCheckBoxOption->FormShow();
            runDialog(*FM_LightSwtichCheckBoxOption);
            edited = FM_LightSwtichCheckBoxOption->Result();
            break;
        case LightSwitchUiKindCode::Drop:
            // This form also has a result after Escape: closing it emits finished, which saves the
            // selection, so the value is applied below in that case too.
            FM_LightSwitchComboboxOption->SetItem(*item);
            FM_LightSwitchComboboxOption->FormShow();
            runDialog(*FM_LightSwitchComboboxOption);
            edited = FM_LightSwitchComboboxOption->Result();
            break;
        case LightSwitchUiKindCode::Text:
            FM_LightSwitchEditOption->SetItem(*item);
            FM_LightSwitchEditOption->FormShow();
            runDialog(*FM_LightSwitchEditOption);
            edited = FM_LightSwitchEditOption->Result();
            break;
        case LightSwitchUiKindCode::Other:
            // Returns before any form has run, so the model is left alone.
            PageErrorBox(std::string(kLightSwitchUnknownUiTypeMessage));
            return;
    }
    if (!edited) return;   // closed without "Save": the row keeps its value
    // The model is changed first because ShowRow reads the text back from it. Redrawing this one
    // row keeps the selection and scroll position, which a full rebuild would lose.
    model_.ApplyEditedValue(row, *edited);
    ShowRow(selected, row);
}

platform::Expected<void> LightSwitchPage::Save(const fs::path& csvPath) { return model_.Save(csvPath, 0); }

// Passes everything on to the model; the rows on screen are not redrawn.
platform::Expected<std::uint16_t> LightSwitchPage::BuildLightSwitchBin(const fs::path& toolFolder,
                                                                       const std::string& configName, bool fromRdt,
                                                                       std::string* warning) {
    return model_.BuildLightSwitchBin(toolFolder, configName, fromRdt, warning);
}

}  // namespace fabtool::lightswitch
