/*
 * Builds two dialogs in code and fills them from the drive of one port. Showing
 * TFM_DeviceInfomation queues FormShow, which gets the drive through Device, reads it and keeps
 * the flash ids in ids_. The CE box and Display All then work from ids_ without touching the
 * drive, while Card Mode asks for the device again and reads afresh. SetPortIndex has to come
 * before the dialog is shown, as port_ starts at -1, which Device refuses. The display-all dialog
 * is held by reference, so it must outlive this one.
 */
#include "DeviceInfoDialogs.h"

#include <QGridLayout>
#include <QTimer>
#include <QLabel>
#include <QVBoxLayout>

#include "NamedWidget.h"
#include "NvmeController.h"
#include "platform/MessageService.h"

namespace fabtool::idtable {
namespace {

using fabtool::ui::Named;

// The texts end their lines in CR LF, as the saved files do; the memos show plain lines.
QString MemoText(const std::string& text) { return QString::fromStdString(text).replace("\r\n", "\n"); }

// Shows command failures and port refusals alike; callers that name no icon get the error icon.
void Box(const ReadFailure& failure, platform::MessageIcon icon = platform::MessageIcon::Error) {
    platform::ShowMessage(failure.text, failure.caption, platform::MessageButtons::Ok, icon);
}

}  // namespace

TFM_DisplayAllFlashID::TFM_DisplayAllFlashID(QWidget* parent) : QDialog(parent) {
    setObjectName("TFM_DisplayAllFlashID");
    setWindowTitle("Display All Flash ID");
    auto* layout = new QGridLayout(this);
    for (int ch = 0; ch < 4; ++ch) {
        Memo_Channel[static_cast<std::size_t>(ch)] = Named<QPlainTextEdit>(this, QString("Memo_Channel%1").arg(ch));
        Memo_Channel[static_cast<std::size_t>(ch)]->setReadOnly(true);
        layout->addWidget(new QLabel(QString("CH%1").arg(ch), this), 0, ch);
        layout->addWidget(Memo_Channel[static_cast<std::size_t>(ch)], 1, ch);
    }
    Button_Close = Named<QPushButton>(this, "Button_Close", "Close");
    layout->addWidget(Button_Close, 2, 3);
    connect(Button_Close, &QPushButton::clicked, this, &TFM_DisplayAllFlashID::Button_CloseClick);
}

// Lays the grid out from top to bottom with a running row: the six fields take rows 0 to 5, the CE
// box row 6, the channels rows 7 to 10, the two buttons row 11 and the card-mode memo row 12.
TFM_DeviceInfomation::TFM_DeviceInfomation(IdTablePorts& ports, TFM_DisplayAllFlashID& displayAll, QWidget* parent)
    : QDialog(parent), ports_(ports), displayAll_(displayAll) {
    setObjectName("TFM_DeviceInfomation");
    setWindowTitle("Device Infomation");
    auto* layout = new QGridLayout(this);
    int row = 0;
    auto field = [&](const char* name, const char* label) {
        auto* edit = Named<QLineEdit>(this, name);
        edit->setReadOnly(true);
        layout->addWidget(new QLabel(label, this), row, 0);
        // The edit spans columns 1 to 6, the same columns that hold the id bytes further down, so
        // both blocks line up.
        layout->addWidget(edit, row++, 1, 1, 6);
        return edit;
    };
    EDT_SN = field("EDT_SN", "Serial Number");
    EDT_ModelName = field("EDT_ModelName", "Model Name");
    EDT_FWVersion = field("EDT_FWVersion", "Identify FW Version");
    EDT_RealISPVersion = field("EDT_RealISPVersion", "Real ISP Version");
    Edit_OriginalBadCount = field("Edit_OriginalBadCount", "Original Bad");
    Edit_PretestBadCount = field("Edit_PretestBadCount", "Pretest Bad");
    ComboBox_CE = Named<QComboBox>(this, "ComboBox_CE");
    ComboBox_CE->addItems({"CE0", "CE1", "CE2", "CE3"});
    layout->addWidget(ComboBox_CE, row++, 0);
    for (int ch = 0; ch < 4; ++ch) {
        layout->addWidget(new QLabel(QString("CH%1").arg(ch), this), row, 0);
        for (int n = 1; n <= 6; ++n) {
            auto* edit = Named<QLineEdit>(this, QString("Edit_CH%1_ID%2").arg(ch).arg(n));
            edit->setReadOnly(true);
            // Widget names count the id bytes from 1, the array from 0: Edit_CH2_ID3 is
            // Edit_CH_ID[2][2].
            Edit_CH_ID[static_cast<std::size_t>(ch)][static_cast<std::size_t>(n - 1)] = edit;
            layout->addWidget(edit, row, n);
        }
        ++row;
    }
    Button_DisplayAllFlashID = Named<QPushButton>(this, "Button_DisplayAllFlashID", "Display All");
    Button_GetCardMode = Named<QPushButton>(this, "Button_GetCardMode", "Card Mode");
    Button_GetCID = Named<QPushButton>(this, "Button_GetCID", "CID");
    Button_GetCID->setVisible(false);
    Button_GetCID->setEnabled(false);
    layout->addWidget(Button_DisplayAllFlashID, row, 0);
    layout->addWidget(Button_GetCardMode, row++, 1);
    Memo_CardMode = Named<QPlainTextEdit>(this, "Memo_CardMode");
    Memo_CardMode->setReadOnly(true);
    Memo_CID = Named<QPlainTextEdit>(this, "Memo_CID");
    Memo_CID->setVisible(false);
    layout->addWidget(Memo_CardMode, row++, 0, 1, 7);

    // Connected after addItems, whose first item moves the index from -1 to 0 and would otherwise
    // run ComboBox_CEChange during construction.
    connect(ComboBox_CE, &QComboBox::currentIndexChanged, this, [this] { ComboBox_CEChange(); });
    connect(Button_DisplayAllFlashID, &QPushButton::clicked, this, &TFM_DeviceInfomation::Button_DisplayAllFlashIDClick);
    connect(Button_GetCardMode, &QPushButton::clicked, this, &TFM_DeviceInfomation::Button_GetCardModeClick);
}

void TFM_DeviceInfomation::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Read once the dialog is on screen: a box FormShow raises from inside the show event would
    // leave the dialog unsized and unpainted behind it.
    QTimer::singleShot(0, this, [this] {
        // The dialog may have been hidden again before the timer fires. With this as context
        // object, the call is also dropped when the dialog is destroyed.
        if (isVisible()) FormShow();
    });
}

// Returns the drive only when there is one and its port is not in a run; otherwise null with
// refusal filled, which lets callers dereference refusal without a test. The caller must pass
// refusal empty, because a value already in it makes the result null.
VX4810QT* TFM_DeviceInfomation::Device(std::optional<PageMessage>& refusal) const {
    // The port comes from the main window's table; an index outside it never reaches the table.
    VX4810QT* device = port_ >= 0 && port_ < kIdTablePortCount ? ports_.DeviceOf(port_) : nullptr;
    // The missing device is tested first, so InRun is asked only for a port inside the table that
    // has a drive.
    if (!device) refusal = PageMessage{kDiskNullText, kDiskNullCaption};
    else if (ports_.InRun(port_)) refusal = PageMessage{kPortInRunText, kPortInRunCaption};
    return refusal ? nullptr : device;
}

void TFM_DeviceInfomation::FormShow() {
    Memo_CardMode->clear();
    Memo_CID->clear();
    std::optional<PageMessage> refusal;
    VX4810QT* device = Device(refusal);
    if (!device) {
        Box(*refusal);
        return;
    }
    const DeviceInformation info = ReadDeviceInformation(*device);
    if (!info.flashIdRead) {
        Box(*info.failure);
        return;
    }
    // Each drive is judged on its own: the card mode is offered again for a drive in ISP mode
    // after one that was not.
    Button_GetCardMode->setEnabled(info.ispMode);
    // A drive outside ISP mode gets a box but no return: its identity and ids are still shown, and
    // just the card-mode button stays disabled.
    if (!info.ispMode) Box(ReadFailure{kNotIspModeText, kFwModeErrorCaption});
    // identity is empty when the identify or the drive-information read failed, and failure then
    // holds that command's box.
    if (!info.identity) {
        Box(*info.failure);
        return;
    }
    EDT_SN->setText(QString::fromStdString(info.identity->serial));
    EDT_ModelName->setText(QString::fromStdString(info.identity->model));
    EDT_FWVersion->setText(QString::fromStdString(info.identity->firmware));
    EDT_RealISPVersion->setText(QString::fromStdString(info.identity->realIspVersion));
    Edit_OriginalBadCount->setText(QString::fromStdString(info.identity->originalBad));
    Edit_PretestBadCount->setText(QString::fromStdString(info.identity->pretestBad));
    // ids_ must be replaced before ShowIdsOf reads it.
    ids_ = info.ids;
    // Back to CE0 with signals blocked, so ShowIdsOf runs once, through the direct call. That call
    // is needed, since setting an index that is already 0 emits nothing.
    ComboBox_CE->blockSignals(true);
    ComboBox_CE->setCurrentIndex(0);
    ComboBox_CE->blockSignals(false);
    ShowIdsOf(0);
}

void TFM_DeviceInfomation::ShowIdsOf(int ce) {
    // currentIndex is -1 when nothing is selected; the test keeps that out of the array index.
    if (ce < 0 || ce > 3) return;
    for (std::size_t ch = 0; ch < 4; ++ch)
        for (std::size_t n = 0; n < 6; ++n)
            Edit_CH_ID[ch][n]->setText(QString::fromStdString(IdByteText(ids_[static_cast<std::size_t>(ce)][ch][n])));
}

void TFM_DeviceInfomation::ComboBox_CEChange() { ShowIdsOf(ComboBox_CE->currentIndex()); }

void TFM_DeviceInfomation::Button_DisplayAllFlashIDClick() {
    for (int ch = 0; ch < 4; ++ch)
        displayAll_.Memo_Channel[static_cast<std::size_t>(ch)]->setPlainText(
            MemoText(ChannelFlashIdText(ids_, ch)));
    // open returns at once instead of waiting for the dialog to close, so the memos are filled
    // before it.
    displayAll_.open();
}

// Checks the port anew, since a run may have started after the dialog was filled.
void TFM_DeviceInfomation::Button_GetCardModeClick() {
    std::optional<PageMessage> refusal;
    VX4810QT* device = Device(refusal);
    if (!device) {
        Box(*refusal);
        return;
    }
    ReadFailure failure;
    if (const auto text = ReadCardModeText(*device, failure)) Memo_CardMode->setPlainText(MemoText(*text));
    else Box(failure);
}

}  // namespace fabtool::idtable
