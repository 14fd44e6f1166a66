#pragma once
// Where the station links connect, from the settings records.
#include <cstdint>
#include <string>

#include "SystemIni.h"
#include "TestProcedureStruct.h"

namespace fabtool::stations {

// The serial device of the RS-232 link: [RS232] ComportDevice when set, else the COM port of
// the list index (item 0, shown as "COM 0", opens COM1).
std::string StationSerialDevice(const settings::SYSTEM_INI& system);

struct TcpEndpoint {
    std::string host;
    std::uint16_t port = 0;
    bool valid = false;  // a port of 1 to 65535; anything else is not connected to
};

// Button_ConnectTCPIPClick: with AUTOCONNECTNET the port-info INI's host and port, else
// "%d.%d.%d.%d" of the [TCP/IP] octets and Port.
TcpEndpoint StationClientEndpoint(const settings::SYSTEM_INI& system, const settings::TestProcedureStruct& procedure);

// The station server's address: [TCP/IP] ServerListenAddress (empty: every interface), port 8246.
TcpEndpoint StationServerEndpoint(const settings::SYSTEM_INI& system);

}  // namespace fabtool::stations
