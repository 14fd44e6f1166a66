#include "BlockScans.h"

#include <algorithm>
#include <span>

namespace simdrive {
namespace {

constexpr std::size_t kEntryBytes = 64;
// An entry byte names one of four planes; a die is one of its eight bits.
constexpr int kEntryPlanes = 4;
constexpr int kEntryDies = 8;
// Original-scan parameter sector: the part, the mode and the page list the firmware reads.
constexpr std::size_t kFirstFBlockAt = 0;
constexpr std::size_t kLastFBlockAt = 2;
constexpr std::size_t kScanModeAt = 4;
constexpr std::size_t kPageListAt = 8;
constexpr int kPageListEntries = 5;
constexpr std::uint8_t kProgramMode = 0;
// Erase-scan modes (CDW12 bits 8..15): 0 erases every block, 1 skips the blocks the reference
// entries mark bad, 2 also keeps the blocks that hold the firmware.
constexpr std::uint8_t kEraseAll = 0;
constexpr std::uint8_t kEraseKeepSystem = 2;

std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::size_t EntryAt(int fblockOffset, const PhysicalAddress& a) {
    return static_cast<std::size_t>(fblockOffset) * kEntryBytes + static_cast<std::size_t>(a.channel * 16 + a.ce * 4 + a.plane);
}

bool EntryBit(std::span<const std::uint8_t> entries, int fblockOffset, const PhysicalAddress& a) {
    const std::size_t at = EntryAt(fblockOffset, a);
    return at < entries.size() && (entries[at] >> a.die & 1u);
}

void SetEntryBit(std::span<std::uint8_t> entries, int fblockOffset, const PhysicalAddress& a) {
    entries[EntryAt(fblockOffset, a)] |= static_cast<std::uint8_t>(1u << a.die);
}

// Every block of FBlock fblock at a populated position that an entry can describe.
template <class Fn>
void ForEachBlock(const FlashArray& flash, int fblock, Fn&& fn) {
    const auto& g = flash.geometry();
    for (int ch = 0; ch < g.channels; ++ch)
        for (int ce = 0; ce < g.cesPerChannel; ++ce) {
            if (!flash.Populated(ch, ce)) continue;
            for (int die = 0; die < std::min(g.diesPerCe, kEntryDies); ++die)
                for (int plane = 0; plane < std::min(g.planesPerDie, kEntryPlanes); ++plane)
                    fn(PhysicalAddress{ch, ce, die, plane, fblock, 0});
        }
}

// The first problem of a part is the one the debug information reports.
void NoteStatus(VendorContext& ctx, std::uint8_t code) {
    if (ctx.debugStatus == debuginfo::kStatusOk) ctx.debugStatus = code;
}

struct Part {
    int first = 0;
    int last = 0;       // as the host asked
    int lastBlock = 0;  // the last one the flash has
};

// Checks the part against the transfer and the flash. False when nothing can be scanned: the
// answer is then marked invalid with its address code. FBlocks the flash does not have are
// answered bad, so a host whose geometry is larger than the flash never takes them for good.
bool CheckPart(VendorContext& ctx, Part& part) {
    const int blocks = ctx.drive.flash.geometry().blocksPerPlane;
    const bool fits = part.last >= part.first &&
                      static_cast<std::size_t>(part.last - part.first + 1) * kEntryBytes <= ctx.data.size();
    if (!fits) {
        ctx.debugStatus = debuginfo::kStatusAddressError;
        ctx.answerValid = false;
        return false;
    }
    if (part.first >= blocks) {
        ctx.debugStatus = debuginfo::kStatusAddressOver;
        ctx.answerValid = false;
        return false;
    }
    part.lastBlock = std::min(part.last, blocks - 1);
    if (part.last > part.lastBlock) {
        NoteStatus(ctx, debuginfo::kStatusAddressOver);
        for (int f = part.lastBlock + 1; f <= part.last; ++f)
            ForEachBlock(ctx.drive.flash, f, [&](const PhysicalAddress& a) { SetEntryBit(ctx.data, f - part.first, a); });
    }
    return true;
}

// Drive time of one FBlock of the original scan: every plane, die, CE and channel works at
// once. Program mode programs and reads back page 0; read-page mode reads the listed pages.
std::uint64_t OrgScanMicrosPerFBlock(const DriveCore& drive, std::span<const std::uint8_t> parameters) {
    const auto& t = drive.timing.settings();
    if (parameters[kScanModeAt] == kProgramMode) return static_cast<std::uint64_t>(t.programUs) + t.readUs;
    std::uint64_t pages = 0;
    for (int i = 0; i < kPageListEntries; ++i)
        if (Le16(parameters, kPageListAt + 2 * static_cast<std::size_t>(i)) != 0xFFFF) ++pages;
    return static_cast<std::uint64_t>(t.readUs) * std::max<std::uint64_t>(pages, 1);
}

}  // namespace

std::uint32_t SetScanParameters(VendorContext& ctx) {
    ctx.drive.scanParameters.assign(ctx.data.begin(), ctx.data.begin() + static_cast<std::ptrdiff_t>(kSectorBytes));
    return status::kSuccess;
}

std::uint32_t SetReferenceEntries(VendorContext& ctx) {
    ctx.drive.referenceEntries.assign(ctx.data.begin(), ctx.data.end());
    return status::kSuccess;
}

std::uint32_t ScanOrgBadBlock(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    const std::span<const std::uint8_t> parameters = ctx.drive.scanParameters;
    if (parameters.size() < kSectorBytes) return status::kInvalidField;   // no part set up
    Part part{Le16(parameters, kFirstFBlockAt), Le16(parameters, kLastFBlockAt)};
    if (!CheckPart(ctx, part)) return status::kSuccess;
    const auto& flash = ctx.drive.flash;
    for (int f = part.first; f <= part.lastBlock; ++f)
        ForEachBlock(flash, f, [&](const PhysicalAddress& a) {
            // A CE that does not answer has no readable marks: its blocks are not vouched for.
            if (flash.Silent(a.channel, a.ce)) {
                NoteStatus(ctx, debuginfo::kStatusTimeout);
                SetEntryBit(ctx.data, f - part.first, a);
            } else if (flash.FactoryBad(a)) {
                SetEntryBit(ctx.data, f - part.first, a);
            }
        });
    ctx.busyMicros = OrgScanMicrosPerFBlock(ctx.drive, parameters) * static_cast<std::uint64_t>(part.lastBlock - part.first + 1);
    return status::kSuccess;
}

std::uint32_t ScanEraseBadBlock(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    Part part{static_cast<int>(ctx.command.Cdw13() & 0xFFFF), static_cast<int>(ctx.command.Cdw13() >> 16)};
    if (!CheckPart(ctx, part)) return status::kSuccess;
    const std::uint8_t mode = ctx.command.ModeByte();
    auto& drive = ctx.drive;
    auto& flash = drive.flash;
    const std::span<const std::uint8_t> reference = drive.referenceEntries;
    bool recorded = true;
    std::uint64_t erasedFBlocks = 0;
    for (int f = part.first; f <= part.lastBlock; ++f) {
        const int offset = f - part.first;
        bool erasedAny = false;
        ForEachBlock(flash, f, [&](const PhysicalAddress& a) {
            if (mode != kEraseAll && EntryBit(reference, offset, a)) return;
            if (mode == kEraseKeepSystem && drive.bootBlocks.count(flash.BlockKey(a))) return;
            if (flash.Silent(a.channel, a.ce)) {
                NoteStatus(ctx, debuginfo::kStatusTimeout);
                SetEntryBit(ctx.data, offset, a);
                return;
            }
            if (flash.FactoryBad(a) || flash.GrownBad(a)) {
                SetEntryBit(ctx.data, offset, a);
                return;
            }
            if (flash.RollGrownBadOnErase(a)) {
                recorded = drive.RecordGrownBad(a) && recorded;
                SetEntryBit(ctx.data, offset, a);
                return;
            }
            if (flash.Erase(a) != FlashResult::Ok) {
                SetEntryBit(ctx.data, offset, a);
                return;
            }
            recorded = drive.RecordErase(a) && recorded;
            erasedAny = true;
        });
        if (erasedAny) ++erasedFBlocks;
    }
    // The blocks of one FBlock erase together, on every plane, die, CE and channel at once.
    ctx.busyMicros = static_cast<std::uint64_t>(drive.timing.settings().eraseUs) * erasedFBlocks;
    // A change the state folder could not take fails the command, as every flash change does.
    return recorded ? status::kSuccess : status::kInternalError;
}

}  // namespace simdrive
