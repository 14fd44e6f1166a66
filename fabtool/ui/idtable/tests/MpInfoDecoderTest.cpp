// The MP-information rows from a record laid out as the run's builder lays it out.
#include <gtest/gtest.h>

#include "IdTableTestSupport.h"
#include "MpInfoDecoder.h"

namespace fabtool::idtable {
namespace {

using test::DescriptionOf;
using test::Put;
using test::PutText;

// A whole 8 KB record; the decoder gets its second half from 0x1000.
std::vector<std::uint8_t> Record() {
    // The buffer starts as zeros, so a field that is not set below reads as an empty text or a
    // zero flag.
    std::vector<std::uint8_t> r(kMpInfoBytes, 0);
    // This text sits in the first half of the record, which Decode cuts off, so no expected row
    // contains it.
    PutText(r, 0, "MPINFO");
    // The bytes at 0x1010 and 0x1012 come out as Yes or No, while 0x1011 comes out as its two hex
    // digits, "0B".
    r[0x1010] = 0x01;
    r[0x1011] = 0x0B;
    r[0x1012] = 0x00;
    PutText(r, 0x10C0, "B47R TLC 512Gb");
    // The 32 letters fill 0x1290 to 0x12AF and the GUID begins at 0x12B0, so reading on to the
    // next zero would pull GUID bytes into the ePPID row.
    PutText(r, 0x1290, std::string(32, 'E'));   // no terminating zero inside the field
    for (std::uint8_t i = 0; i < 16; ++i) r[0x12B0 + i] = static_cast<std::uint8_t>(0xF0 + i);
    PutText(r, 0x1300, "MPISP_0100");
    PutText(r, 0x1310, "A1_0100");
    PutText(r, 0x1320, "A2_0100");
    PutText(r, 0x1330, "Fabprobe 1.0");
    PutText(r, 0x1340, "R0412A");
    PutText(r, 0x13D0, "MSID0123456789AB");
    // PSID "PSID" + zero + "XY", scrambled with the record's key.
    const std::uint8_t key[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    for (int i = 0; i < 8; ++i) r[0x1378 + i] = key[i];
    // The explicit length of 7 keeps the zero and the "XY" after it; built from the bare literal,
    // the string would end at "PSID".
    const std::string psid("PSID\0XY", 7);
    for (std::size_t i = 0; i < 32; ++i)
        r[0x13E0 + i] = static_cast<std::uint8_t>((i < psid.size() ? psid[i] : 0) ^ key[i % 8]);
    // The cast wraps at 256, so the 512 bytes hold 00 to FF twice and the last line, at 0x1F0, is
    // F0 to FF again.
    for (std::size_t i = 0; i < 512; ++i) r[0x1400 + i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < 512; ++i) r[0x1600 + i] = static_cast<std::uint8_t>(0xFF - i);
    return r;
}

// The record must reach at least kMpInfoShownBytes past kMpInfoShownFrom, since neither subspan
// nor first checks its bounds.
IdTableRows Decode(const std::vector<std::uint8_t>& record) {
    IdTableRows rows;
    MPInfoDataPrint(std::span<const std::uint8_t>(record).subspan(kMpInfoShownFrom).first<kMpInfoShownBytes>(), rows);
    return rows;
}

TEST(MpInfoDecoder, GoldenRows) {
    const IdTableRows rows = Decode(Record());
    // Thirteen single rows are followed by two tables of 512 bytes, each giving 512 / 16 = 32
    // rows.
    ASSERT_EQ(rows.size(), 13u + 64u);
    const IdTableRows head(rows.begin(), rows.begin() + 13);
    EXPECT_EQ(head, (IdTableRows{
                        {"Keep RDT Result(FabTool R0312A start support)", "Yes"},
                        {"Chip Version(FabTool R0409A start support)", "0B"},
                        {"Check B1x Mixed(FabTool R0411A start support)", "No"},
                        {"Flash Part Name", "B47R TLC 512Gb"},
                        {"ePPID", std::string(32, 'E')},
                        {"GUID", "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF"},
                        {"MPISP Version", "MPISP_0100"},
                        {"BootISP A1 Version", "A1_0100"},
                        {"BootISP A2 Version", "A2_0100"},
                        {"Fabpretest DLL Version", "Fabprobe 1.0"},
                        {"FabTool Version", "R0412A"},
                        {"MSID", "MSID0123456789AB"},
                        {"PSID", "PSIDXY"},
                    }));
    // The first table takes rows 13 to 44 and the second rows 45 to 76; only the first row of a
    // table carries its caption.
    EXPECT_EQ(rows[13], (IdTableRow{"Driving Setting Table",
                                    "0x000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"}));
    EXPECT_EQ(rows[44], (IdTableRow{"", "0x1F0: F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF"}));
    EXPECT_EQ(rows[45], (IdTableRow{"Flash Database", "0x000: FF FE FD FC FB FA F9 F8 F7 F6 F5 F4 F3 F2 F1 F0"}));
    EXPECT_EQ(rows.back().item, "");
    EXPECT_EQ(rows.back().description.substr(0, 7), "0x1F0: ");
}

TEST(MpInfoDecoder, EmptyRecordAndUnboundedTexts) {
    std::vector<std::uint8_t> record(kMpInfoBytes, 0);
    IdTableRows rows = Decode(record);
    EXPECT_EQ(DescriptionOf(rows, "Keep RDT Result(FabTool R0312A start support)"), "No");
    EXPECT_EQ(DescriptionOf(rows, "PSID"), "");
    EXPECT_EQ(DescriptionOf(rows, "GUID"), std::string(32, '0'));
    // A name without its zero is cut where a row's text ends, not read into the next fields.
    for (std::size_t i = 0x10C0; i < 0x1290; ++i) record[i] = 'n';
    rows = Decode(record);
    // The run of 'n' is 0x1290 - 0x10C0 = 464 bytes long, yet the row keeps 127 characters.
    EXPECT_EQ(DescriptionOf(rows, "Flash Part Name"), std::string(127, 'n'));
}

TEST(MpInfoDecoder, ListViewSwapExchangesThroughTheSpareRow) {
    IdTableRows rows{{"a", "1"}, {"b", "2"}, {"c", "3"}};
    // Row 0 ends as "b" and row 1 as "a"; the spare row 2 keeps a copy of the old row 0, so its
    // own "c" is lost.
    ListViewSwap(rows, 0, 1, 2);
    EXPECT_EQ(rows, (IdTableRows{{"b", "2"}, {"a", "1"}, {"a", "1"}}));
    // Index 5 is outside the three rows, and the first row must stay as it was.
    ListViewSwap(rows, 0, 5, 2);
    EXPECT_EQ(rows[0].item, "b");
}

}  // namespace
}  // namespace fabtool::idtable
