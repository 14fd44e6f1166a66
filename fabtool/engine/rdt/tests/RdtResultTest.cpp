#include "RdtResult.h"

#include <gtest/gtest.h>

#include "RdtRecordFixture.h"

namespace fabtool {
namespace {

using testing::EntrySpec;
using testing::RdtRecordBuilder;

TEST(RdtResult, SignatureFinishedAndPass) {
    RdtRecordBuilder b(kRdtResultSize);
    EXPECT_TRUE(HasRdtSignature(b.bytes()));
    EXPECT_TRUE(IsRdtFinished(b.bytes()));
    EXPECT_TRUE(IsRdtPass(b.bytes()));
    b.Byte(8, 2).Word(10, 0x0008);  // only an unnamed bit: still a failure
    EXPECT_FALSE(IsRdtFinished(b.bytes()));
    EXPECT_FALSE(IsRdtPass(b.bytes()));
    b.Byte(3, '!');
    EXPECT_FALSE(HasRdtSignature(b.bytes()));
    EXPECT_FALSE(HasRdtSignature(std::span<const std::uint8_t>(b.bytes()).first(3)));
}

TEST(RdtResult, VersionText) {
    struct Case { int b4, b5, b6, b7; const char* text; };
    const Case cases[] = {
        {0x20, 0x19, 0x01, 0x23, "S0123"},
        {0x20, 0x20, 0xAB, 0x0C, "TAB0C"},
        {0x1A, 0x05, 0x00, 0x01, "?0001"},  // "1A05" reads as 1: no printable letter
        {0x19, 0x68, 0x12, 0x34, " 1234"},  // 1968 is the first printable year
        {0x19, 0x67, 0x00, 0x00, "?0000"},
        {0x99, 0x99, 0x00, 0x00, "?0000"},
    };
    for (const Case& c : cases) {
        RdtRecordBuilder b(64);
        b.Byte(4, c.b4).Byte(5, c.b5).Byte(6, c.b6).Byte(7, c.b7);
        EXPECT_EQ(MakeRdtVersionText(b.bytes()), c.text);
    }
}

TEST(RdtResult, ProgramTimeCheck) {
    RdtRecordBuilder b(kRdtResultSize);
    b.Word(2080 + 0, 300).Word(2080 + 2, 200).Word(2080 + 126, 301);  // SLC limit 300: 300 passes, 301 fails
    b.Word(2208 + 0, 1000).Word(2208 + 10, 1500).Word(2208 + 20, 1200).Word(2208 + 30, 2000).Word(2208 + 40, 65535);

    auto r = CheckRdtProgramTime(b.bytes(), true, 300, true, 2000);
    EXPECT_FALSE(r.pass);
    EXPECT_EQ(r.flags, 3);  // 301 over the SLC limit, 65535 over the TLC one
    EXPECT_EQ(r.slcMax, 300);
    EXPECT_EQ(r.tlcPair, (1500u << 16) | 2000u);

    r = CheckRdtProgramTime(b.bytes(), true, 301, true, 65535);
    EXPECT_TRUE(r.pass);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.slcMax, 301);
    EXPECT_EQ(r.tlcPair, (2000u << 16) | 65535u);

    r = CheckRdtProgramTime(b.bytes(), false, 0, false, 0);
    EXPECT_TRUE(r.pass);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.slcMax, 0);
    EXPECT_EQ(r.tlcPair, 0u);

    r = CheckRdtProgramTime(b.bytes(), false, 0, true, -1);  // a negative limit fails every value
    EXPECT_EQ(r.flags, 2);
}

class FixedWpro : public RdtWproSource {
public:
    explicit FixedWpro(std::int32_t count) : count_(count) {}
    std::int32_t ReadWproCount() override { ++reads; return count_; }
    int reads = 0;

private:
    std::int32_t count_;
};

TEST(RdtResult, Classification) {
    struct Case { int kind; int total; int program; int error; std::int32_t wpro; int grade; };
    const Case cases[] = {
        {3, 0, 0, 0, 0, 1}, {3, 5, 0, 0, 0, 2}, {3, 5, 1, 0, 0, 3}, {3, 0, 0, 0x10, 0, 0},
        {2, 0, 0, 0, 0, 4}, {2, 5, 0, 0, 0, 5}, {2, 5, 2, 0, 0, 6}, {2, 0, 0, 0, 3, 7},
        {2, 0, 0, 0, -1, 7},  // an unreadable WPRO page
        {2, 5, 2, 2, -1, 0},  // a failed RDT comes first
        {1, 0, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        RdtRecordBuilder b(kRdtResultSize);
        b.Word(32, c.total).Word(36, c.program).Word(10, c.error);
        FixedWpro device(c.wpro);
        EXPECT_EQ(ClassifyRdtResult(&device, b.bytes(), c.kind), c.grade) << c.kind << "/" << c.total << "/" << c.wpro;
        EXPECT_EQ(device.reads, c.kind == 2 ? 1 : 0);
    }
    RdtRecordBuilder b(kRdtResultSize);
    EXPECT_EQ(ClassifyRdtResult(nullptr, b.bytes(), 3), 0);
    FixedWpro device(0);
    EXPECT_EQ(ClassifyRdtResult(&device, {}, 3), 0);
}

std::vector<int> Blocks(const std::vector<std::uint8_t>& record, int count) {
    std::vector<int> blocks;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = kRdtBadEntryOffset + static_cast<std::size_t>(i) * 32 + 6;
        blocks.push_back(record[at] | record[at + 1] << 8);
    }
    return blocks;
}

TEST(RdtResult, SortIsStableByEveryKeyAndMovesOnlyTheReadBytes) {
    // Entry i carries block i so the order after a sort shows who moved.
    struct Key { int key; std::vector<int> values; std::vector<int> order; };
    const std::vector<Key> keys = {
        {0, {2, 0, 1, 0}, {1, 3, 2, 0}},   // fail type
        {2, {3, 3, 1, 2}, {2, 3, 0, 1}},   // loop
        {6, {9, 9, 9, 1}, {3, 0, 1, 2}},   // max ECC
        {7, {3, 1, 1, 0}, {3, 1, 2, 0}},   // CH in the high nibble
        {8, {3, 1, 1, 0}, {3, 1, 2, 0}},   // CE in the low nibble
        {12, {1, 0, 5, 0}, {1, 3, 0, 2}},  // time-out
        {1, {3, 2, 1, 0}, {0, 1, 2, 3}},   // the sequence itself: nothing moves
        {13, {3, 2, 1, 0}, {0, 1, 2, 3}},  // no such key
    };
    for (const Key& k : keys) {
        RdtRecordBuilder b(kRdtResultSize);
        for (int i = 0; i < 4; ++i) {
            EntrySpec e;
            e.block = i;
            const int v = k.values[static_cast<std::size_t>(i)];
            switch (k.key) {
            case 0: e.type = v; break;
            case 2: e.loop = v; break;
            case 6: e.ecc = v; break;
            case 7: e.ch = v; break;
            case 8: e.ce = v; break;
            case 12: e.timeOut = v; break;
            default: e.loop = v; break;
            }
            b.Entry(i, e);
        }
        b.bytes()[kRdtBadEntryOffset + 20] = 0x11;  // a byte past the first 16 stays with its slot
        SortRdtBadEntries(b.bytes(), 4, k.key);
        EXPECT_EQ(Blocks(b.bytes(), 4), k.order) << "key " << k.key;
        EXPECT_EQ(b.bytes()[kRdtBadEntryOffset + 20], 0x11);
    }
}

TEST(RdtResult, SortNeverWalksPastTheTableOrTheBuffer) {
    RdtRecordBuilder b(kRdtResultSize);
    for (int i = 0; i < kRdtMaxBadEntries; ++i) {
        EntrySpec e;
        e.block = kRdtMaxBadEntries - i;  // descending: every pass exchanges
        b.Entry(i, e);
    }
    SortRdtBadEntries(b.bytes(), 5000, 4);  // the record's count may exceed the table
    const auto blocks = Blocks(b.bytes(), kRdtMaxBadEntries);
    EXPECT_TRUE(std::is_sorted(blocks.begin(), blocks.end()));
    EXPECT_EQ(blocks.front(), 1);

    // A buffer cut inside the table: only whole entries inside it are compared.
    std::vector<std::uint8_t> cut(kRdtBadEntryOffset + 2 * 32 + 10, 0);
    cut[kRdtBadEntryOffset + 6] = 9;
    SortRdtBadEntries(cut, 4096, 4);
    EXPECT_EQ(cut[kRdtBadEntryOffset + 32 + 6], 9);
    EXPECT_FALSE(CompareSwapRdtBadEntries(cut, 1, 2, 4));
    EXPECT_FALSE(CompareSwapRdtBadEntries(cut, -1, 0, 4));
}

}  // namespace
}  // namespace fabtool
