#pragma once
// A simulated drive as a SCSI target: the disk commands a host sends to any drive (INQUIRY,
// READ CAPACITY(16), READ(10), WRITE(10), TEST UNIT READY) and, for a drive behind the maker's
// USB-to-NVMe bridge, the bridge's own protocol:
//   - vendor CDBs 0xC0/0xC1/0xC2 that carry one NVMe vendor command (sub-code in byte 1, data
//     length in 512-byte units in bytes 2..3, CDW12..CDW15 in the remaining bytes);
//   - WRITE BUFFER/READ BUFFER with mode 0xFF: buffer 0 takes a 1,024-byte command block
//     (submission entry, time-out, queue selector or page number), buffer 1 moves the data
//     of that command or the page, buffer 2 reads the status block ("NVMe", valid bit, the
//     completion entry). A command block whose submission entry is all zero is a page request.
//   Pages: 2 power switch, 4 status byte, 5 power-off preparation, 6 location value and
//   "PORT" id, 7 serial text.
// Data that is not a whole number of 512-byte units is carried in whole units: the last unit
// holds the tail, and nothing of it is dropped.
//
// Every call takes only this target's lock; each drive has its own target.
#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "simdrive/SimulatedDrive.h"

namespace simdrive {

struct ScsiResult {
    enum class Outcome { Done, NoDrive, TimedOut };
    Outcome outcome = Outcome::Done;
    std::uint8_t status = 0;                 // SCSI status: 0 good, 2 check condition
    std::array<std::uint8_t, 18> sense{};    // fixed-format sense with a check condition
    std::uint32_t transferred = 0;
};

// The answers the simulated USB boards share: a command done with so many bytes moved, and the
// check condition ILLEGAL REQUEST / INVALID FIELD IN CDB (fixed-format sense) for one they refuse.
inline ScsiResult ScsiDone(std::uint32_t transferred) {
    ScsiResult result;
    result.transferred = transferred;
    return result;
}

inline ScsiResult ScsiInvalidField() {
    ScsiResult result;
    result.status = 2;
    result.sense[0] = 0x70;
    result.sense[2] = 0x05;
    result.sense[7] = 10;
    result.sense[12] = 0x24;
    return result;
}

class ScsiTarget {
public:
    ScsiTarget(SimulatedDrive& drive, bool behindBridge, std::uint32_t bridgeLocation);

    // One command; data is the host's buffer (read for data out, written for data in).
    ScsiResult Execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);

    bool BehindBridge() const { return behindBridge_; }

private:
    struct Pending {
        bool present = false;
        bool page = false;
        std::uint8_t selector = 0;
        std::array<std::uint8_t, kCommandBytes> submission{};
    };

    ScsiResult Inquiry(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    ScsiResult ReadCapacity16(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    ScsiResult ReadWrite10(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data, bool write);
    ScsiResult VendorCdb(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    ScsiResult WriteBuffer(std::uint8_t bufferId, std::span<std::uint8_t> data);
    ScsiResult ReadBuffer(std::uint8_t bufferId, std::span<std::uint8_t> data);
    ScsiResult RunPending(std::span<std::uint8_t> data);
    ScsiResult ReadPage(std::uint8_t page, std::span<std::uint8_t> data);
    ScsiResult WritePage(std::uint8_t page, std::span<const std::uint8_t> data);

    SimulatedDrive& drive_;
    const bool behindBridge_;
    const std::uint32_t bridgeLocation_;
    std::mutex lock_;
    // Bridge state, under lock_.
    Pending pending_;
    std::array<std::uint8_t, 16> completion_{};
    bool completionValid_ = false;
    bool drivePowered_ = true;
    std::uint16_t powerOffPreparation_ = 0;
    bool portIdSet_ = false;
    std::uint32_t portId_ = 0;
};

}  // namespace simdrive
