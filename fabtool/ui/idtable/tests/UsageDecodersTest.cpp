// Health log, log page 0xC6 and erase-count rows.
#include <gtest/gtest.h>

#include "IdTableTestSupport.h"
#include "UsageDecoders.h"

namespace fabtool::idtable {
namespace {

using test::DescriptionOf;
using test::Put;

// The fixed-size span is built from a bare pointer, so the vector must hold at least
// kHealthLogBytes bytes; nothing here checks that.
IdTableRows Health(const std::vector<std::uint8_t>& d) {
    IdTableRows rows;
    SmartDataPrint(std::span<const std::uint8_t, kHealthLogBytes>(d.data(), kHealthLogBytes), rows);
    return rows;
}

TEST(HealthLog, GoldenRows) {
    std::vector<std::uint8_t> d(kHealthLogBytes, 0);
    d[0] = 0x04;
    // Fields are stored low byte first: 3F 01 reads as 0x013F, which is 319.
    Put(d, 1, {0x3F, 0x01});
    d[3] = 100;
    d[4] = 10;
    d[5] = 0xFF;
    // Sixteen different bytes show the order of the long counters: four groups of 32 bits, highest
    // first, so byte 47 (0x10) leads and byte 32 (0x01) ends the text.
    Put(d, 32, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10});
    // Four bytes of FF are expected as -1, so the decimal part of a 32-bit field is signed, while
    // the single byte FF above is expected as 255.
    Put(d, 192, {0xFF, 0xFF, 0xFF, 0xFF});
    Put(d, 196, {0x10, 0x00, 0x00, 0x00});
    Put(d, 214, {0x2B, 0x01});
    const IdTableRows rows = Health(d);
    // Five short fields, ten 16-byte counters (bytes 32 to 191), two 32-bit times and eight
    // sensors make 25 rows.
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], (IdTableRow{"Byte 0 Critical Warning", "0x04 (4)"}));
    EXPECT_EQ(rows[1], (IdTableRow{"Byte 2-1 Composite Temperature", "0x013F (319)"}));
    EXPECT_EQ(rows[2], (IdTableRow{"Byte 3 Available Spare", "0x64 (100)"}));
    EXPECT_EQ(rows[4], (IdTableRow{"Byte 5 Percentage Used", "0xFF (255)"}));
    EXPECT_EQ(rows[5], (IdTableRow{"Byte 47-32 Data Units Read", "0x100F0E0D 0C0B0A09 08070605 04030201"}));
    EXPECT_EQ(rows[14].item, "Byte 191-176 Number of Error Information Log Entries");
    EXPECT_EQ(rows[15], (IdTableRow{"Byte 195-192 Warning Composite Temperature Time", "0xFFFFFFFF (-1)"}));
    EXPECT_EQ(rows[16], (IdTableRow{"Byte 199-196 Critical Composite Temperature Time", "0x00000010 (16)"}));
    EXPECT_EQ(rows[17], (IdTableRow{"Byte 201-200 Temperature Sensor 1", "0x0000 (0)"}));
    EXPECT_EQ(rows[24], (IdTableRow{"Byte 215-214 Temperature Sensor 8", "0x012B (299)"}));
}

TEST(C6Page, TenCountersFromTheirOffsets) {
    std::vector<std::uint8_t> page(kC6PageBytes, 0);
    IdTableRows zero;
    C6PageDataPrint(std::span<const std::uint8_t, kC6PageBytes>(page.data(), kC6PageBytes), zero);
    ASSERT_EQ(zero.size(), 10u);
    for (const auto& row : zero) EXPECT_EQ(row.description, "0x00000000 00000000") << row.item;

    // The counter fills bytes 8 to 15; setting only its first and last byte proves that the upper
    // half is printed first, as 80000000 00000001.
    Put(page, 8, {0x01, 0, 0, 0, 0, 0, 0, 0x80});
    Put(page, 96, {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00});
    // The last counter covers bytes 600 to 607, so the byte set next is the first one outside it.
    Put(page, 600, {0x32, 0, 0, 0, 0, 0, 0, 0});
    page[607 + 1] = 0xEE;   // past the last counter: never shown
    IdTableRows rows;
    C6PageDataPrint(std::span<const std::uint8_t, kC6PageBytes>(page.data(), kC6PageBytes), rows);
    EXPECT_EQ(DescriptionOf(rows, "Reallocated Sector Count"), "0x80000000 00000001");
    EXPECT_EQ(DescriptionOf(rows, "Total Host Write Sector Count"), "0x00000000 12345678");
    EXPECT_EQ(DescriptionOf(rows, "WAI Decimal"), "0x00000000 00000032");
    const std::vector<std::string> captions = {"Reallocated Sector Count", "Total Host Write Sector Count",
                                               "Total Host Read Sector Count", "Total TLC Write Sector Count",
                                               "Total SLC Write Sector Count", "Average Erase Count",
                                               "Max Erase Count", "Min Erase Count", "WAI Integer", "WAI Decimal"};
    // The rows are also checked by position, because the lookups by caption above would pass in
    // any order.
    for (std::size_t i = 0; i < captions.size(); ++i) EXPECT_EQ(rows[i].item, captions[i]);
}

TEST(EraseCounts, EntriesMaskBit15AndMarkBadBlocks) {
    std::vector<std::uint8_t> table(kEraseCountBytes, 0);
    // The entries are 0x8005, 0xFFFF, 0x7FFF and 0x1234. The first loses bit 15 and gives 5. The
    // bad mark has to be tested before masking, since 0xFFFF without bit 15 is 0x7FFF, a valid
    // count of 32767.
    Put(table, 0, {0x05, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0x34, 0x12});
    IdTableRows rows;
    EraseCountPrint(table, 4, rows);
    EXPECT_EQ(rows, (IdTableRows{{"Block 0", "5"},
                                 {"Block 1", "Marked Bad or no exist"},
                                 {"Block 2", "32767"},
                                 {"Block 3", "4660"}}));
}

TEST(EraseCounts, BlockCountFromTheDriveIsBoundedByTheTable) {
    std::vector<std::uint8_t> table(kEraseCountBytes, 0);
    IdTableRows rows;
    EraseCountPrint(table, 0, rows);
    EXPECT_TRUE(rows.empty());
    // The rows are still empty here, so the size below counts this call alone: 65535 blocks are
    // asked for and the table's 4096 entries come back.
    EraseCountPrint(table, 0xFFFF, rows);
    ASSERT_EQ(rows.size(), kEraseCountEntries);
    EXPECT_EQ(rows.back().item, "Block 4095");
    // A shorter table (the old 4 KB read) is never read past its end either.
    rows.clear();
    // 4096 bytes hold 2048 two-byte entries, fewer than the 3000 blocks asked for, so the span's
    // length sets the limit.
    EraseCountPrint(std::span<const std::uint8_t>(table).first(4096), 3000, rows);
    EXPECT_EQ(rows.size(), 2048u);
}

}  // namespace
}  // namespace fabtool::idtable
