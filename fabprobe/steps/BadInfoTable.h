#pragma once
// The drive firmware's run-time bad-block list (BadInfoTable) and the step that carries a
// built drive's known bad blocks into a new run.
#include <cstddef>
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kRefLastBadErrorCode = 0x13;
inline constexpr std::size_t kBlockStatusTableBytes = 4096 * 64;

// BadInfoTable page layout as the library reads it.
namespace badinfotable {
inline constexpr std::size_t kCount = 8;     // u16 N: N - 1 entries
inline constexpr std::size_t kVersion = 15;  // 1, 2 or 3
inline constexpr std::size_t kFirstEntry = 16;
inline constexpr std::size_t kEntryBytes = 16;
inline constexpr std::uint8_t kWholeBlockFailId = 0x80;
}  // namespace badinfotable

// Merges the entries of one table page (pageBytes of data) into the 4096-FBlock status table.
void ParseBadInfoTable(const std::uint8_t* page, std::size_t pageBytes, std::uint8_t* blockStatus,
                       const std::uint8_t* paramTable, LogCtx* ctx);

std::uint8_t PtestRefRTLastBad(DriveRef drive, const std::uint8_t* flag, std::uint8_t* badInfo,
                               const std::uint8_t* paramTable, const std::uint8_t* dumpedImage,
                               const std::uint8_t* driveSettingTable, std::uint8_t* blockStatus, LogCtx* ctx);

}  // namespace fabprobe
