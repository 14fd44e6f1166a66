/*
 * Runs VtlPtestGenDiffAddrTable on small made-up flash layouts and decodes what it wrote, so that
 * a wrong table shows up as a bad or reused plane-block. A Flash owns the buffers of one run: a
 * test constructs it, marks plane-blocks bad or alters parameters, and then calls Run, which works
 * on those buffers in place. Built tables are judged by decoding the image against the status
 * bytes, refusals by the first two report bytes and the log text. The bitmap goes in marking
 * FBlocks with a bad part and is read afterwards as the list of FBlocks given up.
 */
#include "steps/DiffAddrTable.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/Addressing.h"
#include "steps/BadBlockTables.h"
#include "steps/DriveSettingTable.h"
#include "TestSupport.h"

namespace fabprobe {
namespace {

using test::LogOf;

// The low byte comes first, so bytes 0x34, 0x12 give 0x1234 on a host of either byte order, and p
// needs no alignment.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Two channels, two CEs of one die, two planes: 8 positions per FBlock. The eight system blocks
// take two plane-blocks of each of FBlocks 0..3; the boundary is FBlock 4.
struct Flash {
    static constexpr std::size_t kChannels = 2, kWays = 2, kPlanes = 2, kPositions = 8;
    static constexpr std::uint8_t kSysIdx[8] = {0, 1, 8, 9, 16, 17, 24, 25};
    // System-block index i: FBlock i / 8, then plane, way and channel, the channel fastest.
    static std::pair<std::size_t, std::size_t> SysBlock(std::size_t i) {
        // The channel varies fastest in a system-block index but slowest in a position, so r
        // cannot serve as the position. Index 9 is FBlock 1 with r = 1: channel 1, way 0, plane 0,
        // hence position (1 x 2 + 0) x 2 + 0 = 4. The eight indexes together occupy positions 0
        // and 4 of each of FBlocks 0..3.
        const std::size_t r = i % 8, plane = r / 4, way = r % 4 / 2, channel = r % 2;
        return {i / 8, (channel * kWays + way) * kPlanes + plane};
    }
    std::uint16_t fblocks;
    std::uint16_t boundary = 4;
    std::array<std::uint8_t, param::kSize> param{};
    std::vector<std::uint8_t> settingBytes = std::vector<std::uint8_t>(kDriveSettingBytes, 0);
    std::vector<std::uint8_t> total = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> bitmap = std::vector<std::uint8_t>(kBitMapBytes, 0);
    std::vector<std::uint8_t> full = std::vector<std::uint8_t>(diffimage::kFullTableBytes, 0xA5);
    // 0x5C marks bytes that the run left alone, and the 64 bytes past kImageBytes reveal a write
    // beyond the end.
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(diffimage::kImageBytes + 64, 0x5C);
    std::vector<std::uint8_t> report = std::vector<std::uint8_t>(status::kDefaultBlockSize, 0);

    Flash(std::uint16_t count, std::uint32_t mode) : fblocks(count) {
        ParamTableView t(param);
        t.SetU8(param::kMaker, 0x2C);
        t.SetChMap(0x03);
        t.SetCeMap(0x03);
        t.SetTotalChNum(kChannels);
        t.SetTotalCeNum(2);
        t.SetWays(kWays);
        t.SetPlanes(kPlanes);
        t.SetDiesPerCe(1);
        t.SetInterleaves(kChannels * kWays);
        // This has to equal channels x ways x planes, here 2 x 2 x 2, or the run refuses the
        // layout.
        t.SetU8(param::kPlaneBlocksPerFBlock, kPositions);
        t.SetU8(param::kBitmapWordsPerFBlock, 1);
        t.SetU8(param::kDiffMode, static_cast<std::uint8_t>(mode));
        for (std::size_t i = 0; i < 8; ++i) t.SetSysIdx(i, kSysIdx[i]);
        t.SetSysBlockCnt(boundary);
        t.SetTotalFBlock(count);
        t.SetU8(param::kFBlockBits, getBitLength(count));
        // A bit length of 7 gives the mask 0x7F, which cuts the FBlock number out of an entry that
        // carries a position in its upper bits.
        t.SetU16(param::kFBlockMask, static_cast<std::uint16_t>((1u << getBitLength(count)) - 1));
        DriveSettingView(settingBytes.data()).SetWord(1, mode);
    }
    // Position k = (channel x ways + way) x planes + plane; with one die the way is the CE.
    void MarkBad(std::size_t fblock, std::size_t k) {
        const std::size_t channel = k / 4, way = k % 4 / 2, plane = k % 2;
        // The status table keeps 64 bytes per FBlock, 16 per channel and 4 per way, although this
        // geometry fills only part of them. Position 5 is channel 1, way 0, plane 1, so byte 17 of
        // its FBlock.
        total[fblock * 64 + channel * 16 + way * 4 + plane] |= 0x01;
        // Both tables must be marked together: this bit tells that the FBlock has a bad part, the
        // status byte tells which part.
        bitmap[fblock >> 3] |= static_cast<std::uint8_t>(1u << (fblock & 7));
    }
    bool Bad(std::size_t fblock, std::size_t k) const {
        const std::size_t channel = k / 4, way = k % 4 / 2, plane = k % 2;
        return total[fblock * 64 + channel * 16 + way * 4 + plane] & 0x01;
    }
    bool BitmapBit(std::size_t f) const { return (bitmap[f >> 3] >> (f & 7)) & 1u; }
    std::uint8_t Run() {
        return VtlPtestGenDiffAddrTable(nullptr, settingBytes.data(), param.data(), total.data(), bitmap.data(),
                                        full.data(), image.data(), report.data());
    }
    std::string Log() const { return LogOf(report); }
};

// Decodes every FBlock of the image with the reading rule and checks that each position of each
// FBlock made whole lands on a good plane-block at that FBlock's own or a lent position, that no
// plane-block is used twice (system blocks and the RT pool included), and that the image kept
// to its areas.
void ExpectImageMapsExactly(const Flash& flash) {
    const std::size_t n = flash.fblocks, s = Flash::kPositions;
    const std::uint8_t bits = flash.param[param::kFBlockBits];
    const std::uint16_t mask = ConstParamTableView(flash.param.data()).U16(param::kFBlockMask);
    const std::size_t c = DiffOffsetCount(flash.fblocks, static_cast<std::uint8_t>(s));
    // The replacement records start 2 x c bytes into the image, so the decoding below is only
    // valid if the run stored this same count.
    EXPECT_EQ(ConstParamTableView(flash.param.data()).U16(param::kDiffOffsetCount), c);
    std::set<std::pair<std::size_t, std::size_t>> used;
    // An ASSERT in here leaves only the lambda and the decoding goes on, so a caller that wants to
    // stop has to ask for HasFailure.
    const auto use = [&](std::size_t fblock, std::size_t k, bool systemBlock = false) {
        ASSERT_LT(fblock, n);
        // System blocks were chosen good by their own step; here they only must not be reused.
        if (!systemBlock) {
            ASSERT_FALSE(flash.Bad(fblock, k)) << "bad plane-block " << fblock << "/" << k << " mapped";
        }
        ASSERT_TRUE(used.insert({fblock, k}).second) << "plane-block " << fblock << "/" << k << " used twice";
    };
    // Claiming the system blocks first makes any later lending of one of them fail as a second
    // use.
    for (std::uint8_t i : Flash::kSysIdx) use(Flash::SysBlock(i).first, Flash::SysBlock(i).second, true);
    std::size_t retired = 0;
    for (std::size_t f = flash.boundary; f < n; ++f) {
        // A bit still set after the run means the FBlock was not made whole; it is counted, and
        // its own positions are free to be lent.
        if (flash.BitmapBit(f)) {
            ++retired;
            continue;
        }
        const std::uint16_t entry = Le16(&flash.image[2 * f]);
        for (std::size_t k = 0; k < s; ++k) {
            // 0xFFFF means that nothing is replaced and all eight positions are the FBlock's own.
            if (entry == 0xFFFF) {
                use(f, k);
                continue;
            }
            // The low 15 bits count 16-bit words, not bytes, from the start of the records; the
            // top bit selects how a replacement is written.
            const std::size_t o = entry & 0x7FFF;
            const std::uint8_t* area = &flash.image[2 * c];
            const std::uint16_t words = Le16(area + 2 * o);
            if (!((words >> k) & 1u)) {
                use(f, k);
                continue;
            }
            // A record is one word of position bits followed by one replacement for each set bit,
            // lowest position first. With bits 3 and 5 set, position 5 has rank 1 and its
            // replacement is word o + 2.
            std::size_t rank = 0;
            for (std::size_t j = 0; j < k; ++j) rank += (words >> j) & 1u;
            const std::uint16_t e = Le16(area + 2 * (o + 1 + rank));
            // With the top bit set the lender may sit at another position, so the entry packs
            // both: with 7 bits, 660 is 5 x 128 + 20, position 5 of FBlock 20. Without it the
            // entry is an FBlock number and the position stays k.
            if (entry & 0x8000) {
                use(e & mask, static_cast<std::size_t>(e >> bits));
            } else {
                use(e, k);
            }
        }
    }
    EXPECT_EQ(ConstParamTableView(flash.param.data()).LaterBadBlockCnt(), retired);
    for (std::size_t k = 0; k < s; ++k) {
        // One count byte per position follows the n entries. Each position has 64 two-byte slots
        // in the pool at 0x8000, so position 1 starts at 0x8080, and only the counted slots are
        // read.
        const std::size_t count = flash.image[2 * n + k];
        for (std::size_t slot = 0; slot < count; ++slot) use(Le16(&flash.image[0x8000 + 2 * (k * 64 + slot)]), k);
    }
    for (std::size_t i = 0x4800; i < 0x8000; ++i) ASSERT_EQ(flash.image[i], 0x5C) << "byte " << i;
    // The pool of eight positions ends at 0x8000 + 2 x 8 x 64 = 0x8400.
    for (std::size_t i = 0x8000 + 2 * s * 64; i < flash.image.size(); ++i) ASSERT_EQ(flash.image[i], 0x5C) << "byte " << i;
}

TEST(DiffAddrTable, OffsetCountAndPoolSlots) {
    EXPECT_EQ(DiffOffsetCount(100, 32), 176);
    EXPECT_EQ(DiffOffsetCount(95, 32), 168);
    struct Case {
        std::uint8_t maker, type, slots;
    };
    // The slot count depends on maker and type together: maker 0x98 gets 64 slots with type 3 and
    // 128 with type 4.
    for (const Case& c : {Case{0x98, 3, 64}, Case{0x98, 4, 128}, Case{0x2C, 3, 64}, Case{0xEC, 8, 128}}) {
        Flash flash(100, 1);
        flash.param[param::kMaker] = c.maker;
        DriveSettingView(flash.settingBytes.data()).SetWord(29, c.type);
        EXPECT_EQ(flash.Run(), 1) << flash.Log();
        EXPECT_EQ(flash.param[param::kRtPoolSlots], c.slots);
    }
}

TEST(DiffAddrTable, RandomLayoutsDecodeExactly) {
    int built = 0, repaired = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const std::uint32_t mode = seed % 2 ? 2 : 1;
        // The seeds are fixed, so a failing layout can be repeated from its traced seed. Sizes run
        // from 60 to 259 FBlocks, and odd seeds use mode 2.
        Flash flash(static_cast<std::uint16_t>(60 + random() % 200), mode);
        std::bernoulli_distribution bad(0.02 + (seed % 5) * 0.03);
        // Marking starts below the boundary, so a system block can itself be marked bad; the
        // decoder therefore exempts system blocks from its bad check.
        for (std::size_t f = 1; f < flash.fblocks; ++f) {
            for (std::size_t k = 0; k < Flash::kPositions; ++k) {
                if (bad(random)) flash.MarkBad(f, k);
            }
        }
        const std::uint8_t result = flash.Run();
        if (result == 0) {
            // The only refusal a random layout may meet: more Type2 rows than the list holds.
            EXPECT_EQ(flash.report[1], 6) << flash.Log();
            continue;
        }
        ++built;
        // Type2 adds its number of rows, Type1 at most one per layout, however many rows the log
        // lists.
        repaired += flash.param[param::kType2BlockNum] + (flash.Log().find("Type1, FBlcok") != std::string::npos);
        ExpectImageMapsExactly(flash);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << flash.Log();
            return;
        }
    }
    EXPECT_GT(built, 30) << "most layouts must build";
    EXPECT_GT(repaired, 30) << "the layouts must exercise replacements";
}

TEST(DiffAddrTable, Type2RowsAndTheirBound) {
    // Position 0 bad in every FBlock from the boundary's neighbour on: no Type1 row can be
    // whole, channel 0 lends its other positions.
    {
        // 73 rows (FBlocks 3..75): channel 0 fills 54 of them itself, the other 9 borrow from
        // channel 1.
        Flash flash(76, 2);
        for (std::size_t f = 3; f < 76; ++f) flash.MarkBad(f, 0);
        ASSERT_EQ(flash.Run(), 1) << flash.Log();
        // The two log counts are hexadecimal and add up to this: 0x36 + 0x09 = 54 + 9 = 63.
        EXPECT_EQ(flash.param[param::kType2BlockNum], 63);
        EXPECT_NE(flash.Log().find("Build DiffType1AddrTable Success, DiffType1Num: 0x00\n"), std::string::npos);
        EXPECT_NE(flash.Log().find("Type2Num1 (the same Ch): 0x36\nType2Num2 (the diff Ch): 0x09\n"),
                  std::string::npos);
        ExpectImageMapsExactly(flash);
        EXPECT_EQ(Le16(&flash.image[0x4780]), 4) << "the first Type2 FBlock";
    }
    {
        Flash flash(100, 2);
        for (std::size_t f = 3; f < 100; ++f) flash.MarkBad(f, 0);
        // A planted value that no run here would produce, to show that a refusal leaves the stored
        // count alone.
        flash.param[param::kType2BlockNum] = 0xAB;
        EXPECT_EQ(flash.Run(), 0);
        EXPECT_EQ(flash.report[0], 0x0F);
        EXPECT_EQ(flash.report[1], 6);
        EXPECT_NE(flash.Log().find("Type2Num Over Bound, Type2Num:54\n"), std::string::npos);
        EXPECT_EQ(flash.param[param::kType2BlockNum], 0xAB);
    }
}

TEST(DiffAddrTable, DisabledTablesStillCheckTheMapping) {
    Flash flash(100, 0);
    flash.MarkBad(10, 3);
    flash.MarkBad(20, 5);
    flash.param[param::kType2BlockNum] = 0xAB;
    ASSERT_EQ(flash.Run(), 1) << flash.Log();
    EXPECT_NE(flash.Log().find("Disable DiffAddrTable\n"), std::string::npos);
    // Entries of two 0xFF bytes read as 0xFFFF, so no FBlock is remapped and both marked ones stay
    // counted as bad.
    for (std::size_t i = 0; i < 2u * DiffOffsetCount(100, 8); ++i) ASSERT_EQ(flash.image[i], 0xFF) << i;
    EXPECT_EQ(ConstParamTableView(flash.param.data()).LaterBadBlockCnt(), 2);
    EXPECT_EQ(flash.param[param::kType2BlockNum], 0xAB);
    EXPECT_TRUE(flash.BitmapBit(10));
}

TEST(DiffAddrTable, RefusedLayouts) {
    {
        Flash flash(100, 1);
        flash.param[param::kMaker] = 0xEC;  // 128 slots
        // 130 positions x 128 slots x 2 bytes = 33,280, just over the 32,768 bytes allowed.
        flash.param[param::kPlaneBlocksPerFBlock] = 130;
        EXPECT_EQ(flash.Run(), 0);
        EXPECT_EQ(flash.report[1], 9);
        EXPECT_NE(flash.Log().find("RT Pllo Size 33280 > 32768\n"), std::string::npos);
    }
    {
        Flash flash(100, 1);
        // Slot 2 already holds index 8, which is FBlock 1, position 0, the place the message
        // names.
        ParamTableView(flash.param).SetSysIdx(3, 8);  // two system blocks on one plane-block
        EXPECT_EQ(flash.Run(), 0);
        EXPECT_EQ(flash.report[1], 2);
        EXPECT_NE(flash.Log().find("Diff ReMapping Fail, FBlcok: 0x0001, PhyBlcok: 0x0001, Ch: 0x00"), std::string::npos);
    }
    {
        Flash flash(100, 1);
        flash.param[param::kPlaneBlocksPerFBlock] = 12;  // does not match 2 x 2 x 2
        EXPECT_EQ(flash.Run(), 0);
        EXPECT_EQ(flash.report[0], 0x0F);
        EXPECT_EQ(flash.report[1], 0);
    }
}

TEST(DiffAddrTable, NoPartlyBadFBlockGivesEmptyTables) {
    Flash flash(100, 2);
    ASSERT_EQ(flash.Run(), 1) << flash.Log();
    const std::string log = flash.Log();
    EXPECT_NE(log.find("DiffType1Num: 0x00\n"), std::string::npos) << log.substr(0, 600);
    // The offset table keeps its full size even when there is no row for it to point at.
    EXPECT_NE(log.find("DiffOffset Size :" + std::to_string(2 * DiffOffsetCount(100, 8)) +
                       " Bytes (dec)\nDiffType1AddrTable Size :0 Bytes (dec)\nDiffType2AddrTable Size :0 Bytes (dec)\n"),
              std::string::npos);
    EXPECT_TRUE(log.ends_with("Done!\nExit PtestGenDiffAddrTable, uStatus = 1\n\n"));
}

}  // namespace
}  // namespace fabprobe
