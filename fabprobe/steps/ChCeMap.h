#pragma once
// Which flash answers where: the connectivity probe with the flash-id compare against the
// drive-setting table, and the channel and CE layout written into the ParamTable.
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kConnectivityErrorCode = 0x08;
inline constexpr std::uint8_t kChCeMapErrorCode = 0x0E;
// FlashConnectMap: byte channel x 4 + CE, a bit per die that answered.
inline constexpr std::size_t kConnectMapBytes = 16;

std::uint8_t PtestFlashConnectivityTest(DriveRef drive, std::uint8_t* driveSettingTable, std::uint8_t* connectMap,
                                        std::uint32_t sectors, LogCtx* ctx);
std::uint8_t PtestSetChCeMap(DriveRef drive, std::uint8_t* driveSettingTable, const std::uint8_t* connectMap,
                             std::uint8_t notRead, std::uint8_t* paramTable, LogCtx* ctx);

// 1 when one of the four arrangements of the expected id's halves (AB, BA, AA, BB) matches the
// first six bytes of the judged id.
std::uint8_t cmprB16SpecialId(const std::uint8_t* expected, const std::uint8_t* judged, LogCtx* ctx);
std::uint8_t chkBitCount(std::uint8_t value, std::uint8_t count);
void logCeMapDiff(std::uint8_t found, std::uint8_t manual, LogCtx* ctx);
void logChMapDiff(std::uint8_t found, std::uint8_t manual, LogCtx* ctx);

}  // namespace fabprobe
