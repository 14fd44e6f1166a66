/*
 * Drives of the simulation are served by translating a caller's index into a simulation drive
 * number and forwarding the request to that drive. Open fills the index table, and the later calls
 * look their drive up through DriveAt, so an index is refused until Open has run and again after
 * Close. Answers are the drive's own status, or a fixed refusal when the index or a pointer is
 * unusable.
 */
#include "SimulatedAccess.h"

namespace vendorlib {

int SimulatedAccess::Open() {
    int count = 0;
    const auto devices = simulation_.Devices();
    for (const auto& device : devices) {
        // Skipping absent drives keeps indexes dense: with drives 0 and 2 present, index 1 maps to
        // drive 2. Drives beyond the table's 256 entries are left out.
        if (!device.present || count >= static_cast<int>(driveOf_.size())) continue;
        driveOf_[static_cast<std::size_t>(count++)].store(static_cast<int>(device.driveIndex));
    }
    // Stored after the entries, so a reader that sees the new count also finds the table filled up
    // to it.
    count_.store(count);
    return count;
}

void SimulatedAccess::Close() { count_.store(0); }

simdrive::SimulatedDrive* SimulatedAccess::DriveAt(int index) {
    if (index < 0 || index >= count_.load()) return nullptr;
    return simulation_.Drive(static_cast<std::size_t>(driveOf_[static_cast<std::size_t>(index)].load()));
}

std::uint32_t SimulatedAccess::Admin(int index, const std::uint8_t* command, std::uint8_t* data, std::uint32_t length) {
    auto* drive = DriveAt(index);
    if (!drive) return kNoDrive;
    // A null data pointer is accepted only with length 0. The command carries no length, so the
    // caller must supply kCommandBytes readable bytes.
    if (!command || (length > 0 && !data)) return kBadArgument;
    const auto block = simdrive::NvmeCommand::FromBytes(std::span<const std::uint8_t, simdrive::kCommandBytes>(command, simdrive::kCommandBytes));
    return drive->SubmitAdmin(block, std::span<std::uint8_t>(data, data ? length : 0)).status;
}

std::uint32_t SimulatedAccess::ReadSectors(int index, std::uint64_t lba, std::uint32_t count, std::uint8_t* buffer) {
    auto* drive = DriveAt(index);
    if (!drive) return kNoDrive;
    if (!buffer && count > 0) return kBadArgument;
    // The count is widened before multiplying: 8388608 sectors of 512 bytes are 2^32 bytes, which
    // would wrap to 0 in 32 bits.
    return drive->ReadSectors(lba, count, std::span<std::uint8_t>(buffer, static_cast<std::size_t>(count) * 512));
}

std::uint32_t SimulatedAccess::WriteSectors(int index, std::uint64_t lba, std::uint32_t count, const std::uint8_t* buffer) {
    auto* drive = DriveAt(index);
    if (!drive) return kNoDrive;
    if (!buffer && count > 0) return kBadArgument;
    return drive->WriteSectors(lba, count, std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(count) * 512));
}

std::uint32_t SimulatedAccess::StopDriver(int index) {
    auto* drive = DriveAt(index);
    return drive ? drive->StopDriver() : kNoDrive;
}

std::uint32_t SimulatedAccess::RecoverDriver(int index) {
    auto* drive = DriveAt(index);
    return drive ? drive->RecoverDriver() : kNoDrive;
}

std::uint32_t SimulatedAccess::BusChanged(int index) {
    auto* drive = DriveAt(index);
    return drive ? drive->BusChanged() : kNoDrive;
}

std::uint32_t SimulatedAccess::SetTimeout(int index, std::uint32_t seconds) {
    auto* drive = DriveAt(index);
    if (!drive) return kNoDrive;
    drive->SetHostTimeoutSeconds(seconds);
    return 0;
}

std::uint32_t SimulatedAccess::ShutdownNotification(int index) {
    auto* drive = DriveAt(index);
    return drive && drive->Present() ? 0 : kNoDrive;
}

std::uint32_t SimulatedAccess::Attribute(int index) {
    auto* drive = DriveAt(index);
    // This result is an attribute, not a status, so an unknown index gives 0 instead of kNoDrive.
    if (!drive) return 0;
    return simdrive::NeedsDriverRestartAfterReset(drive->settings().transport) ? kAttributeRestartDriver
                                                                               : kAttributeSelfRecovering;
}

bool SimulatedAccess::LocationWord(int index, std::uint32_t& word) {
    auto* drive = DriveAt(index);
    if (!drive || !drive->Present()) return false;
    word = simdrive::PciLocationWord(drive->settings());
    return true;
}

int SimulatedAccess::PhysicalId(int index) {
    auto* drive = DriveAt(index);
    // Port 1 gives row 0; -1 means no drive.
    return drive ? drive->settings().port - 1 : -1;
}

bool SimulatedAccess::UsbPortWord(int index, std::uint32_t& word) {
    auto* drive = DriveAt(index);
    return drive && simdrive::UsbPortWord(drive->settings(), word);
}

}  // namespace vendorlib
