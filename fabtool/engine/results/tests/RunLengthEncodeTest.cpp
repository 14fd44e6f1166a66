/*
 * Pins down the run-length encoder's output format, return values and respect for the output
 * capacity. A table of inputs runs through one shared check, and a second test covers missing
 * buffers and sizes of zero or less. The expected result is the number of bytes written, or -1
 * when the code does not fit.
 */
#include "results/RunLengthEncode.h"

#include <gtest/gtest.h>

#include <vector>

namespace fabtool::engine {
namespace {

// No two neighbours are equal, so each byte needs its own pair and n bytes take 2n + 2 with the
// terminator: 31 fill 64 exactly, while 32 would need 66.
std::vector<std::uint8_t> Alternating(int n) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 2));
    return bytes;
}

TEST(RunLengthEncode, PairsRunsAndTerminator) {
    struct Case {
        std::vector<std::uint8_t> input;
        int capacity;
        int result;
        std::vector<std::uint8_t> code;
    };
    // A run is a value and a count of at most 255, and FF 00 ends the code: 300 zeros give 00 FF,
    // then 00 2D for the remaining 45. Rows with an empty code check only the result and the guard
    // bytes.
    const Case cases[] = {
        {{0x05}, 64, 4, {0x05, 0x01, 0xFF, 0x00}},
        {std::vector<std::uint8_t>(300, 0x00), 64, 6, {0x00, 0xFF, 0x00, 0x2D, 0xFF, 0x00}},
        {std::vector<std::uint8_t>(255, 0x07), 64, 4, {0x07, 0xFF, 0xFF, 0x00}},
        {{0x01, 0x02, 0x02}, 64, 6, {0x01, 0x01, 0x02, 0x02, 0xFF, 0x00}},
        {{0x01, 0x02, 0x02}, 6, 6, {0x01, 0x01, 0x02, 0x02, 0xFF, 0x00}},
        {{0x01, 0x02, 0x02}, 5, -1, {}},     // no room for the terminator
        {{0x01, 0x02, 0x02}, 3, -1, {}},     // no room for the second pair
        {Alternating(31), 64, 64, {}},
        {Alternating(32), 64, -1, {}},
    };
    for (const auto& c : cases) {
        // Eight guard bytes follow the stated capacity, so an overrun shows up as a changed 0xEE.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.capacity) + 8, 0xEE);
        int written = RunLengthEncode(c.input.data(), static_cast<int>(c.input.size()), out.data(), c.capacity);
        EXPECT_EQ(written, c.result) << c.input.size() << " bytes, capacity " << c.capacity;
        if (!c.code.empty()) {
            EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + written), c.code);
        }
        // Nothing is written past the capacity.
        for (std::size_t i = static_cast<std::size_t>(c.capacity); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
    }
}

// Unusable arguments give 0, which keeps them apart from the -1 of an output that is too small.
TEST(RunLengthEncode, MissingBuffersAndEmptySizesGiveZero) {
    std::uint8_t in[2] = {1, 1};
    std::uint8_t out[8] = {};
    EXPECT_EQ(RunLengthEncode(nullptr, 2, out, 8), 0);
    EXPECT_EQ(RunLengthEncode(in, 2, nullptr, 8), 0);
    EXPECT_EQ(RunLengthEncode(in, 0, out, 8), 0);
    EXPECT_EQ(RunLengthEncode(in, 2, out, 0), 0);
    EXPECT_EQ(RunLengthEncode(in, -4, out, 8), 0);
}

}  // namespace
}  // namespace fabtool::engine
