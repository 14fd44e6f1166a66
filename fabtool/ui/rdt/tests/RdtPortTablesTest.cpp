/*
 * Checks the per-port store and the small text helpers around it at their limits. Record,
 * thresholds and status go in together by port number and come back as raw bytes, a display buffer
 * or decoded fields. The helpers are pure calls with literal input, so those tests need no tables
 * and the expected values can be read off directly.
 */
#include "RdtPortTables.h"
#include "RdtTexts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fabtool {
namespace {

// Port 11 is the last one accepted; 12 and -1 are refused on storing and give an empty record on
// reading.
TEST(RdtPortTables, StoreShowAndClearPerPortWithUnknownPortsRefused) {
    RdtPortTables tables;
    std::vector<std::uint8_t> record(kRdtResultSize, 0x5A);
    std::vector<std::uint8_t> thresholds(48, 3);
    std::vector<std::uint8_t> status(75, 0);
    status[0] = 32;
    status[1] = 2;
    ASSERT_TRUE(tables.Store(11, record, thresholds, status));
    EXPECT_FALSE(tables.Store(12, record, thresholds, status));
    EXPECT_FALSE(tables.Store(-1, record, thresholds, status));
    EXPECT_TRUE(tables.Record(12).empty());
    EXPECT_TRUE(tables.Record(-1).empty());
    EXPECT_EQ(tables.Record(11)[kRdtResultSize - 1], 0x5A);
    // The neighbouring port still reads zero, so storing port 11 wrote to its own slot.
    EXPECT_EQ(tables.Record(10)[0], 0);

    // The display buffer holds the record with the thresholds right behind it. The flag decides
    // whether they are filled in; with false, that place reads 0 and the size is still large
    // enough to index.
    auto display = tables.DisplayBuffer(11, true);
    ASSERT_EQ(display.size(), kRdtDisplaySize);
    EXPECT_EQ(display[kRdtResultSize], 3);
    display = tables.DisplayBuffer(11, false);
    EXPECT_EQ(display[kRdtResultSize], 0);

    const RdtPortStatus decoded = DecodeRdtPortStatus(tables.Status(11));
    EXPECT_EQ(decoded.errorCode, 32);
    EXPECT_EQ(RdtReadErrorText(decoded.libraryCode), "Cannot Find RDT Block");

    tables.Clear();
    // Clearing zeroes the contents but keeps the buffers, so the bytes can still be indexed.
    EXPECT_EQ(tables.Record(11)[0], 0);
    EXPECT_EQ(tables.Status(11)[0], 0);
}

TEST(RdtPortTables, StatusTextsStopAtTheirFieldsEnd) {
    // Filling with 'A' leaves no zero byte, so the message must end by its length: 75 - 11 = 64
    // characters.
    std::vector<std::uint8_t> status(75, 'A');
    status[0] = 5;
    // Six bytes copy the five characters and their terminator, which ends the version before the
    // 'A's that follow.
    std::memcpy(&status[2], "R0123", 6);
    const RdtPortStatus decoded = DecodeRdtPortStatus(status);
    EXPECT_EQ(decoded.firmwareVersion, "R0123");
    EXPECT_EQ(decoded.message, std::string(64, 'A'));  // no terminator: the field's end
    // One byte short of a full status, the input is not decoded at all: the code is 0 although
    // byte 0 holds 5.
    EXPECT_EQ(DecodeRdtPortStatus(std::span(status).first(74)).errorCode, 0);
}

TEST(RdtPortTables, SerialFromLabelAndPortList) {
    // The serial is whatever follows "SN:", blanks and further fields included, cut after 20
    // characters as the next check shows.
    EXPECT_EQ(PortSerialFromLabel("Port3 SN:ABC123 FW:1"), "ABC123 FW:1");
    EXPECT_EQ(PortSerialFromLabel("SN:123456789012345678901234"), "12345678901234567890");
    EXPECT_EQ(PortSerialFromLabel("no serial"), "");
    EXPECT_EQ(PortSerialFromLabel("SN:"), "");

    std::array<bool, kRdtPortCount> present{};
    present[0] = present[7] = true;
    // With 12 ports the start of 4 is added, so places 0 and 7 become 4 and 11. With 8 ports the
    // same start has no effect.
    EXPECT_EQ(RdtDiskListItems(present, 12, 4), (std::vector<std::string>{"Port 4", "Port 11"}));
    EXPECT_EQ(RdtDiskListItems(present, 8, 4), (std::vector<std::string>{"Port 0", "Port 7"}));
}

TEST(RdtPortTables, ReadingAnimation) {
    auto next = NextRdtReadingCaption(4);
    EXPECT_EQ(next.tick, 5);
    EXPECT_EQ(next.caption, "Reading..");
    EXPECT_FALSE(next.visible);
    next = NextRdtReadingCaption(5);
    EXPECT_EQ(next.caption, "Reading...");
    EXPECT_TRUE(next.visible);
    // Tick 15 wraps to 0 and the caption starts over without dots.
    next = NextRdtReadingCaption(15);
    EXPECT_EQ(next.tick, 0);
    EXPECT_EQ(next.caption, "Reading");
    EXPECT_EQ(kEightPortReady.size(), 23u);
    EXPECT_EQ(kEightPortNone.size(), 23u);
}

TEST(RdtPortTables, DieBadCountHintParsing) {
    // The numbers are padded with zeros but read as decimal: "010" gives 10, not the 8 of an octal
    // reading.
    const auto info = ParseDieBadCountHint(
        "CE2:CH3:Cnt:005,010,015,die0:0005,0000,0001,die1:0001,0002,0003,die2:0000,0000,0000,die3:0009,0008,0007");
    EXPECT_EQ(info.ceChCaption, "CH:3 CE:2");
    EXPECT_EQ(info.thresholdCaption, "Erase:5 Program:10, Read:15");
    EXPECT_EQ(info.dieCounts[0], (std::array<int, 3>{5, 0, 1}));
    EXPECT_EQ(info.dieCounts[3], (std::array<int, 3>{9, 8, 7}));
    EXPECT_TRUE(info.diePresent[3]);

    // Parts that are absent keep their defaults: CH and CE are 0, the threshold caption is empty,
    // and die 1 gets zeros for the two counts not given.
    const auto partial = ParseDieBadCountHint("die1:0004");  // never fails on a strange hint
    EXPECT_EQ(partial.ceChCaption, "CH:0 CE:0");
    EXPECT_EQ(partial.thresholdCaption, "");
    EXPECT_FALSE(partial.diePresent[0]);
    EXPECT_TRUE(partial.diePresent[1]);
    EXPECT_EQ(partial.dieCounts[1], (std::array<int, 3>{4, 0, 0}));
    EXPECT_EQ(ParseDieBadCountHint("").ceChCaption, "CH:0 CE:0");
}

}  // namespace
}  // namespace fabtool
