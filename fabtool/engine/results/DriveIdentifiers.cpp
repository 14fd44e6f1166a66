/*
 * Derives a drive's identity values from configuration texts, serials and option switches, and
 * reads a few marks out of drive data. Most builders follow one path: Digits cuts a text to a
 * fixed width, an optional step reverses byte order, and HexBytes turns the digits into bytes, so
 * later steps can rely on exact lengths. The functions keep no state between calls, but the NQN
 * text depends on the current clock and the random text draws on a process-wide generator.
 */
#include "results/DriveIdentifiers.h"

#include <algorithm>
#include <cstring>

#include "GenericHelpers.h"
#include "platform/Clock.h"
#include "results/IdentityRandom.h"
#include "results/TextFormat.h"

namespace fabtool::engine {
namespace {

// The configuration texts are fixed-width fields. A character past a shorter text counts as
// the digit 0, as the zero bytes behind the text in the field did; nothing is read past the
// text itself.
std::string Digits(std::string_view text, std::size_t from, std::size_t count) {
    std::string out(count, '0');
    // Without a zero byte find returns npos, and the minimum then keeps the whole text.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    for (std::size_t i = 0; i < count && from + i < text.size(); ++i) out[i] = text[from + i];
    return out;
}

// Takes two digits per byte, and bytes past the end of the text stay zero. The callers here pass
// exactly 2 * N digits.
template <std::size_t N>
std::array<std::uint8_t, N> HexBytes(std::string_view hex) {
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N && 2 * i < hex.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(ParseHex32(hex.substr(2 * i, 2), 2));
    }
    return bytes;
}

// A character that is no hex digit counts as 0, so the pair "G1" becomes 0x01.
int NibbleOrZero(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool OptionOn(std::int32_t value) { return value != 0; }

}  // namespace

// Reverses the first three bytes and the last five as separate groups: 50 A1 B2 C0 11 22 33 44
// becomes B2 A1 50 44 33 22 11 C0. Applying it twice restores the input.
Identifier8 ReorderedIdentifier(const Identifier8& b) {
    return {b[2], b[1], b[0], b[7], b[6], b[5], b[4], b[3]};
}

// With ChannelFW2 off the order is always changed; with it on, both EUI-64 options are needed.
bool IdentifiersReordered(const settings::SYSTEM_INI& options) {
    return (OptionOn(options.Eui64ByNvme) && OptionOn(options.UseEui64Ver1)) || !OptionOn(options.ChannelFW2);
}

// Swaps whole pairs from the outside in, so "010203" becomes "030201" and a middle pair stays put.
// The length is limited to the text and to 64 and rounded down to even, which leaves an odd last
// character where it is.
void ReverseHexBytePairs(std::string& text, std::size_t length) {
    length = std::min({length, text.size(), std::size_t{64}}) & ~std::size_t{1};
    const std::size_t pairs = length / 2;
    for (std::size_t i = 0; i < pairs / 2; ++i) {
        std::size_t j = pairs - 1 - i;
        std::swap(text[2 * i], text[2 * j]);
        std::swap(text[2 * i + 1], text[2 * j + 1]);
    }
}

Identifier8 BuildVendorWwn(std::string_view serial, WwnSerialReading reading, const settings::SYSTEM_INI& options) {
    Identifier8 wwn{0x50, 0xA1, 0xB2, 0xC0, 0, 0, 0, 0};
    serial = serial.substr(0, std::min(serial.find('\0'), serial.size()));
    if (reading == WwnSerialReading::Decimal) {
        // The unsigned type makes the shifts below plain byte extraction even for a negative
        // number. The high byte goes first: 305419896 is 0x12345678 and fills bytes 4 to 7 with 12
        // 34 56 78.
        auto value = static_cast<std::uint32_t>(ParseSignedDec(serial, 10));
        for (int i = 0; i < 4; ++i) wwn[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    } else {
        // The hexadecimal reading skips three characters and uses the next eight: "ABC12345678"
        // also gives 12 34 56 78. A shorter serial is filled up with zeros.
        std::string hex = Digits(serial, 3, 8);
        for (std::size_t i = 0; i < 4; ++i) {
            wwn[4 + i] = static_cast<std::uint8_t>(NibbleOrZero(hex[2 * i]) * 16 + NibbleOrZero(hex[2 * i + 1]));
        }
    }
    return IdentifiersReordered(options) ? ReorderedIdentifier(wwn) : wwn;
}

Identifier16 BuildNguidFromIds(const settings::TestProcedureStruct& config, const settings::SYSTEM_INI& options) {
    std::string ieee = Digits(config.IEEE, 0, 6);
    // Either source yields ten digits, the second as 6 + 4. With 6 before and 16 after, that makes
    // the 32 digits HexBytes<16> needs.
    std::string extension = OptionOn(options.ManualExtID) ? Digits(config.ExtID, 0, 10)
                                                          : "010000" + Digits(config.SERIALBEGIN, 16, 4);
    std::string vendorExtension = Digits(config.VsExtID, 0, 16);
    if (IdentifiersReordered(options)) {
        // Each part is reversed on its own, so it keeps its place in the identifier and only its
        // inner byte order changes.
        ReverseHexBytePairs(ieee, ieee.size());
        ReverseHexBytePairs(extension, extension.size());
        ReverseHexBytePairs(vendorExtension, vendorExtension.size());
    }
    return HexBytes<16>(ieee + extension + vendorExtension);
}

Eui64Ids BuildEui64FromIds(const settings::TestProcedureStruct& config, const settings::SYSTEM_INI& options) {
    Eui64Ids ids;
    ids.eui64 = HexBytes<8>(Digits(config.EUI64, 0, 16));
    // ChannelFW2 alone decides here, without the two EUI-64 options, and the company id keeps its
    // order in both cases.
    if (!OptionOn(options.ChannelFW2)) ids.eui64 = ReorderedIdentifier(ids.eui64);
    ids.companyId = HexBytes<3>(Digits(config.IEEE, 0, 6));
    return ids;
}

Identifier16 BuildNguidFromOuiSn(const settings::TestProcedureStruct& config, std::string_view serial) {
    // The serial's characters 8-9, 6-7, 4-5, 2-3, 0-1 in place of the template's first ten.
    const std::string first10 = Digits(serial, 0, 10);
    std::string reversed;
    // For "1234567890" this gives "9078563412": the pairs change places, but the digits inside a
    // pair do not.
    for (int group = 4; group >= 0; --group) reversed += first10.substr(static_cast<std::size_t>(2 * group), 2);

    std::string nguidText = Digits(config.OuiNGUID, 0, 32);
    // Digits has already padded the template to 32 characters, so ten replaced by ten keeps the
    // length.
    nguidText.replace(0, 10, reversed);
    Identifier16 nguid = HexBytes<16>(nguidText);

    std::string eui64Text = Digits(config.OuiEUI64, 0, 16);
    eui64Text.replace(0, 10, reversed);
    Identifier8 eui64 = ReorderedIdentifier(HexBytes<8>(eui64Text));

    Identifier16 out{};
    // Bytes 0 to 7 of the result are the reordered EUI-64, and bytes 8 to 15 are the second half
    // of the NGUID text.
    std::copy(eui64.begin(), eui64.end(), out.begin());
    std::copy(nguid.begin() + 8, nguid.end(), out.begin() + 8);
    return out;
}

std::string SubsystemNqnText(std::string_view serial, std::string_view domain) {
    platform::LocalTime now = platform::CurrentClock().Now();
    return FormatText("nqn.%d-%02d.com.%s:nvm-subsystem-sn-%s", now.year, now.month, std::string(domain).c_str(),
                      std::string(serial.substr(0, std::min(serial.find('\0'), serial.size()))).c_str());
}

// Copies at most size - 1 characters and writes no terminator, so the caller has to pass a zeroed
// buffer if it reads the result as a C string.
void BuildSubsystemNqn(std::span<char> output, std::string_view serial, std::string_view domain) {
    if (output.empty()) return;
    std::string text = SubsystemNqnText(serial, domain);
    std::size_t count = std::min(text.size(), output.size() - 1);
    std::memcpy(output.data(), text.data(), count);
}

std::string RandomAlnumText(int length) {
    // A negative length would turn into a huge one in the cast below.
    if (length <= 0) return {};
    return IdentityRandom::Process().NextSerial(static_cast<std::size_t>(length));
}

// Counts up from the right at the positions where the mask has "#"; other characters are stepped
// over. Decimal "0199" under "####" becomes "0200", and "99" under "##" wraps to "00". At most 20
// characters are kept.
std::string IncrementSerial(std::string_view serial, std::string_view mask, SerialDigits digits) {
    std::string work(serial.substr(0, std::min({serial.find('\0'), serial.size(), std::size_t{20}})));
    const char limit = digits == SerialDigits::Hexadecimal ? 'F' : '9';
    for (std::size_t i = work.size(); i-- > 0;) {
        if (i >= mask.size() || mask[i] != '#') continue;
        char& c = work[i];
        // The character after '9' is not 'A', so hexadecimal counting has to jump there. 'F' + 1
        // is 'G', which exceeds the limit and carries.
        if (digits == SerialDigits::Hexadecimal && c == '9') c = 'A';
        else c = static_cast<char>(c + 1);
        if (c <= limit) return work;
        c = '0';  // carry on to the next "#" to the left; past the leftmost one it is dropped
    }
    return work;
}

bool IsRdtDrive(std::span<const std::uint8_t> driveInfo, std::span<const std::uint8_t> mpInfo) {
    constexpr std::string_view kTag = "RDT";
    // When MP info is given it decides alone: a short buffer or a missing tag means no, and the
    // drive info is not consulted.
    if (!mpInfo.empty()) {
        if (mpInfo.size() < 5056 + 16) return false;
        std::string_view area(reinterpret_cast<const char*>(mpInfo.data() + 5056), 16);
        return area.find(kTag) != std::string_view::npos;
    }
    // The tag's three bytes start at 518, so 521 bytes are the least that can be compared.
    if (driveInfo.size() < 521) return false;
    return std::memcmp(driveInfo.data() + 518, kTag.data(), 3) == 0;
}

int DriveInfoFlagBit3(std::span<const std::uint8_t> driveInfo) {
    // A buffer that does not reach byte 208 reads as a cleared flag.
    return driveInfo.size() > 208 ? (driveInfo[208] >> 3) & 1 : 0;
}

int DriveInfoFlagBit0(std::span<const std::uint8_t> driveInfo) {
    return driveInfo.size() > 208 ? driveInfo[208] & 1 : 0;
}

}  // namespace fabtool::engine
