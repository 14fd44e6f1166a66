// The dump, the text file, the proposed file names, the card-mode text, the flash map and the
// device-information fields.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DeviceInfoText.h"
#include "HexDump.h"
#include "IdTableReads.h"
#include "IdTableSaveFile.h"
#include "IdTableTestSupport.h"
#include "TempDir.h"

namespace fabtool::idtable {
namespace {

using test::Put;
using test::PutText;
using Strings = std::vector<std::string>;

TEST(HexDump, LinesOfSixteenWithCharacters) {
    std::vector<std::uint8_t> data(19, 0x20);
    // These values sit on the edges of the character column: 0x1F and 0x80 become dots, while 0x7F
    // is passed through unchanged. The 0x20 fill shows as real spaces.
    Put(data, 0, {0x41, 0x42, 0x00, 0x7F, 0x80, 0x1F});
    Put(data, 16, {0x41, 0x42, 0x00});
    const Strings lines = HexDumpLines(data);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "0000 41 42 00 7F 80 1F 20 20 20 20 20 20 20 20 20 20   AB.\x7F..          ");
    // A short last line is not padded: its characters start right after its bytes.
    EXPECT_EQ(lines[1], "0010 41 42 00   AB.");
}

TEST(HexDump, LineCountsOfTheViewBuffers) {
    EXPECT_EQ(HexDumpLines(std::vector<std::uint8_t>(512, 0)).size(), 32u);
    const Strings big = HexDumpLines(std::vector<std::uint8_t>(8192, 0));
    ASSERT_EQ(big.size(), 512u);
    // The last of 512 lines starts at 511 * 16 = 0x1FF0.
    EXPECT_EQ(big.back().substr(0, 5), "1FF0 ");
    // Four digits are a minimum width, not a limit: past 0xFFFF the offset grows to five digits
    // instead of wrapping.
    EXPECT_EQ(HexDumpLines(std::vector<std::uint8_t>(0x10010, 0)).back().substr(0, 6), "10000 ");
    EXPECT_TRUE(HexDumpLines({}).empty());
}

TEST(SaveListViewString, ItemsInSeventyNineColumnsAndCrLf) {
    // The rows cover a short caption, an empty one, one longer than the column and an empty
    // description. The literal is split after \x93 because a hex escape would otherwise take the
    // following A as another digit.
    const IdTableRows rows{{"Byte 1-0 PCI Vendor ID(VID)", "0x1A2B"},
                           {"", "Supports the Write Exclusive \xE2\x80\x93" "All Registrants reservation type"},
                           {std::string(90, 'x'), "cut"},
                           {"no description", ""}};
    TempDir dir;
    const auto path = dir.path() / "A_IdentifyControl.txt";
    ASSERT_TRUE(SaveListViewString(path, rows));
    // Binary mode keeps the CR LF pairs as they are on disk; a text-mode read on Windows would
    // fold them to LF and the comparison would fail.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The description always starts at column 79: the 27-character caption gets 52 spaces, the
    // 90-character one is cut to 79, and an empty description still leaves the padding in place.
    const std::string expected = "Byte 1-0 PCI Vendor ID(VID)" + std::string(79 - 27, ' ') + "0x1A2B\r\n" +
                                 std::string(79, ' ') +
                                 "Supports the Write Exclusive \xE2\x80\x93" "All Registrants reservation type\r\n" +
                                 std::string(79, 'x') + "cut\r\n" + "no description" + std::string(65, ' ') + "\r\n";
    EXPECT_EQ(text.str(), expected);
}

TEST(SaveListViewString, AnUnwritableFileIsReported) {
    TempDir dir;
    // The parent folder does not exist, so the file cannot be opened and the call has to return
    // false.
    EXPECT_FALSE(SaveListViewString(dir.path() / "missing" / "x.txt", {{"a", "b"}}));
}

TEST(ProposedSaveName, SerialAsTheDriveKeepsItWithoutSeparators) {
    // Trailing spaces of the serial are kept in the name.
    EXPECT_EQ(ProposedSaveName(SaveKind::IdentifyController, "SN01  "), "SN01  _IdentifyControl");
    EXPECT_EQ(ProposedSaveName(SaveKind::IdentifyNamespace, "S"), "S_IdentifyNameSpace");
    EXPECT_EQ(ProposedSaveName(SaveKind::Health, "S"), "S_Smart");
    EXPECT_EQ(ProposedSaveName(SaveKind::EraseCount, "S"), "S_EraseCount");
    // Both slash kinds become underscores while the dots stay, so the serial cannot add a folder
    // level to the proposed name.
    EXPECT_EQ(ProposedSaveName(SaveKind::C6Page, "../a\\b"), ".._a_b_C6Page");
}

// Shared by the card-mode and device-identity tests, so a changed byte here alters the expected
// text of both.
std::vector<std::uint8_t> DriveInfo() {
    std::vector<std::uint8_t> d(kDriveInfoBytes, 0);
    d[11] = 0x96;   // interleave, multi-die, SLC mode, dynamic read
    d[12] = 0xFE;
    d[13] = 0xBB;
    d[19] = 2;
    d[20] = 4;
    d[21] = 2;
    d[22] = 8;
    d[23] = 1;
    // Words are low byte first: 00 04 is the 1024 FBlocks of the golden text, and 40 02 at offset
    // 70 is its 576 pages.
    Put(d, 50, {0x00, 0x04});
    // Two adjacent words, read back as the bad counts 65535 and 18.
    Put(d, 60, {0xFF, 0xFF, 0x12, 0x00});
    d[66] = 16;
    Put(d, 70, {0x40, 0x02});
    PutText(d, 512, "Q0100_ISP");
    return d;
}

// The set bits of the three flag bytes match the lines printed under them: four for 0x96, seven
// for 0xFE and six for 0xBB.
TEST(CardModeText, GoldenText) {
    EXPECT_EQ(CardModeText(DriveInfo()),
              "Total 4 Channel\r\nTotal 2 CE\r\nTotal 1 Die Per CE\r\n2 Plane\r\nTotal 8 Intlv Ch Num\r\n"
              "16K Page Flash\r\nPage Number: 576\r\nTotal FBlock Number: 1024\r\n"
              "=============================\r\n"
              "Card Mode = 0x96\r\nEnable Interleave\r\nEnable Multi-Die\r\nEnable SLC Mode\r\n"
              "Enable Sandisk Dynamic Read\r\n_____________________________\r\n"
              "Flash Param = 0xFE\r\nTLC Flash\r\nSync Mode\r\nToggle Mode\r\nReliable Mode\r\nMulti-Plane Mode\r\n"
              "With Primary Command\r\nLSB Plane Bit\r\n_____________________________\r\n"
              "Flash Option = 0xBB\r\nEnable Multi-Plane Read\r\nEnable Multi-Plane Program\r\nEnable Cache Read\r\n"
              "Enable Cache Program\r\nONFI Mode\r\nEnable Snap Read\r\n");
}

// Clear bits are not treated alike: the flash parameter section goes straight to its rule, the
// card mode names only interleave, and the option section prints a disabled line for everything
// but ONFI.
TEST(CardModeText, ClearBytes) {
    std::vector<std::uint8_t> d(kDriveInfoBytes, 0);
    const std::string text = CardModeText(d);
    EXPECT_NE(text.find("Card Mode = 0x00\r\nDisble Interleave\r\n_____"), std::string::npos);
    EXPECT_NE(text.find("Flash Param = 0x00\r\n_____"), std::string::npos);
    EXPECT_NE(text.find("Flash Option = 0x00\r\nDisable Multi-Plane Read\r\nDisable Multi-Plane Program\r\n"
                        "Disable Cache Read\r\nDisable Cache Program\r\nDisable Snap Read\r\n"),
              std::string::npos);
}

// Builds IDs that encode their own position, so a read from the wrong slot shows up in the value.
// Slots are 8 bytes apart with 6 filled, ordered by channel within CE: CE 2, channel 1, byte 5
// lies at 48 + 9 * 8 + 5 = 125 and holds 0x95.
std::vector<std::uint8_t> FlashIdBlock(std::uint8_t runMode) {
    std::vector<std::uint8_t> b(kFlashIdBlockBytes, 0);
    b[4] = runMode;
    for (int ce = 0; ce < 4; ++ce)
        for (int ch = 0; ch < 4; ++ch)
            for (int n = 0; n < 6; ++n)
                b[48 + static_cast<std::size_t>(ce * 4 + ch) * 8 + static_cast<std::size_t>(n)] =
                    static_cast<std::uint8_t>(ce << 6 | ch << 4 | n);
    return b;
}

TEST(FlashMap, MasksChooseTheSlotsShown) {
    std::vector<std::uint8_t> info(kDriveInfoBytes, 0);
    // Bits 0 and 1 admit channels 0 and 1, and the next byte admits CE 0 alone. Channel 1
    // therefore shows one filled line, and channel 2 shows dashes even for CE 0.
    info[16] = 0x03;
    info[17] = 0x01;
    const auto isp = FlashIdBlock(2);
    EXPECT_EQ(FlashMapLines(isp, info, 1),
              (Strings{"CE0  10 11 12 13 14 15", "CE1  -- -- -- -- -- --", "CE2  -- -- -- -- -- --",
                       "CE3  -- -- -- -- -- --"}));
    EXPECT_EQ(FlashMapLines(isp, info, 2)[0], "CE0  -- -- -- -- -- --");
    // In its ROM code the drive has no masks yet: every slot is shown.
    const Strings rom = FlashMapLines(FlashIdBlock(0), info, 3);
    // Neither mask covers CE 3 or channel 3, so this line can appear only if run mode 0 bypasses
    // them.
    EXPECT_EQ(rom[3], "CE3  F0 F1 F2 F3 F4 F5");
}

TEST(DeviceInformation, IdsIdentityAndDisplayAll) {
    const FlashIdTable ids = FlashIdsOf(FlashIdBlock(2));
    EXPECT_EQ(ids[2][1][5], 0x95);
    EXPECT_EQ(IdByteText(ids[2][1][5]), "95");
    // One line per CE for the chosen channel, so the first byte climbs by 0x40 from line to line.
    EXPECT_EQ(ChannelFlashIdText(ids, 1),
              "10, 11, 12, 13, 14, 15\r\n50, 51, 52, 53, 54, 55\r\n90, 91, 92, 93, 94, 95\r\nD0, D1, D2, D3, D4, D5\r\n");
    std::vector<std::uint8_t> identify(4096, 0);
    // Twenty characters fill bytes 4-23 completely and the model follows at 24 with no terminator
    // between, so the serial has to be bounded by its field length.
    PutText(identify, 4, "SERIAL01234567890123");
    PutText(identify, 24, "VX4810 Model");
    PutText(identify, 64, "SIM1.0");
    const DeviceIdentity identity = DeviceIdentityOf(identify, DriveInfo());
    EXPECT_EQ(identity.serial, "SERIAL01234567890123");
    EXPECT_EQ(identity.model, "VX4810 Model");
    EXPECT_EQ(identity.firmware, "SIM1.0");
    EXPECT_EQ(identity.realIspVersion, "Q0100_ISP");
    // FF FF is reported as the plain unsigned number, with no special meaning for an all-ones
    // word.
    EXPECT_EQ(identity.originalBad, "65535");
    EXPECT_EQ(identity.pretestBad, "18");
}

}  // namespace
}  // namespace fabtool::idtable
