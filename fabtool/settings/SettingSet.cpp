/*
 * Moves a station's identity orders between Setting.set and the in-memory table of port rows. The
 * mode keys and the per-port keys are two data tables that ReadSettingSet and WriteSettingSet both
 * walk, so a key added to a table is handled in both directions. Rows are treated as raw bytes
 * addressed by the offset and width of the key. Reading fills local copies and hands them over at
 * the end; writing undoes the byte order that reading applied. SnChangerCaption stands apart and
 * adapts a caption to the mode.
 */
#include "SettingSet.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "GenericHelpers.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace fabtool::settings {
namespace fs = std::filesystem;
using platform::Expected;
using platform::IniFile;
using platform::MakeError;

namespace {

constexpr const char* kSection = "SNINDICATOR";

// The NGUID and EUI-64 texts are written most significant byte first; the drive wants the
// first eight bytes in this order.
void SwapIdentifierBytes(std::uint8_t* bytes) {
    // Bytes 0..7 come out as 2 1 0 7 6 5 4 3. The three swaps touch different pairs, so running
    // the function twice restores the input, which is why reader and writer can share it. Bytes
    // from 8 on, as in an NGUID, keep their place.
    std::swap(bytes[0], bytes[2]);
    std::swap(bytes[3], bytes[7]);
    std::swap(bytes[4], bytes[6]);
}

std::string KeyName(const SnIndicatorKey& k, int port) {
    char name[48];
    std::snprintf(name, sizeof name, k.keyFormat, port);
    return name;
}

const std::array<SystemIniKey, 5>& ModeKeys() {
    static const std::array<SystemIniKey, 5> keys = {{
        {kSection, "ENSNINDICATOR", KeyKind::Int, 0, "", Field<&SYSTEM_INI::ENSNINDICATOR>()},
        {kSection, "ENEUI64Change", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ENEUI64Change>()},
        {kSection, "ENPSIDChange", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ENPSIDChange>()},
        {kSection, "ENCLEARSMART", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ENCLEARSMART>()},
        {kSection, "ENENGUIDChange", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ENENGUIDChange>()},
    }};
    return keys;
}

}  // namespace

// Widths of 16 and 8 stop one byte short of the nguid and eui64 arrays, which keeps their last
// byte zero.
const std::array<SnIndicatorKey, 5>& SnIndicatorKeys() {
    static const std::array<SnIndicatorKey, 5> keys = {{
        {"PHYSICALDRIVE%d_SN", SnKeyKind::Text, "nonExist", nullptr, offsetof(SnIndicatorRow, serialNumber), 21},
        {"PHYSICALDRIVE%d_MD", SnKeyKind::Text, "", nullptr, offsetof(SnIndicatorRow, modelName), 41},
        {"NGUID_%d", SnKeyKind::HexBytes, "", &SYSTEM_INI::ENENGUIDChange, offsetof(SnIndicatorRow, nguid), 16},
        {"EUI64_%d", SnKeyKind::HexBytes, "", &SYSTEM_INI::ENEUI64Change, offsetof(SnIndicatorRow, eui64), 8},
        {"PSID%d", SnKeyKind::Text, "", &SYSTEM_INI::ENPSIDChange, offsetof(SnIndicatorRow, psid), 33},
    }};
    return keys;
}

Expected<bool> ReadSettingSet(const fs::path& toolFolder, SYSTEM_INI& system, SnIndicatorTable& table) {
    fs::path path = platform::HostPath(toolFolder, "Setting.set");
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    IniFile ini(path);
    if (ini.loadFailed()) return MakeError(ini.loadError());

    // The flags go into a copy first, because the key gates below test them.
    SYSTEM_INI modes = system;
    for (const auto& k : ModeKeys()) {
        std::int32_t value = k.kind == KeyKind::Bool ? (ini.ReadBool(k.section, k.key, false) ? 1 : 0)
                                                     : ini.ReadInteger(k.section, k.key, 0);
        SetInt(k.field, modes, value);
    }
    SnIndicatorTable rows{};
    for (int port = 1; port <= kPortCount; ++port) {
        auto* row = reinterpret_cast<unsigned char*>(&rows[static_cast<std::size_t>(port - 1)]);
        for (const auto& k : SnIndicatorKeys()) {
            if (k.gate && !(modes.*k.gate)) continue;
            std::string value = ini.ReadString(kSection, KeyName(k, port), k.defaultText);
            if (value.empty() || value == k.defaultText) continue;
            if (k.kind == SnKeyKind::Text) {
                // A 21-character serial number fills its field without a terminator; longer text
                // is cut.
                std::memcpy(row + k.offset, value.data(), std::min(value.size(), k.width));
            } else {
                for (std::size_t i = 0; i < k.width; ++i) {
                    // The bounds test keeps substr from throwing on short text and leaves the
                    // remaining bytes zero. "0011223344556677" parses to 00 11 22 33 44 55 66 77
                    // and is stored as 22 11 00 77 66 55 44 33.
                    std::size_t at = 2 * i;
                    row[k.offset + i] =
                        at < value.size() ? static_cast<std::uint8_t>(ParseHex32(value.substr(at), 2)) : 0;
                }
                SwapIdentifierBytes(row + k.offset);
            }
        }
    }
    for (const auto& k : ModeKeys()) SetInt(k.field, system, GetInt(k.field, modes));
    table = rows;
    return true;
}

Expected<void> WriteSettingSet(const fs::path& path, const SYSTEM_INI& system, const SnIndicatorTable& table) {
    IniFile ini(path);
    if (ini.loadFailed()) return MakeError(ini.loadError());
    ini.BeginUpdate();
    for (const auto& k : ModeKeys()) {
        auto w = k.kind == KeyKind::Bool ? ini.WriteBool(kSection, k.key, GetInt(k.field, system) != 0)
                                         : ini.WriteInteger(kSection, k.key, GetInt(k.field, system));
        if (!w) return w;
    }
    for (int port = 1; port <= kPortCount; ++port) {
        // A copy, since the identifier bytes are swapped back in place below.
        SnIndicatorRow row = table[static_cast<std::size_t>(port - 1)];
        auto* bytes = reinterpret_cast<unsigned char*>(&row);
        for (const auto& k : SnIndicatorKeys()) {
            std::string value;
            if (k.kind == SnKeyKind::Text) {
                const char* text = reinterpret_cast<const char*>(bytes + k.offset);
                // A full field has no terminator, so the length is bounded by its width.
                value.assign(text, strnlen(text, k.width));
            } else {
                SwapIdentifierBytes(bytes + k.offset);
                bool any = false;
                char pair[3];
                for (std::size_t i = 0; i < k.width; ++i) {
                    any = any || bytes[k.offset + i] != 0;
                    std::snprintf(pair, sizeof pair, "%02X", bytes[k.offset + i]);
                    value += pair;
                }
                // An identifier of zeros counts as empty; the row cannot tell it from one that was
                // not given.
                if (!any) value.clear();
            }
            if (value.empty()) continue;
            if (auto w = ini.WriteString(kSection, KeyName(k, port), value); !w) return w;
        }
    }
    return ini.EndUpdate();
}

std::string SnChangerCaption(std::string caption, std::int32_t snIndicatorMode) {
    if (snIndicatorMode == 1) {
        std::size_t at = caption.find("FabTool");
        // Nine characters go, the word and two after it, matching the padded "FabTool  " written
        // below; a caption that ends sooner gives what it has.
        if (at != std::string::npos) caption.replace(at, std::min<std::size_t>(9, caption.size() - at), "SNChanger");
    } else {
        std::size_t at = caption.find("SNChanger");
        if (at != std::string::npos) caption.replace(at, 9, "FabTool  ");
    }
    return caption;
}

}  // namespace fabtool::settings
