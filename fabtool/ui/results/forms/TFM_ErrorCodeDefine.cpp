#include "TFM_ErrorCodeDefine.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "ErrorCodeTexts.h"

namespace fabtool {
namespace {

template <class T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

TFM_ErrorCodeDefine::TFM_ErrorCodeDefine(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowSystemMenuHint | Qt::WindowTitleHint),
      Image_ErrorCodeDefine(Named(new QLabel(this), "Image_ErrorCodeDefine")),
      Edit_ErrorCodeClass(Named(new QLineEdit(this), "Edit_ErrorCodeClass")),
      ListView_ErrorCodeDefine(Named(new QTreeWidget(this), "ListView_ErrorCodeDefine")),
      Button_ShowMajorErrorCode(Named(new QPushButton(QStringLiteral("Show Major Error"), this), "Button_ShowMajorErrorCode")),
      Button_ShowSubErrorCode(Named(new QPushButton(QStringLiteral("Show Sub Error"), this), "Button_ShowSubErrorCode")),
      Button_ShowDLLAPI(Named(new QPushButton(QStringLiteral("Show DLL API"), this), "Button_ShowDLLAPI")) {
    setObjectName(QStringLiteral("FM_ErrorCodeDefine"));
    setWindowTitle(QStringLiteral("Error Code Define"));
    setModal(true);
    Image_ErrorCodeDefine->setFixedSize(481, 201);
    Edit_ErrorCodeClass->setReadOnly(true);
    ListView_ErrorCodeDefine->setRootIsDecorated(false);
    ListView_ErrorCodeDefine->setHeaderLabels({QStringLiteral("Error Code"), QStringLiteral("Description")});
    ListView_ErrorCodeDefine->setColumnWidth(0, 150);
    ListView_ErrorCodeDefine->setColumnWidth(1, 300);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Example : "), this), 0, 0, 1, 3);
    layout->addWidget(Image_ErrorCodeDefine, 1, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Below Error Code Class :"), this), 2, 0);
    layout->addWidget(Edit_ErrorCodeClass, 2, 1, 1, 2);
    layout->addWidget(ListView_ErrorCodeDefine, 3, 0, 1, 3);
    layout->addWidget(Button_ShowMajorErrorCode, 4, 0);
    layout->addWidget(Button_ShowSubErrorCode, 4, 1);
    layout->addWidget(Button_ShowDLLAPI, 4, 2);
    setFixedSize(sizeHint());

    connect(Button_ShowMajorErrorCode, &QPushButton::clicked, this, &TFM_ErrorCodeDefine::Button_ShowMajorErrorCodeClick);
    connect(Button_ShowSubErrorCode, &QPushButton::clicked, this, &TFM_ErrorCodeDefine::Button_ShowSubErrorCodeClick);
    connect(Button_ShowDLLAPI, &QPushButton::clicked, this, &TFM_ErrorCodeDefine::Button_ShowDLLAPIClick);
}

void TFM_ErrorCodeDefine::Button_ShowMajorErrorCodeClick() { ShowList(ErrorCodeList::Major); }
void TFM_ErrorCodeDefine::Button_ShowSubErrorCodeClick() { ShowList(ErrorCodeList::Sub); }
void TFM_ErrorCodeDefine::Button_ShowDLLAPIClick() { ShowList(ErrorCodeList::DllApi); }

void TFM_ErrorCodeDefine::ErrorCodeDefineFormUIClear() {
    ListView_ErrorCodeDefine->clear();
    Edit_ErrorCodeClass->clear();
    QApplication::processEvents();
}

void TFM_ErrorCodeDefine::ShowList(ErrorCodeList list) {
    ErrorCodeDefineFormUIClear();
    const std::string_view name = ErrorCodeClassName(list);
    Edit_ErrorCodeClass->setText(QString::fromLatin1(name.data(), static_cast<int>(name.size())));
    QList<QTreeWidgetItem*> items;
    for (const ErrorCodeRow& row : ErrorCodeReferenceRows(list))
        items.append(new QTreeWidgetItem({QString::fromStdString(row.code), QString::fromStdString(row.description)}));
    ListView_ErrorCodeDefine->addTopLevelItems(items);
    QApplication::processEvents();
}

}  // namespace fabtool
