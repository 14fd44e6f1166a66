/*
 * Connects each item dialog's widgets to a model that holds a private copy of the item. The order
 * is SetItem, FormShow, then the modal run: FormShow builds a fresh model from the item and fills
 * the widgets, and BTN_SaveClick moves the widget states into the model, saves it and copies the
 * result over the caller's item. The item is borrowed, so it must stay alive and in place until
 * the dialog finishes. Finishing clears the pointer, so SetItem is needed before every opening.
 */
#include "LightSwitchEditorItemDialogs.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "NamedWidget.h"

namespace fabtool::lightswitch {
namespace {

using fabtool::ui::Named;

void Lay(QDialog* dialog, std::initializer_list<QWidget*> widgets) {
    auto* layout = new QVBoxLayout(dialog);
    for (QWidget* w : widgets) layout->addWidget(w);
}

// Call this after the texts are set, since the height comes from the size hint. For 20 characters
// the control gets at least 300 pixels and the dialog 350, or 410 with the drop-down's extra 60.
void SizeTo(QDialog* dialog, QWidget* main, std::size_t characters, int extra) {
    const int width = DialogControlWidth(characters);
    main->setMinimumWidth(width);
    dialog->resize(width + 50 + extra, dialog->sizeHint().height());
}

}  // namespace

TFM_LightSwitchCheckBox::TFM_LightSwitchCheckBox(QWidget* parent) : QDialog(parent) {
    setObjectName("TFM_LightSwitchCheckBox");
    setWindowTitle(kCheckDialogCaption);
    LB_ItemName = Named<QLabel>(this, "LB_ItemName");
    CB_ItemDesc = Named<QCheckBox>(this, "CB_ItemDesc");
    BTN_Save = Named<QPushButton>(this, "BTN_Save", "Save");
    CB_ItemState = Named<QCheckBox>(this, "CB_ItemState", kItemHideCaption);
    Lay(this, {LB_ItemName, CB_ItemDesc, CB_ItemState, BTN_Save});
    connect(BTN_Save, &QPushButton::clicked, this, &TFM_LightSwitchCheckBox::BTN_SaveClick);
    // finished is emitted on accept and on reject alike, so the borrowed pointer is dropped
    // however the dialog ends.
    connect(this, &QDialog::finished, this, [this] { FormClose(); });
}

void TFM_LightSwitchCheckBox::SetItem(LIGHT_SWITCH_CSV_ITEM* item, bool offerHide) {
    item_ = item;
    // Hiding the box does not take it out of use: it is still loaded and read back on save, so an
    // item whose state may not be changed here keeps its hidden flag.
    CB_ItemState->setVisible(offerHide);
}

void TFM_LightSwitchCheckBox::FormShow() {
    if (!item_) return;
    model_.emplace(*item_);
    LB_ItemName->setText(QString::fromStdString(model_->NameLabel()));
    CB_ItemState->setChecked(model_->Hidden());
    CB_ItemDesc->setText(QString::fromStdString(model_->Description()));
    CB_ItemDesc->setChecked(model_->Checked());
    SizeTo(this, CB_ItemDesc, model_->LayoutCharacters(), 0);
}

void TFM_LightSwitchCheckBox::BTN_SaveClick() {
    // The copy back must come before accept(), because accept() emits finished and that clears
    // item_.
    if (item_ && model_) {
        model_->SetHidden(CB_ItemState->isChecked());
        model_->SetChecked(CB_ItemDesc->isChecked());
        model_->Save();
        *item_ = model_->Item();
    }
    accept();
}

TFM_LightSwitchComboBox::TFM_LightSwitchComboBox(QWidget* parent) : QDialog(parent) {
    setObjectName("TFM_LightSwitchComboBox");
    setWindowTitle(kDropDialogCaption);
    LB_ItemName = Named<QLabel>(this, "LB_ItemName");
    CMB_SubItemList = Named<QComboBox>(this, "CMB_SubItemList");
    BTN_Save = Named<QPushButton>(this, "BTN_Save", "Save");
    CB_ItemState = Named<QCheckBox>(this, "CB_ItemState", kItemHideCaption);
    // This box is neither shown nor laid out, but it carries the hidden flag from FormShow to
    // BTN_SaveClick; without it, saving a choice would make a hidden item visible.
    CB_ItemState->setVisible(false);
    Lay(this, {LB_ItemName, CMB_SubItemList, BTN_Save});
    connect(BTN_Save, &QPushButton::clicked, this, &TFM_LightSwitchComboBox::BTN_SaveClick);
    connect(this, &QDialog::finished, this, [this] { FormClose(); });
}

void TFM_LightSwitchComboBox::FormShow() {
    // Cleared before the item check, so entries of the previous item never linger or pile up.
    CMB_SubItemList->clear();
    if (!item_) return;
    model_.emplace(*item_);
    LB_ItemName->setText(QString::fromStdString(model_->NameLabel()));
    CB_ItemState->setChecked(model_->Hidden());
    for (const std::string& entry : model_->Entries()) CMB_SubItemList->addItem(QString::fromStdString(entry));
    // Adding the first entry to an empty combo box selects it, so -1 must be set explicitly to
    // show that no option matches. Saving with -1 leaves the value unchanged.
    CMB_SubItemList->setCurrentIndex(model_->Selected());
    SizeTo(this, CMB_SubItemList, model_->LayoutCharacters(), 60);
}

void TFM_LightSwitchComboBox::BTN_SaveClick() {
    if (item_ && model_) {
        model_->Select(CMB_SubItemList->currentIndex());
        model_->SetHidden(CB_ItemState->isChecked());
        model_->Save();
        *item_ = model_->Item();
    }
    accept();
}

TFM_LightSwitchTextEdit::TFM_LightSwitchTextEdit(QWidget* parent) : QDialog(parent) {
    setObjectName("TFM_LightSwitchTextEdit");
    setWindowTitle(kTextDialogCaption);
    LB_ItemName = Named<QLabel>(this, "LB_ItemName");
    LB_ItemType = Named<QLabel>(this, "LB_ItemType");
    EDT_ItemValue = Named<QLineEdit>(this, "EDT_ItemValue");
    BTN_Save = Named<QPushButton>(this, "BTN_Save", "Save");
    CB_ItemState = Named<QCheckBox>(this, "CB_ItemState", kItemHideCaption);
    Lay(this, {LB_ItemName, LB_ItemType, EDT_ItemValue, CB_ItemState, BTN_Save});
    EDT_ItemValue->installEventFilter(this);
    connect(BTN_Save, &QPushButton::clicked, this, &TFM_LightSwitchTextEdit::BTN_SaveClick);
    connect(this, &QDialog::finished, this, [this] { FormClose(); });
}

void TFM_LightSwitchTextEdit::SetItem(LIGHT_SWITCH_CSV_ITEM* item, bool offerHide) {
    item_ = item;
    CB_ItemState->setVisible(offerHide);
}

void TFM_LightSwitchTextEdit::FormShow() {
    if (!item_) return;
    model_.emplace(*item_);
    LB_ItemName->setText(QString::fromStdString(model_->NameLabel()));
    CB_ItemState->setChecked(model_->Hidden());
    LB_ItemType->setText(QString::fromStdString(model_->TypeLabel()));
    // The limit is set before the text, because setText cuts to the limit in force: one of 3 left
    // from an earlier item would shorten a longer value. 32767 is QLineEdit's own default.
    EDT_ItemValue->setMaxLength(model_->MaxLength() > 0 ? model_->MaxLength() : 32767);
    EDT_ItemValue->setText(QString::fromStdString(model_->InitialText()));
    SizeTo(this, EDT_ItemValue, model_->LayoutCharacters(), 0);
}

// Inserts the character itself instead of letting the key through, since the filter may have
// changed it: 'a' in a hex field goes in as 'A'. insert() replaces a selection and respects the
// maximum length. With no item loaded, keys are swallowed.
bool TFM_LightSwitchTextEdit::EDT_ItemValueKeyPress(char key) {
    if (!item_ || !model_) return true;
    const char passed = model_->FilterKey(EDT_ItemValue->text().toStdString(), key);
    if (passed == 0) return true;
    if (passed == '\b') EDT_ItemValue->backspace();
    else EDT_ItemValue->insert(QString(QChar(passed)));
    return true;
}

bool TFM_LightSwitchTextEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EDT_ItemValue && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tested first because Backspace's text is a control character, which the printable range
        // below would not match.
        if (key->key() == Qt::Key_Backspace) return EDT_ItemValueKeyPress('\b');
        const QString text = key->text();
        if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x7F)
            return EDT_ItemValueKeyPress(static_cast<char>(text[0].unicode()));
        // Other characters belong only in a string value.
        if (!text.isEmpty() && text[0].isPrint())
            return !model_ || model_->InputMode() != EditorTextModel::Mode::String;
    }
    // Keys without printable text, such as the arrows, arrive here and keep their normal effect in
    // the line edit.
    return QDialog::eventFilter(watched, event);
}

void TFM_LightSwitchTextEdit::BTN_SaveClick() {
    if (item_ && model_) {
        model_->SetHidden(CB_ItemState->isChecked());
        model_->Save(EDT_ItemValue->text().toStdString());
        *item_ = model_->Item();
    }
    accept();
}

}  // namespace fabtool::lightswitch
