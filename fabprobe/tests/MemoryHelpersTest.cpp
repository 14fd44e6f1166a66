/*
 * Checks the byte-buffer helpers, which answer 1 on success or a match and 0 on a refusal or a
 * difference, and hand results back through a buffer or output argument. Each test owns its local
 * buffers, so nothing passes between tests. Within a test, later calls reuse what earlier ones
 * filled, so their order matters.
 */
#include "frame/MemoryHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace fabprobe {
namespace {

TEST(MemoryHelpers, TextsOutOfBuffers) {
    const std::uint8_t bytes[] = {0x0A, 0xFF};
    std::string text = "old";
    // The old text is replaced, not appended to, and each byte is followed by a space, the last
    // one included.
    EXPECT_EQ(getMemIntToStr(bytes, text, 2), 1);
    EXPECT_EQ(text, "0x0A 0xFF ");

    const std::uint8_t raw[] = {'a', 0, 'b', 'c'};
    EXPECT_EQ(getMemString(raw, text, 0, 3), 1);
    // The explicit length 3 keeps the zero byte and the 'b' after it; without it the expected
    // string would end at "a".
    EXPECT_EQ(text, std::string("a\0b", 3));
    EXPECT_EQ(getMemString(raw, text, 1, 0), 1);
    EXPECT_EQ(text, "");
}

TEST(MemoryHelpers, TextsIntoBuffers) {
    std::array<std::uint8_t, 10> buffer{};
    // The offset comes before the count: 3 characters land at bytes 5 to 7.
    EXPECT_EQ(setMemString(buffer.data(), "XYZ", 5, 3), 1);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 10>{0, 0, 0, 0, 0, 'X', 'Y', 'Z', 0, 0}));
    // A count beyond the text copies the text only, never bytes after it.
    EXPECT_EQ(setMemString(buffer.data(), "Q", 0, 4), 1);
    EXPECT_EQ(buffer[0], 'Q');
    EXPECT_EQ(buffer[1], 0);

    char zeroTerminated[16] = "ab";
    EXPECT_EQ(catMemString(zeroTerminated, "cd"), 1);
    EXPECT_STREQ(zeroTerminated, "abcd");
}

TEST(MemoryHelpers, CompareCopyAndAssemble) {
    const std::uint8_t a[] = {'V', 'N', 'D', 'R', 0x34, 0x12};
    std::uint8_t b[6] = {};
    EXPECT_EQ(cmprBufString(a, "NDR", 1), 1);
    EXPECT_EQ(cmprBufString(a, "NDX", 1), 0);
    EXPECT_EQ(cmprBufString(a, "", 0), 1);
    EXPECT_EQ(copyMemSrcDst(a, b, 6), 1);  // source first
    EXPECT_EQ(a[0], 'V');
    EXPECT_EQ(cmprBufMem(a, b, 6), 1);
    b[5] = 0;
    EXPECT_EQ(cmprBufMem(a, b, 6), 0);

    std::uint32_t value = 0;
    // The low byte comes first: 0x34 + (0x12 << 8) = 0x1234.
    EXPECT_EQ(restructuringByte(a + 4, 2, &value), 1);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(restructuringByte(a, 5, &value), 0) << "more than four bytes do not fit";

    std::uint8_t fill[4] = {};
    // The count of 3 stops one short of the buffer's end, so the last byte shows any overrun.
    EXPECT_EQ(setMemPattern(fill, 0xA5, 3), 1);
    EXPECT_EQ(fill[2], 0xA5);
    EXPECT_EQ(fill[3], 0);
}

TEST(MemoryHelpers, NullBuffersAreRefused) {
    std::string text;
    std::uint32_t value = 0;
    // The counts here are nonzero, so the 0 answers cannot be put down to an empty request.
    EXPECT_EQ(setMemPattern(nullptr, 1, 4), 0);
    EXPECT_EQ(copyMemSrcDst(nullptr, nullptr, 4), 0);
    EXPECT_EQ(getMemIntToStr(nullptr, text, 4), 0);
    EXPECT_EQ(getMemString(nullptr, text, 0, 4), 0);
    EXPECT_EQ(setMemString(nullptr, "abc", 0, 3), 0);
    EXPECT_EQ(restructuringByte(nullptr, 2, &value), 0);
    EXPECT_EQ(cmprBufString(nullptr, "abc", 0), 0);
    EXPECT_EQ(cmprBufMem(nullptr, nullptr, 4), 0);
    EXPECT_EQ(catMemString(nullptr, "abc"), 0);
}

}  // namespace
}  // namespace fabprobe
