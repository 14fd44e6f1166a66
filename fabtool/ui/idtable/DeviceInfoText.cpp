/*
 * Decodes fixed byte offsets of the controller's blocks into dialog texts, the id table and
 * flash-map lines. SlotOffset alone knows where an id sits, and both FlashIdsOf and FlashMapLines
 * go through it. Spans are indexed directly, so callers must pass full-size blocks and a channel
 * from 0 to 3. Card-mode and channel texts end their lines in CR LF, while flash-map lines carry
 * no ending.
 */
#include "DeviceInfoText.h"

#include <cstdio>

#include "IdTableRows.h"

namespace fabtool::idtable {
namespace {

constexpr std::size_t kRunModeAt = 4;
// Slots are eight bytes apart, ordered by CE and then channel, and their first six bytes are the
// id. CE 1, channel 2 is slot 1 * 4 + 2 = 6, at 48 + 6 * 8 = 96; the last slot starts at 168.
constexpr std::size_t SlotOffset(int channel, int ce) { return 48 + static_cast<std::size_t>(ce * 4 + channel) * 8; }

// Low byte first, with the shift binding before the or: bytes 0x34, 0x12 give 0x1234.
unsigned U16(std::span<const std::uint8_t> d, std::size_t at) { return d[at] | d[at + 1] << 8u; }

}  // namespace

FlashIdTable FlashIdsOf(std::span<const std::uint8_t> block) {
    FlashIdTable ids{};
    for (int ce = 0; ce < 4; ++ce)
        for (int ch = 0; ch < 4; ++ch)
            for (std::size_t n = 0; n < 6; ++n) ids[ce][ch][n] = block[SlotOffset(ch, ce) + n];
    return ids;
}

DeviceIdentity DeviceIdentityOf(std::span<const std::uint8_t> identify, std::span<const std::uint8_t> driveInfo) {
    DeviceIdentity identity;
    identity.serial = TextField(identify, 4, 20);
    identity.model = TextField(identify, 24, 40);
    identity.firmware = TextField(identify, 64, 8);
    identity.realIspVersion = TextField(driveInfo, 512, 16);
    identity.originalBad = std::to_string(U16(driveInfo, 60));
    identity.pretestBad = std::to_string(U16(driveInfo, 62));
    return identity;
}

std::string IdByteText(std::uint8_t value) {
    char text[16];
    // The precision pads to two digits, so 0x0A becomes "0A".
    std::snprintf(text, sizeof text, "%.2X", value);
    return text;
}

std::string ChannelFlashIdText(const FlashIdTable& ids, int channel) {
    std::string text;
    for (int ce = 0; ce < 4; ++ce) {
        const auto& id = ids[ce][channel];
        char line[128];
        std::snprintf(line, sizeof line, "%.2X, %.2X, %.2X, %.2X, %.2X, %.2X\r\n", id[0], id[1], id[2], id[3], id[4], id[5]);
        text += line;
    }
    return text;
}

std::string CardModeText(std::span<const std::uint8_t> d) {
    std::string text;
    char line[128];
    // line is overwritten by each call. A format must take exactly one integer, and its result has
    // to fit 127 characters or snprintf cuts it.
    auto add = [&](const char* format, unsigned value) {
        std::snprintf(line, sizeof line, format, value);
        text += line;
    };
    add("Total %d Channel\r\n", d[20]);
    add("Total %d CE\r\n", d[21]);
    add("Total %d Die Per CE\r\n", d[23]);
    add("%d Plane\r\n", d[19]);
    add("Total %d Intlv Ch Num\r\n", d[22]);
    add("%dK Page Flash\r\n", d[66]);
    add("Page Number: %d\r\n", U16(d, 70));
    add("Total FBlock Number: %d\r\n", U16(d, 50));
    text += "=============================\r\n";
    const unsigned cardMode = d[11], param = d[12], option = d[13];
    add("Card Mode = 0x%.2X\r\n", cardMode);
    // Interleave prints a line either way, while the three bits after it add one only when set:
    // 0x12 gives Enable Interleave and Enable SLC Mode.
    text += (cardMode & 0x02) ? "Enable Interleave\r\n" : "Disble Interleave\r\n";
    if (cardMode & 0x04) text += "Enable Multi-Die\r\n";
    if (cardMode & 0x10) text += "Enable SLC Mode\r\n";
    if (cardMode & 0x80) text += "Enable Sandisk Dynamic Read\r\n";
    text += "_____________________________\r\n";
    add("Flash Param = 0x%.2X\r\n", param);
    static constexpr struct {
        unsigned bit;
        const char* text;
    } kParamBits[] = {{1, "TLC Flash\r\n"},      {2, "Sync Mode\r\n"},          {3, "Toggle Mode\r\n"},
                      {4, "Reliable Mode\r\n"},  {5, "Multi-Plane Mode\r\n"},   {6, "With Primary Command\r\n"},
                      {7, "LSB Plane Bit\r\n"}};
    // Each entry tests its own bit: param 0x0A has bits 1 and 3 set and lists TLC Flash and Toggle
    // Mode. Bit 0 has no entry and shows only in the hex value above.
    for (const auto& b : kParamBits)
        if (param >> b.bit & 1u) text += b.text;
    text += "_____________________________\r\n";
    add("Flash Option = 0x%.2X\r\n", option);
    text += (option & 0x01) ? "Enable Multi-Plane Read\r\n" : "Disable Multi-Plane Read\r\n";
    text += (option & 0x02) ? "Enable Multi-Plane Program\r\n" : "Disable Multi-Plane Program\r\n";
    text += (option & 0x08) ? "Enable Cache Read\r\n" : "Disable Cache Read\r\n";
    text += (option & 0x10) ? "Enable Cache Program\r\n" : "Disable Cache Program\r\n";
    if (option & 0x20) text += "ONFI Mode\r\n";
    text += (option & 0x80) ? "Enable Snap Read\r\n" : "Disable Snap Read\r\n";
    return text;
}

std::vector<std::string> FlashMapLines(std::span<const std::uint8_t> flashIdBlock,
                                       std::span<const std::uint8_t> driveInfo, int channel) {
    // In ROM mode both masks become 0x0F and driveInfo is not read at all.
    const bool rom = flashIdBlock[kRunModeAt] == 0;
    const unsigned channelMask = rom ? 0x0F : driveInfo[16];
    const unsigned ceMask = rom ? 0x0F : driveInfo[17];
    std::vector<std::string> lines;
    for (int ce = 0; ce < 4; ++ce) {
        char text[128];
        int n = std::snprintf(text, sizeof text, "CE%-2d", ce);
        // A slot needs its channel bit and its CE bit: channelMask 0x03 with ceMask 0x01 leaves
        // only CE 0 of channels 0 and 1.
        const bool present = (channelMask >> channel & 1u) && (ceMask >> ce & 1u);
        for (std::size_t i = 0; i < 6; ++i) {
            // n is the length so far, so each byte is appended. A full line is 4 + 6 * 3 = 22
            // characters.
            if (present) n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %02X",
                                            flashIdBlock[SlotOffset(channel, ce) + i]);
            else n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " --");
        }
        lines.emplace_back(text);
    }
    return lines;
}

}  // namespace fabtool::idtable
