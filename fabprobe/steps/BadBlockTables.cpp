/*
 * Folds per-block bad marks into per-FBlock summaries, using only buffers the caller passes in.
 * One step ORs up to three source tables into a total table and sets a bitmap bit for each FBlock
 * with a bad block, another counts a status table's marks by position, and a third sorts the
 * FBlocks of a CE mask table by their good plane blocks for the log. The steps share no state.
 * Bitmap bits and position counters add to what the output already holds, so the caller clears
 * them for a fresh result.
 */
#include "steps/BadBlockTables.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/Addressing.h"
#include "frame/StepExport.h"

namespace fabprobe {

namespace {

// Exactly 16 characters, so the tag placed at 512 ends at 528, the size of the bitmap buffer.
constexpr std::string_view kBitMapTagText = "PhySLCBlk_PASS!!";
constexpr std::string_view kBadCntTagText = "BadCnt-Table";

// The FBlock count of the table, bounded to the 4096 FBlocks every status table and the bitmap
// have room for.
std::size_t FBlockCount(const std::uint8_t* paramTable) {
    // A table claiming 5000 FBlocks is walked as 4096; one claiming 0 makes the callers' loops do
    // nothing.
    return std::min<std::size_t>(ConstParamTableView(paramTable).TotalFBlock(), kStatusTableFBlocks);
}

// A missing source table reads as zero, meaning no bad blocks, so org, erase and program are each
// optional.
std::uint8_t ByteOr0(const std::uint8_t* table, std::size_t offset) { return table ? table[offset] : 0; }

}  // namespace

// The size arguments are not consulted: total must hold 64 bytes for each FBlock walked and bitmap
// 528. Marks already in total are kept and count as bad.
std::uint8_t PtestGenBadBlockBitMap(std::uint8_t* paramTable, const std::uint8_t* org, std::uint32_t /*orgSize*/,
                                    const std::uint8_t* erase, std::uint32_t /*eraseSize*/,
                                    const std::uint8_t* program, std::uint32_t /*programSize*/,
                                    std::uint8_t* total, std::uint32_t /*totalSize*/, std::uint8_t* bitmap,
                                    std::uint32_t /*bitmapSize*/, LogCtx* ctx) {
    if (!paramTable || !total || !bitmap) return 0;
    setLogInfo(ctx, "Build BadBlockBitMap Start");
    const std::size_t fblocks = FBlockCount(paramTable);
    std::uint32_t badFBlocks = 0;
    for (std::size_t f = 0; f < fblocks; ++f) {
        std::uint32_t sum = 0;
        for (std::size_t i = f * kStatusEntryBytes; i < (f + 1) * kStatusEntryBytes; ++i) {
            total[i] = static_cast<std::uint8_t>(total[i] | ByteOr0(org, i) | ByteOr0(erase, i) | ByteOr0(program, i));
            // At most 64 x 255 = 16320, so the sum cannot wrap to 0 and hide a bad FBlock.
            sum += total[i];
        }
        if (sum != 0) {
            // FBlock 10 lands in byte 1 as bit 2, mask 0x04; the last possible one, 4095, lands in
            // byte 511, just below the tag.
            bitmap[f >> 3] = static_cast<std::uint8_t>(bitmap[f >> 3] | (1u << (f & 7)));
            ++badFBlocks;
        }
    }
    setLogInfo(ctx, "Build BadBlockBitMap End");
    std::memcpy(bitmap + kBitMapTag, kBitMapTagText.data(), kBitMapTagText.size());
    setLogInfo(ctx, "PtestGenBadBlockBitMap!! Bad SuperBlock Cnt: 0x" + getHexString(badFBlocks, 8));
    ParamTableView(paramTable).SetLaterBadBlockCnt(static_cast<std::uint16_t>(badFBlocks));
    return 1;
}

// Walks all 4096 entries whatever the drive's FBlock count, so unused entries must be zero. The
// two totals are overwritten, while the counters continue from badCnt's contents.
std::uint8_t GetBadBlockCnt(const std::uint8_t* statusTable, std::uint32_t /*sectors*/, std::uint8_t* badCnt,
                            std::uint32_t /*badCntSize*/, LogCtx* ctx) {
    if (!statusTable || !badCnt) return 0;
    // Counts saturate instead of wrapping: a die whose every block is bad must not read as
    // a die without bad blocks.
    std::uint32_t allBad = 0;
    std::uint32_t badFBlocks = 0;
    for (std::size_t f = 0; f < kStatusTableFBlocks; ++f) {
        const std::uint8_t* entry = statusTable + f * kStatusEntryBytes;
        bool any = false;
        for (std::size_t position = 0; position < kStatusEntryBytes; ++position) {
            const std::uint8_t dies = entry[position];
            if (dies == 0) continue;
            any = true;
            // Position 27 gives channel 1, CE 2 (27 / 4 = 6, 6 % 4 = 2) and plane 3.
            const std::size_t channel = position / 16, ce = position / 4 % 4, plane = position % 4;
            for (unsigned die = 0; die < 8; ++die) {
                if (!(dies & (1u << die))) continue;
                // Unlike the status table, the counters put die before plane. Position 27 with die
                // 5 uses 128 + 64 + 20 + 3 = 215, and the highest index is 511.
                std::uint8_t& counter = badCnt[channel * 128 + ce * 32 + die * 4 + plane];
                if (counter != 0xFF) ++counter;
                ++allBad;
            }
        }
        if (any) ++badFBlocks;
    }
    // Up to 4096 x 64 x 8 = 2097152 blocks can be bad; without the clamp, 65536 of them would be
    // stored as 0.
    const auto saturated = static_cast<std::uint16_t>(std::min<std::uint32_t>(allBad, 0xFFFF));
    badCnt[kBadCntAll] = static_cast<std::uint8_t>(saturated);
    badCnt[kBadCntAll + 1] = static_cast<std::uint8_t>(saturated >> 8);
    badCnt[kBadCntFBlocks] = static_cast<std::uint8_t>(badFBlocks);
    badCnt[kBadCntFBlocks + 1] = static_cast<std::uint8_t>(badFBlocks >> 8);
    std::memcpy(badCnt + kBadCntTag, kBadCntTagText.data(), kBadCntTagText.size());
    setLogInfo(ctx, "GetBadBlockCnt!! AllBadCnt: 0x" + getHexString(saturated, 4));
    return 1;
}

// Returns 0 for a null table before the report context is created, so that case logs nothing.
std::uint8_t PtestAnalysisBadBlock(const std::uint8_t* paramTable, const std::uint8_t* ceMaskTable,
                                   std::uint8_t* report) {
    try {
        if (!paramTable || !ceMaskTable) return 0;
        ReportContext context(report);
        LogCtx* ctx = context.get();
        const ConstParamTableView table(paramTable);
        const std::uint8_t ways = table.U8(param::kWays);
        const std::uint8_t perFBlock = table.U8(param::kPlaneBlocksPerFBlock);
        setLogInfo(ctx, "Enter PtestAnalysisBadBlock:\n");
        setLogInfo(ctx, getDecString(table.U8(param::kTotalChNum)) + "Ch " + getDecString(ways) + "Way " +
                            getDecString(table.U8(param::kPlanes)) + "Plane = " + getDecString(perFBlock));
        // A mask table entry names four channels and four planes; the geometry logged above is
        // the table's own, the walk stays inside the entry.
        const std::uint8_t channels = std::min<std::uint8_t>(table.U8(param::kTotalChNum), 4);
        const std::uint8_t planes = std::min<std::uint8_t>(table.U8(param::kPlanes), 4);
        const std::size_t fblocks = FBlockCount(paramTable);
        std::uint32_t allGood = 0, withBad = 0, oneBad = 0, twoBad = 0, allBad = 0, other = 0;
        for (std::size_t f = 0; f < fblocks; ++f) {
            std::uint32_t good = 0;
            bool bad = false;
            for (std::uint8_t c = 0; c < channels; ++c) {
                const std::uint8_t phyChannel = getPhyChannel(paramTable, c);
                for (std::uint8_t w = 0; w < ways; ++w) {
                    std::uint8_t ce = 0, die = 0;
                    // A way that cannot be split, or whose die has no byte in the entry, adds to
                    // neither the good count nor the bad flag.
                    if (!splitCeDie(paramTable, w, &ce, &die) || die >= 8) continue;
                    const std::uint8_t phyCe = getPhyCe(paramTable, ce);
                    for (std::uint8_t p = 0; p < planes; ++p) {
                        // Here the byte selects plane, channel and die, and the bit selects the
                        // CE. FBlock 1, plane 2, channel 3, die 5 reads byte 128 + 64 + 24 + 5 =
                        // 221.
                        const std::uint8_t bits = ceMaskTable[f * 128 + p * 32u + (phyChannel & 3u) * 8u + die];
                        if (phyCe < 8 && (bits & (1u << phyCe))) {
                            bad = true;
                        } else {
                            ++good;
                        }
                    }
                }
            }
            setLogInfo(ctx, "FBlock: " + getDecString(static_cast<std::int32_t>(f)) +
                                ", GdPlaneBlockCnt: " + getDecString(static_cast<std::int32_t>(good)));
            // The first match wins, so each FBlock lands in one bucket and the buckets add up to
            // fblocks. With perFBlock 2 and no good block, the FBlock counts as two bad, not as
            // all bad.
            if (good == perFBlock) {
                ++allGood;
            } else if (good + 1 == perFBlock) {
                ++oneBad;
            } else if (good + 2 == perFBlock) {
                ++twoBad;
            } else if (good == 0) {
                ++allBad;
            } else {
                ++other;
            }
            if (bad) ++withBad;
        }
        const auto dec = [](std::uint32_t n) { return getDecString(static_cast<std::int32_t>(n)); };
        setLogInfo(ctx, "\nTotal FBlock: " + dec(static_cast<std::uint32_t>(fblocks)));
        setLogInfo(ctx, "Good FBlock Num: " + dec(allGood) + ", Bad FBlock Num: " + dec(withBad));
        setLogInfo(ctx, "1 Bad plane Block Num: " + dec(oneBad));
        setLogInfo(ctx, "2 Bad plane Block Num: " + dec(twoBad));
        setLogInfo(ctx, "All Bad plane Block Num: " + dec(allBad));
        setLogInfo(ctx, "Other Bad plane Block Num: " + dec(other));
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace fabprobe

extern "C" {

FABPROBE_API uint8_t VtlPtestGenBadBlockBitMap(uint8_t* paramTable, uint8_t* org, uint32_t orgSize, uint8_t* erase,
                                               uint32_t eraseSize, uint8_t* program, uint32_t programSize,
                                               uint8_t* total, uint32_t totalSize, uint8_t* bitmap,
                                               uint32_t bitmapSize, uint8_t* report) {
    using namespace fabprobe;
    return RunStepExport(report, "Func:VtlPtestGenBadBlockBitMap Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestGenBadBlockBitMap(paramTable, org, orgSize, erase, eraseSize, program, programSize, total,
                                      totalSize, bitmap, bitmapSize, ctx);
    });
}

// sectors is handed on but has no effect on the walk, which is fixed at 4096 entries of 64 bytes.
FABPROBE_API uint8_t VtlPtestCalBadBlockCnt(uint8_t* statusTable, uint32_t sectors, uint8_t* badCnt,
                                            uint32_t badCntSize, uint8_t* report) {
    using namespace fabprobe;
    return RunStepExport(report, "Func:VtlPtestCalBadBlockCnt Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return GetBadBlockCnt(statusTable, sectors, badCnt, badCntSize, ctx);
    });
}

}  // extern "C"
