#pragma once
// Bringing a drive onto the MPISP test firmware: which program runs (boot ROM, ISP, MPISP),
// the drive information, the CPU reset, the download of the MPISP image and the first flash id.
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kRunModeRom = 0;
inline constexpr std::uint8_t kRunModeMpisp = 1;
inline constexpr std::uint8_t kRunModeIsp = 2;

// Drive information (two sectors): the drive's parameter table with the run mode at byte 528
// and its tag ("MPISP", "ISP") from byte 529; the flash id at 240..247.
namespace driveinfo {
inline constexpr std::size_t kBytes = 1024;
inline constexpr std::size_t kFlashId = 240;
inline constexpr std::size_t kRunMode = 528;
inline constexpr std::size_t kRunModeTag = 529;
}  // namespace driveinfo

// Sectors of one download command; the image travels in chunks of this size.
inline constexpr std::uint32_t kDownloadChunkSectors = 64;

// Writes 0 (ROM, or a mode whose tag does not match), 1 (MPISP) or 2 (ISP) to *runMode when
// the drive information could be read; *runMode is left alone otherwise.
std::uint8_t PtestCheckRunMode(DriveRef drive, std::uint8_t* runMode, LogCtx* ctx);
std::uint8_t PtestReadDriveInfo(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors, LogCtx* ctx);
std::uint8_t PtestDriveReset(DriveRef drive, std::uint8_t flags, LogCtx* ctx);
std::uint8_t PtestDownloadMPISP(DriveRef drive, const std::uint8_t* image, std::uint32_t sectors, LogCtx* ctx);
// Eight bytes of flash id: channel 0, CE 0 of the id read, or the drive information's in ISP.
std::uint8_t DriveInfoGetFlashID(DriveRef drive, std::uint8_t* id, std::uint8_t notRead, LogCtx* ctx);

}  // namespace fabprobe
