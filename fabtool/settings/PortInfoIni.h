#pragma once
// The port-info INI that a station with a network-controlled switch names in its configuration
// ([TESTPROCEDURE] PORT_INFO): the station host's address and which hardware port belongs to
// which tool port. Reading it also rewrites its [INITIAL] PORTINDEXn keys, which the device
// mapping matches against each device's location id.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "SystemIni.h"
#include "TestProcedureStruct.h"
#include "platform/Expected.h"
#include "platform/IniFile.h"

namespace fabtool::settings {

// The device mapping reads PORTINDEX1..PORTINDEX12; more values are not written.
inline constexpr int kMaxPortIndexKeys = 12;

// Reads the file at path into HOST_IP_ADDR and HOST_PORT of record and the station address and
// port of system, then rewrites the PORTINDEX keys from [PortSetting] Set. A missing file
// changes nothing (the result is then ok).
platform::Expected<void> ReadPortInfoIni(const std::filesystem::path& path, TestProcedureStruct& record,
                                         SYSTEM_INI& system);

// [INITIAL] PORTINDEXk = "0000%.2X00" of the k-th comma-separated decimal value of set.
platform::Expected<void> WritePortIndexKeys(platform::IniFile& ini, std::string_view set);

// The four address octets of "a.b.c.d"; parts that are missing give 0.
std::array<std::int32_t, 4> SplitAddress(std::string_view address);

}  // namespace fabtool::settings
