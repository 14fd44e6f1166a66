/*
 * Turns a port-info INI into the station's host address and into the PORTINDEXn keys of the same
 * file. ReadPortInfoIni drives the rest: it loads the file, lets WritePortIndexKeys rewrite the
 * keys inside one batch, and then hands the address to SplitAddress. Both helpers parse their
 * decimals through LeadingDecimal, so odd text gives a number instead of an error. The caller's
 * records are filled after the batch has been saved.
 */
#include "PortInfoIni.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string>

#include "FieldRef.h"

namespace fabtool::settings {
namespace fs = std::filesystem;
using platform::Expected;
using platform::IniFile;
using platform::MakeError;

namespace {

// A decimal number with leading blanks and a sign, stopping at the first non-digit; nothing
// convertible gives 0. Out-of-range digits saturate instead of wrapping into a wrong value.
std::int32_t LeadingDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    // The cap is applied after each digit, so the 64-bit value stays far from overflow however
    // long the text is: "99999999999" ends as 2147483647.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) value = INT32_MAX;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

std::array<std::int32_t, 4> SplitAddress(std::string_view address) {
    std::array<std::int32_t, 4> octets{};
    std::size_t pos = 0;
    for (std::size_t part = 0; part < octets.size(); ++part) {
        // An apostrophe also ends a part, but it ends the whole address too: "10.0.3'7" gives 10,
        // 0, 3 and 0.
        std::size_t end = address.find_first_of(".'", pos);
        if (end == std::string_view::npos) end = address.size();
        if (end == pos) break;  // an empty part ends the address
        octets[part] = LeadingDecimal(address.substr(pos, end - pos));
        if (end >= address.size() || address[end] != '.') break;
        pos = end + 1;
    }
    return octets;
}

Expected<void> WritePortIndexKeys(IniFile& ini, std::string_view set) {
    std::size_t start = 0;
    for (int k = 1; k <= kMaxPortIndexKeys; ++k) {
        std::size_t comma = set.find(',', start);
        std::string_view value = set.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                    : comma - start);
        char text[24];
        // The value lands as two hex digits between fixed zeros: the set "5,18" gives
        // PORTINDEX1=00000500 and PORTINDEX2=00001200.
        std::snprintf(text, sizeof text, "0000%.2X00", static_cast<unsigned>(LeadingDecimal(value)));
        if (auto w = ini.WriteString("INITIAL", "PORTINDEX" + std::to_string(k), text); !w) return w;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return {};
}

Expected<void> ReadPortInfoIni(const fs::path& path, TestProcedureStruct& record, SYSTEM_INI& system) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};
    IniFile ini(path);
    if (ini.loadFailed()) return MakeError(ini.loadError());
    std::int32_t hostPort = ini.ReadInteger("TCPIP", "HOST_PORT", 7000);
    std::string address = ini.ReadString("TCPIP", "HOST_IP_ADDR", "127.0.0.1");
    ini.BeginUpdate();
    if (auto w = WritePortIndexKeys(ini, ini.ReadString("PortSetting", "Set", "0,0,0,0")); !w) return w;
    if (auto w = ini.EndUpdate(); !w) return w;

    // A failed key or save has returned by now, so record and system change together or not at
    // all.
    record.HOST_PORT = hostPort;
    SetText(Field<&TestProcedureStruct::HOST_IP_ADDR>(), record, address);
    auto octets = SplitAddress(address);
    system.IPHigh = octets[0];
    system.IPMid1 = octets[1];
    system.IPMid2 = octets[2];
    system.IPLow = octets[3];
    system.Port = hostPort;
    return {};
}

}  // namespace fabtool::settings
