/*
 * Pins the byte layout of the identifiers written to a drive, with expected arrays that can be
 * traced by hand from the input texts. Most builders take the settings as an argument, since the
 * options decide whether the bytes are stored in plain or reordered form. The NQN test fixes the
 * clock because the text contains the year and month. The random tests check properties instead of
 * values, and they share one process-wide source, so uniqueness holds across the tests as well.
 */
#include "results/DriveIdentifiers.h"
#include "results/IdentityRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/Clock.h"

namespace fabtool::engine {
namespace {

using settings::SYSTEM_INI;
using settings::TestProcedureStruct;

// The defaults leave the other three switches off, so Options(1) is the plain byte order and
// Options(0) the reordered one.
SYSTEM_INI Options(int channelFw2, int eui64ByNvme = 0, int useEui64Ver1 = 0, int manualExtId = 0) {
    SYSTEM_INI options;
    options.ChannelFW2 = channelFw2;
    options.Eui64ByNvme = eui64ByNvme;
    options.UseEui64Ver1 = useEui64Ver1;
    options.ManualExtID = manualExtId;
    return options;
}

// Clearing the field first matters when a test sets it twice: a shorter second text leaves nothing
// of the first behind. At most N - 1 characters are copied, so the last byte stays zero.
template <std::size_t N>
void SetText(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

TEST(DriveIdentifiers, ReorderedFormSwapsTheTwoGroups) {
    // The first three bytes are reversed among themselves, and so are the last five; no byte moves
    // from one group to the other.
    EXPECT_EQ(ReorderedIdentifier({0, 1, 2, 3, 4, 5, 6, 7}), (Identifier8{2, 1, 0, 7, 6, 5, 4, 3}));
    struct Case {
        SYSTEM_INI options;
        bool reordered;
    };
    // With ChannelFW2 off the order is changed. With it on, the order changes here only when
    // Eui64ByNvme and UseEui64Ver1 are both set.
    const Case cases[] = {
        {Options(0), true}, {Options(1), false}, {Options(1, 1, 0), false}, {Options(1, 1, 1), true},
    };
    for (const auto& c : cases) EXPECT_EQ(IdentifiersReordered(c.options), c.reordered);
}

TEST(DriveIdentifiers, VendorWwnFromTheSerial) {
    struct Case {
        const char* serial;
        WwnSerialReading reading;
        SYSTEM_INI options;
        Identifier8 wwn;
    };
    // In the hexadecimal reading the digits start at the third character and follow the fixed half
    // byte C: SN012345678 gives C0 12 34 56 78. In XYZabZZ1 the characters from the third on read
    // 0, A, B, 0, 0, 1 and then zeros, which gives C0 AB 00 10 00. In the decimal reading the
    // number fills the last four bytes, so 123456 becomes 00 01 E2 40.
    const Case cases[] = {
        {"SN012345678", WwnSerialReading::Hexadecimal, Options(1), {0x50, 0xA1, 0xB2, 0xC0, 0x12, 0x34, 0x56, 0x78}},
        {"SN012345678", WwnSerialReading::Hexadecimal, Options(0), {0xB2, 0xA1, 0x50, 0x78, 0x56, 0x34, 0x12, 0xC0}},
        {"SN012345678", WwnSerialReading::Hexadecimal, Options(1, 1, 1), {0xB2, 0xA1, 0x50, 0x78, 0x56, 0x34, 0x12, 0xC0}},
        // Lower-case letters count, other characters and characters the serial lacks count 0.
        {"XYZabZZ1", WwnSerialReading::Hexadecimal, Options(1), {0x50, 0xA1, 0xB2, 0xC0, 0xAB, 0x00, 0x10, 0x00}},
        {"", WwnSerialReading::Hexadecimal, Options(1), {0x50, 0xA1, 0xB2, 0xC0, 0, 0, 0, 0}},
        {"0000123456XYZ", WwnSerialReading::Decimal, Options(1), {0x50, 0xA1, 0xB2, 0xC0, 0x00, 0x01, 0xE2, 0x40}},
        {"77", WwnSerialReading::Decimal, Options(1), {0x50, 0xA1, 0xB2, 0xC0, 0x00, 0x00, 0x00, 0x4D}},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildVendorWwn(c.serial, c.reading, c.options), c.wwn) << c.serial;
}

TEST(DriveIdentifiers, NguidFromIdsAndEui64FromIds) {
    TestProcedureStruct config;
    SetText(config.IEEE, "ABCDEF");
    SetText(config.ExtID, "0123456789");
    SetText(config.VsExtID, "1122334455667788");
    SetText(config.SERIALBEGIN, "AAAAAAAAAAAAAAAA9A8B");
    SetText(config.EUI64, "0011223344556677");

    struct Case {
        SYSTEM_INI options;
        Identifier16 nguid;
    };
    // With ManualExtID set, the five bytes after the company id come from ExtID. With it clear
    // they are 01 00 00 and the last four characters of the 20-character begin serial, 9A8B. The
    // reordered row reverses three groups separately: the company id, those five bytes, and the
    // eight bytes of VsExtID.
    const Case cases[] = {
        {Options(1, 0, 0, 1), {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {Options(1, 0, 0, 0), {0xAB, 0xCD, 0xEF, 0x01, 0x00, 0x00, 0x9A, 0x8B, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {Options(0, 0, 0, 0), {0xEF, 0xCD, 0xAB, 0x8B, 0x9A, 0x00, 0x00, 0x01, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildNguidFromIds(config, c.options), c.nguid);

    // A begin serial shorter than 20 characters lends zeros, never what lies behind it.
    SetText(config.SERIALBEGIN, "SN1");
    EXPECT_EQ(BuildNguidFromIds(config, Options(1)),
              (Identifier16{0xAB, 0xCD, 0xEF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));

    // The company id is returned beside the EUI64 and comes from IEEE, not from the EUI64 text,
    // whose own first bytes are 00 11 22.
    Eui64Ids plain = BuildEui64FromIds(config, Options(1));
    EXPECT_EQ(plain.eui64, (Identifier8{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
    EXPECT_EQ(plain.companyId, (std::array<std::uint8_t, 3>{0xAB, 0xCD, 0xEF}));
    // Only ChannelFW2 decides the EUI64's order.
    EXPECT_EQ(BuildEui64FromIds(config, Options(1, 1, 1)).eui64, plain.eui64);
    // The reordered form works on the same groups of three and five: 00 11 22 turns into 22 11 00,
    // and 33 to 77 into 77 to 33.
    EXPECT_EQ(BuildEui64FromIds(config, Options(0)).eui64, (Identifier8{0x22, 0x11, 0x00, 0x77, 0x66, 0x55, 0x44, 0x33}));
}

TEST(DriveIdentifiers, NguidFromOuiTemplatesAndSerial) {
    TestProcedureStruct config;
    // The expected first half is built in two steps. The serial gives 89 67 45 23 01 and the EUI64
    // template adds 12 34 56. Reversing the first three and the last five bytes then gives 45 67
    // 89 56 34 12 01 23. The second half is the last 16 characters of the NGUID template,
    // unchanged.
    SetText(config.OuiNGUID, "FFFFFFFFFFAABBCCDDEEFF0011223344");
    SetText(config.OuiEUI64, "FFFFFFFFFF123456");
    // Serial groups 89 67 45 23 01 replace the first ten template characters; the EUI64 part is
    // reordered.
    EXPECT_EQ(BuildNguidFromOuiSn(config, "0123456789ZZ"),
              (Identifier16{0x45, 0x67, 0x89, 0x56, 0x34, 0x12, 0x01, 0x23, 0xDD, 0xEE, 0xFF, 0x00, 0x11, 0x22, 0x33, 0x44}));
    // A short serial lends zeros.
    EXPECT_EQ(BuildNguidFromOuiSn(config, "0123"),
              (Identifier16{0x00, 0x00, 0x00, 0x56, 0x34, 0x12, 0x01, 0x23, 0xDD, 0xEE, 0xFF, 0x00, 0x11, 0x22, 0x33, 0x44}));
}

TEST(DriveIdentifiers, SubsystemNqnWithTheLocalMonthAndBoundedCopy) {
    // A month below ten shows that the text pads it to two digits.
    platform::FakeClock clock(platform::LocalTime{2024, 3, 15, 10, 0, 0, 0, 5});
    platform::ScopedClock scoped(clock);
    EXPECT_EQ(SubsystemNqnText("SN123", "vantrel"), "nqn.2024-03.com.vantrel:nvm-subsystem-sn-SN123");

    std::vector<char> field(256, 0);
    BuildSubsystemNqn(field, "SN123", "vantrel");
    EXPECT_STREQ(field.data(), "nqn.2024-03.com.vantrel:nvm-subsystem-sn-SN123");

    std::vector<char> small(16, 0);
    // The serial is far longer than the field, so the copy has to stop at the size of the field
    // and not at the end of the text.
    BuildSubsystemNqn(small, std::string(300, 'S'), "vantrel");
    EXPECT_EQ(std::string(small.data()), "nqn.2024-03.com");   // 15 characters and its terminator
}

TEST(DriveIdentifiers, RandomAlnumTextDrawsEveryCharacterFreshly) {
    // Zero and negative lengths give an empty text, so a negative count must not turn into a huge
    // unsigned size.
    EXPECT_EQ(RandomAlnumText(0), "");
    EXPECT_EQ(RandomAlnumText(-3), "");
    const std::string first = RandomAlnumText(20);
    ASSERT_EQ(first.size(), 20u);
    // Two ports started in the same second get different serials.
    EXPECT_NE(first, RandomAlnumText(20));
    std::set<char> seen;
    // 7200 characters give about 200 draws for each of the 36 symbols, so a missing symbol points
    // to the generator and not to chance.
    for (char c : RandomAlnumText(36 * 200)) {
        ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << c;
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 36u);
}

// Short serials have few values, so independent draws would meet soon (3,000 draws of 36^4
// values repeat with near certainty); the shared source never hands one out twice.
TEST(DriveIdentifiers, RandomSerialsAreNeverRepeatedInOneProcess) {
    std::set<std::string> serials;
    for (int i = 0; i < 3000; ++i) EXPECT_TRUE(serials.insert(RandomAlnumText(4)).second) << i;
    std::set<std::array<std::uint8_t, 8>> masks;
    for (int i = 0; i < 100; ++i) {
        const auto mask = IdentityRandom::Process().NextPsidMask();
        // Values stay below 128, so the top bit of each mask byte is clear.
        for (auto b : mask) EXPECT_LT(b, 128);
        EXPECT_TRUE(masks.insert(mask).second);
    }
}

TEST(DriveIdentifiers, IncrementSerialCountsUnderTheMask) {
    struct Case {
        const char* serial;
        const char* mask;
        SerialDigits digits;
        const char* next;
    };
    // Counting runs from right to left over the # positions. In 19X9 the last 9 becomes 0 and
    // carries, X is passed over, the next 9 becomes 0 and the 1 becomes 2, giving 20X0. The mask
    // ## covers only the first two characters of 0099, so 00 becomes 01 and the final 99 stays.
    // The 21-character serial is first cut to 20, ending in 890, and then counted up to 891.
    const Case cases[] = {
        {"AB0099", "??####", SerialDigits::Decimal, "AB0100"},
        {"12F9", "####", SerialDigits::Hexadecimal, "12FA"},
        {"12FF", "####", SerialDigits::Hexadecimal, "1300"},
        {"9999", "####", SerialDigits::Decimal, "0000"},           // the carry past the left is dropped
        {"19X9", "##?#", SerialDigits::Decimal, "20X0"},           // positions outside the mask are skipped
        {"0099", "##", SerialDigits::Decimal, "0199"},             // positions past the mask do not count
        {"123456789012345678901", "#####################", SerialDigits::Decimal, "12345678901234567891"},
    };
    for (const auto& c : cases) EXPECT_EQ(IncrementSerial(c.serial, c.mask, c.digits), c.next) << c.serial;
}

TEST(DriveIdentifiers, RdtDriveAndDriveInfoFlags) {
    std::vector<std::uint8_t> driveInfo(1024, 0);
    std::vector<std::uint8_t> mpInfo(8192, 0);
    EXPECT_FALSE(IsRdtDrive(driveInfo));
    // The three letters occupy bytes 518 to 520, so a buffer of 521 bytes is the shortest that can
    // hold the mark.
    std::memcpy(driveInfo.data() + 518, "RDT", 3);
    EXPECT_TRUE(IsRdtDrive(driveInfo));
    // With a record the record alone decides.
    EXPECT_FALSE(IsRdtDrive(driveInfo, mpInfo));
    std::memcpy(mpInfo.data() + 5056 + 9, "RDT", 3);
    // The mark may begin inside the 16-byte field that starts at 5056, here at its tenth byte, and
    // an empty drive info does not matter once a record is given.
    EXPECT_TRUE(IsRdtDrive({}, mpInfo));
    std::memcpy(mpInfo.data() + 5056 + 14, "RDT", 3);   // would end past the 16 bytes
    std::memset(mpInfo.data() + 5056 + 9, 0, 3);
    EXPECT_FALSE(IsRdtDrive({}, mpInfo));
    // 520 bytes end before the last letter, so the check must answer false without reading
    // further.
    EXPECT_FALSE(IsRdtDrive(std::span(driveInfo).first(520)));

    // 0x09 has bits 3 and 0 set, and the two values that follow leave one of them at a time.
    driveInfo[208] = 0x09;
    EXPECT_EQ(DriveInfoFlagBit3(driveInfo), 1);
    EXPECT_EQ(DriveInfoFlagBit0(driveInfo), 1);
    driveInfo[208] = 0x08;
    EXPECT_EQ(DriveInfoFlagBit0(driveInfo), 0);
    driveInfo[208] = 0x01;
    EXPECT_EQ(DriveInfoFlagBit3(driveInfo), 0);
    // A span of 208 bytes ends just before the flag byte at index 208, and a missing byte counts
    // as a clear flag.
    EXPECT_EQ(DriveInfoFlagBit0(std::span(driveInfo).first(208)), 0);
}

TEST(DriveIdentifiers, ReverseHexBytePairsKeepsCharactersOfAPair) {
    std::string text = "0011223";
    // The pairs 00 11 22 change places as units, and the seventh character stays where it was.
    ReverseHexBytePairs(text, 7);   // rounded down to 6
    EXPECT_EQ(text, "2211003");
    std::string longText(70, '0');
    // Characters 62 and 63 are the last pair within the limit of 64, so they move to the front.
    // Reversing all 70 characters would put them at position 6 instead.
    longText.replace(62, 2, "AB");
    ReverseHexBytePairs(longText, 70);   // at most 64 characters
    EXPECT_EQ(longText.substr(0, 2), "AB");
}

}  // namespace
}  // namespace fabtool::engine
