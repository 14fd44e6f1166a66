/*
 * The public face of a drive whose state lives in DriveCore. Commands and sector transfers are
 * handed to the core directly, without taking its lock here. Power, presence, the driver flag and
 * the counters read without the lock are atomics, while the other settings and queries hold the
 * core's lock. SetSlotPower ties the flags together: it counts power losses, clears the driver
 * flag and boots the controller again.
 */
#include "simdrive/SimulatedDrive.h"

#include <algorithm>

#include "DriveCore.h"

namespace simdrive {

SimulatedDrive::SimulatedDrive(std::unique_ptr<DriveCore> core) : core_(std::move(core)) {}
// Defined here because deleting the core through unique_ptr needs the complete type, which
// DriveCore.h supplies.
SimulatedDrive::~SimulatedDrive() = default;

std::size_t SimulatedDrive::index() const { return core_->index; }
const DriveSettings& SimulatedDrive::settings() const { return core_->settings; }
// Two separate conditions: slot power must be on, and the drive must not have dropped off through
// a fault.
bool SimulatedDrive::Present() const { return core_->powered.load() && !core_->vanished.load(); }

Completion SimulatedDrive::SubmitAdmin(const NvmeCommand& command, std::span<std::uint8_t> data) {
    return core_->Submit(command, data);
}

std::uint32_t SimulatedDrive::ReadSectors(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) {
    return core_->ReadSectors(lba, count, out);
}

std::uint32_t SimulatedDrive::WriteSectors(std::uint64_t lba, std::uint32_t count, std::span<const std::uint8_t> in) {
    return core_->WriteSectors(lba, count, in);
}

std::uint32_t SimulatedDrive::StopDriver() {
    if (!Present()) return status::kNoDrive;
    // SetSlotPower reads this flag: stopping the driver first makes the following power-off an
    // orderly one.
    core_->driverStopped.store(true);
    return status::kSuccess;
}

std::uint32_t SimulatedDrive::RecoverDriver() {
    if (!Present()) return status::kNoDrive;
    core_->driverStopped.store(false);
    return status::kSuccess;
}

std::uint64_t SimulatedDrive::PowerLostUnderDriver() const { return core_->powerLostUnderDriver.load(); }

// Changes nothing in the drive; the answer depends only on whether it is present.
std::uint32_t SimulatedDrive::BusChanged() { return Present() ? status::kSuccess : status::kNoDrive; }

void SimulatedDrive::SetHostTimeoutSeconds(std::uint32_t seconds) {
    std::lock_guard guard(core_->lock);
    core_->hostTimeoutSeconds = seconds;
}

void SimulatedDrive::SetCommandObserver(std::function<void(const NvmeCommand&, std::size_t)> observer) {
    std::lock_guard guard(core_->lock);
    core_->commandObserver = std::move(observer);
}

RunMode SimulatedDrive::runMode() const {
    std::lock_guard guard(core_->lock);
    return core_->runMode;
}

void SimulatedDrive::SetFaults(const FaultSettings& faults) {
    std::lock_guard guard(core_->lock);
    core_->faults = faults;
    // The flash array keeps its own list of silent chip enables, so the new settings have to be
    // passed on to it.
    core_->flash.SetSilentCes(faults.silentCes);
    // Withdrawing the vanish fault brings a vanished drive back. Setting the fault does not by
    // itself make the drive disappear here.
    if (!faults.vanish) core_->vanished.store(false);
}

std::uint64_t SimulatedDrive::CommandsRun() const { return core_->commandsRun.load(); }

std::size_t SimulatedDrive::WrittenPages() const {
    std::lock_guard guard(core_->lock);
    return core_->flash.WrittenPages();
}

std::size_t SimulatedDrive::FlashBytesInUse() const {
    std::lock_guard guard(core_->lock);
    return core_->flash.BytesInUse();
}

std::vector<PhysicalAddress> SimulatedDrive::BadBlocks() const {
    std::lock_guard guard(core_->lock);
    const FlashArray& flash = core_->flash;
    const FlashGeometry& g = flash.geometry();
    std::vector<PhysicalAddress> bad;
    for (int ch = 0; ch < g.channels; ++ch)
        for (int ce = 0; ce < g.cesPerChannel; ++ce) {
            // Chip enables without flash have no blocks to report.
            if (!flash.Populated(ch, ce)) continue;
            for (int die = 0; die < g.diesPerCe; ++die)
                for (int plane = 0; plane < g.planesPerDie; ++plane)
                    for (int block = 0; block < g.blocksPerPlane; ++block) {
                        // The page is 0 because the address stands for the whole block. A block is
                        // listed once even if it is both factory-bad and grown-bad.
                        const PhysicalAddress a{ch, ce, die, plane, block, 0};
                        if (flash.FactoryBad(a) || flash.GrownBad(a)) bad.push_back(a);
                    }
        }
    return bad;
}

std::uint64_t SimulatedDrive::BusyMicros() const {
    std::lock_guard guard(core_->lock);
    return core_->timing.TotalBusyMicros();
}

std::uint64_t SimulatedDrive::SleptMicros() const {
    std::lock_guard guard(core_->lock);
    return core_->timing.SleptMicros();
}

std::filesystem::path SimulatedDrive::NamespaceDataFile(std::uint32_t nsid) const {
    std::lock_guard guard(core_->lock);
    return core_->namespaces.FilePath(nsid);
}

void SimulatedDrive::AddGrownBadBlock(int channel, int ce, int die, int plane, int block) {
    std::lock_guard guard(core_->lock);
    (void)core_->RecordGrownBad(PhysicalAddress{channel, ce, die, plane, block, 0});
}

void SimulatedDrive::SetParameterTable(std::span<const std::uint8_t> table) {
    std::lock_guard guard(core_->lock);
    // Cleared first, so a shorter table leaves zeros behind it and nothing of the previous one. A
    // longer table is cut to the core's size.
    std::fill(core_->paramTable.begin(), core_->paramTable.end(), 0);
    std::copy_n(table.begin(), std::min(table.size(), core_->paramTable.size()), core_->paramTable.begin());
}

void SimulatedDrive::SetSlotPower(bool on) {
    std::lock_guard guard(core_->lock);
    // The exchange returns the previous state, so only real changes act: switching on a slot that
    // is already on does not boot again.
    const bool was = core_->powered.exchange(on);
    // Power counts as lost under the driver only when it goes from on to off while the driver is
    // running.
    if (!on && was && !core_->driverStopped.load()) ++core_->powerLostUnderDriver;
    if (on && !was) {
        // Power returns: the host driver sees a new device and the controller boots afresh.
        core_->driverStopped.store(false);
        // Boot runs with the lock held and powered already true. As the driver flag was cleared,
        // the driver must be stopped again before the next orderly power-off.
        core_->Boot(DriveCore::BootSource::PowerOn);
    }
}

}  // namespace simdrive
