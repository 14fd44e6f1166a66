/*
 * Finds the parameter table in flash at boot, copies it into the drive's state and then, for the
 * final firmware only, appends one index page to the block the table points at. Everything after
 * the load depends on that table: its geometry bytes and index number give the block's address,
 * and its loaded flag decides whether a page is written at all. The page carries a freshly built
 * list of bad blocks and goes into the first free page behind the host's marker.
 */
#include "SystemArea.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "DriveCore.h"

namespace simdrive {
namespace {

constexpr std::string_view kParamTag = "VX4810PARA";
// Parameter-table bytes the firmware reads.
constexpr std::size_t kChMap = 16, kCeMap = 17, kPlanes = 19, kTotalChannels = 20, kInterleaves = 22,
                      kDiesPerCe = 23, kIndexSysIdx = 35, kSectorsPerPage = 67;

// Turns a logical number into the position of the matching set bit in the map. Map 0b1010 gives
// logical 0 -> 1 and 1 -> 3. Logical numbers beyond the set bits keep the list's initial identity
// value, so an empty map changes nothing, and 4 or more is returned as is.
std::uint8_t Physical(std::uint8_t map, std::uint8_t logical) {
    std::array<std::uint8_t, 4> list{0, 1, 2, 3};
    std::size_t next = 0;
    for (std::uint8_t bit = 0; bit < 4; ++bit)
        if (map & (1u << bit)) list[next++] = bit;
    return logical < list.size() ? list[logical] : logical;
}

struct IndexBlock {
    PhysicalAddress address;
    int way = 0;
    int logicalChannel = 0;
};

// The system-block split the host uses: channel fastest, then way, plane and FBlock.
bool SplitIndexBlock(const std::array<std::uint8_t, kParamTableBytes>& t, IndexBlock& out) {
    const int planes = t[kPlanes], interleaves = t[kInterleaves], channels = t[kTotalChannels], dies = t[kDiesPerCe];
    // These four are divisors below, so a table with a zero in any of them yields no address.
    if (!planes || !interleaves || !channels || !dies) return false;
    const int index = t[kIndexSysIdx];
    // With 2 planes, 8 interleaves, 4 channels and 1 die, index 29 gives inFBlock 13 and inPlane
    // 5, hence way 1, logical channel 1, block 1, plane 1.
    const int inFBlock = index % (planes * interleaves);
    const int inPlane = inFBlock % interleaves;
    out.way = inPlane / channels;
    out.logicalChannel = inPlane % channels;
    out.address.block = index / (planes * interleaves);
    out.address.plane = inFBlock / interleaves;
    out.address.channel = Physical(t[kChMap], static_cast<std::uint8_t>(out.logicalChannel));
    out.address.ce = Physical(t[kCeMap], static_cast<std::uint8_t>(out.way / dies));
    out.address.die = out.way % dies;
    return true;
}

void LoadParamTable(DriveCore& drive) {
    // Cleared first, because every failure path below leaves the old table bytes in place; only
    // this flag tells whether they count.
    drive.paramTable[systemarea::kParamTableLoadedAt] = 0;
    // Sorted so that the lowest block key with a valid table wins, whatever order the container
    // has.
    std::vector<std::uint64_t> blocks(drive.bootBlocks.begin(), drive.bootBlocks.end());
    std::sort(blocks.begin(), blocks.end());
    const auto& g = drive.flash.geometry();
    std::vector<std::uint8_t> page(static_cast<std::size_t>(g.DataSectorsPerPage()) * kSectorBytes);
    for (std::uint64_t key : blocks) {
        PhysicalAddress a = drive.flash.FromPageKey(key << 16);
        a.page = 0;
        // A block that cannot be read or fails a check is skipped, and the next one gets its turn.
        if (drive.flash.Read(a, page, {}) != FlashResult::Ok || page.size() <= systemarea::kParamTabStartPageAt) continue;
        a.page = page[systemarea::kParamTabStartPageAt];
        if (drive.flash.Read(a, page, {}) != FlashResult::Ok || page.size() < kParamTableBytes) continue;
        if (std::string_view(reinterpret_cast<const char*>(page.data()), kParamTag.size()) != kParamTag) continue;
        // The table keeps the drive-information fields the firmware adds behind it.
        std::memcpy(drive.paramTable.data(), page.data(), driveinfo::kRunModeAt);
        drive.paramTable[systemarea::kParamTableLoadedAt] = 1;
        return;
    }
}

// The firmware's bad-information table, version 1: one whole-block entry per grown-bad block.
std::vector<std::uint8_t> BadInfoTable(const DriveCore& drive, std::size_t bytes) {
    std::vector<std::uint8_t> table(bytes, 0);
    std::vector<std::uint64_t> bad;
    drive.flash.ForEach([](std::uint64_t, const StoredPage&) {}, [&](std::uint64_t key) { bad.push_back(key); });
    std::sort(bad.begin(), bad.end());
    // The first 16 bytes are the header and each entry takes 16 more, so the caller must pass at
    // least 16 bytes or the unsigned subtraction wraps.
    const std::size_t fit = (bytes - 16) / 16;
    std::size_t n = 0;
    for (std::uint64_t key : bad) {
        if (n == fit) break;
        const PhysicalAddress a = drive.flash.FromPageKey(key << 16);
        // The address is packed into 2 bits of channel, 3 of CE and 3 of die, with four plane
        // columns; a block outside these ranges has no encoding.
        if (a.channel > 3 || a.ce > 7 || a.die > 7 || a.plane > 3) continue;
        std::uint8_t* e = table.data() + 16 + n * 16;
        e[6] = static_cast<std::uint8_t>(a.channel << 6 | a.ce << 3 | a.die);
        e[7] = 0x80;
        // A whole-block entry lists an FBlock per plane; only this block's plane names it,
        // the others name FBlock 0xFFFF, which no table holds.
        for (int p = 0; p < 4; ++p) {
            const int fblock = p == a.plane ? a.block : 0xFFFF;
            e[8 + 2 * p] = static_cast<std::uint8_t>(fblock);
            e[9 + 2 * p] = static_cast<std::uint8_t>(fblock >> 8);
        }
        ++n;
    }
    // Stored low byte first and one higher than the number of entries, so a table without bad
    // blocks holds 1.
    table[8] = static_cast<std::uint8_t>(n + 1);
    table[9] = static_cast<std::uint8_t>((n + 1) >> 8);
    table[15] = 1;
    return table;
}

// Behind the host's index marker (page 0) the final firmware writes one index page per boot,
// its serial counted up, carrying the bad-information table and pointing at itself.
void WriteIndexPage(DriveCore& drive) {
    IndexBlock index;
    if (!SplitIndexBlock(drive.paramTable, index)) return;
    PhysicalAddress a = index.address;
    a.page = 0;
    const StoredPage* marker = drive.flash.Find(a);
    // Without the marker in page 0 the host has not set this block up, and nothing is appended.
    if (!marker || !marker->hasSlot || marker->slot[16] != systemarea::kIndexPageId) return;
    const auto& g = drive.flash.geometry();
    int page = 1;
    while (page < g.pagesPerBlock && drive.flash.Find(PhysicalAddress{a.channel, a.ce, a.die, a.plane, a.block, page})) ++page;
    // Stops when the block is full, or when page or block would not fit the 14 bits left beside
    // the 2-bit fields in slot bytes 13 and 9.
    if (page >= g.pagesPerBlock || page > 0x3FFF || a.block > 0x3FFF) return;
    a.page = page;
    const std::size_t dataBytes = static_cast<std::size_t>(g.DataSectorsPerPage()) * kSectorBytes;
    std::vector<std::uint8_t> data = BadInfoTable(drive, dataBytes);
    std::vector<std::uint8_t> spareSector(kSectorBytes, 0);
    std::uint8_t* slot = spareSector.data() + static_cast<std::size_t>(a.plane) * kSpareSlotBytes;
    const std::uint32_t serial = static_cast<std::uint32_t>(page);
    slot[8] = static_cast<std::uint8_t>(a.block);
    // The page names itself by logical channel and way, not by the mapped channel and CE it is
    // programmed at. Block 0x123 on logical channel 2 gives bytes 0x23, 0x81.
    slot[9] = static_cast<std::uint8_t>((a.block >> 8 & 0x3F) | index.logicalChannel << 6);
    slot[10] = 0;
    slot[11] = static_cast<std::uint8_t>(a.plane << 6);
    slot[12] = static_cast<std::uint8_t>(page);
    slot[13] = static_cast<std::uint8_t>((page >> 8 & 0x3F) | index.way << 6);
    slot[16] = systemarea::kIndexPageId;
    for (int i = 0; i < 4; ++i) slot[18 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    if (drive.flash.Program(a, data, spareSector, 0xC5) == FlashResult::Ok) (void)drive.RecordProgram(a);
}

}  // namespace

void BootSystemArea(DriveCore& drive, bool finalFirmware) {
    // Must come first: the index page takes its address from the table loaded here.
    LoadParamTable(drive);
    if (finalFirmware && drive.paramTable[systemarea::kParamTableLoadedAt] && drive.paramTable[kSectorsPerPage])
        WriteIndexPage(drive);
}

}  // namespace simdrive
