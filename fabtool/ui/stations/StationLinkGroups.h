#pragma once
// The two control groups the main window shows for its station links: GroupBox_RS232Option of
// the Zov page and GroupBox_TCPIP. Each edits its System.ini keys at once (only when
// System.ini exists) and drives its link; the main window places them and owns the links.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

#include "Rs232StationLink.h"
#include "StationSettings.h"
#include "TcpStationClient.h"

namespace fabtool::stations {

class Rs232OptionGroup : public QGroupBox {
    Q_OBJECT
public:
    Rs232OptionGroup(Rs232StationLink& link, settings::SYSTEM_INI& system, std::filesystem::path toolFolder,
                     QWidget* parent = nullptr);

    // ZovPageInit: the list indexes from the settings; with EnableUART the box is checked and
    // the port opened.
    void ZovPageInit();

    QCheckBox* CheckBox_EnableRS232;
    QComboBox* ComboBox_COMPort;
    QComboBox* ComboBox_RS232Parity;
    QLabel* Label_RS232CurrentStatus;
    QLineEdit* Edit_RS232RcvString;

    void CheckBox_EnableRS232Click();
    void ComboBox_COMPortChange();
    void ComboBox_RS232ParityChange();

private:
    Rs232StationLink& link_;
    settings::SYSTEM_INI& system_;
    std::filesystem::path toolFolder_;
};

class TcpIpGroup : public QGroupBox {
    Q_OBJECT
public:
    TcpIpGroup(TcpStationClient& client, settings::SYSTEM_INI& system, const settings::TestProcedureStruct& procedure,
               std::filesystem::path toolFolder, QWidget* parent = nullptr);

    // TCPIPInit: the [TCP/IP] values into the edits.
    void TCPIPInit();

    QLineEdit* Edit_IP1;
    QLineEdit* Edit_IP2;
    QLineEdit* Edit_IP3;
    QLineEdit* Edit_IP4;
    QLineEdit* Edit_TCPIPPort;
    QPushButton* Button_ConnectTCPIP;
    QLabel* Label_CurrentTCPIPStatus;
    QLineEdit* Edit_TCPRcvString;

    void Button_ConnectTCPIPClick();

private:
    void EditChange(QLineEdit* edit, std::int32_t settings::SYSTEM_INI::*field, const char* key);

    TcpStationClient& client_;
    settings::SYSTEM_INI& system_;
    const settings::TestProcedureStruct& procedure_;
    std::filesystem::path toolFolder_;
};

}  // namespace fabtool::stations
