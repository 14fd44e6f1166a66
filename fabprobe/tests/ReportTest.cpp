/*
 * Checks the report writers that share one byte block owned by the caller: the log text with its
 * length word, the error code with its sub code, and an area of 32-bit result words. The tests
 * wrap a block in a ReportContext, drive the writers through context.get() and read the raw bytes
 * back at the status offsets. All state lives in the block and carries over from call to call, so
 * order matters: the first log line differs from later ones, a recorded failure can shield itself,
 * and a full log stays full. Text helpers that need no block come last.
 */
#include "frame/Report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fabprobe/FabprobeLayout.h"
#include "frame/LittleEndian.h"

namespace fabprobe {
namespace {

std::uint32_t LogLength(const std::vector<std::uint8_t>& block) {
    return ReadLe32(block.data() + status::kLogLength);
}

// Cuts the text by the stored length, not by a terminator, so a wrong length word also shows up as
// wrong text.
std::string LogText(const std::vector<std::uint8_t>& block) {
    return std::string(reinterpret_cast<const char*>(block.data() + status::kLogText), LogLength(block));
}

TEST(Report, FirstLineStartsWithAnEmptyLine) {
    std::vector<std::uint8_t> block(status::kDefaultBlockSize, 0);
    ReportContext context(block.data());
    EXPECT_EQ(setLogInfo(context.get(), "Enter PtestResetDrive:"), 1);
    // The message has 22 characters; the newline that opens the log and the one that ends the line
    // make 24.
    EXPECT_EQ(LogLength(block), 24u);
    EXPECT_EQ(LogText(block), "\nEnter PtestResetDrive:\n");
    EXPECT_EQ(setLogInfo(context.get(), "Done!"), 1);
    EXPECT_EQ(LogText(block), "\nEnter PtestResetDrive:\nDone!\n");
    EXPECT_EQ(block[status::kLogText + LogLength(block)], 0) << "the log keeps no terminator of its own";
}

// Both calls answer 1 whether or not their pair is stored, so the outcome can be read only from
// the block. In the first row the stored sub code 2 keeps 0x04/2 in place against 0x05/1.
TEST(Report, FirstFailureWins) {
    struct Case {
        std::uint8_t firstCode, firstSub, secondCode, secondSub, wantCode, wantSub;
    };
    const Case cases[] = {
        {0x04, 2, 0x05, 1, 0x04, 2},
        // A failure recorded with sub code 0 is replaced by the next one.
        {0x12, 0, 0x0B, 3, 0x0B, 3},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> block(status::kDefaultBlockSize, 0);
        ReportContext context(block.data());
        EXPECT_EQ(SetFirstError(context.get(), c.firstCode, c.firstSub), 1);
        EXPECT_EQ(SetFirstError(context.get(), c.secondCode, c.secondSub), 1);
        EXPECT_EQ(block[status::kErrorCode], c.wantCode);
        EXPECT_EQ(block[status::kSubCode], c.wantSub);
    }
}

// A caller without a report block gets the same answer as after a successful write, so a missing
// report does not look like a full log.
TEST(Report, NullContextWritesNothingAndAnswersOne) {
    ReportContext none(nullptr);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(setLogInfo(nullptr, "Enter PtestResetDrive:"), 1);
    EXPECT_EQ(SetFirstError(nullptr, 1, 2), 1);
    setResultValue(nullptr, 0, 7);  // must not fault
}

TEST(Report, ResultWordsStayInTheirArea) {
    std::vector<std::uint8_t> block(status::kDefaultBlockSize, 0);
    ReportContext context(block.data());
    setResultValue(context.get(), 0, 0x11223344);
    // Word n lies at 16 + 4 * n, so word 123 fills bytes 508 to 511 and word 124 would begin at
    // 512, just past the area.
    setResultValue(context.get(), 123, 0xA5A5A5A5);
    setResultValue(context.get(), 124, 0xFFFFFFFF);  // beyond the 124 words: ignored
    EXPECT_EQ(ReadLe32(block.data() + 16), 0x11223344u);
    EXPECT_EQ(ReadLe32(block.data() + 16 + 4 * 123), 0xA5A5A5A5u);
    EXPECT_EQ(ReadLe32(block.data() + 512), 0u);
}

// Fills a block whose caller states its size, with a guard area behind it, until the log is
// full; the log must end with the full line and nothing may be written past the block.
void ExpectLogStopsAtBlockEnd(std::size_t statedSize, std::size_t allocated, std::size_t lineLength) {
    // The guard bytes are 0xEE and the block is zeroed, so an overrun shows even if it writes
    // zeros.
    std::vector<std::uint8_t> memory(allocated + 4096, 0xEE);
    std::memset(memory.data(), 0, allocated);
    // For the default size the word stays 0, and the writer then works with kDefaultBlockSize.
    if (statedSize != status::kDefaultBlockSize) {
        WriteLe32(memory.data() + status::kBlockSize, static_cast<std::uint32_t>(statedSize));
    }
    ReportContext context(memory.data());
    const std::string line(lineLength, 'x');
    int written = 0;
    while (setLogInfo(context.get(), line) == 1) ++written;
    EXPECT_GT(written, 0);
    EXPECT_EQ(setLogInfo(context.get(), "Exit PtestResetDrive, uStatus = 1"), 0);
    // Even one character must be refused now; accepting it would put text behind the line that
    // marks the end of the log.
    EXPECT_EQ(setLogInfo(context.get(), "x"), 0);

    const std::uint32_t length = ReadLe32(memory.data() + status::kLogLength);
    EXPECT_LE(status::kLogText + length, statedSize);
    const std::string text(reinterpret_cast<const char*>(memory.data() + status::kLogText), length);
    const std::string last = std::string(status::kLogFullLine) + "\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_EQ(text.find("Exit"), std::string::npos);
    for (std::size_t i = statedSize; i < memory.size(); ++i) {
        if (i >= allocated) {
            ASSERT_EQ(memory[i], 0xEE) << "written past the block at " << i;
        } else {
            ASSERT_EQ(memory[i], 0) << "written past the stated size at " << i;
        }
    }
}

TEST(Report, LogStopsWithAClearLastLineWhenFull) {
    // With 17 characters the first message takes 19 bytes and each later one 18, so the log fills
    // in small steps. With 250 the first takes 252 of the 300 bytes and leaves 48, too few for the
    // second.
    ExpectLogStopsAtBlockEnd(status::kLogText + 300, status::kLogText + 300, 17);
    // A message longer than the room left is not cut: the full line comes in its place.
    ExpectLogStopsAtBlockEnd(status::kLogText + 300, status::kLogText + 300, 250);
}

TEST(Report, DefaultBlockIsTheProgramsMegabyte) {
    ExpectLogStopsAtBlockEnd(status::kDefaultBlockSize, status::kDefaultBlockSize, 4000);
}

TEST(Report, LargerBlockStatedByTheCallerIsUsed) {
    const std::size_t size = 2 * 1024 * 1024;
    std::vector<std::uint8_t> block(size, 0);
    WriteLe32(block.data() + status::kBlockSize, static_cast<std::uint32_t>(size));
    ReportContext context(block.data());
    const std::string line(9999, 'y');
    std::size_t lines = 0;
    while (setLogInfo(context.get(), line) == 1) ++lines;
    // Each line takes 10000 bytes with its newline. A writer that ignored the stated 2 MiB would
    // stop at the default size, and this sum could not exceed it.
    EXPECT_GT(status::kLogText + lines * 10000, status::kDefaultBlockSize);
}

TEST(Report, GarbledLogLengthWritesNothing) {
    std::vector<std::uint8_t> block(status::kDefaultBlockSize, 0);
    // This length lies 16 below 2^32, so a room check in 32-bit arithmetic could wrap to a small
    // offset and pass.
    WriteLe32(block.data() + status::kLogLength, 0xFFFFFFF0u);
    ReportContext context(block.data());
    EXPECT_EQ(setLogInfo(context.get(), "Enter PtestResetDrive:"), 0);
    EXPECT_EQ(ReadLe32(block.data() + status::kLogLength), 0xFFFFFFF0u);
}

TEST(Report, TextHelpers) {
    EXPECT_EQ(getHexString(0x1F, 2), "1F");
    EXPECT_EQ(getHexString(0xABC, 8), "00000ABC");
    EXPECT_EQ(getHexString(0xABC, 1), "ABC");
    EXPECT_EQ(getHexString(0xbeef, 4), "BEEF");
    // Width 3 gives an empty string although the value has exactly three digits, whereas width 1
    // above leaves a longer value uncut.
    EXPECT_EQ(getHexString(0xABC, 3), "");
    EXPECT_EQ(getHexString64(0x1234567800000ABCull, 4), "0ABC");
    EXPECT_EQ(getDecString(-42), "-42");
    EXPECT_EQ(getZeroPadDecString("00", 7), "07");
    EXPECT_EQ(getZeroPadDecString("00", 123), "123");

    char text[] = "abc-XYZ-def";
    upperCaseBuf(text, 7);
    EXPECT_STREQ(text, "ABC-XYZ-def");

    char buffer[16] = {};
    // The position is both input and output: the text goes in at 2 and moves it on by two
    // characters to 4. A null buffer leaves it alone.
    std::uint16_t position = 2;
    EXPECT_EQ(appendStringAt(buffer, "Hi", &position), 1);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(std::string(buffer + 2, 2), "Hi");
    EXPECT_EQ(appendStringAt(nullptr, "Hi", &position), 1);
    EXPECT_EQ(position, 4);
}

}  // namespace
}  // namespace fabprobe
