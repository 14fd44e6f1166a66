#pragma once
// The layout of the information block: the start page of every section in page order, the
// block's size, and the start pages recorded in the parameter table.
#include <cstddef>
#include <cstdint>

#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kInfoBlockErrorCode = 0x10;
inline constexpr std::size_t kInfoBlockPlaneStartEntries = 15;

// InfoBlockPlaneStart indices of the sections.
enum InfoSection : std::size_t {
    kSectionBootIsp = 0,
    kSectionParamTab = 1,
    kSectionBootIspRetry = 2,
    kSectionBootIspExt = 3,
    kSectionSeedTab = 4,
    kSectionOrgBadBlkStatusTab = 5,
    kSectionEraseBadBlkStatusTab = 6,
    kSectionTotalBadBlkStatusTab = 8,
    kSectionBadBlockBitMapTab = 9,
    kSectionTotalDiffAddrTable = 10,
    kSectionOPRom = 11,
    kSectionRDT = 12,
    kSectionISPCore1 = 13,
    kSectionISPCore0 = 14,
};

struct InfoBlockSizes {
    std::uint32_t bootIspBytes = 0;
    std::uint8_t paramTabSectors = 0;
    std::uint32_t seedTableBytes = 0;
    std::uint32_t orgSectors = 0;
    std::uint32_t eraseSectors = 0;
    std::uint32_t totalSectors = 0;
    std::uint32_t bitmapSectors = 0;
    std::uint32_t diffSectors = 0;
    std::uint32_t opRomSectors = 0;
    std::uint32_t rdtSectors = 0;
    std::uint32_t ispCore0Sectors = 0;
    std::uint32_t ispCore1Sectors = 0;
};

std::uint8_t PtestCalculateInfoBlkBufSize(std::uint32_t* totalSectors, std::uint16_t* totalPages,
                                          std::uint8_t* paramTable, std::uint8_t* planeStart,
                                          const InfoBlockSizes& sizes, LogCtx* ctx);

}  // namespace fabprobe
