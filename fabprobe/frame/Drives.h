#pragma once
// Drive numbers as the exports receive them: a DriveRef whose low byte is the 1-based number
// that VtlNVMeOpenPCIeDrive wrote. The maker library takes the number less one.
#include <atomic>
#include <cstdint>
#include <optional>

#include "fabprobe/FabprobeLayout.h"

namespace fabprobe {

// How many drives the last open reported (0 after close). Written by open and close on the
// program's UI thread while no port runs; read by every command.
extern std::atomic<std::uint8_t> gOpenDriveCount;

// The maker library's drive index of drive, or nothing for a null reference, the number 0, or
// a number beyond the drives the last open reported (the maker library would address a drive
// that does not exist).
std::optional<std::int32_t> DriveIndexOf(DriveRef drive);

}  // namespace fabprobe
