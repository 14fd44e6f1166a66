/*
 * Turns the settings records into what the station links open: a serial device path and two TCP
 * endpoints. Both endpoints pass through one port check, so callers test the valid flag and not
 * the port number.
 */
#include "StationSettings.h"

#include <cstring>

#include "StationPacket.h"
#include "platform/SerialPorts.h"

namespace fabtool::stations {

std::string StationSerialDevice(const settings::SYSTEM_INI& system) {
    // The list index counts from zero, so index 2 gives COM3.
    return platform::SerialDevicePath("COM" + std::to_string(system.ComportIndex + 1), system.ComportDevice);
}

namespace {

TcpEndpoint Endpoint(std::string host, std::int64_t port) {
    TcpEndpoint e;
    e.host = std::move(host);
    // The range is checked on the 64-bit value before the cast, since 70000 cut to 16 bits would
    // pass as port 4464.
    e.valid = port >= 1 && port <= 65535;
    e.port = e.valid ? static_cast<std::uint16_t>(port) : 0;
    return e;
}

}  // namespace

TcpEndpoint StationClientEndpoint(const settings::SYSTEM_INI& system, const settings::TestProcedureStruct& procedure) {
    if (system.AUTOCONNECTNET) {
        // strnlen stops at the field's size, so an address that fills it without a closing zero is
        // not read past its end.
        std::string host(procedure.HOST_IP_ADDR, strnlen(procedure.HOST_IP_ADDR, sizeof procedure.HOST_IP_ADDR));
        return Endpoint(std::move(host), procedure.HOST_PORT);
    }
    std::string host = std::to_string(system.IPHigh) + "." + std::to_string(system.IPMid1) + "." +
                       std::to_string(system.IPMid2) + "." + std::to_string(system.IPLow);
    return Endpoint(std::move(host), system.Port);
}

TcpEndpoint StationServerEndpoint(const settings::SYSTEM_INI& system) {
    return Endpoint(system.ServerListenAddress, kStationServerPort);
}

}  // namespace fabtool::stations
