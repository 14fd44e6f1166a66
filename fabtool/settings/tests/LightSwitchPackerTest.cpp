/*
 * Packs light switch items into the 4096-byte image and compares the bytes in and around each
 * field. PackLightSwitchPageItem takes one item whose numbers are text and tells by its result
 * whether the item lay inside the image. PackLightSwitchImage takes a whole document with numeric
 * fields, returns the names of the items it left out and finishes with a check word. Both add the
 * table's offset to the item's and mask a value to its field, but the page pads a short string
 * with spaces while the editor leaves the rest of the field alone.
 */
#include <gtest/gtest.h>

#include <map>

#include "GenericHelpers.h"
#include "settings/LightSwitchImage.h"

namespace fabtool {
namespace {

using Bytes = std::map<std::size_t, std::uint8_t>;

// The offset is hex text ending in h, while bit start, bit length and option count are decimal
// text, so parsing them is part of what is tested.
LIGHT_SWITCH_ITEM PageItem(std::string dataType, std::string offset, int bitStart, int bitLength, std::string uiKind,
                           std::string value, std::vector<std::string> options = {}) {
    LIGHT_SWITCH_ITEM item;
    item.name = "item";
    item.value = std::move(value);
    item.dataType = std::move(dataType);
    item.offset = std::move(offset);
    item.bitStart = std::to_string(bitStart);
    item.bitLength = std::to_string(bitLength);
    item.uiKind = std::move(uiKind);
    item.optionCount = std::to_string(options.size());
    item.options = std::move(options);
    return item;
}

TEST(LightSwitchPagePacker, CaseTable) {
    struct Case {
        const char* what;
        // Added to the item's own offset: 0x100 and 10h give byte 0x110.
        std::int32_t tableOffset;
        LIGHT_SWITCH_ITEM item;
        // Bytes not named here start at 0.
        Bytes before;
        Bytes after;  // every byte named in before or after is checked
    };
    const std::vector<std::string> onOff = {"0h/Disable", "1h/Enable"};
    // Narrow fields are cleared, then set: 0x05 with Ah in bits 4 to 7 becomes 0xA5, and 0h in
    // bits 2 to 4 of 0xFF leaves 0xE3. A bit start of 8 or more moves a narrow field on, so bit 10
    // is bit 2 of byte 1: 0xFF loses 0x0C and gains 2 shifted left by 2, which gives 0xFB. The
    // 16-bit decimal 4660 is 0x1234 and is stored low byte first, as 0x34, 0x12. Check and drop
    // items pack the number of the option whose label they hold.
    const Case cases[] = {
        {"hex text field keeps the other bits of its byte", 0x100, PageItem("hex", "10h", 4, 4, "text", "Ah"),
         {{0x110, 0x05}, {0x111, 0xEE}}, {{0x110, 0xA5}, {0x111, 0xEE}}},
        {"a value wider than its field is cut to the field", 0, PageItem("hex", "0h", 4, 4, "text", "1Fh"),
         {{0, 0x00}}, {{0, 0xF0}}},
        {"masking keeps a too-wide value out of the bits above the field", 0,
         PageItem("hex", "0h", 0, 4, "text", "1Fh"), {{0, 0x00}}, {{0, 0x0F}}},
        {"narrow field cleared before the value is written", 0, PageItem("hex", "0h", 2, 3, "text", "0h"),
         {{0, 0xFF}}, {{0, 0xE3}}},
        {"12-bit hex field at bit 0 writes one byte", 0, PageItem("hex", "0h", 0, 12, "text", "ABCh"),
         {{0, 0xFF}, {1, 0xFF}}, {{0, 0xBC}, {1, 0xFF}}},
        {"12-bit hex field at bit 8 writes two bytes one byte on", 0, PageItem("hex", "0h", 8, 12, "text", "ABCh"),
         {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}}, {{0, 0xFF}, {1, 0xBC}, {2, 0x0A}, {3, 0xFF}}},
        {"hex text field beyond 32 bits gets zero bytes", 0, PageItem("hex", "0h", 0, 48, "text", "12345678h"),
         {{4, 0xFF}, {5, 0xFF}, {6, 0xFF}},
         {{0, 0x78}, {1, 0x56}, {2, 0x34}, {3, 0x12}, {4, 0x00}, {5, 0x00}, {6, 0xFF}}},
        {"narrow hex text field with a bit start of 8 or more moves on", 0, PageItem("hex", "0h", 13, 2, "text", "3h"),
         {{0, 0x00}, {1, 0x00}}, {{0, 0x00}, {1, 0x60}}},
        {"decimal 16-bit field at bit 8 starts at the item's own byte", 0, PageItem("dec", "20h", 8, 16, "text", "4660"),
         {{0x20, 0xFF}, {0x21, 0xFF}, {0x22, 0xEE}}, {{0x20, 0x34}, {0x21, 0x12}, {0x22, 0xEE}}},
        {"decimal narrow field", 0, PageItem("dec", "0h", 1, 3, "text", "5"), {{0, 0x81}}, {{0, 0x8B}}},
        {"decimal value masked to its field", 0, PageItem("dec", "0h", 0, 3, "text", "15"), {{0, 0xF0}}, {{0, 0xF7}}},
        {"string field padded with spaces", 0, PageItem("str", "8h", 0, 64, "text", "AB"), {{8, 0}, {15, 0}, {16, 0x11}},
         {{8, 'A'}, {9, 'B'}, {10, ' '}, {15, ' '}, {16, 0x11}}},
        {"string longer than its field is cut", 0, PageItem("str", "0h", 0, 16, "text", "ABCD"), {{2, 0x11}},
         {{0, 'A'}, {1, 'B'}, {2, 0x11}}},
        {"check item sets its bit from the label's option", 0, PageItem("hex", "0h", 3, 1, "check", "Enable", onOff),
         {{0, 0x00}}, {{0, 0x08}}},
        {"check item whose label no option carries packs 0", 0, PageItem("hex", "0h", 3, 1, "check", "Maybe", onOff),
         {{0, 0xFF}}, {{0, 0xF7}}},
        {"check item writes only its own bit", 0, PageItem("hex", "0h", 0, 1, "check", "On", {"0h/Off", "3h/On"}),
         {{0, 0x00}}, {{0, 0x01}}},
        {"check item with a bit start of 8 or more lies in the next byte", 0,
         PageItem("hex", "0h", 9, 1, "check", "Enable", onOff), {{0, 0}, {1, 0}}, {{0, 0}, {1, 0x02}}},
        {"decimal check item packs its option's number", 0,
         PageItem("dec", "0h", 2, 1, "check", "On", {"0/Off", "1/On"}), {{0, 0}}, {{0, 0x04}}},
        {"drop item with a bit start of 8 or more", 0,
         PageItem("hex", "0h", 10, 2, "drop", "Gen2", {"1h/Gen1", "2h/Gen2", "3h/Gen3"}), {{0, 0xFF}, {1, 0xFF}},
         {{0, 0xFF}, {1, 0xFB}}},
        {"drop value masked to its field", 0, PageItem("hex", "0h", 2, 2, "drop", "Big", {"0h/Small", "7h/Big"}),
         {{0, 0x00}}, {{0, 0x0C}}},
        {"decimal drop item", 0, PageItem("dec", "0h", 1, 3, "drop", "Five", {"5/Five", "2/Two"}), {{0, 0x00}},
         {{0, 0x0A}}},
        {"unknown UI kind writes nothing", 0, PageItem("hex", "0h", 0, 8, "slider", "FFh"), {{0, 0x12}}, {{0, 0x12}}},
        {"value that is not a number packs 0", 0, PageItem("dec", "0h", 0, 8, "text", "abc"), {{0, 0x12}},
         {{0, 0x00}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LightSwitchImage image{};
        for (auto [at, value] : c.before) image[at] = value;
        // True tells that the item lay inside the image, not that a byte changed: the unknown UI
        // kind returns true as well.
        EXPECT_TRUE(PackLightSwitchPageItem(image, c.tableOffset, c.item));
        for (auto [at, value] : c.after) EXPECT_EQ(image[at], value) << "byte " << at;
    }
}

TEST(LightSwitchPagePacker, ItemsOutsideTheImageWriteNothing) {
    // The last byte of the image is 0xFFF. The string shows that the field's width counts, not the
    // text: its 8 characters would end exactly at 0xFFF, but the 16-byte field from 0xFF8 runs to
    // 0x1007.
    const LIGHT_SWITCH_ITEM cases[] = {
        PageItem("hex", "10h", 0, 8, "text", "1h"),        // byte 0x1000
        PageItem("str", "8h", 0, 128, "text", "ABCDEFGH"),  // 0xFF8 + 16 bytes
        PageItem("hex", "0h", 0, 32, "text", "1h"),         // 4 bytes from 0xFFE
    };
    // Paired with the items above by index.
    std::int32_t tableOffsets[] = {0xFF0, 0xFF0, 0xFFE};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        LightSwitchImage image{};
        // With a non-zero fill, a partial write or a field cleared before the range check would
        // show.
        image.fill(0x5A);
        LightSwitchImage before = image;
        EXPECT_FALSE(PackLightSwitchPageItem(image, tableOffsets[i], cases[i])) << i;
        EXPECT_EQ(image, before) << i;
    }
    LightSwitchImage image{};
    // A negative table offset must be refused before it is used as an index.
    EXPECT_FALSE(PackLightSwitchPageItem(image, -1, PageItem("hex", "0h", 0, 8, "text", "1h")));
}

TEST(LightSwitchPagePacker, OptionNumberMatchesWholeLabel) {
    struct Case {
        LIGHT_SWITCH_ITEM item;
        std::int32_t number;
    };
    // The number is read in the item's notation, so 10h is 16 for a hex item. A label that no
    // option carries gives 0, which a caller cannot tell from an option numbered 0.
    const Case cases[] = {
        {PageItem("hex", "0h", 0, 8, "drop", "On", {"0h/Off", "10h/On"}), 0x10},
        {PageItem("hex", "0h", 0, 8, "drop", "on", {"0h/Off", "10h/On"}), 0},  // case counts
        {PageItem("dec", "0h", 0, 8, "drop", "x4", {"1/x1", "4/x4"}), 4},
        {PageItem("hex", "0h", 0, 8, "drop", "x", {"1h/x1"}), 0},  // a label is not found inside another
    };
    for (const auto& c : cases) EXPECT_EQ(LightSwitchOptionNumber(c.item), c.number) << c.item.value;
}

// Unlike PageItem, offsets and bit positions are numbers here, and state 0 marks a hidden item.
LIGHT_SWITCH_CSV_ITEM EditorItem(std::string dataType, std::uint32_t offset, std::uint32_t bitStart,
                                 std::uint32_t bitLength, std::string value, std::uint32_t state = 1) {
    LIGHT_SWITCH_CSV_ITEM item;
    item.state = state;
    item.name = "item";
    item.value = std::move(value);
    item.dataType = std::move(dataType);
    item.offset = offset;
    item.bitStart = bitStart;
    item.bitLength = bitLength;
    item.uiKind = "text";
    return item;
}

TEST(LightSwitchEditorPacker, CaseTable) {
    struct Case {
        const char* what;
        std::uint32_t tableOffset;
        LIGHT_SWITCH_CSV_ITEM item;
        Bytes before;
        Bytes after;
    };
    // The field is placed in a 64-bit word that starts at the item's byte, so it may cross bytes.
    // ABCh shifted left by 6 is 0x2AF00; with bits 6 to 17 of the 0xFF bytes cleared, the result
    // is 0x3F, 0xAF, 0xFE. A field from bit 60 keeps only 4 bits, so A5h leaves 5 in the top half
    // of byte 0x47. Most items sit at 0x40 because bytes 32 to 35 receive the check word.
    const Case cases[] = {
        {"hex field keeps every other bit of the word", 0x100, EditorItem("hex", 0x10, 4, 4, "Ah"),
         {{0x110, 0x05}, {0x111, 0xEE}, {0x117, 0xEE}}, {{0x110, 0xA5}, {0x111, 0xEE}, {0x117, 0xEE}}},
        {"value masked to its field", 0, EditorItem("hex", 0x40, 0, 4, "1Fh"), {{0x40, 0x00}}, {{0x40, 0x0F}}},
        {"field across bytes at any bit start", 0, EditorItem("hex", 0x40, 6, 12, "ABCh"),
         {{0x40, 0xFF}, {0x41, 0xFF}, {0x42, 0xFF}}, {{0x40, 0x3F}, {0x41, 0xAF}, {0x42, 0xFE}}},
        {"field cut at bit 63", 0, EditorItem("hex", 0x40, 60, 8, "A5h"), {{0x47, 0x00}, {0x48, 0x77}},
         {{0x47, 0x50}, {0x48, 0x77}}},
        {"64-bit decimal value", 0, EditorItem("dec", 0x40, 0, 64, "18446744073709551615"), {},
         {{0x40, 0xFF}, {0x47, 0xFF}}},
        {"decimal with code 0", 0, EditorItem("0", 0x40, 8, 16, "4660"), {}, {{0x40, 0}, {0x41, 0x34}, {0x42, 0x12}}},
        {"hex with code 1", 0, EditorItem("1", 0x40, 0, 8, "7Eh"), {}, {{0x40, 0x7E}}},
        {"string writes only its characters", 0, EditorItem("str", 0x40, 0, 64, "AB"), {{0x42, 0x11}, {0x47, 0x22}},
         {{0x40, 'A'}, {0x41, 'B'}, {0x42, 0x11}, {0x47, 0x22}}},
        {"string with code 2 cut at the field", 0, EditorItem("2", 0x40, 0, 16, "ABCD"), {{0x42, 0x11}},
         {{0x40, 'A'}, {0x41, 'B'}, {0x42, 0x11}}},
        {"hidden items are packed too", 0, EditorItem("hex", 0x40, 0, 8, "42h", 0), {}, {{0x40, 0x42}}},
        {"unknown data type packs nothing", 0, EditorItem("Hex", 0x40, 0, 8, "42h"), {{0x40, 0x11}}, {{0x40, 0x11}}},
        {"last byte of the image", 0, EditorItem("hex", 0xFFF, 0, 8, "42h"), {}, {{0xFFF, 0x42}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LIGHT_SWITCH_CSV document;
        document.tables.push_back({"T", c.tableOffset, {c.item}});
        LightSwitchImage image{};
        for (auto [at, value] : c.before) image[at] = value;
        // The list names items that were left out. An unknown data type packs nothing but is not
        // named.
        EXPECT_TRUE(PackLightSwitchImage(document, image).empty());
        for (auto [at, value] : c.after) EXPECT_EQ(image[at], value) << "byte " << at;
    }
}

TEST(LightSwitchEditorPacker, StoresCheckWordAndKeepsFileCrcHalf) {
    LIGHT_SWITCH_CSV document;
    document.crcWord = 0xBEEF1234;
    // The first item covers bytes 32 to 35, the place of the check word, so its FFFFFFFFh must be
    // gone afterwards.
    document.tables.push_back({"T", 0x20, {EditorItem("hex", 0, 0, 32, "FFFFFFFFh"), EditorItem("hex", 0x40, 0, 8, "5Ah")}});
    LightSwitchImage image{};
    image[100] = 7;
    EXPECT_TRUE(PackLightSwitchImage(document, image).empty());

    // The CRC is taken over the packed image with the four check bytes at zero, so it has to be
    // computed after the items are in. Rebuilding that state here gives the expected value.
    LightSwitchImage zeroed = image;
    std::fill_n(zeroed.begin() + 32, 4, 0);
    std::uint16_t crc = Crc16(zeroed.data(), static_cast<int>(zeroed.size()));
    // The CRC is stored low byte first, and the upper two bytes of the check word stay 0.
    EXPECT_EQ(image[32], crc & 0xFF);
    EXPECT_EQ(image[33], crc >> 8);
    EXPECT_EQ(image[34], 0);
    EXPECT_EQ(image[35], 0);
    EXPECT_EQ(image[0x60], 0x5A);
    // Only the low half takes the new image CRC; the high half, 0xBEEF, has to survive.
    EXPECT_EQ(document.crcWord, 0xBEEF0000u | crc);
}

TEST(LightSwitchEditorPacker, ItemsOutsideTheImageAreLeftOutAndNamed) {
    LIGHT_SWITCH_CSV document;
    auto tooFar = EditorItem("hex", 0xFFF, 4, 8, "FFh");  // bits 4..11 need byte 0x1000
    tooFar.name = "TooFar";
    // Four characters from 0xFFE would end at 0x1001, so the text is left out whole instead of
    // being cut at the end of the image.
    auto longText = EditorItem("str", 0xFFE, 0, 64, "ABCD");
    longText.name = "LongText";
    // The last item fits and comes after the two that do not, which shows that packing goes on
    // past a left-out item.
    document.tables.push_back({"T", 0, {tooFar, longText, EditorItem("hex", 0xFFD, 0, 8, "11h")}});
    LightSwitchImage image{};
    auto leftOut = PackLightSwitchImage(document, image);
    EXPECT_EQ(leftOut, (std::vector<std::string>{"TooFar", "LongText"}));
    EXPECT_EQ(image[0xFFD], 0x11);
    EXPECT_EQ(image[0xFFE], 0);
    EXPECT_EQ(image[0xFFF], 0);
}

TEST(LightSwitchEditorPacker, DocumentWithoutTablesChangesNothing) {
    LIGHT_SWITCH_CSV document;
    document.crcWord = 0x12345678;
    LightSwitchImage image{};
    // Without tables no check word is stored, so this byte in its place must stay, and the
    // document's CRC word with it.
    image[32] = 0x99;
    PackLightSwitchImage(document, image);
    EXPECT_EQ(image[32], 0x99);
    EXPECT_EQ(document.crcWord, 0x12345678u);
}

}  // namespace
}  // namespace fabtool
