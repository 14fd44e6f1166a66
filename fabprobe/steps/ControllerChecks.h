#pragma once
// The controller checks once the MPISP test firmware runs, and the settings handed to it: the
// boot ROM's version, PMIC, GPIO pins, identification change, SRAM, RTC, flash grade, shallow
// erase, program time, card mode, and the serial number placed into an identify buffer.
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint32_t kRomTagAddress = 0x9FF0;
inline constexpr std::uint32_t kPmicRamAddress = 0x40040000;
inline constexpr std::uint16_t kRtcLimit = 511;

std::uint8_t PtestReadRomVersion(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors, std::uint8_t* version,
                                 LogCtx* ctx);
std::uint8_t PtestRomCodeTag(DriveRef drive, const std::uint8_t* version, std::uint8_t* paramTable, LogCtx* ctx);
std::uint8_t PtestSetPMIC(DriveRef drive, std::uint8_t* notRead, std::uint8_t* pmic, LogCtx* ctx);
std::uint8_t PtestChkGPIOSetting(DriveRef drive, const std::uint8_t* driveSettingTable, std::uint8_t* buffer,
                                 std::uint32_t sectors, LogCtx* ctx);
std::uint8_t PtestChangeId(DriveRef drive, std::uint32_t notRead1, std::uint32_t notRead2, std::uint8_t* buffer,
                           std::uint32_t sectors, LogCtx* ctx);
std::uint8_t PtestSramTest(DriveRef drive, LogCtx* ctx);
std::uint8_t PtestTranRTC(DriveRef drive, std::uint8_t* paramTable, LogCtx* ctx);
std::uint8_t DistinguishGrade(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors, std::uint32_t notRead,
                              LogCtx* ctx);
std::uint8_t PtestShallowEraseFix(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors, std::uint8_t* paramTable,
                                  LogCtx* ctx);
std::uint8_t PtestChkProgTime(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors,
                              const std::uint8_t* paramTable, LogCtx* ctx);
std::uint8_t PtestSetCardMode(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors, LogCtx* ctx);
// Makes its own log context over the report.
std::uint8_t PtestSetDriveSerialNumber(std::uint8_t* identify, const char* serial, std::uint8_t* report);

}  // namespace fabprobe
