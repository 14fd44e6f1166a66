/*
 * Walks the Identify Controller and Identify Namespace data in ascending field order and appends
 * the rows of a two-column list. A field goes out as one row with its raw value, and the rows that
 * explain it follow with an empty item, so the field's row must be pushed before its explanations.
 * Small helpers for raw fields, single bits and formatted numbers serve both page decoders. The
 * power-state and LBA-format printers receive a fixed-size slice of the same data for one
 * descriptor at a time. No state is kept between calls; the caller's row list is the output.
 */
#include "IdentifyDecoders.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace fabtool::idtable {
namespace {

// One field of the data: caption, first byte, width (0 marks a text field, whose width
// follows in textWidth).
struct Field {
    const char* caption;
    std::size_t offset;
    std::size_t width;
};

// One explanation row: the bit of the byte, the text when set and, where the data has one,
// the text when clear.
struct BitText {
    // Index into the whole data block, not into the field being explained.
    std::size_t byte;
    // Counted from 0, the least significant, to 7. A flag beyond the first byte of a field needs
    // the next byte index: bit 9 of a field that starts at byte 92 is written as byte 93, bit 1.
    int bit;
    const char* set;
    // Stays null where a clear bit has nothing to say; AddBits then adds no row for it.
    const char* clear = nullptr;
};

// Rows appear in the order of the list, which the callers write from the highest bit down. The
// byte indexes are not checked here, so they must lie inside data.
void AddBits(std::span<const std::uint8_t> data, std::initializer_list<BitText> bits, IdTableRows& rows) {
    for (const BitText& b : bits) {
        // For a byte of 0x06 and bit 1, the shift gives 0x03 and the mask leaves 1, so the set
        // text is used; bit 0 of the same byte gives 0.
        const bool on = (data[b.byte] >> b.bit) & 1u;
        if (on) rows.push_back({"", b.set});
        else if (b.clear) rows.push_back({"", b.clear});
    }
}

// The format is passed on unchecked, so it must contain exactly one conversion that takes an
// int-sized number. Results longer than 127 characters are cut.
std::string Format(const char* format, unsigned value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The byte range in the caption is plain text, not derived from offset and width, so moving or
// resizing a field means changing both.
void AddField(std::span<const std::uint8_t> data, const char* caption, std::size_t offset, std::size_t width,
              IdTableRows& rows) {
    rows.push_back({caption, HexField(data, offset, width)});
}

// Indexed by the top two bits of a scale byte, so the four entries cover every possible index.
constexpr const char* kScaleTexts[4] = {"Not reported", "0.0001W", "0.01W", "Reserved"};

}  // namespace

std::string PowerStateRawValuePrint(std::span<const std::uint8_t, 32> d) {
    std::string text = "0x";
    char group[48];
    // The counter is signed because the loop ends by going below zero; an unsigned one would wrap
    // and never fail the test. The first group printed holds bytes 31 to 28.
    for (int word = 7; word >= 0; --word) {
        const std::size_t at = static_cast<std::size_t>(word) * 4;
        // The highest byte also comes first within a word, so the whole text reads as one long
        // number. Bytes 0 to 3 of 10 27 00 00 end it as "00002710 ", trailing blank included.
        std::snprintf(group, sizeof group, "%.2X%.2X%.2X%.2X ", d[at + 3], d[at + 2], d[at + 1], d[at]);
        text += group;
    }
    return text;
}

// Works from the highest used byte of the descriptor down to byte 0 and appends fourteen rows
// whatever the values are, so an all-zero descriptor is spelled out like any other.
void PowerStateDetailPrint(std::span<const std::uint8_t, 32> d, IdTableRows& rows) {
    static constexpr const char* kWorkloads[8] = {"No Workload", "Workload #1", "Workload #2", "Reserved",
                                                  "Reserved",    "Reserved",    "Reserved",    "Reserved"};
    char text[128];
    // Copies the shared buffer into a new row. It has to run after each snprintf and before the
    // next one, which overwrites the buffer.
    auto add = [&] { rows.push_back({"", text}); };
    // Byte 22 holds two values: the scale in bits 7 to 6 and the workload in bits 2 to 0. A byte
    // of 0x82 gives index 2 for both, hence "0.01W" here and "Workload #2" in the next row.
    std::snprintf(text, sizeof text, "Active Power Scale (APS): %s", kScaleTexts[d[22] >> 6]);
    add();
    std::snprintf(text, sizeof text, "Active Power Workload(APW): %s", kWorkloads[d[22] & 7]);
    add();
    // The number is not multiplied by its scale; the reader combines it with the APS row. 0x01F4
    // is 500, which at a scale of 0.01W means 5 W.
    std::snprintf(text, sizeof text, "Active Power (ACTP): 0x%.2X%.2X", d[21], d[20]);
    add();
    std::snprintf(text, sizeof text, "Idle Power Scale (IPS): %s", kScaleTexts[d[18] >> 6]);
    add();
    std::snprintf(text, sizeof text, "Idle Power (IDLP): 0x%.2X%.2X", d[17], d[16]);
    add();
    // The value occupies the low five bits, and the mask drops the other three: 0xE3 is shown as
    // 0x03. The next three rows use the same mask.
    std::snprintf(text, sizeof text, "Relative Write Latency (RWL): 0x%.2X", d[15] & 0x1F);
    add();
    std::snprintf(text, sizeof text, "Relative Write Throughput (RWT): 0x%.2X", d[14] & 0x1F);
    add();
    std::snprintf(text, sizeof text, "Relative Read Latency (RRL): 0x%.2X", d[13] & 0x1F);
    add();
    std::snprintf(text, sizeof text, "Relative Read Throughput (RRT): 0x%.2X", d[12] & 0x1F);
    add();
    // Bytes are named from high to low because the field is little-endian: 64 00 00 00 at bytes 8
    // to 11 prints as 0x00000064, which is 100 microseconds.
    std::snprintf(text, sizeof text, "Exit Latency (EXLAT): 0x%.2X%.2X%.2X%.2X", d[11], d[10], d[9], d[8]);
    add();
    std::snprintf(text, sizeof text, "Entry Latency (ENLAT): 0x%.2X%.2X%.2X%.2X", d[7], d[6], d[5], d[4]);
    add();
    // Both states of this bit and of the next one carry a meaning, so each adds a row either way.
    rows.push_back({"", (d[3] & 2) ? "Controller does not process I/O commands in this power state"
                                   : "Controller process I/O commands in this power state"});
    // This unit belongs to the Maximum Power row that follows: 0x0320 is 800, so 8 W at 0.01W but
    // 0.08 W at 0.0001W.
    rows.push_back({"", (d[3] & 1) ? "The scale of the Maximum Power field is in 0.0001W"
                                   : "The scale of the Maximum Power field is in 0.01W"});
    std::snprintf(text, sizeof text, "Maximum Power (MP): 0x%.2X%.2X", d[1], d[0]);
    add();
}

void LBAFormatDetailPrint(std::span<const std::uint8_t, 4> d, IdTableRows& rows) {
    static constexpr const char* kPerformance[4] = {"Best performance", "Better performance", "Good performance",
                                                    "Degraded performance"};
    char text[128];
    // The two-bit mask keeps the index within the four texts; the upper six bits of byte 3 are not
    // explained.
    std::snprintf(text, sizeof text, "Relative Performance (RP): %s", kPerformance[d[3] & 3]);
    rows.push_back({"", text});
    // The byte is an exponent and is printed as such: 9 shows as 2^9, a 512-byte block, and 12 as
    // 2^12, a 4096-byte block.
    std::snprintf(text, sizeof text, "LBA Data Size (LBADS): 2^%d ", d[2]);
    rows.push_back({"", text});
    std::snprintf(text, sizeof text, "Metadata Size (MS): 0x%.2X%.2X ", d[1], d[0]);
    rows.push_back({"", text});
}

// The span's fixed extent of 4096 bytes is what lets the constant offsets below go without
// run-time checks. Rows are added behind those already in the list.
void IdentifyControllerPrint(std::span<const std::uint8_t, kIdentifyBytes> d, IdTableRows& rows) {
    AddField(d, "Byte 1-0 PCI Vendor ID(VID)", 0, 2, rows);
    AddField(d, "Byte 3-2 PCI Subsystem Vendor ID(SSVID)", 2, 2, rows);
    // The text ends at a zero byte, not at a blank, so a serial number padded with blanks keeps
    // its padding in the row. The model and firmware rows behave alike.
    rows.push_back({"Byte 23-4 Serial Number(SN)", TextField(d, 4, 20)});
    rows.push_back({"Byte 63-24 Model Name(MN)", TextField(d, 24, 40)});
    rows.push_back({"Byte 71-64 Firmware Revision(FR)", TextField(d, 64, 8)});
    AddField(d, "Byte 72 Recommended Arbitration Burst(RAB)", 72, 1, rows);
    {
        char text[64];
        // The three bytes are kept apart by blanks, highest address first; AddField would join
        // them into one number.
        std::snprintf(text, sizeof text, "0x%.2X 0x%.2X 0x%.2X", d[75], d[74], d[73]);
        rows.push_back({"Byte 75-73 IEEE OUI Identifier(IEEE)", text});
    }
    AddField(d, "Byte 76 Multi-Path I/O and Namespace Sharing Capabilities(CMIC)", 76, 1, rows);
    // Raw exponent: 0x05 stands for 2^5 = 32 memory pages of the controller's minimum size, and 0
    // means that no limit is reported.
    AddField(d, "Byte 77 Maximum Data Transfer Size(MDTS)", 77, 1, rows);
    AddField(d, "Byte 79-78 Controller ID(CNTLID)", 78, 2, rows);
    AddField(d, "Byte 83-80 Version(VER)", 80, 4, rows);
    AddField(d, "Byte 87-84 RTD3 Resume Latency(RTD3R)", 84, 4, rows);
    AddField(d, "Byte 91-88 RTD3 Entry Latency(RTD3E)", 88, 4, rows);
    AddField(d, "Byte 95-92 Optional Asynchronous Events Supported(OAES)", 92, 4, rows);
    // These are bits 9 and 8 of the four-byte field that starts at byte 92, which places them in
    // its second byte.
    AddBits(d, {{93, 1, "Supports sending Firmware Activation Notices"},
                {93, 0, "Supports sending Namespace Attribute Notices and associated Changed Namespace List log page"}},
            rows);
    AddField(d, "Byte 99-96 Controller Attributes(CTRATT)", 96, 4, rows);
    AddBits(d, {{96, 1, "Supports controller may temporarily exceed the power of a non-operational power state for "
                        "executing controller initiated background operations in a non-operational power state"},
                {96, 0, "Supports 128-bit Host Identifier."}},
            rows);
    AddField(d, "Byte 127-112 FRU Globally Unique Identifier (FGUID)", 112, 16, rows);
    AddField(d, "Byte 257-256 Optional Admin Command Support(OACS)", 256, 2, rows);
    // Only the low byte of the field is spelled out; bits set in byte 257 can be seen in the
    // hexadecimal row alone.
    AddBits(d, {{256, 7, "Supports Doorbell Buffer Config commands"},
                {256, 6, "Supports NVMe-MI Send and NVMe-MI Receive commands"},
                {256, 5, "Controller supports Directives"},
                {256, 4, "Supports Device Self-test command"},
                {256, 3, "Supports Namespace Management and Namespace Attachment commands"},
                {256, 2, "Supports Firmware Commit and Firmware Image Download commands"},
                {256, 1, "Supports Format NVM command"},
                {256, 0, "Supports Security Send and Security Receive commands"}},
            rows);
    AddField(d, "Byte 258 Abort Command Limit(ACL)", 258, 1, rows);
    AddField(d, "Byte 259 Asynchronous Event Request Limit(AERL)", 259, 1, rows);
    AddField(d, "Byte 260 Firmware Updates(FRMW)", 260, 1, rows);
    AddBits(d, {{260, 4, "Supports firmware activation without a reset",
                 "Controller requires a reset for firmware to be activated"}},
            rows);
    // The slot count is a three-bit number in bits 3 to 1, so it needs a shift and a mask instead
    // of AddBits. A byte of 0x16 gives 0x0B after the shift and 3 after the mask. The separate
    // calls around it keep the rows in bit order.
    rows.push_back({"", Format("Controller supports 0x%X firmware slots", (d[260] >> 1) & 7)});
    AddBits(d, {{260, 0, "First firmware slot (slot 1) is read only", "First firmware slot (slot 1) is read/write"}},
            rows);
    AddField(d, "Byte 261 Log Page Attributes(LPA)", 261, 1, rows);
    AddBits(d, {{261, 3, "Supports Telemetry Host-Initiated and Telemetry Controller-Initiated log page"},
                {261, 2, "Supports extended data for Get Log Page", "Does not support extended data for Get Log Page"},
                {261, 1, "Supports Command Effects log page"},
                {261, 0, "Supports SMART/Health information log page on per namespace basis"}},
            rows);
    AddField(d, "Byte 262 Error Log Page Entries(ELPE)", 262, 1, rows);
    // The raw value is zero-based: 0x04 stands for five power states. It does not steer the
    // descriptor loop at the end.
    AddField(d, "Byte 263 Number of Power States Support(NPSS)", 263, 1, rows);
    AddField(d, "Byte 264 Admin Vendor Specific Command Configuration(AVSCC)", 264, 1, rows);
    // A clear bit has its own text here, so one of the two rows always appears.
    AddBits(d, {{264, 0, "All Admin Vendor Specific Commands use NVMe Standard Format",
                 "All Admin Vendor Specific Commands use Vendor Specific Format"}},
            rows);
    AddField(d, "Byte 265 Autonomous Power State Transition Attributes(APSTA)", 265, 1, rows);
    AddBits(d, {{265, 0, "Supports autonomous power state transitions"}}, rows);
    // Temperatures stay in kelvin as stored: 0x0157 is 343 K, about 70 degrees Celsius.
    AddField(d, "Byte 267-266 Warning Composite Temperature Threshold(WCTEMP)", 266, 2, rows);
    AddField(d, "Byte 269-268 Critical Composite Temperature Threshold(CCTEMP)", 268, 2, rows);
    AddField(d, "Byte 271-270 Maximum Time for Firmware Activation(MTFA)", 270, 2, rows);
    AddField(d, "Byte 275-272 Host Memory Buffer Preferred Size(HMPRE)", 272, 4, rows);
    AddField(d, "Byte 279-276 Host Memory Buffer Minimum Size(HMMIN)", 276, 4, rows);
    AddField(d, "Byte 295-280 Total NVM Capacity(TNVMCAP)", 280, 16, rows);
    AddField(d, "Byte 311-296 Unallocated NVM Capacity(UNVMCAP)", 296, 16, rows);
    AddField(d, "Byte 315-312 Replay Protected Memory Block Support(RPMBS)", 312, 4, rows);
    AddField(d, "Byte 317-316 Extended Device Self-test Time (EDSTT)", 316, 2, rows);
    AddField(d, "Byte 321-320 Keep Alive Support(KAS)", 320, 2, rows);
    AddField(d, "Byte 323-322 Host Controlled Thermal Management Attributes (HCTMA)", 322, 2, rows);
    AddBits(d, {{322, 0, "Supports host controlled thermal management"}}, rows);
    AddField(d, "Byte 325-324 Minimum Thermal Management Temperature (MNTMT)", 324, 2, rows);
    AddField(d, "Byte 327-326 Maximum Thermal Management Temperature (MXTMT)", 326, 2, rows);
    AddField(d, "Byte 331-328 Sanitize Capabilities (SANICAP)", 328, 4, rows);
    // The three flags sit in the lowest byte of the four-byte field; its other bits show in the
    // raw row only.
    AddBits(d, {{328, 2, "Supports Overwrite sanitize operation"},
                {328, 1, "Supports Block Erase sanitize operation"},
                {328, 0, "Supports Crypto Erase sanitize operation"}},
            rows);
    AddField(d, "Byte 512 Submission Queue Entry Size (SQES)", 512, 1, rows);
    // The high four bits give the maximum and the low four the required size, both as powers of
    // two. A byte of 0x66 yields 0x6 in both rows, meaning 64-byte entries.
    rows.push_back({"", Format("Max Submission Queue entry size = 0x%X when using NVM Command Set", d[512] >> 4)});
    rows.push_back({"", Format("Required Submission Queue entry size = 0x%X when using NVM Command Set", d[512] & 0xF)});
    AddField(d, "Byte 513 Completion Queue Entry Size(CQES)", 513, 1, rows);
    // Same split as for the submission queue: 0x44 gives 0x4 twice, for 16-byte entries.
    rows.push_back({"", Format("Max Completion Queue entry size = 0x%X when using NVM Command Set", d[513] >> 4)});
    rows.push_back({"", Format("Required Completion Queue entry size = 0x%X when using NVM Command Set", d[513] & 0xF)});
    AddField(d, "Byte 515-514 Maximum Outstanding Commands(MAXCMD)", 514, 2, rows);
    AddField(d, "Byte 519-516 Number of Namespaces(NN)", 516, 4, rows);
    AddField(d, "Byte 521-520 Optional NVM Command Support(ONCS)", 520, 2, rows);
    AddBits(d, {{520, 6, "Supports Timestamp feature"},
                {520, 5, "Supports reservations"},
                {520, 4, "Supports Save/Select field in Set Feature/Get Feature command"},
                {520, 3, "Supports Write Zeroes command"},
                {520, 2, "Supports Dataset Management command"},
                {520, 1, "Supports Write Uncorrectable command"},
                {520, 0, "Supports Compare command"}},
            rows);
    AddField(d, "Byte 523-522 Fused Operation Support(FUSES)", 522, 2, rows);
    AddBits(d, {{522, 0, "Supports Compare and Write fused operation"}}, rows);
    AddField(d, "Byte 524 Format NVM Attributes(FNA)", 524, 1, rows);
    AddBits(d, {{524, 2, "Cryptographic erase is supported"},
                {524, 1, "Cryptographic erase and user data erase will apply to all namespaces"},
                {524, 0, "Format operation applies to all namespaces"}},
            rows);
    AddField(d, "Byte 525 Volatile Write Cache(VWC)", 525, 1, rows);
    AddBits(d, {{525, 0, "A volatile write cache is present."}}, rows);
    // Counted in logical blocks from zero, so 0x0007 stands for eight blocks.
    AddField(d, "Byte 527-526 Atomic Write Unit Normal(AWUN)", 526, 2, rows);
    AddField(d, "Byte 529-528 Atomic Write Unit Power Fail(AWUPF)", 528, 2, rows);
    AddField(d, "Byte 530 NVM Vendor Command Configuration(NVSCC)", 530, 1, rows);
    AddBits(d, {{530, 0, "All NVM Vendor Commands use the format defined in spec.",
                 "The format of all NVM Vendor Commands are vendor specific"}},
            rows);
    AddField(d, "Byte 533-532 Atomic Compare & Write Unit(ACWU)", 532, 2, rows);
    AddField(d, "Byte 539-536 SGL Support(SGLS)", 536, 4, rows);
    rows.push_back({"Byte 1023-768 NVM Subsystem NVMe Qualified Name(SUBNQN)", TextField(d, 768, 256)});
    for (std::size_t n = 0; n < 32; ++n) {
        // Descriptors lie back to back from byte 2048. For n = 2 the first byte is 2112 and the
        // caption reads "Byte 2143-2112 Power State 2 Descriptor(PSD2)".
        const std::size_t first = 2048 + 32 * n;
        char caption[128];
        std::snprintf(caption, sizeof caption, "Byte %zu-%zu Power State %zu Descriptor(PSD%zu)", first + 31, first, n, n);
        // first<32>() gives the slice the static size that the two printers require. At least 32
        // bytes must remain from first on; the last descriptor covers bytes 3040 to 3071.
        auto descriptor = d.subspan(first).first<32>();
        rows.push_back({caption, PowerStateRawValuePrint(descriptor)});
        PowerStateDetailPrint(descriptor, rows);
    }
}

void IdentifyNameSpacePrint(std::span<const std::uint8_t, kIdentifyBytes> d, IdTableRows& rows) {
    AddField(d, "Byte 7-0 Namespace Size(NSZE)", 0, 8, rows);
    AddField(d, "Byte 15-8 Namespace Capacity(NCAP)", 8, 8, rows);
    AddField(d, "Byte 23-16 Namespace Utilization(NUSE)", 16, 8, rows);
    AddField(d, "Byte 24 Namespace Features(NSFEAT)", 24, 1, rows);
    AddBits(d, {{24, 2, "Supports Deallocated or Unwritten Logical Block error for this namespace"},
                {24, 1, "NAWUN, NAWUPF and NACWU for this namespace instead of the identify controller"},
                {24, 0, "The namespace supports thin provisioning."}},
            rows);
    // Zero-based as well: 0x01 announces two formats, although the loop below lists sixteen.
    AddField(d, "Byte 25 Number of LBA Formats(NLBAF)", 25, 1, rows);
    // The low four bits select one of the LBA formats listed at the end and bit 4 is the metadata
    // flag, so 0x11 means format 1 with metadata in an extended LBA.
    AddField(d, "Byte 26 Formatted LBA Size(FLBAS)", 26, 1, rows);
    AddBits(d, {{26, 4, "Metadata is transferred at the end of the data LBA, creating an extended data LBA"}}, rows);
    AddField(d, "Byte 27 Metadata Capabilities(MC)", 27, 1, rows);
    AddBits(d, {{27, 1, "Supports metadata being transferred as part of a separate buffer that is specified in the "
                        "Metadata Pointer"},
                {27, 0, "Supports metadata being transferred as part of an extended data LBA"}},
            rows);
    AddField(d, "Byte 28 End-to-end Data Protection Capabilities(DPC)", 28, 1, rows);
    AddBits(d, {{28, 4, "Supports protection information transferred as the last 8 bytes of metadata"},
                {28, 3, "Supports protection information transferred as the first 8 bytes of metadata"},
                {28, 2, "Supports Protection Information Type 3"},
                {28, 1, "Supports Protection Information Type 2"},
                {28, 0, "Supports Protection Information Type 1"}},
            rows);
    AddField(d, "Byte 29 End-to-end Data Protection Type Settings(DPS)", 29, 1, rows);
    AddBits(d, {{29, 3, "Protection information, if enabled, is transferred as the first 8 bytes of metadata"}}, rows);
    // Bits 2 to 0 form one number, not three flags, and zero means disabled. A byte of 0x09 yields
    // the row for bit 3 and then "enabled, Type 1".
    rows.push_back({"", (d[29] & 7) == 0 ? std::string("Protection information is not enabled")
                                         : Format("Protection information is enabled, Type %d", d[29] & 7u)});
    AddField(d, "Byte 30 Namespace Multi-path I/O and Namespace Sharing Capabilities(NMIC)", 30, 1, rows);
    AddBits(d, {{30, 0, "The namespace may be accessible by two or more controllers in the NVM subsystem"}}, rows);
    AddField(d, "Byte 31 Reservation Capabilities(RESCAP)", 31, 1, rows);
    // The dash of the four "All Registrants"/"Registrants Only" texts is an en dash, kept in
    // UTF-8 so that screen and saved text agree.
    AddBits(d, {{31, 7, "Ignore Existing Key is used as defined in revision 1.3 or later of this specification"},
                {31, 6, "Supports the Exclusive Access \u2013All Registrants reservation type"},
                {31, 5, "Supports the Write Exclusive \u2013All Registrants reservation type"},
                {31, 4, "Supports the Exclusive Access \u2013Registrants Only reservation type"},
                {31, 3, "Supports the Write Exclusive \u2013Registrants Only reservation type"},
                {31, 2, "Supports the Exclusive Access reservation type"},
                {31, 1, "Supports the Write Exclusive reservation type"},
                {31, 0, "Supports the Persist Through Power Loss capability"}},
            rows);
    AddField(d, "Byte 32 Format Progress Indicator(FPI)", 32, 1, rows);
    AddBits(d, {{32, 7, "Supports Format Progress Indicator defined by bits 6:0 in this field"}}, rows);
    // Bit 7 is left out of the percentage: 0x99 gives 0x19, printed as 25. When the seven bits are
    // zero the formatted text appears, whether or not bit 7 is set.
    rows.push_back({"", (d[32] & 0x7F) == 0
                            ? std::string("Namespace is formatted with the format specified by the FLBAS and DPS "
                                          "fields in the data structure")
                            : Format("%d percentage of the namespace that remains to be formatted", d[32] & 0x7Fu)});
    AddField(d, "Byte 33 Deallocate Logical Block Features (DLFEAT)", 33, 1, rows);
    AddBits(d, {{33, 4, "Guard field for deallocated logical blocks that contain protection information is set to "
                        "the CRC for the value read from the deallocated logical block and its metadata"},
                {33, 3, "Supports Deallocate bit in the Write Zeros command for this namespace"}},
            rows);
    static constexpr const char* kDeallocated[4] = {
        "A deallocated logical block and its metadata not reported",
        "A deallocated logical block and its metadata all bytes set to 00h",
        "A deallocated logical block and its metadata all bytes set to FFh",
        "A deallocated logical block and its metadata reserved"};
    // The three-bit value can reach 7 but the table has four entries, so 3 to 7 all share the
    // reserved text. Without the limit the index could run past the table.
    rows.push_back({"", kDeallocated[std::min(d[33] & 7, 3)]});
    AddField(d, "Byte 35-34 Namespace Atomic Write Unit Normal(NAWUN)", 34, 2, rows);
    AddField(d, "Byte 37-36 Namespace Atomic Write Unit Power Fail(NAWUPF)", 36, 2, rows);
    AddField(d, "Byte 39-38 Namespace Atomic Compare & Write Unit(NACWU)", 38, 2, rows);
    AddField(d, "Byte 41-40 Namespace Atomic Boundary Size Normal(NABSN)", 40, 2, rows);
    AddField(d, "Byte 43-42 Namespace Atomic Boundary Offset(NABO)", 42, 2, rows);
    AddField(d, "Byte 45-44 Namespace Atomic Boundary Size Power Fail(NABSPF)", 44, 2, rows);
    AddField(d, "Byte 47-46 Namespace Optimal IO Boundary (NOIOB)", 46, 2, rows);
    AddField(d, "Byte 63-48 NVM Capacity(NVMCAP)", 48, 16, rows);
    AddField(d, "Byte 119-104 Namespace Globally Unique Identifier(NGUID)", 104, 16, rows);
    AddField(d, "Byte 127-120 IEEE Extended Unique Identifier(EUI64)", 120, 8, rows);
    for (std::size_t n = 0; n < 16; ++n) {
        // Four-byte formats start at byte 128, so n = 1 is captioned "Byte 135-132" and the last
        // one ends at byte 191.
        const std::size_t first = 128 + 4 * n;
        char caption[128];
        std::snprintf(caption, sizeof caption, "Byte %zu-%zu LBA Format %zu Support(LBAF%zu)", first + 3, first, n, n);
        // Bytes 00 00 09 02 show as "0x02090000"; the three detail rows then read "Good
        // performance", 2^9 and a metadata size of 0x0000.
        rows.push_back({caption, HexField(d, first, 4)});
        LBAFormatDetailPrint(d.subspan(first).first<4>(), rows);
    }
}

}  // namespace fabtool::idtable
