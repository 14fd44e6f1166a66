/*
 * Works out how a drive's FBlocks divide between system, static SLC, static TLC, later-bad and
 * Type2 blocks for a wanted capacity, and writes the result into the parameter table. The exported
 * entry point passes its log context to the step, which loads both tables into one Budget and runs
 * numbered checks, each relying on values set by earlier ones. The first check that fails stops
 * the calculation with a sub code. A common ending then stores the TCG padding and reports the
 * outcome. The parameter table is both input and output, so a failed run may already have changed
 * the padding and the static SLC count in it.
 */
#include "steps/DiskCapacity.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/LittleEndian.h"
#include "frame/StepExport.h"
#include "steps/DriveSettingTable.h"

namespace fabprobe {

namespace {

// These constants are positions in the drive setting table, not values. A zero entry at this one
// means no capacity was configured, and the step picks one from the ladder.
constexpr std::size_t kDiskSizeSecCnt = 5;
// Position of the divisor for spare blocks: an entry of 7 asks for one spare per 7 data blocks,
// rounded up.
constexpr std::size_t kSpareRatio = 7;
constexpr std::size_t kOptionWord27 = 27;
constexpr std::size_t kFlashType = 29;
constexpr std::size_t kMinGoodBlockSpec = 140;

// Both TCG sizes are multiples of 8 sectors, so adding them keeps a padded capacity aligned to 8.
constexpr std::uint32_t kLargeTcgSectors = 0x8A000;
constexpr std::uint32_t kSmallTcgSectors = 0x8000;
// Floor for spare TLC blocks plus surplus good blocks, tested in step 11.
constexpr std::uint32_t kMinSpareBlocks = 12;

bool In(std::uint8_t type, std::initializer_list<std::uint8_t> group) {
    return std::find(group.begin(), group.end(), type) != group.end();
}
// These types take their sectors per FBlock from the 32-bit TLC page count and use ladder B. All
// four are also in GroupT.
bool GroupB(std::uint8_t type) { return In(type, {0x10, 0x14, 0x18, 0x1B}); }
// GroupS and GroupT share no type. They decide whether surplus good blocks stay outside the static
// TLC count (S) or are added to it (T); a type in neither group fails.
bool GroupS(std::uint8_t type) { return In(type, {0x05, 0x07, 0x09}); }
bool GroupT(std::uint8_t type) {
    return In(type, {0x03, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0D, 0x0F, 0x10, 0x11, 0x13, 0x14, 0x15, 0x16, 0x17,
                     0x18, 0x1A, 0x1B});
}

std::string Dec(std::uint64_t n) { return std::to_string(n); }

// Every quantity of the budget; the summary prints what a failed path did not reach as 0.
struct Budget {
    std::uint32_t totalDatSector = 0;
    std::uint32_t secPerFBlock = 0;
    std::uint16_t totalFBlock = 0;
    std::uint16_t nonDataFBlock = 0;
    std::uint16_t maxDataFBlock = 0;
    std::uint16_t dataBlockCnt = 0;
    // Starts as the table's minimum and shrinks when the TCG sectors need extra data blocks.
    // nonDataFBlock and maxDataFBlock keep the count from before that.
    std::uint16_t staticSlc = 0;
    std::uint16_t laterBad = 0;
    std::uint16_t sysBlockCnt = 0;
    std::uint16_t type2 = 0;
    std::uint16_t minTotalStaticTlc = 0;
    std::uint16_t goodBlock = 0;
    std::uint16_t minGoodBlock = 0;
    std::uint16_t totalStaticTlc = 0;
    std::uint16_t tlcFullCacheGcThr = 0;
    // Good blocks left after the minimum is met, so it stays 0 unless the good-block checks pass.
    std::uint16_t surplus = 0;
    std::uint32_t spareRatio = 0;
    // Goes to the summary only; the checks use the calculated minGoodBlock.
    std::uint32_t minGoodBlockSpec = 0;
};

// Sums and products of the budget are taken in 64 bits; a result that no longer fits its
// 16-bit field is a budget that does not fit, never a wrapped small number.
bool Fits16(std::uint64_t value) { return value <= 0xFFFF; }

// Needs a nonzero b. The callers' operands fit in 32 bits once checked, so the 64-bit sum cannot
// wrap. CeilDiv(71, 7) is 11 and CeilDiv(0, 7) is 0.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

void LogSummary(LogCtx* ctx, const Budget& b) {
    const auto line = [ctx](const std::string& text) { setLogInfo(ctx, text); };
    line(" ");
    line("------------Block formula list----------------");
    line("TotalDatSector: " + Dec(b.totalDatSector) + "(Dec)");
    line("SecPerFBlock: " + Dec(b.secPerFBlock) + "(Dec)");
    line(" ");
    line("TotalFBlock Cnt: " + Dec(b.totalFBlock) + "(Dec)");
    line("NonDataFBlock Cnt: " + Dec(b.nonDataFBlock) +
         "(Dec)             , (SysBlcok+SLCBlock+LaterBadBlock+Type2Block)");
    line("MaxDataFBlock Cnt: " + Dec(b.maxDataFBlock) + "(Dec)            , (u16TotalFBlock-u16NonDataFBlock)");
    line("DataBlock Cnt: " + Dec(b.dataBlockCnt) +
         "(Dec)                , ((u32TotalDatSector + u32SecPerFBlock-1)/u32SecPerFBlock)");
    line("RsvBlock Cnt: " + Dec(static_cast<std::uint16_t>(b.maxDataFBlock - b.dataBlockCnt)) +
         "(Dec)                  , (u16MaxDataFBlock-u16DataBlockCnt) (not include Static Slc)");
    line(" ");
    line("Non DataBlock Detail: ");
    line("Static SLCBlock Cnt: " + Dec(b.staticSlc) + "(Dec)");
    line("LaterBadBlock Cnt: " + Dec(b.laterBad) + "(Dec)");
    line("SysBlock Cnt: " + Dec(b.sysBlockCnt) + "(Dec)");
    line("Type2Block: " + Dec(b.type2) + "(Dec)");
    line(" ");
    line("u16MinTotalStaticTlc " + Dec(b.minTotalStaticTlc) +
         "           , (u16DataBlockCnt+(u16DataBlockCnt/uSpareRatio)), uSpareRatio (1/" + Dec(b.spareRatio) + ")");
    line("u16GoodBlock: " + Dec(b.goodBlock) + "                  , (u16TotalFBlock-u16LaterBadBlockCnt-uType2BlockNum)");
    line("u16MinGoodBlock(FW): " + Dec(b.minGoodBlock) +
         "           , (u16MinTotalStaticTlc+u16SysBlockCnt+u16StaticSlcCnt)");
    line("u16MinGoodBlock(Spec.): " + Dec(b.minGoodBlockSpec));
    line("u16TotalStaticTlc " + Dec(b.totalStaticTlc) +
         "              , (u16MinTotalStaticTlc+(u16GoodBlock-u16MinGoodBlock)");
    line("u16TlcFullCacheGcThr " + Dec(b.tlcFullCacheGcThr) +
         "           , (u16DataBlockCnt+(u16TotalStaticTlc-u16DataBlockCnt)/2)");
    line(" ");
    line("------------Block Allocation------------------");
    line("SysBlockCnt: " + Dec(b.sysBlockCnt));
    line("Total SLCBlock Cnt: " + Dec(static_cast<std::uint32_t>(b.staticSlc) + b.surplus));
    line("TotalStaticTlc: " + Dec(b.totalStaticTlc));
    line("LaterBadBlock Cnt: " + Dec(b.laterBad) + "(Dec)");
    line("Type2Block: " + Dec(b.type2) + "(Dec)");
    line("=");
    line("TotalFBlock Cnt: " + Dec(b.totalFBlock) + "(Dec)");
    line("----------------------------------------------");
}

}  // namespace

// Returns the largest ladder capacity strictly below the limit, or 0 when even the smallest step
// (1974672 sectors) is not below it. With a limit of 500000000, ladder A gives step 240, 468862128
// sectors. Ladder B gives only step 128, 250069680 sectors, because step 256 needs 500118192.
std::uint32_t LadderCapacityBelow(std::uint8_t flashType, std::uint64_t limit) {
    static constexpr std::uint32_t kLadderA[] = {1, 2, 4, 8, 16, 30, 60, 120, 240, 480, 640, 750, 960, 1440, 1920};
    static constexpr std::uint32_t kLadderB[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 640, 768, 1024, 1536, 2048};
    const std::uint32_t* ladder = GroupB(flashType) ? kLadderB : kLadderA;
    std::uint32_t best = 0;
    // The ladders ascend, so the last match is the largest. The top step, 2048, gives 4000797360
    // sectors, which still fits the 32-bit result.
    for (std::size_t i = 0; i < 15; ++i) {
        const std::uint64_t sectors = 1953504ull * ladder[i] + 21168ull;
        if (sectors < limit) best = static_cast<std::uint32_t>(sectors);
    }
    return best;
}

// Returns 1 when the whole budget fits, otherwise 0 with a sub code recorded. Null tables, a zero
// flash type and a type in neither static TLC group share sub code 3 with too few good blocks, so
// the log text is needed to tell them apart.
std::uint8_t PtestSetDiskCapacity(DriveRef /*drive*/, std::uint8_t* driveSettingTable, std::uint8_t* paramTable,
                                  std::uint8_t* /*notRead1*/, std::uint32_t /*notRead2*/, LogCtx* ctx) {
    static constexpr char kExit[] = "Exit PtestSetDiskCapacity, uStatus = ";
    const auto failLine = [ctx](std::uint8_t sub) {
        SetFirstError(ctx, kCapacityErrorCode, sub);
        setLogInfo(ctx, "Fail!(ErrorCode=" + getHexString(sub, 2) + ")");
    };
    try {
        setLogInfo(ctx, "Enter PtestSetDiskCapacity:");
        if (!driveSettingTable || !paramTable) {
            failLine(3);
            return 0;
        }
        DriveSettingView setting(driveSettingTable);
        ParamTableView table(paramTable);
        const std::uint8_t type = setting.Low(kFlashType);
        if (type == 0) {
            setLogInfo(ctx, "Get FlashType Error, FalshType is 0. Please Add Support Nand List");
            failLine(3);
            return 0;
        }

        Budget b;
        b.sysBlockCnt = table.SysBlockCnt();
        b.totalFBlock = table.TotalFBlock();
        b.laterBad = table.LaterBadBlockCnt();
        b.staticSlc = table.U8(param::kMinStaticSlcCnt);
        b.type2 = table.U8(param::kType2BlockNum);
        b.minGoodBlockSpec = setting.Word(kMinGoodBlockSpec);
        std::uint8_t sub = 0;
        std::uint8_t tcgPadding = table.U8(param::kTcgSectorPadding);
        bool writePadding = false;

        // The calculation runs in a lambda called on the spot, so a failing check can return early
        // and still reach the shared ending below, which needs sub, the padding and whatever part
        // of the budget was filled in.
        [&] {
            // 2..3: sectors per FBlock.
            const std::uint8_t cellBits = table.U8(param::kOptionBitsB);
            std::uint64_t m = 1;
            // The first match wins: bit 0x01 hides bit 0x02, and the type is looked at only when
            // both are clear. The factor m affects only types outside GroupB, so in the type list
            // it matters for 0x09 alone.
            if (cellBits & 0x01) {
                m = 2;
            } else if (cellBits & 0x02) {
                m = 3;
            } else if (In(type, {0x1B, 0x09, 0x18})) {
                m = 4;
            }
            const std::uint64_t secPerFBlock =
                GroupB(type) ? std::uint64_t{table.U32(param::kUsableTlcPagesPerFBlock)} * 8
                             : std::uint64_t{table.U16(param::kUsablePagesPerF2h)} * 8 * table.U8(141) * m;
            const std::uint32_t f2hSectors = table.U32(param::kSectorsPerF2hTable);
            // Both values are divisors later on, so zero must stop here. The upper bound protects
            // the 32-bit field, since the GroupB product can exceed it.
            if (secPerFBlock == 0 || secPerFBlock > 0xFFFFFFFFull || f2hSectors == 0) {
                setLogInfo(ctx, "u32SecPerFBlock or the sectors per F2H table out of range");
                sub = 2;
                return;
            }
            b.secPerFBlock = static_cast<std::uint32_t>(secPerFBlock);

            // 4: non-data FBlocks.
            const std::uint64_t nonData = std::uint64_t{b.sysBlockCnt} + b.staticSlc + b.laterBad + b.type2;
            b.nonDataFBlock = static_cast<std::uint16_t>(std::min<std::uint64_t>(nonData, 0xFFFF));
            // Equality fails too, so at least one data FBlock remains. With 1000 FBlocks and 20
            // system, 10 SLC, 30 later-bad and 4 Type2 blocks, nonData is 64 and maxDataFBlock
            // becomes 936.
            if (!Fits16(nonData) || b.totalFBlock <= nonData) {
                setLogInfo(ctx, "Too much Bad: TotalFBlock(" + Dec(b.totalFBlock) + ") < u16NonDataFBlock(" +
                                    Dec(nonData) + ") Fail!!!!!");
                sub = 1;
                return;
            }
            b.maxDataFBlock = static_cast<std::uint16_t>(b.totalFBlock - nonData);

            // 5..6: capacity and the TCG area.
            std::uint64_t sectors = setting.Word(kDiskSizeSecCnt);
            // The limit counts every FBlock, including non-data ones, so the chosen capacity can
            // still be rejected in step 8.
            if (sectors == 0) sectors = LadderCapacityBelow(type, std::uint64_t{b.secPerFBlock} * b.totalFBlock);
            const std::uint64_t before = sectors;
            const std::uint32_t flags = setting.Word(kOptionWord27);
            if (flags & (0x20 | 0x2000)) {
                // Padding rounds the capacity up to a multiple of 8 before the TCG area is added:
                // 1001 sectors give a remainder of 1 and a padding of 7, making 1008. Ladder
                // capacities are already multiples of 8 and get 0.
                const std::uint64_t r = sectors % 8;
                tcgPadding = r != 0 ? static_cast<std::uint8_t>(8 - r) : 0;
                writePadding = true;
                sectors += tcgPadding;
                if (flags & 0x20) sectors += kLargeTcgSectors;
                if (flags & 0x2000) sectors += kSmallTcgSectors;
            }
            if (sectors > 0xFFFFFFFFull) {
                setLogInfo(ctx, "u32SecPerFBlock*u16MaxDataFBlock < u32TotalDatSector");
                sub = 2;
                return;
            }
            b.totalDatSector = static_cast<std::uint32_t>(sectors);

            // 7: blocks the TCG sectors take from the static SLC blocks.
            const std::uint64_t blocksBefore = CeilDiv(before, b.secPerFBlock);
            const std::uint64_t blocksAfter = CeilDiv(sectors, b.secPerFBlock);
            // The cap never alters a budget that succeeds: step 8 passes only if the block count
            // is at most maxDataFBlock, which fits 16 bits.
            b.dataBlockCnt = static_cast<std::uint16_t>(std::min<std::uint64_t>(blocksAfter, 0xFFFF));
            const auto extraTcg = static_cast<std::uint8_t>(blocksAfter - blocksBefore);
            // Giving up SLC blocks offsets the added data blocks in the good-block minimum. With
            // 100000 sectors per FBlock, 1950000 sectors need 20 blocks; adding 0x8A000 makes
            // 2515248 sectors and 26 blocks, so 10 SLC blocks drop to 4. The table is updated at
            // once and keeps the lower count even if a later check fails.
            if (extraTcg >= 1 && extraTcg < b.staticSlc) {
                b.staticSlc = static_cast<std::uint16_t>(b.staticSlc - extraTcg);
                table.SetU8(param::kMinStaticSlcCnt, static_cast<std::uint8_t>(b.staticSlc));
            } else if (extraTcg > b.staticSlc) {
                setLogInfo(ctx, "u16MinStaticSlcCnt < uExtraTcgBlkCnt");
                sub = 6;
                return;
            }

            // 8: the data FBlocks must hold the capacity.
            if (std::uint64_t{b.secPerFBlock} * b.maxDataFBlock < sectors) {
                setLogInfo(ctx, "u32SecPerFBlock*u16MaxDataFBlock < u32TotalDatSector");
                sub = 2;
                return;
            }

            // 9..10.
            const auto f2hTables = static_cast<std::uint16_t>(CeilDiv(sectors, f2hSectors));
            b.spareRatio = setting.Low(kSpareRatio);
            // The ratio divides in the next step, so zero has to end the calculation first.
            if (b.spareRatio == 0) {
                setLogInfo(ctx, "uSpareRatio: 1/" + Dec(b.spareRatio));
                sub = 5;
                return;
            }

            // 11..12: spare and good blocks.
            const std::uint64_t tlcOp = CeilDiv(b.dataBlockCnt, b.spareRatio);
            const std::uint64_t minTotalStaticTlc = b.dataBlockCnt + tlcOp;
            const std::uint64_t minGood = minTotalStaticTlc + b.sysBlockCnt + b.staticSlc;
            b.minTotalStaticTlc = static_cast<std::uint16_t>(std::min<std::uint64_t>(minTotalStaticTlc, 0xFFFF));
            b.minGoodBlock = static_cast<std::uint16_t>(std::min<std::uint64_t>(minGood, 0xFFFF));
            b.goodBlock = static_cast<std::uint16_t>(b.totalFBlock - b.laterBad - b.type2);  // fits: step 4
            const std::string goodLine = "u16GoodBlock: " + Dec(b.goodBlock) + "<" + "u16MinGoodBlock: " + Dec(minGood);
            // With fewer than 12 spares, surplus good blocks must make up the difference. For 70
            // data blocks and a ratio of 7, tlcOp is 10, so goodBlock must exceed minGood by at
            // least 2. This test comes first, so a small drive that lacks good blocks altogether
            // also reports 7 rather than 3.
            if (tlcOp < kMinSpareBlocks && b.goodBlock + tlcOp < minGood + kMinSpareBlocks) {
                setLogInfo(ctx, goodLine);
                setLogInfo(ctx, "u32TlcOp: " + Dec(tlcOp));
                sub = 7;
                return;
            }
            if (b.goodBlock < minGood) {
                setLogInfo(ctx, goodLine);
                sub = 3;
                return;
            }

            // 13..14: static TLC blocks and the whole budget.
            b.surplus = static_cast<std::uint16_t>(b.goodBlock - minGood);
            std::uint64_t used = 0;
            std::uint64_t staticTlc = 0;
            if (GroupS(type)) {
                staticTlc = minTotalStaticTlc;
                used = std::uint64_t{b.sysBlockCnt} + b.staticSlc + staticTlc + b.laterBad + b.type2 + b.surplus;
            } else if (GroupT(type)) {
                staticTlc = minTotalStaticTlc + b.surplus;
                used = std::uint64_t{b.sysBlockCnt} + b.staticSlc + staticTlc + b.laterBad + b.type2;
            } else {
                sub = 0xFF;  // no static-TLC group: ends without the summary
                return;
            }
            b.totalStaticTlc = static_cast<std::uint16_t>(std::min<std::uint64_t>(staticTlc, 0xFFFF));
            // Both branches add up to goodBlock plus the later-bad and Type2 blocks, which is
            // totalFBlock. A mismatch would mean that the formulas above no longer agree with each
            // other.
            if (used != b.totalFBlock) {
                setLogInfo(ctx, "u16UsedBlock: " + Dec(used) + " != u16TotalFBlock: " + Dec(b.totalFBlock));
                sub = 4;
                return;
            }
            setLogInfo(ctx, "u16UsedBlock: " + Dec(used) + " == u16TotalFBlock: " + Dec(b.totalFBlock));

            // 15: write the budget.
            const int spread = static_cast<int>(b.totalStaticTlc) - static_cast<int>(b.dataBlockCnt);
            b.tlcFullCacheGcThr = static_cast<std::uint16_t>(b.dataBlockCnt + spread / 2);
            table.SetU16(param::kTotalStaticTlc, b.totalStaticTlc);
            table.SetU16(param::kTlcFullCacheGcThr, b.tlcFullCacheGcThr);
            table.SetU16(param::kF2hTablesForData, f2hTables);
            table.SetTotalDatSector(b.totalDatSector);
            table.SetU16(param::kStaticSlcAfterTcg, b.staticSlc);
        }();

        // Done outside the lambda so that the padding is stored even when a check after its
        // calculation failed.
        if (writePadding) table.SetU8(param::kTcgSectorPadding, tcgPadding);
        // This exit comes before the status words and the summary, so neither is produced for a
        // type without a group.
        if (sub == 0xFF) {
            setLogInfo(ctx, "Can not judge Total Static Tlc.");
            failLine(3);
            return 0;
        }
        if (ctx && ctx->status) {
            std::uint8_t* area = ctx->status + status::kStepResultArea;
            // Stored low byte first, six bytes in all, on success and on numbered failures alike.
            // Good-block words that the calculation did not reach are written as 0.
            const std::uint16_t words[] = {b.goodBlock, b.minGoodBlock, b.laterBad};
            for (std::size_t i = 0; i < 3; ++i) {
                area[2 * i] = static_cast<std::uint8_t>(words[i]);
                area[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
            }
        }
        LogSummary(ctx, b);
        if (sub != 0) {
            failLine(sub);
        } else {
            setLogInfo(ctx, "Done!");
        }
        const std::uint8_t result = sub == 0 ? 1 : 0;
        setLogInfo(ctx, kExit + getDecString(result));
        return result;
    } catch (...) {
        // An exception ends as an ordinary 0 result without recording a sub code here. Table
        // writes made before it stay in place.
        setLogInfo(ctx, kExit + getDecString(0));
        return 0;
    }
}

}  // namespace fabprobe

// C entry point for the step. The drive and both notRead arguments are passed on only to keep the
// signature; the step works from the two tables and the log context that RunStepExport supplies.
extern "C" FABPROBE_API uint8_t VtlPtestSetDiskCapacity(DriveRef drive, uint8_t* driveSettingTable, uint8_t* paramTable,
                                                        uint8_t* notRead1, uint32_t notRead2, uint8_t* report) {
    using namespace fabprobe;
    return RunStepExport(report, "Func:VtlPtestSetDiskCapacity Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestSetDiskCapacity(drive, driveSettingTable, paramTable, notRead1, notRead2, ctx);
    });
}
