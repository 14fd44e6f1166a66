#pragma once
// Programming the information block into both info-block system blocks (and the die copies and
// rewritten super blocks the parameter table asks for), and the index block's marker page.
#include <cstdint>
#include <vector>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kSaveInfoBlockErrorCode = 0x24;

std::uint8_t PtestSaveInfoBlock(DriveRef drive, const std::uint8_t* infoDataType, const std::uint8_t* image,
                                std::uint32_t imageSectors, const std::uint8_t* paramTable, LogCtx* ctx);
std::uint8_t PtestSaveIdxBlock(DriveRef drive, const std::uint8_t* paramTable, LogCtx* ctx);

// The page-type map of an image of `pages` pages, rebuilt from the start pages the layout step
// recorded in the parameter table (the four boot sections taken as one page each).
std::vector<std::uint8_t> InfoDataTypeFromParamTable(const std::uint8_t* paramTable, std::uint32_t pages);

}  // namespace fabprobe
