/*
 * Checks byte by byte the requests built for SCSI and ATA commands, USB bridges, Windows NVMe
 * routes and CSMI, and the decoding of sense data, status blocks and a status FIS. No device is
 * opened: a test fills a record, a submission entry or a packet with recognisable values, calls an
 * encoder and compares offsets and lengths with literals. Submission supplies the command pattern,
 * and PacketWith wraps it in a packet with patterned data. The tests share no state, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "NvmePassThroughPacket.h"
#include "ScsiCommandEncoders.h"
#include "WindowsRouteEncoders.h"

namespace fabtool {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies only the first cdb.length bytes, so comparing the result with a literal checks the length
// of the command as well as its contents.
Bytes Of(const Cdb& cdb) { return Bytes(cdb.bytes.begin(), cdb.bytes.begin() + cdb.length); }

// Does no bounds check, so the caller must know that four bytes exist at the offset. That is why
// the tests assert the buffer size before they read fields.
std::uint32_t Le32(const Bytes& b, std::size_t offset) { return platform::LoadLe32(b.data() + offset); }

TEST(ScsiCdb, FixedCommandsAreByteExact) {
    struct Case { const char* name; Cdb cdb; Bytes expected; };
    // Buffer lengths go in as 512-byte units and come out as a 24-bit big-endian byte count in
    // bytes 6..8: 3 units are 0x000600 and 0x801 units are 0x100200. The first argument of
    // Write10Cdb lands in the top three bits of byte 1, so 2 gives 0x40, and with the 0x04 that
    // Read10 also carries the byte is 0x44.
    const Case cases[] = {
        {"Inquiry", InquiryCdb(), {0x12, 0, 0, 0, 0x38, 0}},
        {"InquiryLong", InquiryLongCdb(), {0x12, 0, 0, 0x55, 0x2E, 0}},
        {"Read10", Read10Cdb(0x01020304, 0x0506), {0x28, 0x04, 1, 2, 3, 4, 0, 5, 6, 0}},
        {"Write10", Write10Cdb(2, 0xA1B2C3D4, 0x0102), {0x2A, 0x44, 0xA1, 0xB2, 0xC3, 0xD4, 0, 1, 2, 0}},
        {"ReadBuffer10", ReadBuffer10Cdb(0xFF, 2, 3), {0x3C, 0xFF, 2, 0, 0, 0, 0x00, 0x06, 0x00, 0}},
        {"WriteBuffer10", WriteBuffer10Cdb(0xFF, 1, 0x801), {0x3B, 0xFF, 1, 0, 0, 0, 0x10, 0x02, 0x00, 0}},
        {"ReadCapacity16", ReadCapacity16Cdb(), {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}},
        {"SatIdentify", SatIdentifyCdb(), {0x85, 0x08, 0x2E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xE0, 0xEC, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(Of(c.cdb), c.expected) << c.name;
}

TEST(ScsiCdb, BufferLengthNeverWrapsIntoASmallerTransfer) {
    // 0x8001 units would be 0x1000200 bytes, beyond the 24-bit field: the length is capped, not
    // wrapped to 0x000200 (the callers refuse such lengths before they get here).
    auto cdb = WriteBuffer10Cdb(0xFF, 1, 0x8001);
    std::uint32_t length = cdb.bytes[6] << 16 | cdb.bytes[7] << 8 | cdb.bytes[8];
    // The length is read back from three bytes and so cannot exceed 0xFFFFFF. This equality
    // therefore also holds kMaxBufferUnits to at most 0x7FFF; a larger cap would lose its top bits
    // in the field.
    EXPECT_EQ(length, kMaxBufferUnits * 512);
    cdb = ReadBuffer10Cdb(0xFF, 1, 0x8001);
    length = cdb.bytes[6] << 16 | cdb.bytes[7] << 8 | cdb.bytes[8];
    EXPECT_EQ(length, kMaxBufferUnits * 512);
}

TEST(ScsiCdb, AtaPassThroughCarriesTheTaskFile) {
    AtaPassThroughRecord base;
    // Each register has its own value, with A for the previous set and B for the current one, so a
    // swapped pair shows up in the comparison. The order is features, sector count, three LBA
    // bytes, device, command.
    base.previous = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0, 0};
    base.current = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};
    struct Case { std::uint16_t flags; std::uint8_t b1; std::uint8_t b2; bool previous; };
    // Byte 2 follows the direction: 0x2E for data in, 0x26 for data out, which differ in bit 3,
    // and 0x20 without data. In the last two rows kAta48Bit sets bit 0 of byte 1, so PIO in goes
    // from 0x08 to 0x09 and DMA out from 0x16 to 0x17.
    const Case cases[] = {
        {kAtaDataIn, 0x08, 0x2E, false},
        {kAtaDataIn | kAtaDma, 0x15, 0x2E, false},
        {kAtaDataOut, 0x0A, 0x26, false},
        {kAtaDataOut | kAtaDma, 0x16, 0x26, false},
        {0, 0x06, 0x20, false},
        {kAtaDataIn | kAta48Bit, 0x09, 0x2E, true},
        {kAtaDataOut | kAtaDma | kAta48Bit, 0x17, 0x26, true},
    };
    for (const auto& c : cases) {
        AtaPassThroughRecord record = base;
        record.flags = c.flags;
        // Current registers sit at the even bytes 4..12, with device and command at 13 and 14. The
        // odd bytes 3..11 belong to the previous registers and must stay zero unless the command
        // is 48-bit, although the record always holds previous values here.
        Bytes expected = {0x85, c.b1, c.b2, 0, 0xB1, 0, 0xB2, 0, 0xB3, 0, 0xB4, 0, 0xB5, 0xB6, 0xB7, 0};
        if (c.previous) {
            expected[3] = 0xA1; expected[5] = 0xA2; expected[7] = 0xA3; expected[9] = 0xA4; expected[11] = 0xA5;
        }
        EXPECT_EQ(Of(SatCdb(record)), expected) << "flags " << c.flags;
    }
}

TEST(ScsiSense, OnlyAnAtaReturnWithoutErrorCountsAsSuccess) {
    struct Case { std::uint8_t descriptor; std::uint8_t status; std::size_t length; bool ok; };
    const Case cases[] = {
        {0x09, 0x50, 32, true},
        {0x09, 0x51, 32, false},   // error bit
        {0x00, 0x50, 32, false},   // another descriptor
        {0x09, 0x50, 18, false},   // too short to hold the status
    };
    for (const auto& c : cases) {
        Bytes sense(c.length, 0);
        // 0x72 marks descriptor-format sense data, in which the first descriptor starts at byte 8.
        // The ATA status is byte 13 of that descriptor, hence offset 21.
        sense[0] = 0x72;
        sense[8] = c.descriptor;
        // The 18-byte case has no byte 21, so the store is skipped. The function under test must
        // reject that buffer by its length instead of reading past its end.
        if (c.length > 21) sense[21] = c.status;
        EXPECT_EQ(IsAtaReturnWithoutError(sense), c.ok) << int(c.descriptor) << "/" << int(c.status);
    }
}

// Builds a 64-byte submission entry whose dwords 10..15 all differ, so a misplaced byte can be
// traced to its source. Each dword adds 0x01010101 to the one before: CDW10 is 0x10203040 and
// CDW12 is 0x12223242. Apart from the opcode the other bytes are zero.
std::array<std::uint8_t, 64> Submission(std::uint8_t opcode) {
    std::array<std::uint8_t, 64> sqe{};
    sqe[0] = opcode;
    for (int dw = 10; dw <= 15; ++dw)
        platform::StoreLe32(sqe.data() + 4 * dw, 0x10203040u + 0x01010101u * static_cast<unsigned>(dw - 10));
    return sqe;
}

TEST(BridgeCdb, EveryFieldHasItsPlace) {
    auto sqe = Submission(0xC2);
    // CDW12 = 0x12223242, CDW13 = 0x13233343, CDW14 = 0x14243444, CDW15 = 0x15253545.
    auto cdb = BridgeVendorCdb(sqe, 4096);
    ASSERT_TRUE(cdb);
    // CDW12 is split: its low byte 0x42 goes to byte 1 and the other three to bytes 4..6. Bytes
    // 2..3 hold the length in 512-byte units, 4096 / 512 = 8, low byte first. CDW13 fills bytes
    // 7..10, the low three bytes of CDW14 fill 11..13, and the low half of CDW15 ends the CDB.
    Bytes expected = {0xC2, 0x42, 0x08, 0x00, 0x32, 0x22, 0x12, 0x43, 0x33, 0x23, 0x13, 0x44, 0x34, 0x24, 0x45, 0x35};
    EXPECT_EQ(Bytes(cdb->begin(), cdb->end()), expected);
    // Bits 24..31 of CDW14 are not carried: byte 14 is CDW15's low byte.
    EXPECT_EQ((*cdb)[14], 0x45);
}

TEST(BridgeCdb, LengthsAndOpcodes) {
    struct Case { std::uint8_t opcode; std::uint32_t length; bool carried; std::uint16_t units; };
    // Units are rounded up, so 513 and 1000 bytes both need 2. The unit count has 16 bits: 0xFFFF
    // * 512 bytes is the longest transfer carried, and one byte more would need 0x10000 units and
    // is refused. Among the opcodes tried, only 0xC0, 0xC1 and 0xC2 are carried.
    const Case cases[] = {
        {0xC0, 0, true, 0},
        {0xC1, 512, true, 1},
        {0xC2, 1000, true, 2},        // a short last unit travels whole
        {0xC2, 513, true, 2},
        {0xC2, 0xFFFF * 512, true, 0xFFFF},
        {0xC2, 0xFFFF * 512 + 1, false, 0},
        {0x80, 512, false, 0},
        {0x06, 4096, false, 0},
        {0xC3, 512, false, 0},
    };
    for (const auto& c : cases) {
        auto sqe = Submission(c.opcode);
        auto cdb = BridgeVendorCdb(sqe, c.length);
        // Stops the test on a mismatch, since the next line may read the CDB only when there is
        // one.
        ASSERT_EQ(cdb.has_value(), c.carried) << int(c.opcode) << " " << c.length;
        if (cdb) { EXPECT_EQ((*cdb)[2] | (*cdb)[3] << 8, c.units) << c.length; }
    }
}

TEST(BridgeBlocks, CommandBlockAndStatusBlock) {
    auto sqe = Submission(0xC1);
    // The block starts with the untouched 64-byte submission entry, followed by the second
    // argument as a little-endian dword at 64 and the third as a byte at 68.
    auto block = BridgeCommandBlock(sqe, 0x00010000, 1);
    EXPECT_TRUE(std::equal(sqe.begin(), sqe.end(), block.begin()));
    EXPECT_EQ(platform::LoadLe32(&block[64]), 0x00010000u);
    EXPECT_EQ(block[68], 1);
    // The rest of the block must be zero, so leftover memory contents would fail here.
    EXPECT_TRUE(std::all_of(block.begin() + 69, block.end(), [](std::uint8_t b) { return b == 0; }));

    Bytes status(1024, 0);
    std::memcpy(status.data(), "NVMe", 4);
    status[4] = 0x01;
    // The 16-byte completion entry sits at bytes 8..23 of the status block. The values 0xD0..0xDF
    // show that it is taken from there whole and in order.
    for (int i = 0; i < 16; ++i) status[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xD0 + i);
    auto completion = DecodeBridgeStatus(status);
    ASSERT_TRUE(completion);
    EXPECT_EQ((*completion)[0], 0xD0);
    EXPECT_EQ((*completion)[15], 0xDF);
    status[4] = 0x00;
    EXPECT_FALSE(DecodeBridgeStatus(status)) << "valid bit clear";
    // The valid bit is set again before the signature is spoiled, so that the missing signature is
    // the only reason left for the refusal.
    status[4] = 0x01;
    status[0] = 'n';
    EXPECT_FALSE(DecodeBridgeStatus(status)) << "no signature";
    EXPECT_FALSE(DecodeBridgeStatus(Bytes(20, 0))) << "short";
}

TEST(MiniportPacket, HeaderDirectionAndLengthsFollowTheCommand) {
    struct Case { std::uint8_t opcode; std::uint32_t control; std::uint32_t direction; std::uint32_t input; std::uint32_t output; };
    // 153 is the 28-byte header plus 125 further bytes before the data. Data is added to the side
    // that carries it: 0xC1 sends, so its input is 153 + 512 = 665. Without a control code the
    // direction equals the low two bits of the opcode. The last row has opcode 0x00, yet its
    // control code makes the transfer count both ways.
    const Case cases[] = {
        {0xC1, 0, 1, 153 + 512, 153},
        {0xC2, 0, 2, 153, 153 + 512},
        {0xC0, 0, 0, 153, 153},
        {0x00, 0xE0001C00, 3, 153 + 512, 153 + 512},
    };
    for (const auto& c : cases) {
        NvmePassThroughPacket packet(512);
        packet.SetCdw(0, c.opcode);
        // The control signature and code are set before PrepareMiniportPacket runs, and the checks
        // below require that it keeps them. The other rows must end up with the ordinary signature
        // and code.
        if (c.control) {
            packet.SetSignature(NvmePassThroughPacket::kControlSignature);
            packet.SetField(NvmePassThroughPacket::kControlCodeOffset, c.control);
        }
        auto lengths = PrepareMiniportPacket(packet, 512, 0, true, 65536);
        EXPECT_EQ(lengths.input, c.input) << int(c.opcode);
        EXPECT_EQ(lengths.output, c.output) << int(c.opcode);
        EXPECT_EQ(packet.Field(NvmePassThroughPacket::kDirectionOffset), c.direction);
        EXPECT_EQ(packet.Field(NvmePassThroughPacket::kHeaderLengthOffset), 28u);
        // This length leaves out the 28-byte header: 665 - 28 = 637 = 512 + 125.
        EXPECT_EQ(packet.Field(NvmePassThroughPacket::kLengthOffset), 512u + 125);
        EXPECT_EQ(packet.Field(NvmePassThroughPacket::kTimeoutOffset), 65536u);
        EXPECT_EQ(packet.Field(NvmePassThroughPacket::kQueueOffset), 0u);
        EXPECT_EQ(packet.Field(NvmePassThroughPacket::kDataLengthOffset), 512u);
        EXPECT_EQ(packet.Field(NvmePassThroughPacket::kReturnLengthOffset), c.output);
        EXPECT_EQ(packet.Signature(), c.control ? "VtlCtrl " : "NvmeMini");
        EXPECT_EQ(packet.Field(NvmePassThroughPacket::kControlCodeOffset), c.control ? c.control : 0xE0002000u);
    }
    // With the fourth argument false the packet goes to queue 1 instead of queue 0. A packet
    // without data is enough to see that.
    NvmePassThroughPacket io(0);
    PrepareMiniportPacket(io, 0, 0, false, 10);
    EXPECT_EQ(io.Field(NvmePassThroughPacket::kQueueOffset), 1u);
}

// Returns a packet holding the Submission pattern, the given namespace id in CDW1 and patterned
// data. The order matters: the copy overwrites the whole submission entry, so the namespace id has
// to be set after it.
NvmePassThroughPacket PacketWith(std::uint8_t opcode, std::uint32_t nsid, std::size_t data) {
    NvmePassThroughPacket packet(data);
    auto sqe = Submission(opcode);
    std::copy(sqe.begin(), sqe.end(), packet.Submission().begin());
    packet.SetCdw(1, nsid);
    // As 7 is odd, the pattern runs through 256 different byte values before it repeats, so data
    // copied with a small shift does not match.
    for (std::size_t i = 0; i < data; ++i) packet.Data()[i] = static_cast<std::uint8_t>(i * 7);
    return packet;
}

TEST(RstRequest, FieldsAtTheirOffsets) {
    auto packet = PacketWith(0xC1, 0x0000AB01, 512);
    auto b = EncodeRstRequest(packet, 512, true, 5, 30);
    ASSERT_EQ(b.size(), 164u + 512);
    EXPECT_EQ(Le32(b, 0), 28u);
    EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 12), "IntelNvm");
    EXPECT_EQ(Le32(b, 12), 30u);
    EXPECT_EQ(Le32(b, 16), 0xF0002808u);
    // 136 is the 164 bytes before the data less the 28-byte header, so this field again counts
    // what follows the header.
    EXPECT_EQ(Le32(b, 24), 512u + 136);
    EXPECT_EQ(b[28], 1);
    EXPECT_EQ(b[29], 5);
    // The submission entry starts at offset 32. CDW10 is therefore at 32 + 40 = 72 and CDW15 at 32
    // + 60 = 92.
    EXPECT_EQ(Le32(b, 32), 0xC1u);
    EXPECT_EQ(Le32(b, 36), 0x0000AB01u);
    EXPECT_EQ(Le32(b, 72), packet.Cdw(10));
    EXPECT_EQ(Le32(b, 92), packet.Cdw(15));
    EXPECT_EQ(Le32(b, 96), 0u);
    // Offset 116 tells where the data starts and 120 how long it is. Both must agree with the
    // place the payload is copied to, which is checked below.
    EXPECT_EQ(Le32(b, 116), 164u);
    EXPECT_EQ(Le32(b, 120), 512u);
    EXPECT_TRUE(std::equal(b.begin() + 164, b.end(), packet.Data().begin())) << "data out copied in";

    auto read = PacketWith(0xC2, 1, 512);
    // The packet of this read is full of patterned bytes too, so a zero data area shows that the
    // encoder did not copy them.
    auto r = EncodeRstRequest(read, 512, false, 0, 30);
    EXPECT_EQ(Le32(r, 96), 1u);
    EXPECT_TRUE(std::all_of(r.begin() + 164, r.end(), [](std::uint8_t x) { return x == 0; })) << "data in not copied";
}

TEST(ProtocolCommand, FieldsAtTheirOffsets) {
    struct Case { std::uint8_t opcode; bool admin; std::uint32_t toDevice; std::uint32_t fromDevice; std::uint32_t specific; };
    // The low two bits of the opcode decide the direction: 0xC1 and 0x81 end in 01 and send, 0xC2
    // ends in 10 and receives, 0xC0 ends in 00 and moves nothing. The last column is 1 for admin
    // commands and 2 for the others.
    const Case cases[] = {{0xC1, true, 256, 0, 1}, {0xC2, true, 0, 256, 1}, {0x81, false, 256, 0, 2}, {0xC0, true, 0, 0, 1}};
    for (const auto& c : cases) {
        auto packet = PacketWith(c.opcode, 1, 256);
        auto b = EncodeProtocolCommand(packet, 256, c.admin, 15);
        ASSERT_EQ(b.size(), 212u + 256);
        EXPECT_EQ(Le32(b, 0), 1u);
        EXPECT_EQ(Le32(b, 4), 84u);
        EXPECT_EQ(Le32(b, 8), 3u);
        EXPECT_EQ(Le32(b, 12), 0x80000000u);
        EXPECT_EQ(Le32(b, 24), 64u);
        EXPECT_EQ(Le32(b, 28), 64u);
        EXPECT_EQ(Le32(b, 32), c.toDevice) << int(c.opcode);
        EXPECT_EQ(Le32(b, 36), c.fromDevice) << int(c.opcode);
        EXPECT_EQ(Le32(b, 40), 15u);
        // Offsets are from the start of the buffer: the 64-byte command at 80 is followed by 64
        // bytes of error information at 80 + 64 = 144, and the data starts at 144 + 64 = 208.
        EXPECT_EQ(Le32(b, 44), 144u);
        // A direction without data must have offset 0 as well as length 0.
        EXPECT_EQ(Le32(b, 48), c.toDevice ? 208u : 0u);
        EXPECT_EQ(Le32(b, 52), c.fromDevice ? 208u : 0u);
        EXPECT_EQ(Le32(b, 56), c.specific);
        EXPECT_TRUE(std::equal(packet.Submission().begin(), packet.Submission().end(), b.begin() + 80));
    }
}

TEST(PropertyQuery, IdentifyAndLogPagesChooseTheirProperty) {
    struct Case { std::uint8_t opcode; std::uint32_t nsid; std::uint32_t cdw10; std::uint32_t property;
                  std::uint32_t dataType; std::uint32_t value; std::uint32_t subValue; };
    const std::uint32_t cdw12 = 0x12223242;
    // Identify with namespace 0 asks the adapter (49), with a namespace the device (50), and
    // passes the namespace as the subvalue. Only the low byte of CDW10 names a log page, so
    // 0x00FF0002 is page 2. Page 0xC6 goes to the adapter although a namespace is given, and its
    // subvalue is CDW12.
    const Case cases[] = {
        {0x06, 0, 1, 49, 1, 1, 0},
        {0x06, 1, 0, 50, 1, 0, 1},
        {0x02, 1, 0x00FF0002, 50, 2, 2, 1},
        {0x02, 1, 0x00FF00C6, 49, 2, 0xC6, cdw12},
    };
    for (const auto& c : cases) {
        auto packet = PacketWith(c.opcode, c.nsid, 512);
        packet.SetCdw(10, c.cdw10);
        auto b = EncodePropertyQuery(packet, 512);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->size(), 52u + 512);
        EXPECT_EQ(Le32(*b, 0), c.property) << int(c.opcode) << "/" << c.nsid;
        EXPECT_EQ(Le32(*b, 4), 0u);
        EXPECT_EQ(Le32(*b, 8), 3u);
        EXPECT_EQ(Le32(*b, 12), c.dataType);
        EXPECT_EQ(Le32(*b, 16), c.value);
        EXPECT_EQ(Le32(*b, 20), c.subValue);
        EXPECT_EQ(Le32(*b, 24), 40u);
        EXPECT_EQ(Le32(*b, 28), 512u);
    }
    // An opcode that is neither Identify (0x06) nor Get Log Page (0x02) has no property query, so
    // the encoder returns nothing.
    auto other = PacketWith(0x09, 1, 512);
    EXPECT_FALSE(EncodePropertyQuery(other, 512));
}

TEST(FirmwareRequests, ActivateAlwaysNamesSlotOneAndDownloadCarriesTheOffset) {
    auto activate = EncodeFirmwareActivate();
    // The two 16-byte requests differ only at byte 12, the slot: 1 for activation, 0 for the
    // information query.
    EXPECT_EQ(Bytes(activate.begin(), activate.end()), (Bytes{16, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    auto info = EncodeFirmwareInfoQuery();
    EXPECT_EQ(Bytes(info.begin(), info.end()), (Bytes{16, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

    auto packet = PacketWith(0x11, 0, 1024);
    packet.SetCdw(11, 0x00000300);
    auto b = EncodeFirmwareDownload(packet, 1024);
    ASSERT_EQ(b.size(), 40u + 1024);
    EXPECT_EQ(Le32(b, 0), 40u);
    EXPECT_EQ(Le32(b, 4), 1024u + 40);
    EXPECT_EQ(Le32(b, 8), 1u);
    EXPECT_EQ(b[12], 1);
    // CDW11 counts dwords while the request wants bytes: 0x300 * 4 = 0xC00. The zero at offset 20
    // is the upper half of the 64-bit offset.
    EXPECT_EQ(Le32(b, 16), 0x300u * 4);
    EXPECT_EQ(Le32(b, 20), 0u);
    EXPECT_EQ(Le32(b, 24), 1024u);
    // The image starts at offset 32, not at 40, the size given at offset 0, so the last 8 bytes of
    // the buffer lie behind it.
    EXPECT_TRUE(std::equal(b.begin() + 32, b.begin() + 32 + 1024, packet.Data().begin()));
}

TEST(Csmi, HeaderSignatureByCode) {
    struct Case { std::uint32_t code; const char* signature; };
    const Case cases[] = {{1, "CSMIALL"}, {20, "CSMISAS"}, {25, "CSMISAS"}, {2, nullptr}, {0, nullptr}};
    for (const auto& c : cases) {
        // The 0xEE filling shows that the encoder writes every header field itself, including the
        // zero at offset 20 and the terminator of the signature.
        Bytes buffer(204, 0xEE);
        bool ok = EncodeCsmiHeader(c.code, buffer);
        EXPECT_EQ(ok, c.signature != nullptr) << c.code;
        if (!ok) continue;
        EXPECT_EQ(Le32(buffer, 0), 28u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data() + 4)), c.signature);
        EXPECT_EQ(Le32(buffer, 12), 60u);
        EXPECT_EQ(Le32(buffer, 16), c.code);
        EXPECT_EQ(Le32(buffer, 20), 0u);
        // The length leaves out the header: 204 - 28 = 176.
        EXPECT_EQ(Le32(buffer, 24), 204u - 28);
    }
    // Code 1 is known, so the refusal can only come from the size: 20 bytes cannot hold the
    // 28-byte header.
    Bytes tiny(20);
    EXPECT_FALSE(EncodeCsmiHeader(1, tiny));
}

TEST(Csmi, StpPassThroughCarriesFisAndReadsStatusBack) {
    std::array<std::uint8_t, 64> phy{};
    phy[20] = 3;                                   // phy identifier
    phy[28] = 7;                                   // port identifier
    // These eight bytes at 48..55 of the phy record must reappear unchanged at 32..39 of the
    // request.
    for (int i = 0; i < 8; ++i) phy[48 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x50 + i);
    AtaPassThroughRecord record;
    record.flags = kAtaDataOut | kAtaDma | kAta48Bit;
    record.previous = {0, 0x02, 0x21, 0x22, 0x23, 0, 0};
    record.current = {0x01, 0x08, 0x11, 0x12, 0x13, 0x40, 0x35};
    record.dataLength = 512;
    Bytes out(512, 0x5A);
    auto b = EncodeCsmiStpPassThrough(record, phy, out);
    ASSERT_EQ(b.size(), 512u + 168);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 4)), "CSMISAS");
    EXPECT_EQ(Le32(b, 16), 25u);
    EXPECT_EQ(b[28], 3);
    EXPECT_EQ(b[29], 7);
    EXPECT_EQ(b[30], 0);
    EXPECT_EQ(Bytes(b.begin() + 32, b.begin() + 40), (Bytes{0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57}));
    // The register FIS starts at offset 44 with type 0x27 and 0x80, which marks it as a command.
    // The command 0x35 and the features follow, then the current LBA and device, the previous LBA,
    // and at FIS bytes 12 and 13 the current and previous sector counts.
    EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 58),
              (Bytes{0x27, 0x80, 0x35, 0x01, 0x11, 0x12, 0x13, 0x40, 0x21, 0x22, 0x23, 0, 0x08, 0x02}));
    EXPECT_EQ(Le32(b, 64), 2u | 0x20u);
    EXPECT_EQ(Le32(b, 68), 512u);
    EXPECT_EQ(b[164], 0x5A);

    // Status FIS: status 2, error 3, LBA 4..6, device 7, previous LBA 8..10, count 12, previous 13.
    std::uint8_t* fis = b.data() + 76;
    const std::uint8_t answer[14] = {0x34, 0, 0x50, 0x00, 0x61, 0x62, 0x63, 0x4F, 0x71, 0x72, 0x73, 0, 0x09, 0x0A};
    std::memcpy(fis, answer, sizeof answer);
    // Overwrites the registers that were sent with those the device returned: the command field
    // goes from 0x35 to the status 0x50. The checked answers all differ from the values sent, so a
    // register left uncopied would fail.
    ApplyCsmiStatusFis(b, record);
    EXPECT_EQ(record.current.command, 0x50);
    EXPECT_EQ(record.current.features, 0x00);
    EXPECT_EQ(record.current.lbaLow, 0x61);
    EXPECT_EQ(record.current.lbaHigh, 0x63);
    EXPECT_EQ(record.current.device, 0x4F);
    EXPECT_EQ(record.current.sectorCount, 0x09);
    EXPECT_EQ(record.previous.lbaLow, 0x71);
    EXPECT_EQ(record.previous.sectorCount, 0x0A);
}

}  // namespace
}  // namespace fabtool
