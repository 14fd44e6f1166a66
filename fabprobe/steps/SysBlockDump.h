#pragma once
// Reading back a built drive's system area: the parameter table the firmware reports, the
// first readable information-block copy, the latest index block and, in it, where the
// firmware keeps its bad-information table.
#include <cstddef>
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kDumpSysBlockErrorCode = 0x13;
// The program's buffers: the information-block dump and the bad-information buffer. The dump
// never writes past them, whatever page counts the drive's table names.
inline constexpr std::size_t kDumpBufferBytes = 16u << 20;
inline constexpr std::size_t kBadInfoBufferBytes = 0x4000;

// uDumpSysBlockSucsFlag bits.
inline constexpr std::uint8_t kDumpedInfoBlock = 0x01;
inline constexpr std::uint8_t kFoundIndexBlock = 0x02;
inline constexpr std::uint8_t kFoundBadInfoLocation = 0x04;

// Drive information byte that is non-zero when the firmware holds a parameter table.
inline constexpr std::size_t kDriveInfoParamTableFlag = 560;

// BadInfoLocation in the bad-information buffer.
namespace badinfolocation {
inline constexpr std::size_t kFBlock = 0x14;  // u16
inline constexpr std::size_t kPage = 0x16;    // u16
inline constexpr std::size_t kDie = 0x19;
inline constexpr std::size_t kCe = 0x1A;
inline constexpr std::size_t kWay = 0x1B;
inline constexpr std::size_t kChannel = 0x1C;
inline constexpr std::size_t kPlane = 0x1D;
inline constexpr std::size_t kEnd = 0x1E;
}  // namespace badinfolocation

std::uint8_t PtestDumpSysBlock(DriveRef drive, std::uint8_t* paramTable, std::uint8_t* dump, std::uint8_t* badInfo,
                               std::uint8_t* flag, LogCtx* ctx);
std::uint8_t PtestDumpSysBlock2(DriveRef drive, std::uint8_t* paramTable, std::uint8_t* dump, std::uint8_t* untouched,
                                std::uint8_t* badInfo, std::uint8_t* flag, std::uint16_t* boundary, LogCtx* ctx);

}  // namespace fabprobe
