/*
 * Checks the CRC line that closes a light switch document: the file CRC that skips a given number
 * of tail bytes, and the line carrying both text and image CRC.
 */
#include <gtest/gtest.h>

#include "LightSwitchTestSupport.h"
#include "settings/LightSwitchCrcLine.h"

namespace fabtool {
namespace {

using testing::TempFolder;
using testing::WriteText;

TEST(LightSwitchCrcLine, FileCrcLeavesOutTheTail) {
    TempFolder folder;
    WriteText(folder / "a.csv", "123456789tail");
    // Leaving out the 4 bytes of "tail" leaves "123456789", the usual CRC check input, for which
    // CRC-16/ARC gives 0xBB3D.
    EXPECT_EQ(FileCrc16(folder / "a.csv", 4), 0xBB3D);
    EXPECT_EQ(FileCrc16(folder / "a.csv", 13), 0);  // nothing left
    // An unreadable file also gives 0, so callers can't tell it from an empty range.
    EXPECT_EQ(FileCrc16(folder / "missing.csv", 0), 0);
}

TEST(LightSwitchCrcLine, AddedLineCarriesBothCrcs) {
    const std::string text = "VTL-1,,,\r\nT,0,000h,\r\n";
    auto withCrc = WithCrcLine(text, 0x00AB);
    ASSERT_TRUE(withCrc);
    EXPECT_EQ(*withCrc, text + testing::CrcLineFor(text, 0x00AB));
    EXPECT_EQ(LightSwitchCrcLine(0x1A2B, 0xF), "CRC,1A2Bh,000Fh,\r\n");
}

TEST(LightSwitchCrcLine, TextWhoseCrcIsZeroGetsNoLine) {
    // A message followed by its own CRC, low byte first, has the CRC 0.
    std::string text = "abc";
    std::uint16_t crc = Crc16(text.data(), 3);
    text += static_cast<char>(crc & 0xFF);
    text += static_cast<char>(crc >> 8);
    auto withCrc = WithCrcLine(text, 1);
    // Zero counts as failure here, even when it is the true CRC of the text.
    ASSERT_FALSE(withCrc);
    EXPECT_EQ(withCrc.error(), "Insert CRC to file Fail");
}

}  // namespace
}  // namespace fabtool
