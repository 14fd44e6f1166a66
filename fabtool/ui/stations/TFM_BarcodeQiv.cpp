/*
 * Keeps a barcode list form in step with its model: the options decide the columns and the mode
 * text, OK accepts in the model before closing the form, and Reset clears the model and the shown
 * codes together while the form stays open.
 */
#include "TFM_BarcodeQiv.h"

#include <QGridLayout>

namespace fabtool::stations {

TFM_BarcodeQiv::TFM_BarcodeQiv(QWidget* parent) : QDialog(parent) {
    setObjectName("FM_BarcodeQiv");
    setWindowTitle("Barcode Qiv");
    Label_Mode = new QLabel(this);
    Label_Mode->setObjectName("Label_Mode");
    ListView_Barcode = new QTreeWidget(this);
    ListView_Barcode->setObjectName("ListView_Barcode");
    ListView_Barcode->setRootIsDecorated(false);
    Button_OK = new QPushButton("OK", this);
    Button_OK->setObjectName("Button_OK");
    Button_Reset = new QPushButton("Reset", this);
    Button_Reset->setObjectName("Button_Reset");
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label_Mode, 0, 0, 1, 2);
    grid->addWidget(ListView_Barcode, 1, 0, 1, 2);
    grid->addWidget(Button_OK, 2, 0);
    grid->addWidget(Button_Reset, 2, 1);
    connect(Button_OK, &QPushButton::clicked, this, &TFM_BarcodeQiv::Button_OKClick);
    connect(Button_Reset, &QPushButton::clicked, this, &TFM_BarcodeQiv::Button_ResetClick);
    // Default options give the form its columns and mode text until the caller sets others. This
    // has to follow the creation of the list and the label, as it writes to both.
    SetOptions({});
}

void TFM_BarcodeQiv::SetOptions(const BarcodeOptions& options) {
    QStringList columns;
    for (const auto& column : QivColumns(options)) columns << QString::fromStdString(column);
    // Rows filled under the old columns are dropped, since their cells might no longer match the
    // new headers.
    ListView_Barcode->clear();
    ListView_Barcode->setColumnCount(static_cast<int>(columns.size()));
    ListView_Barcode->setHeaderLabels(columns);
    Label_Mode->setText(QString::fromStdString(QivModeText(options)));
}

void TFM_BarcodeQiv::Button_OKClick() {
    model_.Accept();
    accept();
}

void TFM_BarcodeQiv::Button_ResetClick() {
    model_.Reset();
    // Rows and their first column stay; with three columns, only columns 1 and 2 are blanked.
    for (int row = 0; row < ListView_Barcode->topLevelItemCount(); ++row)
        for (int column = 1; column < ListView_Barcode->columnCount(); ++column)
            ListView_Barcode->topLevelItem(row)->setText(column, QString());
}

}  // namespace fabtool::stations
