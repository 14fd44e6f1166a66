#pragma once
// The one-slot power board: a USB device that the system lists as a physical drive, found by
// its INQUIRY answer and switched by a vendor CDB. The reset-CPU flow power-cycles its drive's
// slot through it.
//
// A station may carry one board per slot, and the command has no slot selector: whatever board
// is switched, its slot goes dark. So a board is taken only when it names the slot of the drive
// being reset (INQUIRY vendor-specific bytes 36..40: "SLOT" and the slot index, the same index
// the maker library reports for the drive). A board that names no slot, or another one, is
// never switched: one port's reset cannot cut the power of another port's drive.
#include <cstdint>
#include <memory>
#include <string_view>

#include "commands/StoragePassThrough.h"

namespace fabprobe {

// INQUIRY bytes 8..23: vendor "VTL" padded to 8 characters, product "VXPWR582".
inline constexpr std::string_view kPowerBoardIdentity = "VTL     VXPWR582";
inline constexpr std::size_t kPowerBoardIdentityAt = 8;
inline constexpr std::string_view kPowerBoardSlotTag = "SLOT";
inline constexpr std::size_t kPowerBoardSlotTagAt = 36;
inline constexpr std::size_t kPowerBoardSlotAt = 40;
// Physical drives looked at; one-slot stations list up to 12 drives and 12 boards.
inline constexpr int kPowerBoardSearchDrives = 24;

// The first physical drive that identifies as a power board feeding slotIndex, or null.
std::unique_ptr<platform::DeviceHandle> openPowerBoard(int slotIndex);
// Switch the board's slot on or off; the answer is not used.
void powerBoardOn(DriveHandle* handle);
void powerBoardOff(DriveHandle* handle);

}  // namespace fabprobe
