#pragma once
// The flash array of one drive. Only pages that were programmed since their block's last erase
// take memory, and within a page a sector that holds one repeated byte (the 0xFF padding of a
// short image, a zeroed area) costs a byte, so a drive that wrote ten thousand pages stays
// small. Not thread-safe: the drive's lock guards it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "simdrive/FlashPart.h"
#include "simdrive/SimulationFile.h"

namespace simdrive {

inline constexpr std::size_t kSpareSlotBytes = 32;   // one slot per plane in the spare sector

// A page as it is kept: the data sectors the host programmed (the rest read as erased) and the
// spare slot of the page's plane.
struct StoredPage {
    std::uint16_t dataSectors = 0;
    bool hasSlot = false;
    std::uint8_t mode = 0;
    std::array<std::uint8_t, kSpareSlotBytes> slot{};
    // Per sector: bit 15 set = the whole sector is the low byte; else index into data.
    std::vector<std::uint16_t> sectorMap;
    std::vector<std::uint8_t> data;

    void SetSectors(std::span<const std::uint8_t> sectors);   // whole sectors
    void ReadSector(std::size_t sector, std::span<std::uint8_t, 512> out) const;
    std::size_t BytesInUse() const;
};

enum class FlashResult : std::uint8_t {
    Ok,
    AddressOver,    // beyond the geometry
    NoFlash,        // the channel or CE is not populated
    Silent,         // the CE does not answer
    BadBlock,       // factory or grown bad: the operation fails
    NotErased,      // a program of a page already programmed since the last erase
};

class FlashArray {
public:
    FlashArray(const FlashPart& part, std::uint64_t seed, const std::vector<int>& missingChannels,
               const std::vector<ChannelCe>& missingCes);

    const FlashGeometry& geometry() const { return part_.geometry; }
    const FlashPart& part() const { return part_; }

    // Address checks, in the order the firmware makes them.
    FlashResult Check(const PhysicalAddress& address, bool checkPage) const;
    bool Populated(int channel, int ce) const;
    void SetSilentCes(const std::vector<ChannelCe>& silent);
    bool Silent(int channel, int ce) const;

    bool FactoryBad(const PhysicalAddress& block) const;
    bool GrownBad(const PhysicalAddress& block) const;

    // Programs one page: sectors holds the data sectors (at most one page) and, when spare is
    // set, its spare sector, from which the slot of the page's plane is kept.
    FlashResult Program(const PhysicalAddress& address, std::span<const std::uint8_t> dataSectors,
                        std::span<const std::uint8_t> spareSector, std::uint8_t mode);
    // Reads dataSectors whole sectors of the page into out and, when spareOut is not empty,
    // the spare sector as the firmware returns it: the page's slot first, clean ECC flags.
    FlashResult Read(const PhysicalAddress& address, std::span<std::uint8_t> dataOut,
                     std::span<std::uint8_t> spareOut) const;
    FlashResult Erase(const PhysicalAddress& block);

    // Seeded wear: whether this erase or program turns the block bad.
    bool RollGrownBadOnErase(const PhysicalAddress& block);
    bool RollGrownBadOnProgram(const PhysicalAddress& address);
    void MarkGrownBad(const PhysicalAddress& block);

    // Replay of a stored page (state folder), without checks or wear.
    void RestorePage(std::uint64_t pageKey, StoredPage page);
    void RestoreErase(std::uint64_t blockKey);
    void RestoreGrownBad(std::uint64_t blockKey);

    const StoredPage* Find(const PhysicalAddress& address) const;
    std::size_t WrittenPages() const { return writtenPages_; }
    std::size_t BytesInUse() const;
    std::uint32_t EraseCount(const PhysicalAddress& block) const;

    // Every stored page and grown-bad block, for compacting the journal.
    template <class PageFn, class BadFn>
    void ForEach(PageFn&& onPage, BadFn&& onBad) const {
        for (const auto& [blockKey, block] : blocks_)
            for (std::size_t p = 0; p < block.pages.size(); ++p)
                if (block.pages[p]) onPage(blockKey << 16 | p, *block.pages[p]);
        for (auto key : grownBad_) onBad(key);
    }

    std::uint64_t PageKey(const PhysicalAddress& a) const;
    std::uint64_t BlockKey(const PhysicalAddress& a) const { return PageKey(a) >> 16; }
    PhysicalAddress FromPageKey(std::uint64_t key) const;

private:
    struct Block {
        std::uint32_t eraseCount = 0;
        std::vector<std::unique_ptr<StoredPage>> pages;   // sized on first program
    };
    std::uint64_t Hash(std::uint64_t a, std::uint64_t b) const;

    FlashPart part_;
    std::uint64_t seed_;
    std::array<std::array<bool, kMaxCesPerChannel>, kMaxChannels> populated_{};
    std::array<std::array<bool, kMaxCesPerChannel>, kMaxChannels> silent_{};
    std::unordered_map<std::uint64_t, Block> blocks_;
    std::unordered_set<std::uint64_t> grownBad_;
    std::size_t writtenPages_ = 0;
};

}  // namespace simdrive
