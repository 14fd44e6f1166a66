// The library's table builders on the largest geometry they take: 4096 FBlocks of 4 channels
// x 8 ways x 4 planes (128 plane-blocks each), 0.05 % of the plane-blocks bad (one FBlock in sixteen): as many
// repairs as the image's 0x4800 bytes of tables hold at this geometry. They run once per
// drive, twelve drives at once.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <random>
#include <vector>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "steps/BadBlockTables.h"
#include "steps/DiffAddrTable.h"
#include "steps/DriveSettingTable.h"

namespace {

using namespace fabprobe;

constexpr std::uint16_t kFBlocks = 4096;

// The builders' input. Each benchmark thread makes its own, so twelve threads do not write to
// shared tables.
struct LargestFlash {
    std::array<std::uint8_t, param::kSize> param{};
    std::vector<std::uint8_t> setting = std::vector<std::uint8_t>(kDriveSettingBytes, 0);
    std::vector<std::uint8_t> total = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> empty = std::vector<std::uint8_t>(kStatusTableBytes, 0);

    LargestFlash() {
        ParamTableView t(param);
        t.SetU8(param::kMaker, 0x2C);
        t.SetChMap(0x0F);
        t.SetCeMap(0x0F);
        t.SetTotalChNum(4);
        t.SetTotalCeNum(4);
        // These figures depend on each other: 4 CEs x 2 dies make 8 ways, 4 channels x 8 ways make
        // 32 interleaves, and 4 planes on each make the 128 plane-blocks of an FBlock.
        t.SetWays(8);
        t.SetPlanes(4);
        t.SetDiesPerCe(2);
        t.SetInterleaves(32);
        t.SetU8(param::kPlaneBlocksPerFBlock, 128);
        t.SetU8(param::kBitmapWordsPerFBlock, 8);
        t.SetU8(param::kDiffMode, 1);
        for (std::uint8_t i = 0; i < 8; ++i) t.SetSysIdx(i, static_cast<std::uint8_t>(i * 16));
        t.SetSysBlockCnt(1);
        t.SetTotalFBlock(kFBlocks);
        // The mask on the next line is the low 13 bits, 2^13 - 1 = 0x1FFF. Change the two
        // together.
        t.SetU8(param::kFBlockBits, 13);
        t.SetU16(param::kFBlockMask, 0x1FFF);
        DriveSettingView(setting.data()).SetWord(1, 1);
        // A fixed seed puts the bad blocks in the same places for every thread and every run, so
        // timings can be compared.
        std::mt19937 random(7);
        std::bernoulli_distribution bad(0.0005);
        // FBlock 0 is left without bad blocks. The other 4095 x 128 plane-blocks at 0.05 % give
        // about 262 bad ones.
        for (std::size_t f = 1; f < kFBlocks; ++f) {
            for (std::size_t ch = 0; ch < 4; ++ch) {
                for (std::size_t ce = 0; ce < 4; ++ce) {
                    for (std::size_t plane = 0; plane < 4; ++plane) {
                        for (unsigned die = 0; die < 2; ++die) {
                            // An FBlock takes 64 bytes, a channel 16 and a CE 4, one per plane,
                            // with a bit for each die. FBlock 1, channel 2, CE 3, plane 1 is byte
                            // 64 + 32 + 12 + 1 = 109, and die 1 there sets 0x02. OR keeps the
                            // other die's bit.
                            if (bad(random)) total[f * 64 + ch * 16 + ce * 4 + plane] |= static_cast<std::uint8_t>(1u << die);
                        }
                    }
                }
            }
        }
    }
};

void BM_BadBlockBitMapAndCounts(benchmark::State& state) {
    LargestFlash flash;
    std::vector<std::uint8_t> work(kStatusTableBytes), bitmap(kBitMapBytes), counts(kBadCntBytes);
    for (auto _ : state) {
        // The clearing is inside the timed loop, so its cost is part of the result.
        std::fill(work.begin(), work.end(), 0);
        std::fill(bitmap.begin(), bitmap.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        PtestGenBadBlockBitMap(flash.param.data(), flash.total.data(), 512, flash.empty.data(), 512,
                               flash.empty.data(), 512, work.data(), 512, bitmap.data(), 1, nullptr);
        // Counts from the work table that the call above was given, so the order matters.
        GetBadBlockCnt(work.data(), 512, counts.data(), 4, nullptr);
        benchmark::DoNotOptimize(counts.data());
    }
}
BENCHMARK(BM_BadBlockBitMapAndCounts)->Unit(benchmark::kMillisecond);

void BM_DiffAddrTableLargest(benchmark::State& state) {
    LargestFlash flash;
    std::vector<std::uint8_t> bitmap(kBitMapBytes), full(diffimage::kFullTableBytes), image(diffimage::kImageBytes);
    std::vector<std::uint8_t> report(status::kDefaultBlockSize);
    std::vector<std::uint8_t> work(kStatusTableBytes);
    for (auto _ : state) {
        // Only PtestGenDiffAddrTable is timed. Its bitmap and work table are built afresh with the
        // timer stopped, from a new copy of the parameters, so nothing written to them in one
        // iteration reaches the next.
        state.PauseTiming();
        std::fill(bitmap.begin(), bitmap.end(), 0);
        std::fill(report.begin(), report.end(), 0);
        std::fill(work.begin(), work.end(), 0);
        auto param = flash.param;
        PtestGenBadBlockBitMap(param.data(), flash.total.data(), 512, flash.empty.data(), 512, flash.empty.data(),
                               512, work.data(), 512, bitmap.data(), 1, nullptr);
        state.ResumeTiming();
        const std::uint8_t result = PtestGenDiffAddrTable(nullptr, flash.setting.data(), param.data(), work.data(),
                                                          bitmap.data(), full.data(), image.data(), report.data());
        if (result != 1) {
            state.SkipWithError("the tables did not build");
            break;
        }
    }
}
BENCHMARK(BM_DiffAddrTableLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffAddrTableLargest)->Unit(benchmark::kMillisecond)->Threads(12);

}  // namespace

BENCHMARK_MAIN();
