#pragma once
// What the link a drive hangs on changes for the host: how its location reads and whether the
// host driver must be restarted after the controller's CPU was reset.
#include <cstdint>
#include <string_view>

#include "simdrive/SimulationFile.h"

namespace simdrive {

// The PCI location word the driver reports: bus in byte 2, function in byte 1, device in
// byte 0. The host's location id takes byte 0 as its low and byte 2 as its high byte.
std::uint32_t PciLocationWord(const DriveSettings& drive);
std::uint32_t LocationIdOfWord(std::uint32_t word);

// In a slot or behind a switch the host driver loses the drive when its CPU resets and must
// be restarted; a USB bridge keeps the link up and brings the drive back by itself.
bool NeedsDriverRestartAfterReset(Transport transport);

// The port word a USB bridge reports for its drive; false for other transports.
bool UsbPortWord(const DriveSettings& drive, std::uint32_t& word);

}  // namespace simdrive
