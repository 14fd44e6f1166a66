/*
 * Checks how settings become the serial device and TCP endpoints that a station uses. The first
 * two tests fill the records in memory and call the conversion functions directly. The last goes
 * through a System.ini in a temporary directory, reading, writing and rereading it, to show which
 * keys a write leaves alone.
 */
#include "StationSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "TempDir.h"

namespace fabtool::stations {
namespace {

TEST(StationSettings, SerialDeviceFollowsTheListIndexUnlessADeviceIsNamed) {
    settings::SYSTEM_INI system;
    system.ComportIndex = 0;  // the item shown as "COM 0" opens COM1
    EXPECT_EQ(StationSerialDevice(system), "/dev/ttyS0");
    system.ComportIndex = 4;
    EXPECT_EQ(StationSerialDevice(system), "/dev/ttyS4");
    // ComportIndex is still 4 here, so a named device wins over the list index.
    system.ComportDevice = "/dev/ttyUSB1";
    EXPECT_EQ(StationSerialDevice(system), "/dev/ttyUSB1");
}

TEST(StationSettings, ClientEndpointFromOctetsOrFromThePortInfoIni) {
    settings::SYSTEM_INI system;
    system.IPHigh = 10, system.IPMid1 = 1, system.IPMid2 = 2, system.IPLow = 30, system.Port = 20000;
    settings::TestProcedureStruct procedure;
    std::strcpy(procedure.HOST_IP_ADDR, "192.168.7.9");
    procedure.HOST_PORT = 7000;

    TcpEndpoint plain = StationClientEndpoint(system, procedure);
    EXPECT_EQ(plain.host, "10.1.2.30");
    EXPECT_EQ(plain.port, 20000);
    EXPECT_TRUE(plain.valid);

    // The four octets and Port stay set, so the new host and port can only come from the procedure
    // record.
    system.AUTOCONNECTNET = 1;
    TcpEndpoint fromPortInfo = StationClientEndpoint(system, procedure);
    EXPECT_EQ(fromPortInfo.host, "192.168.7.9");
    EXPECT_EQ(fromPortInfo.port, 7000);

    procedure.HOST_PORT = 70000;  // not a TCP port: nothing to connect to
    EXPECT_FALSE(StationClientEndpoint(system, procedure).valid);
}

TEST(StationSettings, StationKeysAreReadFromSystemIniAndNeverWrittenBack) {
    TempDir dir;
    {
        // The inner block closes the stream, which flushes the text to disk before ReadSystemIni
        // opens the file.
        std::ofstream ini(dir / "System.ini");
        ini << "[RS232]\r\nComportIndex=2\r\nComportDevice=/dev/ttyUSB0\r\n"
            << "[TCP/IP]\r\nServerListenAddress=192.168.10.5\r\n";
    }
    settings::SYSTEM_INI system;
    settings::SystemIniExtras extras;
    ASSERT_TRUE(settings::ReadSystemIni(dir.path(), system, extras));
    EXPECT_EQ(StationSerialDevice(system), "/dev/ttyUSB0");
    TcpEndpoint server = StationServerEndpoint(system);
    EXPECT_EQ(server.host, "192.168.10.5");
    // The ini text names no server port, so 8246 is what the endpoint gets without one.
    EXPECT_EQ(server.port, 8246);

    // A full write of the record leaves the station's own keys as the administrator wrote them.
    system.ComportDevice = "/dev/other";
    ASSERT_TRUE(settings::WriteSystemIni(settings::SystemIniPath(dir.path()), system, 0));
    // A fresh record is needed, since system now holds "/dev/other" in memory and would not show
    // what the file kept.
    settings::SYSTEM_INI again;
    ASSERT_TRUE(settings::ReadSystemIni(dir.path(), again, extras));
    EXPECT_EQ(again.ComportDevice, "/dev/ttyUSB0");

    settings::SYSTEM_INI none;
    EXPECT_EQ(StationServerEndpoint(none).host, "");  // every interface
}

}  // namespace
}  // namespace fabtool::stations
