#pragma once
// The second half of the MP-information record as rows of the ID Table page: the options the
// run kept, the identities it gave the drive, the firmware versions and two 512-byte tables.
#include <cstdint>
#include <span>

#include "IdTableRows.h"

namespace fabtool::idtable {

inline constexpr std::size_t kMpInfoBytes = 8192;
// The decoder is given the record from this offset on.
inline constexpr std::size_t kMpInfoShownFrom = 4096;
inline constexpr std::size_t kMpInfoShownBytes = 2560;

void MPInfoDataPrint(std::span<const std::uint8_t, kMpInfoShownBytes> shown, IdTableRows& rows);

// Exchanges rows first and second, through the row at spare, which keeps a copy of first's
// old contents. Indexes outside the list change nothing.
void ListViewSwap(IdTableRows& rows, std::size_t first, std::size_t second, std::size_t spare);

}  // namespace fabtool::idtable
