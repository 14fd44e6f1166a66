#pragma once
// Proof that both info-block copies hold the image: the host's byte sum of the image against
// the drive's sum over the same pages of each copy.
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kInfoCheckSumErrorCode = 0x22;

std::uint8_t PtestCompareInfoCheckSum(DriveRef drive, const std::uint8_t* paramTable, const std::uint8_t* image,
                                      std::uint32_t imageSectors, LogCtx* ctx);

}  // namespace fabprobe
