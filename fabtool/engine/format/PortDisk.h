#pragma once
// The block device behind a port's drive, held for one format. A real drive is its Linux disk
// (the disk numbering of the device scan names it). A simulated drive is a loop device over its
// namespace file, attached here and detached when the object goes. Either way the identity is
// checked once when the disk is found and again, through FormatDisk::confirmIdentity, right
// before the formatter writes: the disk must still be the drive under test (its serial), and
// never a disk the host uses for itself.
#include <memory>
#include <optional>
#include <string>

#include "Formatter.h"
#include "LoopDevice.h"
#include "VerifyFormat.h"
#include "platform/Expected.h"

namespace fabtool {
class VX4810QT;
}

namespace fabtool::engine {

class PortDisk {
public:
    // The disk of the drive that device is attached to: a simulated one when the process bound
    // its simulated disks (SimulatedDisks.h). The drive under test is known by the serial it
    // reports through device now (a run may have just changed it).
    static platform::Expected<std::unique_ptr<PortDisk>> Open(VX4810QT& device);
    ~PortDisk();

    const FormatDisk& disk() const { return disk_; }
    int diskNumber() const { return diskNumber_; }
    // Reads sectors straight from the block device (the finish handling's verify).
    SectorReader Reader() const;

private:
    PortDisk() = default;
    FormatDisk disk_;
    int diskNumber_ = -1;
    std::optional<LoopDevice> loop_;
};

}  // namespace fabtool::engine
