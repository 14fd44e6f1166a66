/*
 * Pins down the return values and edge cases of a set of free helper functions: checksums, number
 * parsing, searches, text conversions, file and folder work, and a timed wait. Most tests call a
 * helper with literal input and compare the result, including what it returns for empty, oversized
 * or malformed input. File and folder tests work inside a TempDir, so their files do not mix with
 * others. The wait test is the one that swaps shared state: it installs a fake clock and a message
 * pump for the helper to use.
 */
#include "GenericHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "TempDir.h"
#include "platform/Clock.h"

namespace {

TEST(Crc16, CheckValuesAndContinuation) {
    const char digits[] = "123456789";
    // Zero bytes leave the starting value 0, and a negative length, as in the last check, returns
    // the given seed unchanged.
    EXPECT_EQ(Crc16(digits, 0), 0x0000);
    EXPECT_EQ(Crc16(digits, 9), 0xBB3D);
    EXPECT_EQ(Crc16("abc", 3), 0x9738);
    // The CRC of the first three digits becomes the seed for the other six, so a caller can
    // checksum a long block in pieces and get the one-pass value 0xBB3D.
    EXPECT_EQ(Crc16Update(digits + 3, 6, Crc16(digits, 3)), 0xBB3D);
    EXPECT_EQ(Crc16Update(digits, -1, 0x1234), 0x1234);
}

TEST(Crc16, NibbleTableEqualsBitwiseCrc) {
    // Reference version that works one bit at a time with the reflected polynomial 0xA001 and
    // start value 0. It shares no table with Crc16, so a wrong table entry would show up as a
    // mismatch.
    auto bitwise = [](const std::uint8_t* data, int length) {
        std::uint16_t crc = 0;
        for (int i = 0; i < length; ++i) {
            crc ^= data[i];
            for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
        }
        return crc;
    };
    std::uint8_t data[4096];
    // The shift term adds 1 every 32 bytes, so the sequence is offset by 8 after 256 bytes instead
    // of repeating.
    for (int i = 0; i < 4096; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + (i >> 5));
    EXPECT_EQ(Crc16(data, 4096), bitwise(data, 4096));
}

TEST(Parsers, StopRulesAndBudgets) {
    struct HexCase { const char* text; int n; std::uint32_t expected; };
    // The middle value is the most characters the parser may read. A leading 0x or a bare x is
    // skipped, but an x after a digit ends the number, so "1x2" gives 1. Parsing stops at the
    // first character that is not a hex digit, and with no digits at all the result is 0.
    const HexCase hex[] = {
        {"0x1f", 10, 0x1F}, {"x1F", 10, 0x1F}, {"12G4", 4, 0x12}, {"1x2", 3, 1},
        {"ABCDEF", 2, 0xAB}, {"", 5, 0}, {"zz", 5, 0}, {"ff", 0, 0}, {"deadBEEF", 8, 0xDEADBEEF},
    };
    for (const auto& c : hex) {
        EXPECT_EQ(ParseHex32(c.text, c.n), c.expected) << c.text;
        EXPECT_EQ(ParseHex32Alt(c.text, c.n), c.expected) << c.text;
        EXPECT_EQ(ParseHex64(c.text, c.n), c.expected) << c.text;
    }
    EXPECT_EQ(ParseHex64("0x123456789AB", 20), 0x123456789ABull);

    // The decimal parsers treat blanks differently: a leading blank makes ParseDec32 return -1,
    // while a blank after a leading zero is skipped. ParseDec64 skips leading blanks.
    EXPECT_EQ(ParseDec32(" 12", 5), -1);
    EXPECT_EQ(ParseDec32("0 12", 5), 12);
    EXPECT_EQ(ParseDec32("12a3", 9), 12);
    EXPECT_EQ(ParseDec64("   42x", 9), 42u);
    EXPECT_EQ(ParseDec64("4 2", 9), 4u);  // a blank after a non-zero digit ends the number
    // The sign is not counted against the budget: a budget of 2 still reads both digits of "-15".
    EXPECT_EQ(ParseSignedDec("-15", 2), -15);
    EXPECT_EQ(ParseSignedDec("+7", 1), 7);
    EXPECT_EQ(ParseSignedDec("a1", 5), 0);
    EXPECT_EQ(ParseSignedDec("123", 2), 12);
}

TEST(Parsers, OutOfRangeIsReported) {
    // One flag serves all the calls and is not reset in between, so each false after a true proves
    // that a good parse clears it.
    bool flag = false;
    ParseHex32("123456789", 20, &flag);
    EXPECT_TRUE(flag);
    ParseHex32("FFFFFFFF", 20, &flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(ParseDec32("2147483647", 20, &flag), 2147483647);
    EXPECT_FALSE(flag);
    ParseDec32("2147483648", 20, &flag);
    EXPECT_TRUE(flag);
    // The negative range reaches one further than the positive one: magnitude 2147483648 fits
    // here, though ParseDec32 reports it as out of range above.
    EXPECT_EQ(ParseSignedDec("-2147483648", 20, &flag), INT32_MIN);
    EXPECT_FALSE(flag);
    ParseSignedDec("99999999999", 20, &flag);
    EXPECT_TRUE(flag);
    ParseDec64("18446744073709551616", 30, &flag);
    EXPECT_TRUE(flag);
    EXPECT_EQ(ParseDec64("18446744073709551615", 30, &flag), UINT64_MAX);
    EXPECT_FALSE(flag);
}

TEST(Searches, Bounds) {
    // The text is five characters long with backslashes at indexes 1 and 3, so the second match is
    // at 3. A budget of 2 covers indexes 0 and 1 and finds just the first. Occurrences count from
    // 1, so asking for number 0 fails.
    EXPECT_EQ(FindNthChar("a\\b\\c", 10, 0, '\\', 2), 3);
    EXPECT_EQ(FindNthChar("a\\b\\c", 10, 0, '\\', 3), -1);
    EXPECT_EQ(FindNthChar("a\\b\\c", 2, 0, '\\', 2), -1);  // budget
    EXPECT_EQ(FindNthChar("a\\b\\c", 10, 0, '\\', 0), -1);
    EXPECT_EQ(FindCharIndex("abc", 'c'), 2);
    // The terminator can be searched for too, and its index equals the text length.
    EXPECT_EQ(FindCharIndex("abc", '\0'), 3);
    EXPECT_EQ(FindCharIndex("abc", 'z'), -1);

    const std::uint8_t buffer[] = "xxMPINFOyy";
    const std::uint8_t pattern[] = "MPINFO";
    // The second argument is the end of the range and the third its start, so 8 and 2 leave six
    // bytes, exactly the pattern's length.
    EXPECT_EQ(FindBytesInRange(buffer, 10, 0, pattern, 6), buffer + 2);
    EXPECT_EQ(FindBytesInRange(buffer, 8, 2, pattern, 6), buffer + 2);  // exactly one position
    EXPECT_EQ(FindBytesInRange(buffer, 7, 2, pattern, 6), nullptr);     // range shorter than pattern
    EXPECT_EQ(FindBytesInRange(buffer, 10, 3, pattern, 6), nullptr);

    const std::int32_t ints[] = {4, 9, 9};
    EXPECT_EQ(FindIntIndex(ints, 3, 9), 1);
    EXPECT_EQ(FindIntIndex(ints, 3, 5), -1);
    const std::uint8_t records[] = {1, 2, 3, 4, 5, 6};
    const std::uint8_t record[] = {3, 4};
    // The result is a record number, not a byte offset: {3, 4} starts at byte 2 but is record 1. A
    // width of 513 is rejected, since comparing that much would run far past this six-byte array.
    EXPECT_EQ(FindRecordIndex(records, 3, record, 2), 1);
    EXPECT_EQ(FindRecordIndex(records, 0, record, 2), -1);
    EXPECT_EQ(FindRecordIndex(records, 3, record, 513), -1);
    EXPECT_TRUE(IsAllSpaces("   x", 3));
    EXPECT_FALSE(IsAllSpaces("   x", 4));
    EXPECT_TRUE(IsAllSpaces("", 0));
    EXPECT_FALSE(IsAllSpaces("  ", 3));  // never reads past the text
}

TEST(Conversions, PercentsHexPairsAndPorts) {
    struct Case { const char* text; bool valid; int percent; };
    // Validity and value are checked separately because rejected text still yields a number. It is
    // 100 for these invalid entries except "00%", which is invalid yet reads as 0.
    const Case cases[] = {
        {"50%", true, 50}, {"0%", true, 0}, {"00%", false, 0}, {"101%", false, 100},
        {"150%", false, 100}, {"50", false, 100}, {"-5%", false, 100}, {"100%", true, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidPercentText(c.text), c.valid) << c.text;
        EXPECT_EQ(PercentFromText(c.text), c.percent) << c.text;
    }
    EXPECT_EQ(HexPairToByte("A5"), 0xA5);
    EXPECT_EQ(HexPairToByte("a5"), 0xA5);  // lower case parses
    // A character that is not a hex digit counts as 0 in its own half, so "G1" is 0x01. A lone "1"
    // fills the high half and the missing low half is 0.
    EXPECT_EQ(HexPairToByte("G1"), 0x01);
    EXPECT_EQ(HexPairToByte("1"), 0x10);

    // With 4 as second argument the number in the text comes back. With 12 the result is 4, one
    // more than the third argument. Text without a number gives nullopt, which a caller can tell
    // apart from port 0.
    EXPECT_EQ(PortIndexFromItem("Port 7", 4, 3), 7);
    EXPECT_EQ(PortIndexFromItem("Port 7", 12, 3), 4);
    EXPECT_EQ(PortIndexFromItem("Port x", 4, 0), std::nullopt);
    EXPECT_EQ(PortIndexFromItem("Port", 4, 0), std::nullopt);
}

TEST(Conversions, ShuffledBytesIsAPermutationPrefix) {
    std::uint8_t out[512];
    // Drawing 512 bytes from 256 values must give two full rounds, so each value appears exactly
    // twice, which independent random draws would almost never do.
    ShuffledBytes(256, 512, out);
    int counts[256] = {};
    for (auto b : out) ++counts[b];
    for (int c : counts) EXPECT_EQ(c, 2);
    std::uint8_t small[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ShuffledBytes(0, 4, small);  // a modulus below 1 is taken as 1
    std::sort(small, small + 4);
    // Sorting removes the random order. The fifth byte must still be 0xEE, which shows that
    // nothing was written past the requested four.
    EXPECT_EQ(std::vector<int>(small, small + 5), (std::vector<int>{0, 1, 2, 3, 0xEE}));
}

TEST(Conversions, ShuffledBytesDrawFreshBytesEveryCall) {
    // Two PSID masks or authentication trailers drawn within the same second must differ: a
    // generator seeded with the time would repeat them.
    std::uint8_t first[256];
    std::uint8_t second[256];
    ShuffledBytes(256, 256, first);
    ShuffledBytes(256, 256, second);
    EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
    std::uint8_t mask[8];
    ShuffledBytes(128, 8, mask);
    // adjacent_find compares neighbours only, so duplicates must be brought together first.
    // Sorting also puts the largest value in mask[7], and one comparison then bounds them all.
    std::sort(mask, mask + 8);
    EXPECT_EQ(std::adjacent_find(mask, mask + 8), mask + 8);  // distinct values
    EXPECT_LT(mask[7], 128);
}

TEST(FileNames, SafeFileNamePartKeepsOneHarmlessPart) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Each rejected character becomes one underscore, so the length is kept: "../../" turns into
    // six. A run of two or more dots is replaced dot by dot. The explicit string lengths matter
    // for the embedded zero byte, where a plain literal would be cut short.
    const Case cases[] = {
        {"AA000000000000000001", "AA000000000000000001"},
        {"SN-01.A_b", "SN-01.A_b"},            // ordinary names and single dots stay
        {"../../etc/passwd", "______etc_passwd"},
        {"..\\..\\Windows", "______Windows"},
        {"C:SN", "C_SN"},
        {"..", "__"},
        {".", "_"},
        {"A...B", "A___B"},
        {std::string("SN\x01\r\n\x7F", 6), "SN____"},
        {std::string("SN\0X", 4), "SN_X"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeFileNamePart(c.in), c.out) << c.in;
}

TEST(Files, WriteReadAndBounds) {
    TempDir dir;
    std::string file = (dir / "a.bin").string();
    const char data[] = "0123456789";
    EXPECT_TRUE(WriteWholeFile(file, data, 10));
    EXPECT_EQ(GetFileLength(file), 10);
    char buffer[16];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(ReadWholeFile(file, buffer, 9), -1);  // one byte too large
    EXPECT_EQ(buffer[0], 'z');                      // untouched
    EXPECT_EQ(ReadWholeFile(file, buffer, 10), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(ReadWholeFile((dir / "missing").string(), buffer, 10), -1);
    EXPECT_EQ(ReadWholeFile(file, nullptr, 10), -1);

    // The writers report success differently: this one returns the byte count, the next two return
    // 1. Both writes replace the old content, so two bytes plus the appended "ab" make the length
    // 4.
    EXPECT_EQ(WriteBufferToFile(file, data, 4), 4);
    EXPECT_EQ(GetFileLength(file), 4);
    EXPECT_EQ(WriteBinaryFile(file, data, 2), 1);
    EXPECT_EQ(AppendTextToFile(file, "ab"), 1);
    EXPECT_EQ(GetFileLength(file), 4);
    // Missing parent folders are not created, and the write fails with 0 or false. A missing file
    // has length 0, the same answer as an empty one.
    EXPECT_EQ(WriteBufferToFile((dir / "no/folder/x").string(), data, 4), 0);
    EXPECT_FALSE(WriteWholeFile((dir / "no/folder/x").string(), data, 4));
    EXPECT_EQ(GetFileLength((dir / "missing").string()), 0);
    std::string exe = GetExeDir();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), '/');
}

TEST(Folders, PathPiecesAndCreation) {
    // A trailing separator is ignored, so the last folder is b rather than an empty name.
    EXPECT_EQ(ParentFolderPath("C:\\a\\b\\"), "C:\\a");
    EXPECT_EQ(LastFolderName("C:\\a\\b\\"), "b");
    EXPECT_EQ(LastFolderName("b"), "b");
    EXPECT_EQ(FileBaseName("C:\\x\\name.ext"), "name");
    EXPECT_EQ(FileBaseName("C:\\x\\name"), "name");
    EXPECT_EQ(FileBaseName("/tool/Config/P1.ini"), "P1");

    TempDir dir;
    // Mixed separators must produce three nested folders. Where a backslash is an ordinary name
    // character, this works only if the helper treats it as a separator itself.
    std::string deep = (dir / "one\\two/three").string();
    EXPECT_TRUE(CreateFolderPath(deep));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "one/two/three"));
    EXPECT_TRUE(CreateFolderPathSz(deep.c_str()));  // already there
    EXPECT_FALSE(CreateFolderPathSz(nullptr));
}

TEST(Folders, DeleteKeepsFoldersAndDoesNotFollowLinks) {
    TempDir dir;
    TempDir outside;
    std::filesystem::create_directories(dir / "log/sub");
    std::ofstream(dir / "log/a.txt") << "a";
    std::ofstream(dir / "log/b.bin") << "b";
    std::ofstream(dir / "log/sub/c.txt") << "c";
    std::ofstream(outside / "keep.txt") << "k";
    // Following this link during the recursive delete would remove keep.txt from the other folder.
    std::filesystem::create_directory_symlink(outside.path(), dir / "log/link");

    // The pattern version stays in the given folder, so sub/c.txt survives although it matches.
    // The version without a pattern goes into subfolders and removes files but keeps the folders.
    DeleteFolderFilesByPattern((dir / "log/").string(), "*.txt");
    EXPECT_FALSE(std::filesystem::exists(dir / "log/a.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "log/b.bin"));
    EXPECT_TRUE(std::filesystem::exists(dir / "log/sub/c.txt"));

    DeleteFolderFiles((dir / "log/").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "log/b.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "log/sub/c.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "log/sub"));
    EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
}

// File-level counter because CountPump is a plain function and has no captured state. The test
// resets it before use.
int gPumps = 0;
void CountPump() { ++gPumps; }

TEST(Waiting, WaitWithMessagesSleepsOnTheClockAndPumps) {
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    SetWaitMessagePump(&CountPump);
    gPumps = 0;
    EXPECT_GT(WaitWithMessages(0), 0u);
    std::uint32_t elapsed = WaitWithMessages(3000);
    SetWaitMessagePump(nullptr);
    // The wait ends only after more than the requested time has passed. With sleeps of at most 10
    // ms, the upper bound allows one slice and 1 ms more: 3000 + 10 + 1 = 3011.
    EXPECT_GT(elapsed, 3000u);
    EXPECT_LE(elapsed, 3011u);
    EXPECT_GT(gPumps, 2);
    for (auto ms : clock.Sleeps()) EXPECT_LE(ms, 10u);
}

}  // namespace
