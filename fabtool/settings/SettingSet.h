#pragma once
// Setting.set: written into the tool folder by a station tool before a run. Its [SNINDICATOR]
// section says which identity changes the station wants and, per port 1..12, the serial
// number, model name, NGUID, EUI-64 and PSID the drive in that port is to receive.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "SystemIni.h"
#include "platform/Expected.h"

namespace fabtool::settings {

inline constexpr int kPortCount = 12;

// One port's identities. Texts are zero-padded and carry no terminator when they fill the
// field; the run engine copies them by these widths.
struct SnIndicatorRow {
    char serialNumber[21];
    char modelName[41];
    std::uint8_t eui64[9];  // bytes 0..7, byte 8 zero
    char psid[33];
    std::uint8_t nguid[17];  // bytes 0..15, byte 16 zero

    friend bool operator==(const SnIndicatorRow&, const SnIndicatorRow&) = default;
};
static_assert(sizeof(SnIndicatorRow) == 121, "the run engine reads rows of 121 bytes");

// Row n - 1 belongs to port n.
using SnIndicatorTable = std::array<SnIndicatorRow, kPortCount>;

// The per-port keys of Setting.set, as data: "PHYSICALDRIVE%d_SN" and so on.
enum class SnKeyKind : std::uint8_t { Text, HexBytes };
struct SnIndicatorKey {
    const char* keyFormat;    // printf format with the port number
    SnKeyKind kind;
    const char* defaultText;  // a value equal to it counts as absent
    std::int32_t SYSTEM_INI::*gate;  // the mode flag that enables the key, or null
    std::size_t offset;       // field offset inside the row
    std::size_t width;        // characters copied, or bytes parsed
};
const std::array<SnIndicatorKey, 5>& SnIndicatorKeys();

// Reads toolFolder/Setting.set: the five mode flags into the first fields of system and the
// identities into table (zero-filled first). Without the file nothing changes and the result is
// false. A file that exists but cannot be read is an error and changes nothing.
platform::Expected<bool> ReadSettingSet(const std::filesystem::path& toolFolder, SYSTEM_INI& system,
                                        SnIndicatorTable& table);

// Writes the flags and rows into a Setting.set at path (the station tool's side; used by tests
// and tools). Empty fields are not written.
platform::Expected<void> WriteSettingSet(const std::filesystem::path& path, const SYSTEM_INI& system,
                                         const SnIndicatorTable& table);

// The main form's caption for the station mode: "FabTool" becomes "SNChanger" in mode 1, and
// "SNChanger" becomes "FabTool  " otherwise; a caption with neither word stays as it is.
std::string SnChangerCaption(std::string caption, std::int32_t snIndicatorMode);

}  // namespace fabtool::settings
