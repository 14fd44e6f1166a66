// Identify Controller and Identify Namespace rows: the captions and value formats the operators
// and the saved files rely on, and the bits spelled out under their fields.
#include <gtest/gtest.h>

#include "IdTableTestSupport.h"
#include "IdentifyDecoders.h"

namespace fabtool::idtable {
namespace {

using test::DescriptionOf;
using test::ExplanationsOf;
using test::Put;
using test::PutText;
using Strings = std::vector<std::string>;

// Feeds hand-made 4096-byte Identify buffers to the controller and namespace decoders and compares
// the rows they append. A test starts from zeros, sets the bytes of interest, decodes, and looks
// rows up by caption: DescriptionOf gives the value beside a field, ExplanationsOf the rows
// without a caption that follow it. Multi-byte fields are stored low byte first and printed from
// the high byte down, so expected texts run against the order of the bytes in the buffer. The
// helpers take exactly kIdentifyBytes from the vector and do not check its length.
IdTableRows Controller(const std::vector<std::uint8_t>& data) {
    IdTableRows rows;
    IdentifyControllerPrint(std::span<const std::uint8_t, kIdentifyBytes>(data.data(), kIdentifyBytes), rows);
    return rows;
}

// The namespace counterpart of Controller, with the same condition on the length: the span is
// built from a bare pointer, so a shorter vector would be read past its end.
IdTableRows Namespace(const std::vector<std::uint8_t>& data) {
    IdTableRows rows;
    IdentifyNameSpacePrint(std::span<const std::uint8_t, kIdentifyBytes>(data.data(), kIdentifyBytes), rows);
    return rows;
}

TEST(IdentifyController, ZeroDataListsEveryFieldAndAllPowerStates) {
    const IdTableRows rows = Controller(std::vector<std::uint8_t>(kIdentifyBytes, 0));
    // 53 fields, the ten explanations shown for clear bits and fixed values, and 32 descriptors
    // with 14 detail rows each, whatever NPSS says.
    EXPECT_EQ(rows.size(), 53u + 10u + 32u * 15u);
    EXPECT_EQ(rows.front(), (IdTableRow{"Byte 1-0 PCI Vendor ID(VID)", "0x0000"}));
    // The last descriptor starts 15 rows before the end. Its byte range follows from the layout:
    // 2048 + 31 * 32 = 3040.
    EXPECT_EQ(rows[rows.size() - 15].item, "Byte 3071-3040 Power State 31 Descriptor(PSD31)");
    // The details run from the high end of the descriptor to the low end, which is why Active
    // Power comes first and Maximum Power last.
    EXPECT_EQ(ExplanationsOf(rows, "Byte 2079-2048 Power State 0 Descriptor(PSD0)"),
              (Strings{"Active Power Scale (APS): Not reported", "Active Power Workload(APW): No Workload",
                       "Active Power (ACTP): 0x0000", "Idle Power Scale (IPS): Not reported",
                       "Idle Power (IDLP): 0x0000", "Relative Write Latency (RWL): 0x00",
                       "Relative Write Throughput (RWT): 0x00", "Relative Read Latency (RRL): 0x00",
                       "Relative Read Throughput (RRT): 0x00", "Exit Latency (EXLAT): 0x00000000",
                       "Entry Latency (ENLAT): 0x00000000", "Controller process I/O commands in this power state",
                       "The scale of the Maximum Power field is in 0.01W", "Maximum Power (MP): 0x0000"}));
    // The 32 bytes print as eight groups of four, each followed by a blank, so the text ends in a
    // blank that the comparison includes.
    EXPECT_EQ(DescriptionOf(rows, "Byte 2079-2048 Power State 0 Descriptor(PSD0)"),
              "0x00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 ");
    // Two of the three rows here state what a clear bit means; the other prints its number even
    // when it is 0.
    EXPECT_EQ(ExplanationsOf(rows, "Byte 260 Firmware Updates(FRMW)"),
              (Strings{"Controller requires a reset for firmware to be activated",
                       "Controller supports 0x0 firmware slots", "First firmware slot (slot 1) is read/write"}));
}

TEST(IdentifyController, ValuesPrintFromTheMostSignificantByte) {
    std::vector<std::uint8_t> d(kIdentifyBytes, 0);
    // Stored as 2B 1A, printed as 0x1A2B.
    Put(d, 0, {0x2B, 0x1A});
    // The three bytes of the OUI print separately with their own prefix, unlike the grouped
    // values, but also from the highest address down.
    Put(d, 73, {0x38, 0xB1, 0x9E});
    // The version has its major number in the upper half and its minor number in byte 1, so 1.4 is
    // stored as 00 04 01 00.
    Put(d, 80, {0x00, 0x04, 0x01, 0x00});
    // Sixteen different bytes make a swapped group or a swapped byte inside a group visible.
    Put(d, 112, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    // Sets bytes 281 and 295, near the low end and at the top of a 16-byte value, so its full
    // width is checked: 0x10 lands in 00001000 and 0x80 opens the first group.
    Put(d, 280, {0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80});
    const IdTableRows rows = Controller(d);
    EXPECT_EQ(DescriptionOf(rows, "Byte 1-0 PCI Vendor ID(VID)"), "0x1A2B");
    EXPECT_EQ(DescriptionOf(rows, "Byte 75-73 IEEE OUI Identifier(IEEE)"), "0x9E 0xB1 0x38");
    EXPECT_EQ(DescriptionOf(rows, "Byte 83-80 Version(VER)"), "0x00010400");
    EXPECT_EQ(DescriptionOf(rows, "Byte 127-112 FRU Globally Unique Identifier (FGUID)"),
              "0x0F0E0D0C 0B0A0908 07060504 03020100");
    EXPECT_EQ(DescriptionOf(rows, "Byte 295-280 Total NVM Capacity(TNVMCAP)"), "0x80000000 00000000 00000000 00001000");
}

TEST(IdentifyController, TextFieldsStopAtTheirWidthOrFirstZero) {
    std::vector<std::uint8_t> d(kIdentifyBytes, 0);
    // Fills the field to its last byte, so the decoder has to stop by width; there is no zero
    // before the next field begins.
    PutText(d, 4, "SN0123456789ABCDEFGH");      // all 20 bytes, no zero
    PutText(d, 24, "MODEL X  ");                // the drive's trailing blanks stay
    PutText(d, 64, "FW012345");
    // Without the limit of 8 characters the revision would read "FW012345Z".
    PutText(d, 72, "Z");                        // the byte after FR is not part of it
    // Fills bytes 768 to 1023 without a zero, and the 'x' directly behind them would show up as a
    // 257th character.
    for (std::size_t i = 0; i < 256; ++i) d[768 + i] = 'q';
    d[1024] = 'x';
    const IdTableRows rows = Controller(d);
    EXPECT_EQ(DescriptionOf(rows, "Byte 23-4 Serial Number(SN)"), "SN0123456789ABCDEFGH");
    EXPECT_EQ(DescriptionOf(rows, "Byte 63-24 Model Name(MN)"), "MODEL X  ");
    EXPECT_EQ(DescriptionOf(rows, "Byte 71-64 Firmware Revision(FR)"), "FW012345");
    EXPECT_EQ(DescriptionOf(rows, "Byte 1023-768 NVM Subsystem NVMe Qualified Name(SUBNQN)"), std::string(256, 'q'));
}

TEST(IdentifyController, BitsAreSpelledOutUnderTheirField) {
    // One byte set in a zeroed buffer and the complete list of explanations expected under its
    // field. An extra row fails the case just as a lacking one does.
    struct Case {
        std::size_t byte;
        std::uint8_t value;
        const char* field;
        Strings explanations;
    };
    // Rows run from the highest bit down. In the firmware field bit 4 is activation without reset,
    // bits 3 to 1 the slot count and bit 0 the read-only slot: 0x03 gives 1 slot, read only, and
    // 0x1E gives 7 slots, read/write. In the entry sizes the high half is the maximum and the low
    // half the required size, which 0x4F tells apart. Byte 93 is the second byte of its field, so
    // its 0x03 stands for bits 9 and 8.
    const Case cases[] = {
        {260, 0x03, "Byte 260 Firmware Updates(FRMW)",
         {"Controller requires a reset for firmware to be activated", "Controller supports 0x1 firmware slots",
          "First firmware slot (slot 1) is read only"}},
        {260, 0x1E, "Byte 260 Firmware Updates(FRMW)",
         {"Supports firmware activation without a reset", "Controller supports 0x7 firmware slots",
          "First firmware slot (slot 1) is read/write"}},
        {256, 0x82, "Byte 257-256 Optional Admin Command Support(OACS)",
         {"Supports Doorbell Buffer Config commands", "Supports Format NVM command"}},
        {261, 0x0F, "Byte 261 Log Page Attributes(LPA)",
         {"Supports Telemetry Host-Initiated and Telemetry Controller-Initiated log page",
          "Supports extended data for Get Log Page", "Supports Command Effects log page",
          "Supports SMART/Health information log page on per namespace basis"}},
        {264, 0x01, "Byte 264 Admin Vendor Specific Command Configuration(AVSCC)",
         {"All Admin Vendor Specific Commands use NVMe Standard Format"}},
        {512, 0x66, "Byte 512 Submission Queue Entry Size (SQES)",
         {"Max Submission Queue entry size = 0x6 when using NVM Command Set",
          "Required Submission Queue entry size = 0x6 when using NVM Command Set"}},
        {513, 0x4F, "Byte 513 Completion Queue Entry Size(CQES)",
         {"Max Completion Queue entry size = 0x4 when using NVM Command Set",
          "Required Completion Queue entry size = 0xF when using NVM Command Set"}},
        {520, 0x41, "Byte 521-520 Optional NVM Command Support(ONCS)",
         {"Supports Timestamp feature", "Supports Compare command"}},
        {525, 0x01, "Byte 525 Volatile Write Cache(VWC)", {"A volatile write cache is present."}},
        {328, 0x05, "Byte 331-328 Sanitize Capabilities (SANICAP)",
         {"Supports Overwrite sanitize operation", "Supports Crypto Erase sanitize operation"}},
        {93, 0x03, "Byte 95-92 Optional Asynchronous Events Supported(OAES)",
         {"Supports sending Firmware Activation Notices",
          "Supports sending Namespace Attribute Notices and associated Changed Namespace List log page"}},
    };
    for (const Case& c : cases) {
        // A new buffer for each case keeps the bits of one from adding rows to the next.
        std::vector<std::uint8_t> d(kIdentifyBytes, 0);
        d[c.byte] = c.value;
        // The value is cast to int because a uint8_t would be streamed as a character.
        EXPECT_EQ(ExplanationsOf(Controller(d), c.field), c.explanations) << c.field << " = " << int(c.value);
    }
}

TEST(IdentifyController, NvsccFollowsItsOwnByteNotTheCacheByte) {
    std::vector<std::uint8_t> d(kIdentifyBytes, 0);
    // The cache byte 525 stays zero. The two checks below tell the fields apart: the explanation
    // must appear under 530 and must not appear under 525.
    d[530] = 0x01;
    const IdTableRows rows = Controller(d);
    EXPECT_EQ(ExplanationsOf(rows, "Byte 530 NVM Vendor Command Configuration(NVSCC)"),
              Strings{"All NVM Vendor Commands use the format defined in spec."});
    EXPECT_TRUE(ExplanationsOf(rows, "Byte 525 Volatile Write Cache(VWC)").empty());
}

TEST(IdentifyController, PowerStateDescriptorFields) {
    // The descriptor is passed to its decoder directly, without a surrounding controller buffer.
    // Its fields get differing values, so a wrong offset changes the text.
    std::array<std::uint8_t, 32> ps{};
    ps[0] = 0xC4; ps[1] = 0x09;         // MP 0x09C4
    ps[3] = 0x03;                       // non-operational, 0.0001 W scale
    ps[4] = 0x01; ps[7] = 0x02;         // ENLAT 0x02000001
    ps[8] = 0x10; ps[11] = 0x20;        // EXLAT 0x20000010
    // The relative values are five bits wide, so the upper three are dropped: 0xE1 becomes a read
    // throughput of 0x01 and 0x24 a write latency of 0x04, while 0x1F is the largest value that
    // fits.
    ps[12] = 0xE1; ps[13] = 0x02; ps[14] = 0x1F; ps[15] = 0x24;
    // Idle power is 0x1234. Its scale sits in the top two bits of byte 18: 0x80 gives 2, which
    // prints as 0.01W.
    ps[16] = 0x34; ps[17] = 0x12; ps[18] = 0x80;
    // Byte 22 holds two values: the top two bits of 0x42 are 1, a scale of 0.0001W, and the low
    // three bits are 2, Workload #2.
    ps[20] = 0x78; ps[21] = 0x56; ps[22] = 0x42;
    // No detail row prints these two bytes; they appear in the raw value alone, where they mark
    // both ends of the first group.
    ps[28] = 0xAA; ps[31] = 0xBB;
    IdTableRows rows;
    PowerStateDetailPrint(ps, rows);
    Strings texts;
    // Captions are left out of the comparison, as these rows carry their whole text in the
    // description.
    for (const auto& r : rows) texts.push_back(r.description);
    EXPECT_EQ(texts, (Strings{"Active Power Scale (APS): 0.0001W", "Active Power Workload(APW): Workload #2",
                              "Active Power (ACTP): 0x5678", "Idle Power Scale (IPS): 0.01W",
                              "Idle Power (IDLP): 0x1234", "Relative Write Latency (RWL): 0x04",
                              "Relative Write Throughput (RWT): 0x1F", "Relative Read Latency (RRL): 0x02",
                              "Relative Read Throughput (RRT): 0x01", "Exit Latency (EXLAT): 0x20000010",
                              "Entry Latency (ENLAT): 0x02000001",
                              "Controller does not process I/O commands in this power state",
                              "The scale of the Maximum Power field is in 0.0001W", "Maximum Power (MP): 0x09C4"}));
    // The groups start at byte 31, so the first reads BB 00 00 AA and the last ends with byte 0.
    EXPECT_EQ(PowerStateRawValuePrint(ps),
              "0xBB0000AA 00000000 00425678 00801234 241F02E1 20000010 02000001 030009C4 ");
}

TEST(IdentifyNamespace, ZeroDataListsEveryFieldAndAllLbaFormats) {
    const IdTableRows rows = Namespace(std::vector<std::uint8_t>(kIdentifyBytes, 0));
    // 23 fields, the value rows of DPS, FPI and DLFEAT that are always there, and 16 formats with three detail rows each, whatever NLBAF says.
    EXPECT_EQ(rows.size(), 23u + 3u + 16u * 4u);
    // The blank at the end belongs to the text and is compared with it.
    EXPECT_EQ(rows.back().description, "Metadata Size (MS): 0x0000 ");
    // The last format starts four rows before the end, at byte 128 + 15 * 4 = 188.
    EXPECT_EQ(rows[rows.size() - 4].item, "Byte 191-188 LBA Format 15 Support(LBAF15)");
    EXPECT_EQ(ExplanationsOf(rows, "Byte 33 Deallocate Logical Block Features (DLFEAT)"),
              Strings{"A deallocated logical block and its metadata not reported"});
}

TEST(IdentifyNamespace, ValuesAndBitRows) {
    std::vector<std::uint8_t> d(kIdentifyBytes, 0);
    // The size is eight bytes wide. The 0x01 in byte 4 lies above the lower 32 bits and so opens
    // the second group from the right: 0x00000001 00001000.
    Put(d, 0, {0x00, 0x10, 0x00, 0x00, 0x01, 0, 0, 0});
    // Sets the two lowest and the two highest bytes of the identifier, so the printed text shows
    // both ends in reversed order.
    Put(d, 104, {0x11, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x33, 0x44});
    Put(d, 120, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7});
    // A format holds the metadata size in bytes 0 and 1, the data size as a power of two in byte 2
    // and the performance in the low bits of byte 3. Here that is no metadata, 2^9 = 512 bytes and
    // the value 2, good.
    Put(d, 128, {0x00, 0x00, 0x09, 0x02});
    // The second format differs in all three parts: 8 bytes of metadata, 2^12 = 4096 bytes and the
    // value 3, degraded. A decoder that reused format 0 would fail.
    Put(d, 132, {0x08, 0x00, 0x0C, 0x03});
    // 0x09 is bit 3, the position at the front of the metadata, plus the type 1 in the low three
    // bits.
    d[29] = 0x09;   // DPS: first 8 bytes, Type 1
    // Bit 7 says that the indicator is supported, and the other seven bits hold the 5 percent
    // still to be formatted.
    d[32] = 0x85;   // FPI
    d[33] = 0x1A;   // DLFEAT: bits 4 and 3, value 2
    const IdTableRows rows = Namespace(d);
    EXPECT_EQ(DescriptionOf(rows, "Byte 7-0 Namespace Size(NSZE)"), "0x00000001 00001000");
    EXPECT_EQ(DescriptionOf(rows, "Byte 119-104 Namespace Globally Unique Identifier(NGUID)"),
              "0x44330000 00000000 00000000 00002211");
    EXPECT_EQ(DescriptionOf(rows, "Byte 127-120 IEEE Extended Unique Identifier(EUI64)"), "0xA7A6A5A4 A3A2A1A0");
    EXPECT_EQ(DescriptionOf(rows, "Byte 131-128 LBA Format 0 Support(LBAF0)"), "0x02090000");
    EXPECT_EQ(ExplanationsOf(rows, "Byte 131-128 LBA Format 0 Support(LBAF0)"),
              (Strings{"Relative Performance (RP): Good performance", "LBA Data Size (LBADS): 2^9 ",
                       "Metadata Size (MS): 0x0000 "}));
    EXPECT_EQ(ExplanationsOf(rows, "Byte 135-132 LBA Format 1 Support(LBAF1)"),
              (Strings{"Relative Performance (RP): Degraded performance", "LBA Data Size (LBADS): 2^12 ",
                       "Metadata Size (MS): 0x0008 "}));
    // The position row appears because protection is enabled; with a zero byte a single row is
    // left, as the next test checks.
    EXPECT_EQ(ExplanationsOf(rows, "Byte 29 End-to-end Data Protection Type Settings(DPS)"),
              (Strings{"Protection information, if enabled, is transferred as the first 8 bytes of metadata",
                       "Protection information is enabled, Type 1"}));
    EXPECT_EQ(ExplanationsOf(rows, "Byte 32 Format Progress Indicator(FPI)"),
              (Strings{"Supports Format Progress Indicator defined by bits 6:0 in this field",
                       "5 percentage of the namespace that remains to be formatted"}));
    EXPECT_EQ(ExplanationsOf(rows, "Byte 33 Deallocate Logical Block Features (DLFEAT)"),
              (Strings{"Guard field for deallocated logical blocks that contain protection information is set to "
                       "the CRC for the value read from the deallocated logical block and its metadata",
                       "Supports Deallocate bit in the Write Zeros command for this namespace",
                       "A deallocated logical block and its metadata all bytes set to FFh"}));
}

TEST(IdentifyNamespace, EmptyDpsAndFpiHaveOneRowEach) {
    const IdTableRows rows = Namespace(std::vector<std::uint8_t>(kIdentifyBytes, 0));
    EXPECT_EQ(ExplanationsOf(rows, "Byte 29 End-to-end Data Protection Type Settings(DPS)"),
              Strings{"Protection information is not enabled"});
    // With bit 7 clear neither the support row nor a percentage appears; one sentence about the
    // finished format takes their place.
    EXPECT_EQ(ExplanationsOf(rows, "Byte 32 Format Progress Indicator(FPI)"),
              Strings{"Namespace is formatted with the format specified by the FLBAS and DPS fields in the data "
                      "structure"});
}

TEST(IdentifyNamespace, ReservationTextsCarryTheEnDashInUtf8) {
    std::vector<std::uint8_t> d(kIdentifyBytes, 0);
    // Sets all eight bits, so each reservation text appears once, from bit 7 down to bit 0.
    d[31] = 0xFF;
    const Strings texts = ExplanationsOf(Namespace(d), "Byte 31 Reservation Capabilities(RESCAP)");
    // Stops the test on a wrong count, since the lines below index up to texts[7].
    ASSERT_EQ(texts.size(), 8u);
    // The three escaped bytes are the en dash in UTF-8. The literal is split after them because a
    // hexadecimal escape takes in as many hex digits as follow, and the A of "All" is one.
    EXPECT_EQ(texts[1], "Supports the Exclusive Access \xE2\x80\x93" "All Registrants reservation type");
    EXPECT_EQ(texts[2], "Supports the Write Exclusive \xE2\x80\x93" "All Registrants reservation type");
    EXPECT_EQ(texts[3], "Supports the Exclusive Access \xE2\x80\x93" "Registrants Only reservation type");
    EXPECT_EQ(texts[4], "Supports the Write Exclusive \xE2\x80\x93" "Registrants Only reservation type");
    // Bit 0 comes last, which fixes the order of the rows at its lower end.
    EXPECT_EQ(texts[7], "Supports the Persist Through Power Loss capability");
}

}  // namespace
}  // namespace fabtool::idtable
