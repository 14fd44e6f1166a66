/*
 * Shows the program's message boxes and brings the pressed button back as a number. The Msg
 * helpers go through the platform message service, and InstallMessageBoxSink sets the sink that
 * opens a box for a request. ShowMessageBox builds a new box per call and moves the work to the
 * application's thread when called from another one. ShowModalMessage then measures the text,
 * applies the layout and runs the dialog until it closes. The sink must be installed before
 * requests can reach these boxes.
 */
#include "TFM_MsgBox.h"
#include "StationWorkQueue.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QTimer>

namespace fabtool::ui {

TFM_MsgBox::TFM_MsgBox(QWidget* owner) : QDialog(owner) {
    setObjectName("FM_MsgBox");
    setWindowTitle("FM_MsgBox");
    QFont font("Tahoma");
    font.setPixelSize(12);
    setFont(font);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setAutoFillBackground(true);
    Panel1->setBackgroundRole(QPalette::Base);
    // This start height matters beyond the first paint: ShowModalMessage hands the panel's current
    // height to LayoutMessageBox.
    Panel1->setGeometry(0, 0, 380, kFreshPanelHeight);
    Panel3 = new QFrame(Panel1);
    Panel3->setObjectName("Panel3");
    Panel3->setGeometry(0, 0, 71, kFreshPanelHeight);
    IMG_Icon = new QLabel(Panel3);
    IMG_Icon->setObjectName("IMG_Icon");
    IMG_Icon->setGeometry(20, 12, 48, 48);
    IMG_Icon->setScaledContents(true);
    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName("Panel2");
    // A text of more lines than the box's size leaves room for scrolls inside it.
    SB_Msg = new QScrollArea(Panel2);
    SB_Msg->setObjectName("SB_Msg");
    SB_Msg->setFrameShape(QFrame::NoFrame);
    // The label follows the viewport's width, so its text wraps there, and a short text can be
    // centred vertically in the full height.
    SB_Msg->setWidgetResizable(true);
    SB_Msg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SB_Msg->viewport()->setAutoFillBackground(false);
    LB_Msg = new QLabel;
    LB_Msg->setObjectName("LB_Msg");
    QFont mono("Consolas");
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    LB_Msg->setFont(mono);
    LB_Msg->setWordWrap(true);
    LB_Msg->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    LB_Msg->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label was made without a parent; from here the scroll area owns it.
    SB_Msg->setWidget(LB_Msg);

    // The click handler stores the answer in result_ before accept() ends the dialog, because
    // ShowModalMessage returns result_ and ignores what exec() gives. The numbers 1, 7 and 2 are
    // the Windows values for OK, No and Cancel. The captions are placeholders that Apply replaces.
    auto makeButton = [this](const char* name, const char* caption, int result) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        button->resize(80, 29);
        connect(button, &QPushButton::clicked, this, [this, result] {
            result_ = result;
            accept();
        });
        return button;
    };
    BTN_OK = makeButton("BTN_OK", "OK", 1);
    BTN_NO = makeButton("BTN_NO", "NO", 7);
    BTN_CANCEL = makeButton("BTN_CANCEL", "CANCEL", 2);

    TM_SetFoucs = new QTimer(this);
    TM_SetFoucs->setObjectName("TM_SetFoucs");
    TM_SetFoucs->setInterval(10);
    TM_SetFoucs->setSingleShot(true);
    // The timer is started before exec(), so it fires inside the dialog's event loop. The array
    // must keep the order of BoxButton, as focus_ is an index into it.
    connect(TM_SetFoucs, &QTimer::timeout, this, [this] {
        QPushButton* buttons[] = {BTN_OK, BTN_NO, BTN_CANCEL};
        buttons[focus_]->setFocus();
    });
}

// The icon column is 71 pixels wide and the text takes the rest: a width of 380 leaves 309 for
// Panel2 and 305 for the scroll area. The size is fixed, so the user cannot resize the box.
void TFM_MsgBox::Apply(const MessageBoxLayout& layout) {
    setFixedSize(layout.width, layout.height);
    Panel1->setGeometry(0, 0, layout.width, layout.panelHeight);
    Panel3->setGeometry(0, 0, 71, layout.panelHeight);
    Panel2->setGeometry(71, 0, layout.width - 71, layout.panelHeight);
    SB_Msg->setGeometry(0, 2, layout.width - 71 - 4, layout.messageHeight);
    // Same order as the layout's buttons array: OK, NO, CANCEL.
    QPushButton* buttons[] = {BTN_OK, BTN_NO, BTN_CANCEL};
    for (int i = 0; i < 3; ++i) {
        const auto& button = layout.buttons[static_cast<std::size_t>(i)];
        buttons[i]->setVisible(button.visible);
        buttons[i]->setText(QString::fromStdString(button.caption));
        buttons[i]->move(button.left, layout.buttonsTop);
    }
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxWarning;
    switch (layout.icon) {
    case BoxIcon::Error: icon = QStyle::SP_MessageBoxCritical; break;
    case BoxIcon::Question: icon = QStyle::SP_MessageBoxQuestion; break;
    case BoxIcon::Information: icon = QStyle::SP_MessageBoxInformation; break;
    case BoxIcon::Warning: break;
    }
    // The label scales its contents, so the 64-pixel request is drawn at the label's 48 by 48.
    IMG_Icon->setPixmap(style()->standardIcon(icon).pixmap(64, 64));
    move(layout.left, layout.top);
    focus_ = layout.focus;
}

int TFM_MsgBox::ShowModalMessage(QWidget* owner, const QString& caption, unsigned flags, const QString& text) {
    std::optional<BoxRect> ownerRect;
    if (owner) {
        const QRect frame = owner->frameGeometry();
        ownerRect = BoxRect{frame.left(), frame.top(), frame.width(), frame.height()};
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the box is laid out as if on one of 1024 by 768.
    const QSize screenSize = screen ? screen->size() : QSize(1024, 768);
    // The text must be set before the layout, because heightForWidth below measures what the label
    // holds.
    LB_Msg->setText(text);
    MessageBoxLayout layout = LayoutMessageBox(static_cast<std::size_t>(text.size()), flags, ownerRect,
                                               screenSize.width(), screenSize.height(), Panel1->height());
    // The scroll bar's width is taken off even if no bar appears, so a text that does scroll is
    // not higher than measured. With a width of 380 and a 17-pixel bar the text gets 284.
    const int textWidth = layout.width - 71 - 8 - SB_Msg->verticalScrollBar()->sizeHint().width();
    // The first layout comes from the number of characters alone; this step corrects it with the
    // height the wrapped text really needs.
    Apply(FitMessageLines(layout, LB_Msg->heightForWidth(textWidth), screenSize.height()));
    // Set before exec(), so closing the box without a button returns 2, the same as CANCEL.
    result_ = kClosedOtherwise;
    setWindowTitle(caption);
    TM_SetFoucs->start();
    {
        // What the box's events ask for (a station's request, a finish poll) waits for its answer.
        stations::TurnFrame frame("message box");
        exec();
    }
    return result_;
}

// The owner serves only to place the box and is not passed as its parent.
int ShowMessageBox(QWidget* owner, const QString& caption, unsigned flags, const QString& text) {
    auto show = [&] {
        TFM_MsgBox box;
        return box.ShowModalMessage(owner, caption, flags, text);
    };
    auto* app = QCoreApplication::instance();
    // Widgets may be used only on the application's thread, so a worker's call is passed on to it.
    if (!app || QThread::currentThread() == app->thread()) return show();
    int result = kClosedOtherwise;
    // The blocking call keeps result and the captured references alive until the box is closed.
    // The UI thread must not be waiting for the calling thread at that time, or both would wait
    // forever.
    QMetaObject::invokeMethod(app, [&] { result = show(); }, Qt::BlockingQueuedConnection);
    return result;
}

void InstallMessageBoxSink() {
    platform::SetMessageSink([](const platform::MessageRequest& request) {
        const unsigned flags = StyleFlagsOf(request);
        QWidget* owner = QApplication::activeWindow();
        const int result = ShowMessageBox(owner, QString::fromStdString(request.caption), flags,
                                          QString::fromStdString(request.text));
        // The same flags that chose the buttons are needed to turn the number back into an answer.
        return AnswerOfResult(result, flags);
    });
}

namespace {
platform::MessageAnswer Show(const std::string& text, const char* caption, platform::MessageButtons buttons,
                             platform::MessageIcon icon) {
    return platform::ShowMessage(text, caption, buttons, icon);
}
}  // namespace

void MsgError(const std::string& text) { Show(text, "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error); }
void MsgWarning(const std::string& text) {
    Show(text, "WARNING", platform::MessageButtons::Ok, platform::MessageIcon::Warning);
}
void MsgInfo(const std::string& text) {
    Show(text, "INFORMATION", platform::MessageButtons::Ok, platform::MessageIcon::Information);
}
// Returns the numbers the box's buttons use: 1 for Yes, 7 for No, and 2 for any other answer.
// Callers should compare with 1, since all three values are non-zero.
int MsgConfirm(const std::string& text) {
    const auto answer = Show(text, "CONFIRM", platform::MessageButtons::YesNo, platform::MessageIcon::Question);
    if (answer == platform::MessageAnswer::Yes) return 1;
    if (answer == platform::MessageAnswer::No) return 7;
    return 2;
}
void MsgFinish(const std::string& text) {
    Show(text, "Finish", platform::MessageButtons::Ok, platform::MessageIcon::Information);
}

}  // namespace fabtool::ui
