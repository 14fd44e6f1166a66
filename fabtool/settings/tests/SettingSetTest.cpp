/*
 * Exercises reading and writing Setting.set, the file holding serial numbers, model names and
 * identifiers per port, and the window caption for the station mode. ReadSettingSet takes the tool
 * folder and fills a SYSTEM_INI and a table, while WriteSettingSet takes the path of the file
 * itself. Key numbers start at 1 and table rows at 0, so key n lands in row n - 1. Identifier keys
 * count only when their mode flag in the same file is on.
 */
#include "SettingSet.h"

#include <gtest/gtest.h>

#include <cstring>

#include "SettingsTestFiles.h"

using namespace fabtool::settings;

namespace {

// Widens the bytes to int so that a failed comparison prints numbers and not characters.
std::vector<int> Bytes(const std::uint8_t* p, std::size_t n) { return std::vector<int>(p, p + n); }

TEST(SettingSet, ReadsPortRowsAndReordersIdentifierBytes) {
    TempDir tool;
    WriteText(tool / "Setting.set",
              "[SNINDICATOR]\r\nENSNINDICATOR=1\r\nENEUI64Change=1\r\nENENGUIDChange=1\r\nENPSIDChange=1\r\n"
              "PHYSICALDRIVE0_SN=never\r\n"
              "PHYSICALDRIVE3_SN=SERIAL-OF-PORT-THREE-EXTRA\r\nPHYSICALDRIVE3_MD=Model\r\n"
              "EUI64_1=0123456789ABCDEF\r\nNGUID_1=000102030405060708090A0B0C0D0E0F\r\n"
              "EUI64_2=01G3\r\nPSID12=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n");
    SYSTEM_INI system;
    SnIndicatorTable table;
    // Fills the table with a nonzero pattern so that the zero checks below prove the reader clears
    // rows, not that they began empty.
    std::memset(&table, 0x55, sizeof table);
    auto found = ReadSettingSet(tool.path(), system, table);
    ASSERT_TRUE(found) << found.error();
    EXPECT_TRUE(*found);
    EXPECT_EQ(system.ENSNINDICATOR, 1);
    // Port 3 is row 2; 21 characters are kept and the model follows directly.
    EXPECT_EQ(std::string(table[2].serialNumber, 21), "SERIAL-OF-PORT-THREE-");
    EXPECT_EQ(std::string(table[2].modelName), "Model");
    EXPECT_EQ(table[0].serialNumber[0], 0);  // key 0 is never read, row 0 zero-filled
    // The first three bytes are reversed and so are the next five: 01 23 45 | 67 89 AB CD EF
    // becomes 45 23 01 | EF CD AB 89 67. The NGUID below gets the same treatment and keeps its
    // last eight bytes in order.
    EXPECT_EQ(Bytes(table[0].eui64, 9), (std::vector<int>{0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0}));
    EXPECT_EQ(Bytes(table[0].nguid, 17),
              (std::vector<int>{0x02, 0x01, 0x00, 0x07, 0x06, 0x05, 0x04, 0x03, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                0x0D, 0x0E, 0x0F, 0}));
    // Malformed hex gives the bytes parsed up to the first non-hex character of each pair.
    EXPECT_EQ(Bytes(table[1].eui64, 3), (std::vector<int>{0, 0, 0x01}));
    // The key holds 36 characters and 33 are kept, so the final "789" is dropped.
    EXPECT_EQ(std::string(table[11].psid, 33), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456");
}

TEST(SettingSet, ModeFlagsGateTheIdentifierKeys) {
    TempDir tool;
    WriteText(tool / "Setting.set", "[SNINDICATOR]\r\nEUI64_1=0123456789ABCDEF\r\nPSID1=x\r\nNGUID_1=11\r\n");
    SYSTEM_INI system;
    SnIndicatorTable table{};
    ASSERT_TRUE(ReadSettingSet(tool.path(), system, table));
    EXPECT_EQ(Bytes(table[0].eui64, 8), std::vector<int>(8, 0));
    EXPECT_EQ(table[0].psid[0], 0);
    // Index 2 is where the first byte of an NGUID lands after reordering, so an ungated "11" would
    // show up here.
    EXPECT_EQ(table[0].nguid[2], 0);
}

TEST(SettingSet, MissingFileChangesNothing) {
    TempDir tool;
    SYSTEM_INI system;
    system.ENSNINDICATOR = 2;
    SnIndicatorTable table{};
    table[4].serialNumber[0] = 'S';
    auto found = ReadSettingSet(tool.path(), system, table);
    ASSERT_TRUE(found);
    // The outer result says the read did not fail; the inner bool says whether there was a file to
    // read.
    EXPECT_FALSE(*found);
    EXPECT_EQ(system.ENSNINDICATOR, 2);
    EXPECT_EQ(table[4].serialNumber[0], 'S');
}

TEST(SettingSet, RoundTripKeepsRowsAndForeignLines) {
    TempDir tool;
    WriteText(tool / "Setting.set",
              "; written by the station\r\n[SNINDICATOR]\r\nENSNINDICATOR=1\r\nENEUI64Change=1\r\n"
              "ENPSIDChange=1\r\nENENGUIDChange=1\r\nENCLEARSMART=1\r\nStationId=42\r\n"
              "PHYSICALDRIVE7_SN=123456789012345678901234\r\nPHYSICALDRIVE7_MD=M\r\n"
              "EUI64_7=0123456789ABCDEF\r\nNGUID_12=000102030405060708090A0B0C0D0E0F\r\nPSID2=P\r\n");
    SYSTEM_INI system;
    SnIndicatorTable table{};
    ASSERT_TRUE(ReadSettingSet(tool.path(), system, table));
    // Writes over the file just read, so lines the writer does not know must survive, and the
    // reordered identifiers must go back to file order for the second read to match.
    ASSERT_TRUE(WriteSettingSet(tool / "Setting.set", system, table));
    SYSTEM_INI again;
    SnIndicatorTable reread{};
    ASSERT_TRUE(ReadSettingSet(tool.path(), again, reread));
    EXPECT_EQ(reread, table);
    EXPECT_EQ(again, system);
    std::string text = ReadText(tool / "Setting.set");
    EXPECT_NE(text.find("StationId=42"), std::string::npos);
    EXPECT_NE(text.find("; written by the station"), std::string::npos);
}

TEST(SettingSet, CaptionFollowsTheStationMode) {
    // "FabTool" plus two spaces is as long as "SNChanger", and the two are swapped in place. That
    // is why "SNChanger V1.0" turns into "FabTool" with three spaces before the version.
    EXPECT_EQ(SnChangerCaption("VX4810QT FabTool  V1.0", 1), "VX4810QT SNChangerV1.0");
    EXPECT_EQ(SnChangerCaption("VX4810QT SNChanger V1.0", 0), "VX4810QT FabTool   V1.0");
    EXPECT_EQ(SnChangerCaption(SnChangerCaption("VX4810QT FabTool  V1.0", 1), 0), "VX4810QT FabTool  V1.0");
    EXPECT_EQ(SnChangerCaption("Other", 1), "Other");
    EXPECT_EQ(SnChangerCaption("Other", 0), "Other");
}

}  // namespace
