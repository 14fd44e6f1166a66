#pragma once
// The checks of the Parameter page's Save and of its two overlay panels, as plain functions: an
// empty answer accepts, a text refuses with that text.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "SystemIni.h"
#include "TestProcedureStruct.h"

namespace fabtool::ui::parameter {

enum class RefusalBox : std::uint8_t { Warning, Error };
struct Refusal {
    std::string text;
    RefusalBox box = RefusalBox::Warning;
};

// lightSwitchImage: the flash part's light-switch image, or nothing when there is none (the
// flash-clock rule is then skipped).
std::optional<Refusal> ValidateParameters(const settings::TestProcedureStruct& record,
                                          const settings::SYSTEM_INI& system,
                                          std::optional<std::span<const std::uint8_t>> lightSwitchImage);

// PSID panel: exact lengths while the panel's enable box is checked.
std::optional<std::string> PsidLengthError(std::string_view psid, std::string_view msid);
// Temperature-offset panel: A1..A6 must not increase; the first violation from the bottom up.
std::optional<std::string> TemperatureOffsetOrderError(const std::array<std::int32_t, 6>& offsets);

// Authentication offsets: the first repeated pair (later, earlier), 1-based, or nothing.
std::optional<std::pair<int, int>> FindDuplicateOffset(std::span<const std::string> offsets);
std::string DuplicateOffsetMessage(std::pair<int, int> pair);
// Default text of offset n (1-based): n - 1 as two upper-case hex digits.
std::string DefaultAuthOffsetText(int n);

// EUI64 and NGUID derived from a six-digit OUI (upper case, byte order reversed).
struct OuiIdentifiers {
    std::string eui64, nguid;
};
OuiIdentifiers DeriveFromOui(std::string_view oui);

// "010000" and the last four characters of the Begin SN.
std::string ExtIdFromBeginSn(std::string_view beginSn);

}  // namespace fabtool::ui::parameter
