/*
 * Decides whether a collected record may be saved and supplies the text rules of the overlay
 * panels. ValidateParameters runs its checks in a fixed order and returns the first refusal, so
 * one Save shows one reason. The other public functions keep no state and do not depend on each
 * other: they turn texts or numbers into a message, a pair or a derived identifier.
 */
#include "ParameterValidation.h"

#include <cstdio>

#include "CapacitySizing.h"
#include "GenericHelpers.h"

namespace fabtool::ui::parameter {

namespace {
bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The clock is the little-endian 16-bit word at offset 932: bytes 45 01 (hex) give 0x0145 = 325,
// the lowest value the rule can refuse. An image under 934 bytes lacks the second byte, so the
// rule passes it.
std::optional<Refusal> FlashClockRule(std::string_view part, std::span<const std::uint8_t> image, std::int32_t debugFlag) {
    if (image.size() < 934) return std::nullopt;
    unsigned clock = image[932] | (image[933] << 8);
    // Bit value 2 of the debug flag switches the whole rule off.
    if (clock < 325 || (debugFlag & 2)) return std::nullopt;
    struct Vendor { const char* name; const char* a; const char* b; };
    static constexpr Vendor kVendors[] = {
        {"Toshiba", "bics2", "bics3"}, {"Hynix", "V3", "V4"}, {"Sandisk", "bics2", "bics3"}, {"Samsung", "V3", "V4"}};
    // The first vendor name found in the part number decides; later rows are not tried. The search
    // is case-sensitive.
    for (const auto& v : kVendors) {
        if (!Has(part, v.name)) continue;
        if (Has(part, v.a) || Has(part, v.b))
            return Refusal{std::string(v.name) + " flash cannot support Flash Clock >= 325Mhz, please select other setting!"};
        return std::nullopt;
    }
    return std::nullopt;
}

// A whole decimal number (optional sign) or nothing.
std::optional<long> StrictDecimal(std::string_view text) {
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // Refuses empty text, a lone sign and more than ten characters, the sign included.
    if (i == text.size() || text.size() > 10) return std::nullopt;
    long v = 0;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
        v = v * 10 + (text[k] - '0');
    }
    // text[0] exists here, because empty text has already left at the length test.
    return text[0] == '-' ? -v : v;
}
}  // namespace

std::optional<Refusal> ValidateParameters(const settings::TestProcedureStruct& r, const settings::SYSTEM_INI& s,
                                          std::optional<std::span<const std::uint8_t>> image) {
    // Without a light-switch image the caller shows its "File Path Error" box and the rule is skipped.
    if (image)
        if (auto refusal = FlashClockRule(r.FlashPartNum, *image, s.DebugFlag)) return refusal;
    if (s.ShowSmartTemperature && !s.Vornick) {
        auto value = StrictDecimal(r.SmartTemperatureValue);
        if (!value)
            return Refusal{"'" + std::string(r.SmartTemperatureValue) + "' is not a valid integer value", RefusalBox::Error};
        if (*value < 0 || *value > 100)
            return Refusal{"Smart Temperature Value Must be 0~100, Please Modify Setting!"};
    }
    if (auto error = DiskSizeError(r)) return Refusal{*error, RefusalBox::Error};
    if (auto error = ManualSizeError(r)) return Refusal{*error, RefusalBox::Error};
    if (auto error = CapacityRangeError(r)) return Refusal{*error, RefusalBox::Error};
    return std::nullopt;
}

std::optional<std::string> PsidLengthError(std::string_view psid, std::string_view msid) {
    std::string text;
    if (psid.size() != 32) text = "PSID have to be 32 characters";
    if (msid.size() != 16) text += (text.empty() ? "" : " and \n\r") + std::string("MSID have to be 16 characters");
    if (text.empty()) return std::nullopt;
    return text;
}

// Neighbours are compared from A6 down and equal values pass: 5,5,4,4,6,7 reports A6 against A5,
// although A5 against A4 is wrong too.
std::optional<std::string> TemperatureOffsetOrderError(const std::array<std::int32_t, 6>& a) {
    for (int i = 5; i >= 1; --i)
        if (a[static_cast<std::size_t>(i)] > a[static_cast<std::size_t>(i - 1)])
            return "Normalization A" + std::to_string(i + 1) + " Theta Jc can't greater than Normalization A" +
                   std::to_string(i) + " Theta Jc";
    return std::nullopt;
}

// The pair with the lowest later position wins: bytes 1,2,2,1 give (3,2), not (4,1).
std::optional<std::pair<int, int>> FindDuplicateOffset(std::span<const std::string> offsets) {
    std::vector<int> bytes;
    for (const auto& t : offsets) {
        // A text shorter than two characters is filled with NULs, so the buffer stays terminated.
        char pair[3] = {t.size() > 0 ? t[0] : '\0', t.size() > 1 ? t[1] : '\0', '\0'};
        bytes.push_back(HexPairToByte(pair));
    }
    for (std::size_t n = 1; n < bytes.size(); ++n)
        for (std::size_t m = 0; m < n; ++m)
            if (bytes[n] == bytes[m]) return std::pair{static_cast<int>(n + 1), static_cast<int>(m + 1)};
    return std::nullopt;
}

std::string DuplicateOffsetMessage(std::pair<int, int> p) {
    return "Offset " + std::to_string(p.first) + " and " + std::to_string(p.second) + " is the same, please modify it!";
}

std::string DefaultAuthOffsetText(int n) {
    char text[8];
    // The mask keeps the text at two digits: 11 gives "0A", and 257 wraps to "00".
    std::snprintf(text, sizeof text, "%02X", (n - 1) & 0xFF);
    return text;
}

// "a1b2c3" becomes EUI64 "0000000000C3B2A1", and NGUID adds sixteen zeros. A short OUI is filled
// with zeros on the right.
OuiIdentifiers DeriveFromOui(std::string_view oui) {
    std::string o = "000000";
    for (std::size_t i = 0; i < 6 && i < oui.size(); ++i) {
        char c = oui[i];
        o[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    OuiIdentifiers id;
    id.eui64 = std::string(10, '0') + o.substr(4, 2) + o.substr(2, 2) + o.substr(0, 2);
    id.nguid = id.eui64 + std::string(16, '0');
    return id;
}

// "SN12345" gives "0100002345"; a serial of four characters or fewer is used whole.
std::string ExtIdFromBeginSn(std::string_view beginSn) {
    return "010000" + std::string(beginSn.size() > 4 ? beginSn.substr(beginSn.size() - 4) : beginSn);
}

}  // namespace fabtool::ui::parameter
