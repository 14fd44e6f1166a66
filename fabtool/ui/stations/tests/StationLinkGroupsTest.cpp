// The station control groups: their System.ini writes and their links.
#include <QKeyEvent>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "FakeRunControl.h"
#include "QtTestApp.h"
#include "StationLinkGroups.h"
#include "TempDir.h"
#include "platform/IniFile.h"

namespace fabtool::stations {
namespace {

// Drives the TCP/IP and RS232 control groups through their widgets and checks the settings
// structure, the link's state and the keys saved in System.ini. Each test builds a link on the
// shared queue and fake controller, then a group over that link, the settings and a temporary
// directory. The queue refers to the control, so control is declared first.
struct GroupFixture : ::testing::Test {
    GroupFixture() { testing::EnsureApp(); }
    TempDir dir;
    testing::FakeRunControl control;
    StationWorkQueue queue{control};
    settings::SYSTEM_INI system;
    settings::TestProcedureStruct procedure;

    void WriteSystemIni(const std::string& text) { std::ofstream(dir / "System.ini") << text; }
    std::string Key(const char* section, const char* key) {
        // The file is opened anew on each call, so the answer is what is on disk now; "(none)"
        // marks an absent key.
        platform::IniFile ini(dir / "System.ini");
        return ini.ReadString(section, key, "(none)");
    }
};

TEST_F(GroupFixture, TcpIpEditsTakeDigitsOnlyAndWriteTheirKeys) {
    WriteSystemIni("[TCP/IP]\r\nIPHigh=127\r\n");
    TcpStationClient client(queue, control, {});
    TcpIpGroup group(client, system, procedure, dir.path());
    // Set after the group is built: the 127 shown below proves that TCPIPInit reads the shared
    // settings when called.
    system.IPHigh = 127;
    group.TCPIPInit();
    EXPECT_EQ(group.Edit_IP1->text(), "127");

    group.Edit_IP1->clear();
    for (const char* key : {"1", "x", "0"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QApplication::sendEvent(group.Edit_IP1, &press);
    }
    EXPECT_EQ(group.Edit_IP1->text(), "10") << "a letter typed into Edit_IP1 is dropped";
    EXPECT_EQ(system.IPHigh, 10);
    EXPECT_EQ(Key("TCP/IP", "IPHigh"), "10");

    std::filesystem::remove(dir / "System.ini");
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, "5");
    QApplication::sendEvent(group.Edit_TCPIPPort, &press);
    EXPECT_FALSE(std::filesystem::exists(dir / "System.ini")) << "a missing System.ini is not created";
}

TEST_F(GroupFixture, ConnectButtonConnectsAndClosesAgain) {
    QTcpServer line;
    // Port 0 lets the system pick a free port, which is then copied into the settings before the
    // click.
    ASSERT_TRUE(line.listen(QHostAddress::LocalHost, 0));
    system.IPHigh = 127, system.IPMid1 = 0, system.IPMid2 = 0, system.IPLow = 1, system.Port = line.serverPort();
    TcpStationClient client(queue, control, {});
    TcpIpGroup group(client, system, procedure, dir.path());
    group.Button_ConnectTCPIP->click();
    // Connecting finishes only while events are processed, hence the wait; closing is checked
    // straight after the second click.
    ASSERT_TRUE(testing::WaitFor([&] { return group.Label_CurrentTCPIPStatus->text() == "Connected"; }));
    group.Button_ConnectTCPIP->click();
    EXPECT_FALSE(client.IsActive());
}

TEST_F(GroupFixture, EnableRs232OpensTheNamedDeviceAndRemembersTheChoice) {
    WriteSystemIni("[RS232]\r\nEnableUART=0\r\n");
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    // The slave side can't be opened until grantpt and unlockpt have succeeded on the master.
    ASSERT_EQ(::unlockpt(master), 0);
    system.ComportDevice = ::ptsname(master);
    system.RS232Parity = 0;
    // Memory says 1 while the file says 0, so reading "1" back later proves that ZovPageInit saved
    // the choice.
    system.EnableUART = 1;

    Rs232StationLink link(queue, control);
    Rs232OptionGroup group(link, system, dir.path());
    EXPECT_EQ(group.ComboBox_COMPort->count(), 25);
    EXPECT_EQ(group.ComboBox_COMPort->itemText(0), "COM 0");
    group.ZovPageInit();
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(group.Label_RS232CurrentStatus->text(), "Connected");
    EXPECT_EQ(Key("RS232", "EnableUART"), "1");

    group.CheckBox_EnableRS232->click();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(group.Label_RS232CurrentStatus->text(), "Standby");
    EXPECT_EQ(Key("RS232", "EnableUART"), "0");

    group.ComboBox_RS232Parity->setCurrentIndex(1);
    // Called directly, as setCurrentIndex emits no activated signal; the link is closed by now, so
    // the parity is saved without an open port.
    group.ComboBox_RS232ParityChange();
    EXPECT_EQ(Key("RS232", "RS232Parity"), "1");
    ::close(master);
}

}  // namespace
}  // namespace fabtool::stations
