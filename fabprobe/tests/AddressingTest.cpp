/*
 * Checks the address arithmetic and the small buffer, clock and flash-id helpers against values
 * worked out by hand. The address cases build a 1024-byte parameter table, hand its raw bytes to
 * the helpers and compare the parts that come back. A zeroed table plays the one that was never
 * filled, so the divisors read from it are 0. Message boxes and sleeps go to recording objects, so
 * a test can read back what was shown or slept.
 */
#include "frame/Addressing.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "fabprobe/ParamTable.h"
#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "TestSupport.h"

namespace fabprobe {
namespace {

// Interleaves is channels x ways cut to 8 bits, so a caller has to keep the product below 256; the
// tables here give 8.
std::array<std::uint8_t, 1024> Table(std::uint8_t planes, std::uint8_t channels, std::uint8_t ways,
                                     std::uint8_t dies) {
    std::array<std::uint8_t, 1024> table{};
    ParamTableView view(table);
    view.SetPlanes(planes);
    view.SetTotalChNum(channels);
    view.SetWays(ways);
    view.SetInterleaves(static_cast<std::uint8_t>(channels * ways));
    view.SetDiesPerCe(dies);
    return table;
}

TEST(Addressing, SystemBlockIndexSplitsChannelFirst) {
    const auto table = Table(2, 4, 2, 2);
    struct Case {
        std::uint16_t index, fblock;
        std::uint8_t plane, way, channel, ce, die;
    };
    // The index is divided by channels, then ways, then planes. For 254 with 4, 2 and 2: 254 % 4
    // gives channel 2 and leaves 63, 63 % 2 gives way 1 and leaves 31, 31 % 2 gives plane 1 and
    // leaves FBlock 15. Way 1 at two dies per CE is CE 0, die 1.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0}, {5, 0, 0, 1, 1, 0, 1}, {9, 0, 1, 0, 1, 0, 0},
        {17, 1, 0, 0, 1, 0, 0}, {31, 1, 1, 1, 3, 0, 1}, {254, 15, 1, 1, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        SysBlockAddress address;
        ASSERT_EQ(tranSysBlockAddr(table.data(), c.index, &address), 1);
        EXPECT_EQ(address.fblock, c.fblock);
        EXPECT_EQ(address.plane, c.plane);
        EXPECT_EQ(address.way, c.way);
        EXPECT_EQ(address.channel, c.channel);
        EXPECT_EQ(address.ce, c.ce);
        EXPECT_EQ(address.die, c.die);
    }
    std::uint8_t ce = 0, die = 0;
    // Way 3 is CE 1 x 2 dies + die 1. The table has only two ways, so the split does not limit the
    // way number.
    ASSERT_EQ(splitCeDie(table.data(), 3, &ce, &die), 1);
    EXPECT_EQ(ce, 1);
    EXPECT_EQ(die, 1);
}

TEST(Addressing, ATableNeverBuiltFailsInsteadOfDividingByZero) {
    platform::RecordingMessageSink boxes;
    const std::array<std::uint8_t, 1024> empty{};
    SysBlockAddress address{7, 7, 7, 7, 7, 7};
    EXPECT_EQ(tranSysBlockAddr(empty.data(), 3, &address), 0);
    EXPECT_EQ(address.fblock, 7) << "outputs left as they were";
    EXPECT_EQ(getAlignPlaneNum(empty.data(), 9), 0);
    // One box per failed call, in call order; the long form names itself even though its outputs
    // stay unchanged.
    EXPECT_EQ(test::Texts(boxes), (std::vector<std::string>{"tranSysBlockAddr Fail.", "getAlignPlaneNum Fail."}));
    // Planes and channels set but dies per CE 0: the long form fails, the short one answers.
    const auto noDies = Table(2, 4, 2, 0);
    EXPECT_EQ(tranSysBlockAddr(noDies.data(), 3, &address), 0);
    std::uint16_t fblock = 0;
    std::uint8_t plane = 0, way = 0, channel = 0;
    EXPECT_EQ(tranSysBlockAddr(noDies.data(), 3, &fblock, &plane, &way, &channel), 1);
    EXPECT_EQ(calQuotient(7, 0), 0u);
    EXPECT_EQ(calRemainder(7, 0), 0u);
    EXPECT_EQ(calQuotient(7, 2), 3u);
    EXPECT_EQ(calRemainder(7, 2), 1u);
}

TEST(Addressing, LogicalToPhysicalByTheMaps) {
    std::array<std::uint8_t, 1024> table{};
    // Bits 1 and 3 are set, so logical channels 0 and 1 land on physical channels 1 and 3.
    table[param::kChMap] = 0b1010;
    table[param::kCeMap] = 0b0111;
    EXPECT_EQ(getPhyChannel(table.data(), 0), 1);
    EXPECT_EQ(getPhyChannel(table.data(), 1), 3);
    EXPECT_EQ(getPhyChannel(table.data(), 2), 2);  // not present: the number itself
    EXPECT_EQ(getPhyChannel(table.data(), 9), 9);  // beyond the four channels: no read past the list
    EXPECT_EQ(getPhyCe(table.data(), 2), 2);
    // Bit 3 of 0111 is clear, so CE 3 also falls back to its own number.
    EXPECT_EQ(getPhyCe(table.data(), 3), 3);
}

TEST(Addressing, ArithmeticHelpers) {
    std::array<std::uint8_t, 1024> table{};
    table[param::kSectorsPerPage] = 8;
    // The division rounds up: 9 sectors at 8 per page take 2, and 0 sectors take none.
    EXPECT_EQ(getAlignPlaneNum(table.data(), 0), 0);
    EXPECT_EQ(getAlignPlaneNum(table.data(), 1), 1);
    EXPECT_EQ(getAlignPlaneNum(table.data(), 8), 1);
    EXPECT_EQ(getAlignPlaneNum(table.data(), 9), 2);
    // The logarithm is rounded down, so 7 gives 2; 0 has no logarithm and is answered with 0.
    const std::pair<std::uint32_t, std::uint8_t> log2[] = {{0, 0}, {1, 0}, {2, 1}, {7, 2}, {8, 3}, {0xFFFFFFFF, 31}};
    for (auto [n, want] : log2) EXPECT_EQ(getLog2(n), want) << n;
    const std::pair<std::uint32_t, std::uint8_t> bits[] = {{0, 0}, {1, 1}, {255, 8}, {256, 9}, {0xFFFFFFFF, 32}};
    for (auto [n, want] : bits) EXPECT_EQ(getBitLength(n), want) << n;

    const std::uint16_t words[] = {9, 4, 7};
    EXPECT_EQ(getMinWord(words, 3), 4);
    // A count of 0 still returns the first word, so the list must hold at least one.
    EXPECT_EQ(getMinWord(words, 0), 9);
    std::uint8_t a[] = {0x0F, 0x10}, b[] = {0xF0, 0x01}, out[2] = {};
    orBufMem(out, a, b, 2);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x11);
    setBufByte(out, 1, 0x42);
    EXPECT_EQ(out[1], 0x42);
    setBufByte(nullptr, 1, 0x42);
}

TEST(Addressing, DelaySleepsOnTheClock) {
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    EXPECT_EQ(delayMs(0), 0u);
    EXPECT_EQ(delayMs(2000), 2000u);
    // The zero delay leaves no entry in the list, so it does not reach the clock.
    EXPECT_EQ(clock.Sleeps(), std::vector<std::uint32_t>{2000}) << "one sleep, no spinning";
}

TEST(Addressing, FlashTypeById) {
    auto settings = [](std::array<std::uint8_t, 6> id) {
        std::vector<std::uint8_t> table(2048, 0);
        // One id byte goes into the low byte of each 32-bit word from word 128 on, that is at
        // offsets 512, 516 and so on up to 532.
        for (std::size_t i = 0; i < id.size(); ++i) table[4 * (128 + i)] = id[i];
        return table;
    };
    struct Case {
        std::array<std::uint8_t, 6> id;
        std::uint8_t code;
    };
    const Case cases[] = {
        {{0xEC, 0x5E, 0x98, 0xBF, 0x84, 0xCC}, 13}, {{0x89, 0xB4, 0x78, 0x32, 0xAA, 0x01}, 2},
        {{0x45, 0x48, 0x98, 0x03, 0x76, 0xEC}, 26}, {{0xAD, 0x7E, 0x28, 0x0B, 0x00, 0xC0}, 22},
        {{0xEC, 0x3A, 0x00, 0x00, 0x00, 0x00}, 0},  {{0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x05}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(getFlashTypeById(settings(c.id).data()), c.code);
}

}  // namespace
}  // namespace fabprobe
