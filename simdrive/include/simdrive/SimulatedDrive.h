#pragma once
// One simulated VX4810QT drive: its controller with the run modes and the vendor command set,
// its flash array, its namespace, its timing and its faults. Every call takes only this
// drive's own lock, so twelve threads on twelve drives never wait for each other.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "simdrive/DebugInfo.h"
#include "simdrive/FlashPart.h"
#include "simdrive/NvmeCommand.h"
#include "simdrive/SimulationFile.h"

namespace simdrive {

class DriveCore;

struct Completion {
    std::uint32_t status = status::kSuccess;  // see NvmeCommand.h
    std::uint32_t result = 0;                 // completion dword 0
    bool ok() const { return Succeeded(status); }
};

class SimulatedDrive {
public:
    ~SimulatedDrive();
    SimulatedDrive(const SimulatedDrive&) = delete;
    SimulatedDrive& operator=(const SimulatedDrive&) = delete;

    std::size_t index() const;
    const DriveSettings& settings() const;
    bool Present() const;  // its slot is powered and it has not dropped off the bus

    // One admin command. data is the host buffer; the command's CDW10 (vendor) or its own
    // fields (standard commands) say how much of it moves, and a command that does not fit
    // the buffer fails with kInvalidField before anything moves.
    Completion SubmitAdmin(const NvmeCommand& command, std::span<std::uint8_t> data);

    // Namespace 1, 512-byte sectors.
    std::uint32_t ReadSectors(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out);
    std::uint32_t WriteSectors(std::uint64_t lba, std::uint32_t count, std::span<const std::uint8_t> in);
    // A sector transfer to the LBA mailbox of a drive whose settings switch it on: nothing for
    // an ordinary sector (the caller goes on to the namespace), else whether the firmware took
    // it. See simdrive/LegacyMailbox.h.
    std::optional<bool> MailboxTransfer(std::uint32_t lba, std::uint32_t count, std::span<std::uint8_t> data,
                                        bool write);

    // The host driver around the drive. While stopped, commands fail with kDriverStopped.
    std::uint32_t StopDriver();
    std::uint32_t RecoverDriver();
    std::uint32_t BusChanged();
    // How often the slot's power went while the host driver still held the drive.
    std::uint64_t PowerLostUnderDriver() const;
    // How long the host waits for a command that does not complete (seconds, 0 = 60).
    void SetHostTimeoutSeconds(std::uint32_t seconds);

    RunMode runMode() const;
    // Tests: observer(command, host buffer bytes) sees every admin command the drive is handed
    // while present and its driver running, before it runs; empty removes it.
    void SetCommandObserver(std::function<void(const NvmeCommand&, std::size_t)> observer);
    // Replaces the drive's faults from now on (tests and the fault settings of the file).
    void SetFaults(const FaultSettings& faults);
    std::uint64_t CommandsRun() const;
    // Tests: a block the drive found bad in the field (as a failed erase or program would).
    void AddGrownBadBlock(int channel, int ce, int die, int plane, int block);
    // Tests: the parameter table the firmware runs with, as if it had loaded it from an
    // information block at boot (a later boot that finds one replaces it).
    void SetParameterTable(std::span<const std::uint8_t> table);
    std::size_t WrittenPages() const;
    std::size_t FlashBytesInUse() const;   // page data and bookkeeping held in memory
    // The bad blocks where the simulation put them, factory-marked and grown so far: block
    // addresses (page 0) in channel, CE, die, plane, block order.
    std::vector<PhysicalAddress> BadBlocks() const;
    // The drive's own busy time so far: the modelled command and flash time, in microseconds.
    std::uint64_t BusyMicros() const;
    // The part of it the drive slept on the current clock (the rest passed in the simulation's
    // own work), so a caller can tell the drive's sleeps from its own waits on that clock.
    std::uint64_t SleptMicros() const;
    // The data file of namespace nsid, which the host may map as a loop device to format the
    // drive with its own tools; empty when the drive keeps no data (no state folder) or has no
    // such namespace.
    std::filesystem::path NamespaceDataFile(std::uint32_t nsid) const;

private:
    friend class Simulation;
    explicit SimulatedDrive(std::unique_ptr<DriveCore> core);
    void SetSlotPower(bool on);
    std::unique_ptr<DriveCore> core_;
};

}  // namespace simdrive
