/*
 * Exercises the flash part database, a text with one bracketed section holding index lists (A0,
 * A1, ...) and an entry line for each part, along with the mapping from part names to type codes
 * and firmware folders. Lookups go from six flash ID bytes to part names through an index list,
 * then from a name to its entry, whose tokens fill a record of numbers. The same operations are
 * run on text in memory and through helpers that open the database in a tool folder. Failed reads
 * are expected to leave the caller's record unchanged.
 */
#include "FlashDatabase.h"

#include <gtest/gtest.h>

#include <cstring>

#include "SettingsTestFiles.h"

using namespace fabtool::settings;

namespace {

// Never_Listed carries the same ID bytes as the Toshiba part but stands after [END], so its
// absence from a result proves that the list stops there. Bad_Token is in no index list and can be
// reached only by reading its entry by name.
const char* kDb =
    "[VX4810QT-DataBase-V1.23]\r\n"
    "A0=Toshiba_bics4_512Gb\r\n"
    "A1=VX4807_Sandisk_bics4\r\n"
    "A2=Micron_B17_TLC\r\n"
    "A3=[END]\r\n"
    "A4=Never_Listed\r\n"
    "Toshiba_bics4_512Gb=98 3C 98 B3 76 72 1,2,3\t4 5 6 7 1F 9\r\n"
    "VX4807_Sandisk_bics4=98 3C 98 B3 76 72 1\r\n"
    "Micron_B17_TLC=2C C3 08 32 E6 00 1\r\n"
    "Never_Listed=98 3C 98 B3 76 72\r\n"
    "Bad_Token=98 3C 98 B3 76 72 12x\r\n";

TEST(FlashDatabase, LooksUpPartsByIdBytesInIndexOrder) {
    auto db = FlashDatabase::FromText(kDb);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(db->sectionName(), "VX4810QT-DataBase-V1.23");
    EXPECT_EQ(db->Version(), 1);

    const std::uint8_t toshiba[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72};
    // The part tagged for another controller of the family is hidden; the list ends at [END].
    EXPECT_EQ(db->ListParts(FlashList::A, toshiba, false), std::vector<std::string>{"Toshiba_bics4_512Gb"});
    // With true as the last argument the ID bytes no longer filter, so the Micron part appears
    // although its ID differs. The VX4807 part stays hidden even then.
    EXPECT_EQ(db->ListParts(FlashList::A, toshiba, true),
              (std::vector<std::string>{"Toshiba_bics4_512Gb", "Micron_B17_TLC"}));
    const std::uint8_t other[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(db->ListParts(FlashList::A, other, false).empty());
    // The text has no B0 line, so list B is empty even with the ID filter off.
    EXPECT_TRUE(db->ListParts(FlashList::B, toshiba, true).empty());
}

TEST(FlashDatabase, EntryTokensTakeTheBaseOfTheirPosition) {
    auto db = FlashDatabase::FromText(kDb, "FlashDB/Flash.Set");
    ASSERT_TRUE(db);
    // Spaces, commas and the tab all separate tokens. Positions 0 to 5 are hexadecimal, 6 to 12
    // decimal, and 13 is hexadecimal again, so "1F" at position 13 is valid while the same token
    // at position 6 would not be.
    auto record = db->ReadEntry("Toshiba_bics4_512Gb");
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->values[0], 0x98);
    EXPECT_EQ(record->values[5], 0x72);
    EXPECT_EQ(record->values[6], 1);    // decimal
    EXPECT_EQ(record->values[12], 7);   // decimal
    EXPECT_EQ(record->values[13], 0x1F);  // hexadecimal
    EXPECT_EQ(record->values[14], 9);
    EXPECT_EQ(record->values[15], 0);   // missing tokens keep the record's zero
    EXPECT_EQ(record->sectionName, "VX4810QT-DataBase-V1.23");

    auto missing = db->ReadEntry("No_Such_Part");
    ASSERT_FALSE(missing);
    // The message quotes the file name given as the second argument of FromText.
    EXPECT_EQ(missing.error(), "Can't find flash information for No_Such_Part at FlashDB/Flash.Set file");
    auto bad = db->ReadEntry("Bad_Token");
    ASSERT_FALSE(bad);
    // Items are counted from zero: six ID bytes come first, so "12x" is item 6.
    EXPECT_NE(bad.error().find("item 6"), std::string::npos);
}

TEST(FlashDatabase, ParseRefusesBadTokensAndKeepsTheRecord) {
    FlashDbRecord record;
    // Filling with 7 makes any partial write visible. Both refused lines start with valid tokens,
    // yet values[0] must still be 7, so nothing is stored until the whole line has parsed.
    record.values.fill(7);
    EXPECT_FALSE(ParseFlashDbValue(record, "98 3C 98 B3 76 G2"));
    // The last token has only digits but does not fit in a 32-bit integer.
    EXPECT_FALSE(ParseFlashDbValue(record, "98 3C 98 B3 76 72 99999999999"));
    EXPECT_EQ(record.values[0], 7);
    ASSERT_TRUE(ParseFlashDbValue(record, "98,3C,98,B3,76,72,-5"));
    EXPECT_EQ(record.values[6], -5);
    // Positions after the last token keep their old content.
    EXPECT_EQ(record.values[7], 7);
}

TEST(FlashDatabase, HeaderAndVersionCases) {
    struct Case {
        const char* text;
        bool opens;
        int version;
        const char* section;
    } cases[] = {
        {"[VX4810QT-DataBase-V2]\nB0=x\nx=00 00 00 00 00 00\n", true, 2, "VX4810QT-DataBase-V2"},
        {"[VX4810QT-DataBas]\nA0=x\n", true, 1, "VX4810QT-DataBas"},  // only 16 characters compared
        {"[VX4810QT-DataBase-V3]\n", true, -1, "VX4810QT-DataBase-V3"},
        {"[VX4810QT-Other-V1]\nA0=x\n", false, 0, ""},
        {"[VX4810QT-DataBase-V1\nA0=x\n", false, 0, ""},  // no closing bracket
        {"", false, 0, ""},
    };
    // The version follows the index lists present, not the number in the header: a header without
    // a number gives 1 when A0 exists, B0 gives 2, and a V3 header with no list gives -1.
    for (const auto& c : cases) {
        auto db = FlashDatabase::FromText(c.text);
        ASSERT_EQ(db.ok(), c.opens) << c.text;
        // For texts that must not open, the version and section in the row are only fillers.
        if (!db) continue;
        EXPECT_EQ(db->Version(), c.version) << c.text;
        EXPECT_EQ(db->sectionName(), c.section);
    }
}

TEST(FlashDatabase, OpensFromTheToolFolderWhateverTheCaseOfItsName) {
    TempDir tool;
    // A missing database gives version 0, which differs from the -1 of one that opens but has no
    // index list.
    EXPECT_EQ(GetFlashDatabaseVersion(tool.path()), 0);
    auto missing = FlashDatabase::Open(tool.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Flash database Flash.set not found!");
    WriteText(tool / "FlashDB/Flash.SET", kDb);
    EXPECT_EQ(GetFlashDatabaseVersion(tool.path()), 1);
    auto db = FlashDatabase::Open(tool.path());
    ASSERT_TRUE(db) << db.error();
    EXPECT_TRUE(db->ReadEntry("Micron_B17_TLC"));
    EXPECT_EQ(ReadFlashDbSectionName(tool.path()), "VX4810QT-DataBase-V1.23");
    const std::uint8_t micron[6] = {0x2C, 0xC3, 0x08, 0x32, 0xE6, 0x00};
    EXPECT_EQ(FillFlashListById(tool.path(), micron, FlashList::A, false),
              std::vector<std::string>{"Micron_B17_TLC"});

    // A record keeps the values its entry does not give, and is untouched on failure.
    FlashDbRecord record;
    // The part name in the record is the lookup key, so it must be set before the call.
    record.partName = "Micron_B17_TLC";
    // The Micron entry has seven tokens, so index 40 lies far beyond what it supplies.
    record.values[40] = 99;
    ASSERT_TRUE(ReadFlashDbEntry(tool.path(), record));
    EXPECT_EQ(record.values[0], 0x2C);
    EXPECT_EQ(record.values[40], 99);
    record.partName = "Bad_Token";
    FlashDbRecord before = record;
    EXPECT_FALSE(ReadFlashDbEntry(tool.path(), record));
    EXPECT_EQ(record.values, before.values);
}

TEST(FlashDatabase, FlashIdOfADriveComesFromTheFirstUsedSlot) {
    // Slots are eight bytes long from offset 56. The one at 56 is skipped because its second byte
    // is 0xFF, so the ID is taken from the next, at 64, as 0x90 to 0x97.
    std::vector<std::uint8_t> block(2048, 0);
    block[48 + 8] = 0x2C;
    block[48 + 8 + 1] = 0xFF;  // second byte 0xFF: unused slot
    for (int i = 0; i < 8; ++i) block[48 + 16 + i] = static_cast<std::uint8_t>(0x90 + i);
    auto id = FlashIdFromBlocks(block, {});
    EXPECT_EQ(id[0], 0x90);
    EXPECT_EQ(id[7], 0x97);

    // With this text at offset 48 the ID comes from offset 240 of the drive-info block instead.
    // The slot at 64 is still filled, so the zero for an empty info block shows that there is no
    // fallback to the slots.
    std::memcpy(block.data() + 48, "VX4810P", 7);
    std::vector<std::uint8_t> info(1024, 0);
    info[240] = 0xAD;
    EXPECT_EQ(FlashIdFromBlocks(block, info)[0], 0xAD);
    EXPECT_EQ(FlashIdFromBlocks(block, {})[0], 0);  // drive-info read failed
}

TEST(FlashType, CodesAndFolders) {
    struct Case {
        const char* part;
        std::uint32_t code;
        const char* folder;
    } cases[] = {
        {"B16A_TLC", 0, "B16\\"},
        {"B16A(1V8)", 14, "B16\\"},
        {"Hynix_V6_B17", 1, "B17\\"},  // B17 is tested before Hynix
        {"Sandisk_bics2", 2, "WD\\BiCS2\\"},
        {"Sandisk_plain", 3, "WD\\BiCS3\\"},
        {"Sandisk_bics4_bics2", 4, "WD\\BiCS4\\"},
        {"Sandisk_bics5", 27, "WD\\BiCS5\\"},
        {"Sandisk_bics5_128GCE", 30, "WD\\BiCS5_128Gb\\"},
        {"Toshiba", 5, "TSB\\BiCS2\\"},
        {"Toshiba_bics3", 6, "TSB\\BiCS3\\"},
        {"Toshiba_bics4", 7, "TSB\\BiCS4\\"},
        {"Hynix", 8, "HYNIX\\V3\\"},
        {"Hynix_V4", 9, "HYNIX\\V4\\"},
        {"Hynix_V7", 26, "HYNIX\\V7\\"},
        {"Samsung", 10, "SamsungV4\\"},
        {"Samsung_V5_V3", 11, "SamsungV5\\"},
        {"Samsung_V3", 18, "SamsungV3\\"},
        {"Samsung_V6", 23, "SamsungV6\\"},
        {"N18", 12, "N18\\"},
        {"N28", 13, "N28\\"},
        {"B27A", 16, "B27A\\"},
        {"B27B", 17, "B27B\\"},
        {"YMTC", 19, "YMTC\\"},
        {"YMTC_TAS", 25, "YMTC\\TAS\\"},
        {"YMTC_X2", 29, "YMTC\\X2\\"},
        {"B37R", 20, "B37R\\"},
        {"B36R", 22, "B36R\\"},
        {"B47R", 24, "B47R\\"},
        {"N48R", 28, "N48R\\"},
        {"N38A", 31, "Z38E\\"},
        {"sandisk lower case", 0, "B16\\"},  // the tests are case-sensitive
    };
    // Names holding several tags show the order of the tests: "Sandisk_bics4_bics2" gives 4, not
    // 2, and "Samsung_V5_V3" gives 11, not 18. A vendor name without a generation gets that
    // vendor's default, and a name matching nothing gets 0.
    for (const auto& c : cases) {
        EXPECT_EQ(GetFlashType(c.part), c.code) << c.part;
        EXPECT_EQ(FlashTypeSubFolder(GetFlashType(c.part)), c.folder) << c.part;
    }
    // No part name in the table yields 15, so its folder is checked by code alone.
    EXPECT_EQ(FlashTypeSubFolder(15), "SLCMode\\");
    EXPECT_TRUE(FlashTypeSubFolder(32).empty());
    // An unknown type gives an empty path, not the bare Firmware folder, so callers can detect it.
    EXPECT_TRUE(FirmwareFolderOfType("/tool", 32).empty());
    // The backslashes of the subfolder become path separators and the trailing one is dropped; a
    // path ending in a separator would not compare equal.
    EXPECT_EQ(FirmwareFolderOfType("/tool", 2), std::filesystem::path("/tool/Firmware/WD/BiCS2"));
}

}  // namespace
