#pragma once
// The one-slot power board of a station position, as the host sees it: a USB device listed
// as a physical drive. It answers INQUIRY with vendor "VTL", product "VXPWR582" and, in the
// vendor-specific bytes 36..40, "SLOT" and the slot index of its position (the index the maker
// library reports for the drive there). The vendor CDB C0 52 <01 on | 00 off> FF switches the
// power of the slot that feeds that position's drive; the drive vanishes from the device list
// while it is off and boots afresh when it returns.
#include <cstdint>
#include <span>

#include "simdrive/ScsiTarget.h"

namespace simdrive {

class Simulation;

class PowerBoard {
public:
    PowerBoard(Simulation& simulation, int slot, int port);

    ScsiResult Execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);

    int slot() const { return slot_; }
    int port() const { return port_; }

private:
    Simulation& simulation_;
    const int slot_;   // the power slot it switches
    const int port_;   // the station position it sits at
};

}  // namespace simdrive
