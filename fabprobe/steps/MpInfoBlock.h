#pragma once
// The MP-information block: the program's 8 KB record on every page of its own system block.
#include <cstddef>
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kWriteMpInfoErrorCode = 0x21;
inline constexpr std::size_t kMpInfoBytes = 8192;

std::uint8_t PtestWriteMPInfo(DriveRef drive, const std::uint8_t* mpInfo, const std::uint8_t* paramTable,
                              LogCtx* ctx);

}  // namespace fabprobe
