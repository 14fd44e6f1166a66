#include <gtest/gtest.h>

#include "LightSwitchTestSupport.h"
#include "platform/FileIo.h"
#include "settings/LightSwitchCrcLine.h"

namespace fabtool {
namespace {

using testing::ReadText;
using testing::TempFolder;
using testing::WriteText;

TEST(LightSwitchCrcLine, FileCrcLeavesOutTheTail) {
    TempFolder folder;
    WriteText(folder / "a.csv", "123456789tail");
    EXPECT_EQ(FileCrc16(folder / "a.csv", 4), 0xBB3D);
    EXPECT_EQ(FileCrc16(folder / "a.csv", 13), 0);  // nothing left
    EXPECT_EQ(FileCrc16(folder / "missing.csv", 0), 0);
}

TEST(LightSwitchCrcLine, AppendedLineCarriesBothCrcs) {
    TempFolder folder;
    const std::string text = "VTL-1,,,\r\nT,0,000h,\r\n";
    WriteText(folder / "a.csv", text);
    ASSERT_TRUE(AppendFileCrcLine(folder / "a.csv", 0x00AB));
    EXPECT_EQ(ReadText(folder / "a.csv"), text + testing::CrcLineFor(text, 0x00AB));
    EXPECT_EQ(LightSwitchCrcLine(0x1A2B, 0xF), "CRC,1A2Bh,000Fh,\r\n");
}

TEST(LightSwitchCrcLine, TextWhoseCrcIsZeroGetsNoLine) {
    TempFolder folder;
    // A message followed by its own CRC, low byte first, has the CRC 0.
    std::string text = "abc";
    std::uint16_t crc = Crc16(text.data(), 3);
    text += static_cast<char>(crc & 0xFF);
    text += static_cast<char>(crc >> 8);
    WriteText(folder / "zero.csv", text);
    auto appended = AppendFileCrcLine(folder / "zero.csv", 1);
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error(), "Insert CRC to file Fail");
    EXPECT_EQ(ReadText(folder / "zero.csv"), text);
}

TEST(LightSwitchCrcLine, UnreadableOrUnwritableFileFails) {
    TempFolder folder;
    EXPECT_FALSE(AppendFileCrcLine(folder / "missing.csv", 0));
    WriteText(folder / "a.csv", "VTL-1,,,\r\n");
    platform::SetAtomicWriteFailureAfterForTest(3);
    auto appended = AppendFileCrcLine(folder / "a.csv", 0);
    platform::SetAtomicWriteFailureAfterForTest(-1);
    EXPECT_FALSE(appended);
    EXPECT_EQ(ReadText(folder / "a.csv"), "VTL-1,,,\r\n");
}

}  // namespace
}  // namespace fabtool
