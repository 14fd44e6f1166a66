/*
 * Builds the usage reports from the drive's live state, with nothing cached between calls.
 * FBlockEntry folds the physical blocks behind one FBlock into a single number; the erase-count
 * table lists these numbers and SummariseErases reduces them to the figures of log page 0xC6.
 * Traffic figures come from the drive's usage counters. Separately, the parameter table is used to
 * locate the MP-information block and read its first page from flash.
 */
#include "UsageLogs.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "DriveCore.h"

namespace simdrive {
namespace {

constexpr std::size_t kFBlockCountAt = 50;
constexpr std::size_t kMpInfoSysIdxAt = 34;
constexpr std::uint16_t kBadEntry = 0xFFFF;

// Bytes that would fall past the end of out are dropped, so a short buffer gets a cut value
// instead of an overrun.
void PutLe(std::span<std::uint8_t> out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes && at + static_cast<std::size_t>(i) < out.size(); ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint16_t FBlockEntry(const DriveCore& drive, int block) {
    const auto& g = drive.flash.geometry();
    if (block >= g.blocksPerPlane) return kBadEntry;
    std::uint32_t highest = 0;
    bool any = false;
    for (int ch = 0; ch < g.channels; ++ch)
        for (int ce = 0; ce < g.cesPerChannel; ++ce) {
            // Positions without flash are skipped, so they neither mark the FBlock bad nor affect
            // its count.
            if (!drive.flash.Populated(ch, ce)) continue;
            for (int die = 0; die < g.diesPerCe; ++die)
                for (int plane = 0; plane < g.planesPerDie; ++plane) {
                    const PhysicalAddress a{ch, ce, die, plane, block, 0};
                    if (drive.flash.FactoryBad(a) || drive.flash.GrownBad(a)) return kBadEntry;
                    highest = std::max(highest, drive.flash.EraseCount(a));
                    any = true;
                }
        }
    // The cap at 0x7FFF keeps a high erase count from ever reading as the bad marker 0xFFFF. With
    // no populated position there is nothing to count, and the entry is bad.
    return any ? static_cast<std::uint16_t>(std::min<std::uint32_t>(highest, 0x7FFF)) : kBadEntry;
}

// The parameter table's 16-bit little-endian count wins; zero there falls back to the flash
// geometry. A table count above the geometry is allowed, as FBlockEntry answers bad for the blocks
// beyond it.
int FBlockCount(const DriveCore& drive) {
    const int named = drive.paramTable[kFBlockCountAt] | drive.paramTable[kFBlockCountAt + 1] << 8;
    return named ? named : drive.flash.geometry().blocksPerPlane;
}

struct EraseSummary {
    std::uint64_t average = 0, highest = 0, lowest = 0, bad = 0;
};

EraseSummary SummariseErases(const DriveCore& drive) {
    EraseSummary s;
    std::uint64_t sum = 0, good = 0;
    // Starts at the maximum so that the first good entry replaces it; with no good entry it is set
    // back to 0 after the loop.
    s.lowest = UINT64_MAX;
    for (int b = 0; b < FBlockCount(drive); ++b) {
        const std::uint16_t entry = FBlockEntry(drive, b);
        if (entry == kBadEntry) {
            ++s.bad;
            continue;
        }
        sum += entry;
        ++good;
        s.highest = std::max<std::uint64_t>(s.highest, entry);
        s.lowest = std::min<std::uint64_t>(s.lowest, entry);
    }
    if (good) s.average = sum / good;
    else s.lowest = 0;
    return s;
}

// Expects a zeroed log, since only some fields are written. The 16-byte counters get their low 8
// bytes here and rely on the upper half being zero already.
void FillHealth(const DriveCore& drive, std::span<std::uint8_t> log) {
    PutLe(log, 1, 273 + 35, 2);   // composite temperature, kelvin
    log[3] = 100;                 // available spare
    log[4] = 10;                  // spare threshold
    // Data units are thousands of 512-byte sectors, rounded up.
    PutLe(log, 32, (drive.usage.sectorsRead + 999) / 1000, 8);
    PutLe(log, 48, (drive.usage.sectorsWritten + 999) / 1000, 8);
    PutLe(log, 64, drive.usage.readCommands, 8);
    PutLe(log, 80, drive.usage.writeCommands, 8);
    PutLe(log, 112, 1, 8);        // power cycles: this one
}

void FillC6(const DriveCore& drive, std::span<std::uint8_t> page) {
    const EraseSummary erases = SummariseErases(drive);
    const auto& g = drive.flash.geometry();
    const std::uint64_t sectorsPerBlock = static_cast<std::uint64_t>(g.DataSectorsPerPage()) * g.pagesPerBlock;
    PutLe(page, 8, erases.bad * sectorsPerBlock, 8);
    PutLe(page, 96, drive.usage.sectorsWritten, 8);
    PutLe(page, 104, drive.usage.sectorsRead, 8);
    PutLe(page, 240, drive.usage.sectorsWritten, 8);   // user data is written as TLC
    PutLe(page, 248, 0, 8);
    PutLe(page, 368, erases.average, 8);
    PutLe(page, 376, erases.highest, 8);
    PutLe(page, 384, erases.lowest, 8);
    // Write amplification: the drive writes what the host sends, nothing more.
    PutLe(page, 592, drive.usage.sectorsWritten ? 1 : 0, 8);
    PutLe(page, 600, 0, 8);
}

}  // namespace

void FillEraseCountTable(const DriveCore& drive, std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), 0);
    // Each entry takes two bytes, so a 4096-byte buffer holds at most 2048 FBlocks. Space after
    // the last entry stays zero, which looks the same as an FBlock never erased.
    const int count = std::min<int>(FBlockCount(drive), static_cast<int>(out.size() / 2));
    for (int b = 0; b < count; ++b) PutLe(out, static_cast<std::size_t>(b) * 2, FBlockEntry(drive, b), 2);
}

// Each page is built at full size in a local array and then cut to out, so the fill functions can
// use fixed offsets whatever length the host asked for. An unknown identifier still leaves out
// zeroed.
bool FillLogPage(const DriveCore& drive, std::uint8_t logId, std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), 0);
    if (logId == 0x02) {
        std::array<std::uint8_t, 512> log{};
        FillHealth(drive, log);
        std::memcpy(out.data(), log.data(), std::min(out.size(), log.size()));
        return true;
    }
    if (logId == 0xC6) {
        std::array<std::uint8_t, 1024> page{};
        FillC6(drive, page);
        std::memcpy(out.data(), page.data(), std::min(out.size(), page.size()));
        return true;
    }
    return false;
}

std::optional<PhysicalAddress> MpInfoBlockAddress(const DriveCore& drive) {
    const auto& t = drive.paramTable;
    if (std::string_view(reinterpret_cast<const char*>(t.data()), 10) != "VX4810PARA") return std::nullopt;
    // The host's split of a flat system-block index: channel fastest, then way, plane, FBlock.
    const int planes = t[19], channels = t[20], interleaves = t[22], dies = t[23];
    // All four are divisors below, so a zero in any of them means no address.
    if (!planes || !channels || !interleaves || !dies) return std::nullopt;
    const int index = t[kMpInfoSysIdxAt];
    // With 4 planes, 4 channels, 8 interleaves and 1 die, index 45 gives 45 % 32 = 13 within
    // FBlock 45 / 32 = 1. Then 13 % 8 = 5 is channel 1 of way 1, hence CE 1, die 0, and 13 / 8 = 1
    // is the plane.
    const int inFBlock = index % (interleaves * planes);
    const int way = (inFBlock % interleaves) / channels;
    return PhysicalAddress{(inFBlock % interleaves) % channels, way / dies, way % dies, inFBlock / interleaves,
                           index / (interleaves * planes), 0};
}

bool ReadMpInfoBlockPage(const DriveCore& drive, std::span<std::uint8_t> out) {
    const std::optional<PhysicalAddress> at = MpInfoBlockAddress(drive);
    if (!at) return false;
    const PhysicalAddress a = *at;
    if (!drive.flash.Find(a)) return false;
    // The read goes through a buffer of one whole page because out may be shorter or longer. It
    // also leaves out unchanged when the read fails.
    std::vector<std::uint8_t> page(static_cast<std::size_t>(drive.flash.geometry().DataSectorsPerPage()) * kSectorBytes);
    if (drive.flash.Read(a, page, {}) != FlashResult::Ok) return false;
    std::fill(out.begin(), out.end(), 0);
    std::memcpy(out.data(), page.data(), std::min(out.size(), page.size()));
    return true;
}

}  // namespace simdrive
