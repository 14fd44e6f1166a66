#pragma once
// What the drive's firmware keeps in the system area the host built: the parameter table it
// loads from the information block at boot, and the index pages with its run-time bad-block
// table that the final firmware writes behind the host's index marker.
#include <cstddef>
#include <cstdint>

namespace simdrive {

class DriveCore;

namespace systemarea {
// Drive information byte that tells the host a parameter table was loaded from flash.
inline constexpr std::size_t kParamTableLoadedAt = 560;
// The boot ISP's settings area in page 0 of the information block: the ParamTab start page.
inline constexpr std::size_t kParamTabStartPageAt = 6115;
inline constexpr std::uint8_t kIndexPageId = 0xE5;
}  // namespace systemarea

// At boot, with the drive's lock held: loads the parameter table of the first information
// block the boot ROM finds (or clears the loaded flag), and when the final firmware starts,
// appends an index page carrying its bad-information table.
void BootSystemArea(DriveCore& drive, bool finalFirmware);

}  // namespace simdrive
