/*
 * Shows a modal reference for error codes: a drawn example of how to read a failure text, and
 * below it one code list at a time. Each of the three buttons passes its list to ShowList, which
 * empties the form, names the class and fills the rows. Until a button is pressed, the class box
 * and the list are empty.
 */
#include "TFM_ErrorCodeDefine.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

#include "ErrorCodeTexts.h"

namespace fabtool {
namespace {

// Returns the pointer with its own type, so a widget can be created and named in one expression
// inside the constructor's initializer list.
template <class T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The example picture: how the port panel's failure text reads, in the normal case (a step
// that called the library: major code, then sub code, library-API code and the library's own
// detail) and in the case of QC or a step without a library call (major and sub code only).
QPixmap ErrorCodeExample() {
    QPixmap picture(481, 201);
    // A new pixmap's contents are undefined until it is filled.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    // With a one-pixel pen the outline covers one pixel more than the given size, so 480 by 200
    // puts its right and bottom edges on the last pixels of the 481 by 201 picture.
    painter.drawRect(0, 0, 480, 200);
    QFont font = painter.font();
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 6, 481, 22), Qt::AlignHCenter, QStringLiteral("Error Code Classification"));
    font.setPixelSize(12);
    font.setBold(true);
    // A copy taken while the font is still bold; switching bold off afterwards does not change it.
    const QFont heading = font;
    font.setBold(false);
    const QFont body = font;
    // In the first example 30 is the major code, 06 the sub code and 05.01 the library's part. The
    // second has only major code 62 and sub code 53.
    struct Case {
        const char* title;
        const char* reading;
        const char* example;
        const char* meaning;
    } cases[] = {
        {"1. Normal case", "(Major Procedure)/(Sub Error/DLL API. Error Reason)", "Pretest Fail(30)/(06/05.01)",
         "GPIO Setting Fail"},
        {"2. QC or no DLL API call case", "(Major Procedure/Sub Error)", "QC Fail(62)/(53)", "FW Version Fail"},
    };
    // Text is placed by its baseline. The first case draws at 48, 66 and 84; the second starts at
    // y = 116 and draws at 128, 146 and 164, clear of the bottom edge at 200. A third case would
    // need a taller picture.
    int y = 36;
    for (const Case& c : cases) {
        painter.setFont(heading);
        painter.drawText(12, y + 12, QString::fromLatin1(c.title));
        painter.setFont(body);
        painter.drawText(24, y + 30, QStringLiteral("Read as : ") + QString::fromLatin1(c.reading));
        painter.setPen(Qt::red);
        painter.drawText(24, y + 48, QString::fromLatin1(c.example) + QString::fromLatin1(c.meaning));
        // Back to black, or the next case's title and reading would be drawn in red too.
        painter.setPen(Qt::black);
        y += 80;
    }
    return picture;
}

}  // namespace

// Each widget gets the dialog as its parent, which deletes it. The flags fix the window's size and
// name a title bar, system menu and minimise button, but no maximise button.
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
    // The same size as the drawn picture, so it is shown whole and without a margin; change both
    // together.
    Image_ErrorCodeDefine->setFixedSize(481, 201);
    Image_ErrorCodeDefine->setPixmap(ErrorCodeExample());
    Edit_ErrorCodeClass->setReadOnly(true);
    // The rows are all top-level items, so the tree is used as a plain table and needs no expand
    // arrows.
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
    // The size hint comes from the layout, so this must follow the last addWidget.
    setFixedSize(sizeHint());

    connect(Button_ShowMajorErrorCode, &QPushButton::clicked, this, &TFM_ErrorCodeDefine::Button_ShowMajorErrorCodeClick);
    connect(Button_ShowSubErrorCode, &QPushButton::clicked, this, &TFM_ErrorCodeDefine::Button_ShowSubErrorCodeClick);
    connect(Button_ShowDLLAPI, &QPushButton::clicked, this, &TFM_ErrorCodeDefine::Button_ShowDLLAPIClick);
}

void TFM_ErrorCodeDefine::Button_ShowMajorErrorCodeClick() { ShowList(ErrorCodeList::Major); }
void TFM_ErrorCodeDefine::Button_ShowSubErrorCodeClick() { ShowList(ErrorCodeList::Sub); }
void TFM_ErrorCodeDefine::Button_ShowDLLAPIClick() { ShowList(ErrorCodeList::DllApi); }

// Clearing the tree also deletes its items. Running the event loop once lets the emptied form be
// painted before the new rows are built.
void TFM_ErrorCodeDefine::ErrorCodeDefineFormUIClear() {
    ListView_ErrorCodeDefine->clear();
    Edit_ErrorCodeClass->clear();
    QApplication::processEvents();
}

// The clearing has to come first, because addTopLevelItems appends and the previous list would
// otherwise stay above the new one.
void TFM_ErrorCodeDefine::ShowList(ErrorCodeList list) {
    ErrorCodeDefineFormUIClear();
    const std::string_view name = ErrorCodeClassName(list);
    // The name is a string_view, which need not end in a NUL, so its length is passed along.
    Edit_ErrorCodeClass->setText(QString::fromLatin1(name.data(), static_cast<int>(name.size())));
    QList<QTreeWidgetItem*> items;
    // The items are made without a parent and handed over in one call, after which the tree owns
    // them. Each carries two texts, matching the two header columns.
    for (const ErrorCodeRow& row : ErrorCodeReferenceRows(list))
        items.append(new QTreeWidgetItem({QString::fromStdString(row.code), QString::fromStdString(row.description)}));
    ListView_ErrorCodeDefine->addTopLevelItems(items);
    QApplication::processEvents();
}

}  // namespace fabtool
