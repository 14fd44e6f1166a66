/*
 * Ties the widgets of the two station groups to the settings and the links. A user's edit goes
 * into the settings object, which the groups hold by reference, and then into its key of
 * System.ini. The check box and the button drive the links, whose signals bring status and
 * received text back. The constructors read no settings: the values appear only once ZovPageInit
 * and TCPIPInit have run.
 */
#include "StationLinkGroups.h"

#include <QGridLayout>
#include <QRegularExpressionValidator>

#include "NamedWidget.h"
#include "platform/IniFile.h"

namespace fabtool::stations {

namespace {

using fabtool::ui::Named;

// The keys the station controls edit are written at once, and only into an existing System.ini.
void WriteSystemIniInteger(const std::filesystem::path& toolFolder, const char* section, const char* key,
                           std::int64_t value) {
    std::filesystem::path path = settings::SystemIniPath(toolFolder);
    // With an error code the file test returns false on a missing or unreadable folder instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    platform::IniFile ini(path);
    (void)ini.WriteInteger(section, key, value);
}

// Works on a copy of the label's palette, so only the text colour changes and the other colours
// stay.
void ShowStatus(QLabel* label, const QString& text, const QColor& color) {
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

Rs232OptionGroup::Rs232OptionGroup(Rs232StationLink& link, settings::SYSTEM_INI& system,
                                   std::filesystem::path toolFolder, QWidget* parent)
    : QGroupBox("RS232 Option", parent), link_(link), system_(system), toolFolder_(std::move(toolFolder)) {
    setObjectName("GroupBox_RS232Option");
    CheckBox_EnableRS232 = Named<QCheckBox>(this, "CheckBox_EnableRS232", "Enable RS232");
    ComboBox_COMPort = Named<QComboBox>(this, "ComboBox_COMPort");
    ComboBox_RS232Parity = Named<QComboBox>(this, "ComboBox_RS232Parity");
    Label_RS232CurrentStatus = Named<QLabel>(this, "Label_RS232CurrentStatus", "Standby");
    Edit_RS232RcvString = Named<QLineEdit>(this, "Edit_RS232RcvString");
    // RS232SettingInit.
    for (int i = 0; i <= 24; ++i) ComboBox_COMPort->addItem(QString("COM %1").arg(i));
    // The order is that of the parity indexes Rs232StationLink::Open takes: 0 none, 1 odd, 2 even.
    // A new entry must keep to those numbers, because the list index is passed on as it is.
    ComboBox_RS232Parity->addItems({"No Parity", "Odd Parity", "Even Parity"});

    auto* grid = new QGridLayout(this);
    grid->addWidget(CheckBox_EnableRS232, 0, 0, 1, 2);
    grid->addWidget(new QLabel("COM Port:", this), 1, 0);
    grid->addWidget(ComboBox_COMPort, 1, 1);
    grid->addWidget(new QLabel("Parity:", this), 2, 0);
    grid->addWidget(ComboBox_RS232Parity, 2, 1);
    grid->addWidget(new QLabel("Baud Rate: 9600", this), 3, 0, 1, 2);
    grid->addWidget(new QLabel("Status:", this), 4, 0);
    grid->addWidget(Label_RS232CurrentStatus, 4, 1);
    grid->addWidget(new QLabel("Rcv:", this), 5, 0);
    grid->addWidget(Edit_RS232RcvString, 5, 1);

    // clicked and activated come from the user only. Setting a list index or the check mark from
    // code therefore runs no handler and writes nothing to System.ini.
    connect(CheckBox_EnableRS232, &QCheckBox::clicked, this, &Rs232OptionGroup::CheckBox_EnableRS232Click);
    connect(ComboBox_COMPort, &QComboBox::activated, this, &Rs232OptionGroup::ComboBox_COMPortChange);
    connect(ComboBox_RS232Parity, &QComboBox::activated, this, &Rs232OptionGroup::ComboBox_RS232ParityChange);
    connect(&link_, &Rs232StationLink::statusChanged, this,
            [this](const QString& text, const QColor& color) { ShowStatus(Label_RS232CurrentStatus, text, color); });
    connect(&link_, &Rs232StationLink::commandReceived, Edit_RS232RcvString, &QLineEdit::setText);
}

void Rs232OptionGroup::ZovPageInit() {
    // Both lists are set before the port is opened, because CheckBox_EnableRS232Click takes port
    // and parity from the lists and not from the settings.
    ComboBox_COMPort->setCurrentIndex(system_.ComportIndex);
    ComboBox_RS232Parity->setCurrentIndex(system_.RS232Parity);
    if (system_.EnableUART) {
        CheckBox_EnableRS232->setChecked(true);
        // setChecked sends no clicked signal, so the handler that opens the port is called
        // directly.
        CheckBox_EnableRS232Click();
    }
}

void Rs232OptionGroup::CheckBox_EnableRS232Click() {
    bool on = CheckBox_EnableRS232->isChecked();
    if (on) {
        // The device name is worked out from a copy that carries the index shown in the list; the
        // settings' own ComportIndex changes only in ComboBox_COMPortChange.
        settings::SYSTEM_INI chosen = system_;
        chosen.ComportIndex = ComboBox_COMPort->currentIndex();
        link_.Open(QString::fromStdString(StationSerialDevice(chosen)), ComboBox_RS232Parity->currentIndex());
    } else {
        link_.Close();
    }
    // The setting follows the box and not the success of Open: after "Connect Fail" it is still 1,
    // and the next ZovPageInit tries the port again. The result of Open reaches the user through
    // statusChanged.
    system_.EnableUART = on ? 1 : 0;
    (void)settings::WriteSystemIniBool(toolFolder_, "RS232", "EnableUART", on);
}

// Only stores the choice. A link that is already open stays on its port, and the new one counts
// from the next time the box is checked; the same holds for the parity below.
void Rs232OptionGroup::ComboBox_COMPortChange() {
    system_.ComportIndex = ComboBox_COMPort->currentIndex();
    WriteSystemIniInteger(toolFolder_, "RS232", "ComportIndex", system_.ComportIndex);
}

void Rs232OptionGroup::ComboBox_RS232ParityChange() {
    system_.RS232Parity = ComboBox_RS232Parity->currentIndex();
    WriteSystemIniInteger(toolFolder_, "RS232", "RS232Parity", system_.RS232Parity);
}

TcpIpGroup::TcpIpGroup(TcpStationClient& client, settings::SYSTEM_INI& system,
                       const settings::TestProcedureStruct& procedure, std::filesystem::path toolFolder,
                       QWidget* parent)
    : QGroupBox("TCP/IP", parent), client_(client), system_(system), procedure_(procedure),
      toolFolder_(std::move(toolFolder)) {
    setObjectName("GroupBox_TCPIP");
    Edit_IP1 = Named<QLineEdit>(this, "Edit_IP1");
    Edit_IP2 = Named<QLineEdit>(this, "Edit_IP2");
    Edit_IP3 = Named<QLineEdit>(this, "Edit_IP3");
    Edit_IP4 = Named<QLineEdit>(this, "Edit_IP4");
    Edit_TCPIPPort = Named<QLineEdit>(this, "Edit_TCPIPPort");
    Button_ConnectTCPIP = Named<QPushButton>(this, "Button_ConnectTCPIP", "Connect");
    Label_CurrentTCPIPStatus = Named<QLabel>(this, "Label_CurrentTCPIPStatus", "");
    Edit_TCPRcvString = Named<QLineEdit>(this, "Edit_TCPRcvString");

    auto* grid = new QGridLayout(this);
    // The key-press handlers take digits only; the validator drops every other key the same way.
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    int column = 0;
    for (QLineEdit* edit : {Edit_IP1, Edit_IP2, Edit_IP3, Edit_IP4, Edit_TCPIPPort}) {
        // setValidator takes no ownership: the five edits share one validator, which belongs to
        // the group.
        edit->setValidator(digits);
        grid->addWidget(edit, 0, column++);
    }
    // Two rows: the group sits in the window's bottom area, whose height is fixed.
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(2);
    grid->addWidget(Button_ConnectTCPIP, 1, 0);
    grid->addWidget(Label_CurrentTCPIPStatus, 1, 1);
    // Spans columns 2 to 4, so that the text field ends under the fifth edit of the row above.
    grid->addWidget(Edit_TCPRcvString, 1, 2, 1, 3);

    EditChange(Edit_IP1, &settings::SYSTEM_INI::IPHigh, "IPHigh");
    EditChange(Edit_IP2, &settings::SYSTEM_INI::IPMid1, "IPMid1");
    EditChange(Edit_IP3, &settings::SYSTEM_INI::IPMid2, "IPMid2");
    EditChange(Edit_IP4, &settings::SYSTEM_INI::IPLow, "IPLow");
    EditChange(Edit_TCPIPPort, &settings::SYSTEM_INI::Port, "Port");
    connect(Button_ConnectTCPIP, &QPushButton::clicked, this, &TcpIpGroup::Button_ConnectTCPIPClick);
    connect(&client_, &TcpStationClient::statusChanged, this,
            [this](const QString& text, const QColor& color) { ShowStatus(Label_CurrentTCPIPStatus, text, color); });
    connect(&client_, &TcpStationClient::messageReceived, Edit_TCPRcvString, &QLineEdit::setText);
}

// One handler serves all five edits: the member pointer says which setting to change and the key
// where to write it. textEdited is sent for the user's typing only, so the setText calls of
// TCPIPInit write nothing back. Typing 192 into an empty edit stores 1, 19 and 192 in turn.
void TcpIpGroup::EditChange(QLineEdit* edit, std::int32_t settings::SYSTEM_INI::*field, const char* key) {
    connect(edit, &QLineEdit::textEdited, this, [this, field, key](const QString& text) {
        // An edit cleared before a new number is typed keeps the last value in the settings
        // instead of storing 0.
        if (text.isEmpty()) return;
        bool ok = false;
        int value = text.toInt(&ok);
        if (!ok) return;  // more digits than an integer holds: not taken
        // The settings object takes the value even when there is no System.ini; only the write to
        // the file is then left out.
        system_.*field = value;
        WriteSystemIniInteger(toolFolder_, "TCP/IP", key, value);
    });
}

void TcpIpGroup::TCPIPInit() {
    Edit_IP1->setText(QString::number(system_.IPHigh));
    Edit_IP2->setText(QString::number(system_.IPMid1));
    Edit_IP3->setText(QString::number(system_.IPMid2));
    Edit_IP4->setText(QString::number(system_.IPLow));
    Edit_TCPIPPort->setText(QString::number(system_.Port));
}

void TcpIpGroup::Button_ConnectTCPIPClick() {
    // Shows the stored numbers again before connecting, so that an edit left empty, or holding a
    // number that was not taken, displays what is really used.
    if (!client_.IsActive() && system_.AUTOCONNECTNET) TCPIPInit();
    // The endpoint is built from the settings, which EditChange keeps up to date, and not from the
    // text in the edits.
    client_.ToggleConnection(StationClientEndpoint(system_, procedure_));
}

}  // namespace fabtool::stations
