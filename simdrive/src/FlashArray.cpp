/*
 * Simulates the flash of one drive: programmed pages are stored sparsely, and everything else is
 * worked out on demand. Program, Read and Erase first pass the address through Check, then work on
 * a map of blocks whose pages are allocated at the first program. Factory-bad blocks follow from
 * the seed by hashing, while grown-bad ones are kept in a set. The Restore methods put back saved
 * state through the same map, without the bad-block checks.
 */
#include "FlashArray.h"

#include <algorithm>
#include <cstring>

namespace simdrive {
namespace {

// Marks a sector map entry whose low byte is the fill value of a uniform sector. Without it the
// entry is an index into the stored sectors, which stays below 128 for the largest valid page.
constexpr std::uint16_t kFillBit = 0x8000;

bool UniformSector(const std::uint8_t* sector) {
    return std::all_of(sector + 1, sector + 512, [first = sector[0]](std::uint8_t b) { return b == first; });
}

}  // namespace

// Returns an empty string for a valid geometry, otherwise the first problem found. The upper
// limits match the field widths in PageKey: 4 channels fit 2 bits, 8 dies 3 bits, 65536 blocks 16
// bits.
std::string ValidateGeometry(const FlashGeometry& g) {
    if (g.channels < 1 || g.channels > kMaxChannels) return "Channels must be 1 to 4";
    if (g.cesPerChannel < 1 || g.cesPerChannel > kMaxCesPerChannel) return "CesPerChannel must be 1 to 4";
    if (g.diesPerCe < 1 || g.diesPerCe > kMaxDiesPerCe) return "DiesPerCe must be 1 to 8";
    if (g.planesPerDie < 1 || g.planesPerDie > kMaxPlanesPerDie) return "PlanesPerDie must be 1 to 8";
    if (g.blocksPerPlane < 1 || g.blocksPerPlane > 0x10000) return "BlocksPerPlane must be 1 to 65536";
    if (g.pagesPerBlock < 1 || g.pagesPerBlock > 0x10000) return "PagesPerBlock must be 1 to 65536";
    if (g.pageDataBytes < 512 || g.pageDataBytes > 65536 || g.pageDataBytes % 512 != 0)
        return "PageDataBytes must be whole sectors, 512 to 65536";
    if (g.spareBytes < 0 || g.spareBytes > 65536) return "SpareBytes must be 0 to 65536";
    return {};
}

// Stores only the sectors that are not one repeated byte. For example, sectors of all 0xFF, mixed
// data and all 0x00 give the map 0x80FF, 0, 0x8000 and 512 bytes of data. A tail shorter than 512
// bytes is dropped.
void StoredPage::SetSectors(std::span<const std::uint8_t> sectors) {
    const std::size_t count = sectors.size() / 512;
    dataSectors = static_cast<std::uint16_t>(count);
    sectorMap.assign(count, 0);
    data.clear();
    std::size_t stored = 0;
    for (std::size_t s = 0; s < count; ++s) {
        const std::uint8_t* sector = sectors.data() + s * 512;
        if (UniformSector(sector)) {
            sectorMap[s] = static_cast<std::uint16_t>(kFillBit | sector[0]);
        } else {
            sectorMap[s] = static_cast<std::uint16_t>(stored++);
            data.insert(data.end(), sector, sector + 512);
        }
    }
    data.shrink_to_fit();
}

void StoredPage::ReadSector(std::size_t sector, std::span<std::uint8_t, 512> out) const {
    // A sector past those programmed reads as erased flash.
    if (sector >= sectorMap.size()) {
        std::memset(out.data(), 0xFF, 512);
        return;
    }
    const std::uint16_t entry = sectorMap[sector];
    if (entry & kFillBit)
        std::memset(out.data(), entry & 0xFF, 512);
    else
        std::memcpy(out.data(), data.data() + static_cast<std::size_t>(entry) * 512, 512);
}

std::size_t StoredPage::BytesInUse() const {
    return sizeof(StoredPage) + sectorMap.capacity() * sizeof(std::uint16_t) + data.capacity();
}

FlashArray::FlashArray(const FlashPart& part, std::uint64_t seed, const std::vector<int>& missingChannels,
                       const std::vector<ChannelCe>& missingCes)
    : part_(part), seed_(seed) {
    const auto& g = part_.geometry;
    for (int ch = 0; ch < g.channels; ++ch)
        for (int ce = 0; ce < g.cesPerChannel; ++ce) populated_[ch][ce] = true;
    for (int ch : missingChannels)
        if (ch >= 0 && ch < kMaxChannels) populated_[ch].fill(false);
    for (const auto& m : missingCes)
        if (m.channel >= 0 && m.channel < kMaxChannels && m.ce >= 0 && m.ce < kMaxCesPerChannel)
            populated_[m.channel][m.ce] = false;
}

bool FlashArray::Populated(int channel, int ce) const {
    return channel >= 0 && channel < kMaxChannels && ce >= 0 && ce < kMaxCesPerChannel && populated_[channel][ce];
}

// Replaces the whole earlier selection, so an empty list makes every CE answer again.
void FlashArray::SetSilentCes(const std::vector<ChannelCe>& silent) {
    for (auto& row : silent_) row.fill(false);
    for (const auto& s : silent)
        if (s.channel >= 0 && s.channel < kMaxChannels && s.ce >= 0 && s.ce < kMaxCesPerChannel)
            silent_[s.channel][s.ce] = true;
}

bool FlashArray::Silent(int channel, int ce) const { return Populated(channel, ce) && silent_[channel][ce]; }

// The order matters: channel and CE are bounded before they index the tables, and a missing CE is
// reported before a bad die, plane or block. Silence comes last, so a wrong address on a silent CE
// still gives AddressOver.
FlashResult FlashArray::Check(const PhysicalAddress& a, bool checkPage) const {
    const auto& g = part_.geometry;
    if (a.channel < 0 || a.channel >= kMaxChannels || a.ce < 0 || a.ce >= kMaxCesPerChannel)
        return FlashResult::AddressOver;
    if (!Populated(a.channel, a.ce)) return FlashResult::NoFlash;
    if (a.die < 0 || a.die >= g.diesPerCe || a.plane < 0 || a.plane >= g.planesPerDie || a.block < 0 ||
        a.block >= g.blocksPerPlane)
        return FlashResult::AddressOver;
    if (checkPage && (a.page < 0 || a.page >= g.pagesPerBlock)) return FlashResult::AddressOver;
    if (silent_[a.channel][a.ce]) return FlashResult::Silent;
    return FlashResult::Ok;
}

// Packs the address with the page in the low 16 bits, so shifting right by 16 leaves the key of
// its block. Channel 1, plane 1, block 2, page 3 with CE and die 0 gives 0x10100020003. The masks
// would fold an out-of-range value onto another address, so callers that store pages run Check
// first.
std::uint64_t FlashArray::PageKey(const PhysicalAddress& a) const {
    return static_cast<std::uint64_t>(a.channel & 3) << 40 | static_cast<std::uint64_t>(a.ce & 3) << 38 |
           static_cast<std::uint64_t>(a.die & 7) << 35 | static_cast<std::uint64_t>(a.plane & 7) << 32 |
           static_cast<std::uint64_t>(a.block & 0xFFFF) << 16 | static_cast<std::uint64_t>(a.page & 0xFFFF);
}

PhysicalAddress FlashArray::FromPageKey(std::uint64_t key) const {
    PhysicalAddress a;
    a.channel = static_cast<int>(key >> 40 & 3);
    a.ce = static_cast<int>(key >> 38 & 3);
    a.die = static_cast<int>(key >> 35 & 7);
    a.plane = static_cast<int>(key >> 32 & 7);
    a.block = static_cast<int>(key >> 16 & 0xFFFF);
    a.page = static_cast<int>(key & 0xFFFF);
    return a;
}

std::uint64_t FlashArray::Hash(std::uint64_t a, std::uint64_t b) const {
    // splitmix64 over the seed and the inputs: the same drive seed gives the same bad blocks
    // in every process.
    std::uint64_t z = seed_ * 0x9E3779B97F4A7C15ull ^ a * 0xBF58476D1CE4E5B9ull ^ b * 0x94D049BB133111EBull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Nothing is stored: the answer is recomputed from the seed on each call. With a rate of 5 per
// thousand, remainders 0 to 4 mean bad.
bool FlashArray::FactoryBad(const PhysicalAddress& block) const {
    if (part_.factoryBadPerThousand == 0) return false;
    // Block 0 of every plane is guaranteed good, as flash makers promise.
    if (block.block == 0) return false;
    return Hash(BlockKey(block), 0xFAC7) % 1000 < part_.factoryBadPerThousand;
}

bool FlashArray::GrownBad(const PhysicalAddress& block) const { return grownBad_.count(BlockKey(block)) != 0; }

std::uint32_t FlashArray::EraseCount(const PhysicalAddress& block) const {
    auto it = blocks_.find(BlockKey(block));
    return it == blocks_.end() ? 0 : it->second.eraseCount;
}

// Only gives the verdict; the block turns bad through MarkGrownBad. The erase count goes into the
// hash, so each erase draws anew, yet the same seed and history repeat the same result.
bool FlashArray::RollGrownBadOnErase(const PhysicalAddress& block) {
    if (part_.grownBadPerMillionErases == 0) return false;
    return Hash(BlockKey(block), 0xE000'0000ull + EraseCount(block)) % 1'000'000 < part_.grownBadPerMillionErases;
}

// Uses the page key, so the pages of one block draw separately, and again after each erase.
bool FlashArray::RollGrownBadOnProgram(const PhysicalAddress& address) {
    if (part_.grownBadPerMillionPrograms == 0) return false;
    return Hash(PageKey(address), 0xB000'0000ull + EraseCount(address)) % 1'000'000 < part_.grownBadPerMillionPrograms;
}

void FlashArray::MarkGrownBad(const PhysicalAddress& block) { grownBad_.insert(BlockKey(block)); }

FlashResult FlashArray::Program(const PhysicalAddress& address, std::span<const std::uint8_t> dataSectors,
                                std::span<const std::uint8_t> spareSector, std::uint8_t mode) {
    if (auto r = Check(address, true); r != FlashResult::Ok) return r;
    if (FactoryBad(address) || GrownBad(address)) return FlashResult::BadBlock;
    auto& block = blocks_[BlockKey(address)];
    if (block.pages.empty()) block.pages.resize(static_cast<std::size_t>(part_.geometry.pagesPerBlock));
    auto& slot = block.pages[static_cast<std::size_t>(address.page)];
    // A page can be programmed once between erases, even with identical data.
    if (slot) return FlashResult::NotErased;
    auto page = std::make_unique<StoredPage>();
    page->mode = mode;
    page->SetSectors(dataSectors);
    // The spare sector carries one slot per plane, and the page keeps just its own: plane 1 needs
    // at least two slots and takes the second. With a shorter spare the page is stored without a
    // slot.
    if (spareSector.size() >= static_cast<std::size_t>(address.plane + 1) * kSpareSlotBytes) {
        page->hasSlot = true;
        std::memcpy(page->slot.data(), spareSector.data() + static_cast<std::size_t>(address.plane) * kSpareSlotBytes,
                    kSpareSlotBytes);
    }
    slot = std::move(page);
    ++writtenPages_;
    return FlashResult::Ok;
}

// Bad blocks do not make a read fail. A grown-bad block still returns the pages it holds, and only
// factory-bad ones show the zero marker. A spareOut that is not empty must have room for a whole
// slot and for bytes 32 and 33.
FlashResult FlashArray::Read(const PhysicalAddress& address, std::span<std::uint8_t> dataOut,
                             std::span<std::uint8_t> spareOut) const {
    if (auto r = Check(address, true); r != FlashResult::Ok) return r;
    const StoredPage* page = Find(address);
    const bool bad = FactoryBad(address);
    const std::size_t sectors = dataOut.size() / 512;
    for (std::size_t s = 0; s < sectors; ++s) {
        std::span<std::uint8_t, 512> out(dataOut.data() + s * 512, 512);
        if (page)
            page->ReadSector(s, out);
        else
            // A factory-bad block reads as zeros: that is how its marker looks to a scan.
            std::memset(out.data(), bad ? 0x00 : 0xFF, 512);
    }
    if (!spareOut.empty()) {
        if (page && page->hasSlot) {
            std::memset(spareOut.data(), 0, spareOut.size());
            std::memcpy(spareOut.data(), page->slot.data(), kSpareSlotBytes);
            // Bytes 32 and 33 are the page's ECC-failure flags; the simulation reads clean.
        } else if (page) {
            std::memset(spareOut.data(), 0xFF, spareOut.size());
            // The 0xFF fill would otherwise set both ECC-failure flags on a page that was
            // programmed without a slot.
            spareOut[32] = 0;
            spareOut[33] = 0;
        } else {
            std::memset(spareOut.data(), bad ? 0x00 : 0xFF, spareOut.size());
        }
    }
    return FlashResult::Ok;
}

FlashResult FlashArray::Erase(const PhysicalAddress& blockAddress) {
    if (auto r = Check(blockAddress, false); r != FlashResult::Ok) return r;
    if (FactoryBad(blockAddress) || GrownBad(blockAddress)) return FlashResult::BadBlock;
    // Sharing RestoreErase makes a live erase and a restored one leave the same pages, counters
    // and erase count.
    RestoreErase(BlockKey(blockAddress));
    return FlashResult::Ok;
}

// Returns null for a page not programmed since the last erase. The pointer is valid only until
// that page is erased or restored over.
const StoredPage* FlashArray::Find(const PhysicalAddress& address) const {
    auto it = blocks_.find(BlockKey(address));
    if (it == blocks_.end() || it->second.pages.empty()) return nullptr;
    if (address.page < 0 || static_cast<std::size_t>(address.page) >= it->second.pages.size()) return nullptr;
    return it->second.pages[static_cast<std::size_t>(address.page)].get();
}

void FlashArray::RestorePage(std::uint64_t pageKey, StoredPage page) {
    const PhysicalAddress a = FromPageKey(pageKey);
    // A silent CE is accepted here, since silence hides the flash without emptying it; only
    // impossible or unpopulated addresses are dropped.
    if (Check(a, true) == FlashResult::AddressOver || !Populated(a.channel, a.ce)) return;
    auto& block = blocks_[pageKey >> 16];
    if (block.pages.empty()) block.pages.resize(static_cast<std::size_t>(part_.geometry.pagesPerBlock));
    auto& slot = block.pages[static_cast<std::size_t>(a.page)];
    // Unlike Program, this may overwrite a page, which must not be counted twice.
    if (!slot) ++writtenPages_;
    slot = std::make_unique<StoredPage>(std::move(page));
}

// The map entry outlives its pages because it holds the erase count, which the grown-bad rolls
// depend on. Written pages are counted off before the list is cleared; Program allocates the list
// again when needed.
void FlashArray::RestoreErase(std::uint64_t blockKey) {
    auto& block = blocks_[blockKey];
    for (const auto& p : block.pages)
        if (p) --writtenPages_;
    block.pages.clear();
    block.pages.shrink_to_fit();
    ++block.eraseCount;
}

void FlashArray::RestoreGrownBad(std::uint64_t blockKey) { grownBad_.insert(blockKey); }

// An estimate that goes by vector capacity, not size, since capacity is what is really allocated.
std::size_t FlashArray::BytesInUse() const {
    std::size_t total = blocks_.size() * (sizeof(Block) + 32) + grownBad_.size() * 32;
    for (const auto& [key, block] : blocks_) {
        total += block.pages.capacity() * sizeof(void*);
        for (const auto& p : block.pages)
            if (p) total += p->BytesInUse();
    }
    return total;
}

}  // namespace simdrive
