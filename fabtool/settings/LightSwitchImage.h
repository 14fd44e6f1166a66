#pragma once
// The light-switch image: the 4,096 bytes of controller firmware options that the final firmware
// reads, and the two ways item values are packed into it. The light-switch page packs its rows
// with byte-oriented rules (PackLightSwitchPageItem); the light-switch editor packs its whole
// document with bit-exact 64-bit fields and stores the image's check word (PackLightSwitchImage).
// Images already on drives were made by both, so both rule sets stay as they are; the one thing
// both now do differently is keep every value inside its field and every write inside the image.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fabtool {

inline constexpr std::size_t kLightSwitchImageSize = 4096;
// Bytes 32 to 35 hold the editor's check word: the CRC-16/ARC of the image computed while these
// four bytes are zero, little-endian, high half 0.
inline constexpr std::size_t kLightSwitchCheckWordOffset = 32;

using LightSwitchImage = std::array<std::uint8_t, kLightSwitchImageSize>;

// Limits of the page's items and of the editor's document. Readers refuse documents beyond them.
inline constexpr std::size_t kLightSwitchPageMaxOptions = 32;
inline constexpr std::size_t kLightSwitchPageMaxOptionLength = 255;
inline constexpr std::size_t kLightSwitchMaxTables = 20;
inline constexpr std::size_t kLightSwitchMaxItemsPerTable = 100;
inline constexpr std::size_t kLightSwitchMaxOptions = 64;
inline constexpr std::size_t kLightSwitchMaxOptionLength = 259;
inline constexpr std::size_t kLightSwitchMaxFieldLength = 511;

// One item of the light-switch page in its text form. For check and drop items `value` is the
// label of the chosen option, for text items the value text.
struct LIGHT_SWITCH_ITEM {
    std::string name;
    std::string value;
    std::string dataType;     // "str", "hex" or "dec"
    std::string offset;       // item offset as read, with its "h"
    std::string bitStart;     // decimal text
    std::string bitLength;    // decimal text
    std::string uiKind;       // "check", "drop" or "text"
    std::string optionCount;  // decimal text
    std::vector<std::string> options;  // "number/label", at most kLightSwitchPageMaxOptions

    bool operator==(const LIGHT_SWITCH_ITEM&) const = default;
};

// One item of the editor's document; numbers already read, the value holds the option's number.
struct LIGHT_SWITCH_CSV_ITEM {
    std::uint32_t state = 1;  // 1 shown, 0 hidden: an editor attribute, never packed
    std::string name;
    std::string value;
    std::string dataType;  // "str"/"2", "hex"/"1" or "dec"/"0"
    std::uint32_t offset = 0;
    std::uint32_t bitStart = 0;
    std::uint32_t bitLength = 0;
    std::string uiKind;  // "check"/"0", "drop"/"1" or "text"/"2"
    std::vector<std::string> options;  // the option count is options.size()

    bool operator==(const LIGHT_SWITCH_CSV_ITEM&) const = default;
};

struct LIGHT_SWITCH_TABLE {
    std::string name;
    std::uint32_t offset = 0;
    std::vector<LIGHT_SWITCH_CSV_ITEM> items;  // the item count is items.size()

    bool operator==(const LIGHT_SWITCH_TABLE&) const = default;
};

// The editor's whole document.
struct LIGHT_SWITCH_CSV {
    enum HeaderForm : std::int32_t { VersionLine = 0, HeaderBlock = 1 };
    std::int32_t headerForm = VersionLine;
    std::string fileName;
    std::string version;  // version-line form: the first line up to its first comma
    std::array<std::string, 5> headerLines;  // header-block form only
    std::vector<LIGHT_SWITCH_TABLE> tables;  // at most kLightSwitchMaxTables
    // Low 16 bits: the image CRC (from the CRC line, replaced when an image is packed);
    // high 16 bits: the file CRC read from the CRC line.
    std::uint32_t crcWord = 0;

    bool operator==(const LIGHT_SWITCH_CSV&) const = default;
};

// The number of the option whose label equals the item's value exactly, read as hexadecimal
// (up to its "h") when the data type contains "hex" and as decimal otherwise; 0 when no label
// matches.
std::int32_t LightSwitchOptionNumber(const LIGHT_SWITCH_ITEM& item);

// Writes one page item at table offset + item offset. False (and nothing written) when the item
// is malformed (negative bit start or length) or its bytes fall outside the image.
bool PackLightSwitchPageItem(LightSwitchImage& image, std::int32_t tableOffset, const LIGHT_SWITCH_ITEM& item);

// Writes every item of the document (shown or hidden), then the check word at bytes 32 to 35,
// and puts the image CRC into the low half of the document's CRC word. Items whose bytes fall
// outside the image are left out; their names are returned. A document without tables changes
// nothing.
std::vector<std::string> PackLightSwitchImage(LIGHT_SWITCH_CSV& document, LightSwitchImage& image);

// CRC-16/ARC of the 4,096 bytes as they stand.
std::uint16_t LightSwitchImageCrc(const LightSwitchImage& image);

}  // namespace fabtool
