/*
 * Shows the barcode entry model as a dialog and feeds it the operator's input. Each showing opens
 * the model with the current options and rebuilds the columns, the mode list and the rows, so
 * options and offered ports must be set beforehand. From then on key releases in the input field
 * go to the model, and the rows are redrawn after each Enter. Finish closes the dialog only if the
 * model returns no message, while Cancel closes it regardless.
 */
#include "TFM_Barcode.h"

#include <QGridLayout>
#include <QKeyEvent>

#include "NamedWidget.h"
#include "platform/MessageService.h"

namespace fabtool::stations {

namespace {

using fabtool::ui::Named;

}  // namespace

TFM_Barcode::TFM_Barcode(QWidget* parent) : QDialog(parent) {
    setObjectName("FM_Barcode");
    setWindowTitle("Barcode");
    Label_SN = Named<QLabel>(this, "Label_SN", "SN :");
    Edit_BarcodeInput = Named<QLineEdit>(this, "Edit_BarcodeInput");
    LB_BarcodeInputLen = Named<QLabel>(this, "LB_BarcodeInputLen", "0");
    ComboBox_ChangeOption = Named<QComboBox>(this, "ComboBox_ChangeOption");
    ListView_Barcode = Named<QTreeWidget>(this, "ListView_Barcode");
    ListView_Barcode->setRootIsDecorated(false);
    Button_InputFinish = Named<QPushButton>(this, "Button_InputFinish", "Finish");
    Button_Cancel = Named<QPushButton>(this, "Button_Cancel", "Cancel");
    Label_SaveLogPath = Named<QLabel>(this, "Label_SaveLogPath", "Save Log File Path");
    Edit_BarcodeLogPath = Named<QLineEdit>(this, "Edit_BarcodeLogPath");
    Button_SelectLogPath = Named<QPushButton>(this, "Button_SelectLogPath", "...");
    // These three stay out of the grid below; left visible, they would be drawn over each other in
    // the dialog's top left corner.
    for (QWidget* hidden : {static_cast<QWidget*>(Label_SaveLogPath), static_cast<QWidget*>(Edit_BarcodeLogPath),
                            static_cast<QWidget*>(Button_SelectLogPath)})
        hidden->hide();

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label_SN, 0, 0);
    grid->addWidget(Edit_BarcodeInput, 0, 1);
    grid->addWidget(LB_BarcodeInputLen, 0, 2);
    grid->addWidget(ComboBox_ChangeOption, 0, 3);
    grid->addWidget(ListView_Barcode, 1, 0, 1, 4);
    grid->addWidget(Button_InputFinish, 2, 2);
    grid->addWidget(Button_Cancel, 2, 3);

    // The filter sees the field's key events before the field does, which lets the dialog take
    // Enter for itself.
    Edit_BarcodeInput->installEventFilter(this);
    connect(Edit_BarcodeInput, &QLineEdit::textChanged, this,
            [this](const QString& text) { LB_BarcodeInputLen->setText(QString::number(text.size())); });
    connect(ComboBox_ChangeOption, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the box has no current item, and that must not reach the model as a
        // mode.
        if (index >= 0) model_.SelectMode(index);
    });
    connect(Button_InputFinish, &QPushButton::clicked, this, &TFM_Barcode::Button_InputFinishClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &TFM_Barcode::Button_CancelClick);
}

void TFM_Barcode::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFM_Barcode::FormShow() {
    // The model is opened first because the mode items, rows and prompt shown below are read from
    // it.
    model_.Open(options_);
    QStringList columns = {"Port Number", "Serial Number"};
    if (options_.ppidColumn) columns << "PPID";
    if (options_.psidColumn) columns << "PSID";
    ListView_Barcode->setColumnCount(static_cast<int>(columns.size()));
    ListView_Barcode->setHeaderLabels(columns);
    for (int c = 0; c < columns.size(); ++c) ListView_Barcode->setColumnWidth(c, 255);
    // Only both extra columns together widen the dialog to 830; with one or none it stays at 660.
    resize(options_.ppidColumn && options_.psidColumn ? 830 : 660, height());
    // Clearing and refilling the box changes its current index, and without the block each change
    // would call SelectMode halfway through the setup.
    ComboBox_ChangeOption->blockSignals(true);
    ComboBox_ChangeOption->clear();
    for (const auto& item : model_.ModeItems()) ComboBox_ChangeOption->addItem(QString::fromStdString(item));
    ComboBox_ChangeOption->setCurrentIndex(0);
    ComboBox_ChangeOption->blockSignals(false);
    ShowModel();
    Edit_BarcodeInput->setFocus();
}

// Cells are added under the same conditions and in the same order as the headers in FormShow. With
// only PSID on, a row is caption, SN, PSID under three headers; options changed between the two
// would put codes under the wrong header.
void TFM_Barcode::ShowModel() {
    ListView_Barcode->clear();
    for (const auto& row : model_.Rows()) {
        QStringList cells = {QString::fromStdString(row.caption), QString::fromStdString(row.sn)};
        if (options_.ppidColumn) cells << QString::fromStdString(row.ppid);
        if (options_.psidColumn) cells << QString::fromStdString(row.psid);
        ListView_Barcode->addTopLevelItem(new QTreeWidgetItem(cells));
    }
    Label_SN->setText(QString::fromStdString(model_.Prompt()));
    // A limit of zero or less from the model means no limit of its own, so the field gets 32767,
    // the usual maximum of a QLineEdit.
    Edit_BarcodeInput->setMaxLength(model_.MaxLength() > 0 ? model_.MaxLength() : 32767);
}

void TFM_Barcode::Refuse(const std::string& message) {
    // Title and icon depend on the exact wording, so a change to this text in the model would turn
    // the warning into an error box.
    bool warning = message == "Input SN is Over Port Number";
    platform::ShowMessage(message, warning ? "WARNING" : "Error", platform::MessageButtons::Ok,
                          warning ? platform::MessageIcon::Warning : platform::MessageIcon::Error);
}

bool TFM_Barcode::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit_BarcodeInput && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        LB_BarcodeInputLen->setText(QString::number(Edit_BarcodeInput->text().size()));
        bool wasEnter = enter;
        // The model is told of each key release with the whole text so far, and a flag tells it
        // whether Enter ended the code.
        auto message = model_.KeyReleased(enter, Edit_BarcodeInput->text().toStdString());
        if (message) Refuse(*message);
        // Enter redraws the rows and empties the field after a refusal too, so the next scan
        // starts clean. The text was handed to the model above, before it is cleared.
        if (wasEnter) {
            ShowModel();
            Edit_BarcodeInput->clear();
        }
        return false;
    }
    if (watched == Edit_BarcodeInput && event->type() == QEvent::KeyPress) {
        // Enter must not reach the dialog's default button.
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true swallows the press, so the code is taken at the release of Enter, in the
        // branch above.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFM_Barcode::Button_InputFinishClick() {
    if (auto message = model_.Finish()) {
        // Focus is set before the message box opens, so that the next scan lands in the input
        // field after the refusal is acknowledged.
        Edit_BarcodeInput->setFocus();
        Refuse(*message);
        return;
    }
    Label_SN->setText("SN:");
    accept();
}

void TFM_Barcode::Button_CancelClick() {
    // The model is cancelled before reject, so it is already settled when the dialog reports its
    // result.
    model_.Cancel();
    Label_SN->setText("SN:");
    reject();
}

}  // namespace fabtool::stations
