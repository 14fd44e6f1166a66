/*
 * Gives the simulation the shape of the platform's device interface. Open turns a disk number into
 * a handle for a drive, a power board or a tester board, and the handle checks each request, runs
 * it and copies the answer into the request's fields. A DeviceStatus error means the request could
 * not be carried out; errors from the SCSI target or the NVMe controller arrive inside a
 * successful call. The handles share the Drives table with the backend, so it lives as long as the
 * last of them.
 */
#include "simdrive/SimulatedDeviceIo.h"

#include <algorithm>
#include <string>
#include <vector>

#include "simdrive/PowerBoard.h"
#include "simdrive/ScsiTarget.h"
#include "simdrive/TesterBoard.h"
#include "simdrive/Transport.h"

namespace simdrive {

using platform::DeviceErrorKind;
using platform::DeviceStatus;

// Built once by the backend's constructor and not resized afterwards. The handles keep references
// to its entries, which a growing vector would leave dangling.
struct SimulatedDeviceBackend::Drives {
    struct Entry {
        // Borrowed from the Simulation, which must outlive the backend and the handles.
        SimulatedDrive* drive = nullptr;
        std::unique_ptr<ScsiTarget> scsi;
    };
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<PowerBoard>> boards;   // physical drives after the drives
    std::vector<TesterBoard*> testers;                 // after the power boards; the simulation owns them
};

namespace {

DeviceStatus Gone(std::size_t index) {
    return DeviceStatus::Error(DeviceErrorKind::NoDevice, "simulated drive " + std::to_string(index) + " is gone");
}

DeviceStatus NotAvailable(const std::string& what) {
    return DeviceStatus::Error(DeviceErrorKind::NotAvailable, what + " is not available on a simulated drive");
}

// Statuses above 16 bits happen on the host's side of the link.
DeviceStatus LinkStatus(std::uint32_t status, std::size_t index) {
    // A status up to 0xFFFF is the controller's own answer, even when it is an error, and yields
    // success here; the caller passes it on in the completion. Above that, a lost drive and a
    // timeout have kinds of their own and the rest become Failed.
    if (status == status::kNoDrive) return Gone(index);
    if (status == status::kHostTimeout)
        return DeviceStatus::Error(DeviceErrorKind::TimedOut, "simulated drive " + std::to_string(index) + " timed out");
    if (status > 0xFFFF)
        return DeviceStatus::Error(DeviceErrorKind::Failed, "simulated drive " + std::to_string(index) +
                                                                " refused the command (" + std::to_string(status) + ")");
    return {};
}

// A handle to one drive. It can outlive the drive's presence, so a drive that disappears after
// Open is reported by the calls made on the handle.
class SimulatedHandle final : public platform::DeviceHandle {
public:
    SimulatedHandle(std::shared_ptr<SimulatedDeviceBackend::Drives> drives, std::size_t index)
        : drives_(std::move(drives)), index_(index), entry_(drives_->entries[index]) {}

    DeviceStatus QueryProperties(platform::DeviceProperties& out) override {
        out = {};
        if (!entry_.drive->Present()) return Gone(index_);
        out.systemDisk = entry_.drive->settings().systemDisk;
        if (entry_.scsi->BehindBridge()) {
            out.busType = platform::StorageBusType::Usb;
        } else {
            out.busType = platform::StorageBusType::Nvme;
            // The index serves as the port number, with path, target and LUN zero, in agreement
            // with the enumerated scsiPort.
            out.scsiAddress = platform::ScsiAddress{static_cast<std::uint8_t>(index_), 0, 0, 0};
        }
        return {};
    }

    DeviceStatus ScsiPassThrough(platform::ScsiRequest& request) override {
        // A request that fails the check is returned before this method has written to any of its
        // fields.
        if (auto check = platform::ValidateRequest(request); !check) return check;
        // The outputs are cleared first, so a call that fails at the link does not leave the
        // results of an earlier one in a reused request.
        request.scsiStatus = 0;
        request.senseLength = 0;
        request.transferred = 0;
        request.sense.fill(0);
        ScsiResult result = entry_.scsi->Execute(std::span(request.cdb).first(request.cdbLength), request.data);
        if (result.outcome == ScsiResult::Outcome::NoDrive) return Gone(index_);
        if (result.outcome == ScsiResult::Outcome::TimedOut) return LinkStatus(status::kHostTimeout, index_);
        request.scsiStatus = result.status;
        // The count reported to the caller is held to the size of its buffer.
        request.transferred = std::min<std::uint32_t>(result.transferred, static_cast<std::uint32_t>(request.data.size()));
        // A check condition is still a completed pass-through. The call returns success, and the
        // caller has to look at scsiStatus and the sense data.
        if (result.status == 2) {
            std::copy(result.sense.begin(), result.sense.end(), request.sense.begin());
            request.senseLength = static_cast<std::uint8_t>(result.sense.size());
        }
        return {};
    }

    DeviceStatus AtaPassThrough(platform::AtaRequest&) override { return NotAvailable("ATA pass-through"); }

    DeviceStatus NvmeCommand(platform::NvmeRequest& request) override {
        if (auto check = platform::ValidateRequest(request); !check) return check;
        if (entry_.scsi->BehindBridge()) return NotAvailable("NVMe pass-through past the USB bridge");
        // Only admin commands have a way into the drive from here; sector transfers go through the
        // SCSI read and write commands.
        if (request.queue != platform::NvmeQueue::Admin) return NotAvailable("the I/O queue pass-through");
        request.completion.fill(0);
        // The namespace is spelled out because this method has the same name and hides the type
        // inside the class.
        auto command = simdrive::NvmeCommand::FromBytes(request.submission);
        Completion completion = entry_.drive->SubmitAdmin(command, request.data);
        // A link failure leaves the completion zeroed; a controller error goes on and is stored
        // below.
        if (auto link = LinkStatus(completion.status, index_); !link) return link;
        platform::StoreLe32(request.completion.data(), completion.result);
        // Same layout as the bridge's completion: status 0x0281 is stored in dword 3 as
        // 0x05020000, with the phase bit left zero.
        platform::StoreLe32(request.completion.data() + 12, (completion.status & 0x7FFF) << 17);
        return {};
    }

    DeviceStatus DriverControl(platform::DriverControlRequest& request) override {
        if (auto check = platform::ValidateRequest(request); !check) return check;
        // The driver control talks to the host's NVMe driver, and behind the bridge the host only
        // has a USB disk.
        if (entry_.scsi->BehindBridge()) return NotAvailable("the NVMe driver control past the USB bridge");
        request.returnCode = 0;
        switch (request.code) {
        case platform::kDriverControlLocationId: {
            if (request.data.size() < 4) return DeviceStatus::Error(DeviceErrorKind::InvalidRequest, "4 bytes needed");
            if (!entry_.drive->Present()) return Gone(index_);
            // The size and the presence are checked before the buffer is written, so a failed
            // query leaves the data as it was.
            platform::StoreLe32(request.data.data(), PciLocationWord(entry_.drive->settings()));
            return {};
        }
        case platform::kDriverControlMaxPayload:
            if (request.data.size() < 4) return DeviceStatus::Error(DeviceErrorKind::InvalidRequest, "4 bytes needed");
            if (!entry_.drive->Present()) return Gone(index_);
            platform::StoreLe32(request.data.data(), 256);
            return {};
        case platform::kDriverControlStop:
            // Stop and resume set the drive's driver flag. While it is set, switching the slot off
            // is not counted as power lost under the driver.
            return LinkStatus(entry_.drive->StopDriver(), index_);
        case platform::kDriverControlResume:
            return LinkStatus(entry_.drive->RecoverDriver(), index_);
        default:
            return NotAvailable("driver control code " + std::to_string(request.code));
        }
    }

    DeviceStatus VolumeControl(platform::VolumeOperation) override { return NotAvailable("volume control"); }

private:
    // Declared before entry_, which is initialised from it: members are initialised in the order
    // of declaration.
    std::shared_ptr<SimulatedDeviceBackend::Drives> drives_;
    std::size_t index_;
    SimulatedDeviceBackend::Drives::Entry& entry_;
};

// A one-slot power board or a tester board: SCSI commands only; it stays on the bus whatever
// its slots do.
template <class Board>
class BoardHandle final : public platform::DeviceHandle {
public:
    // Sharing the table keeps a power board alive as long as its handle, since the table owns it.
    // A tester board belongs to the simulation and must be kept alive there.
    BoardHandle(std::shared_ptr<SimulatedDeviceBackend::Drives> drives, Board& board)
        : drives_(std::move(drives)), board_(board) {}

    DeviceStatus QueryProperties(platform::DeviceProperties& out) override {
        out = {};
        out.busType = platform::StorageBusType::Usb;
        return {};
    }
    DeviceStatus ScsiPassThrough(platform::ScsiRequest& request) override {
        if (auto check = platform::ValidateRequest(request); !check) return check;
        request.sense.fill(0);
        request.senseLength = 0;
        // Board needs no base class, just an Execute that takes a CDB and a buffer and returns a
        // ScsiResult. Its outcome is not looked at, so a board reports its errors by status and
        // sense data.
        const ScsiResult result = board_.Execute(std::span(request.cdb).first(request.cdbLength), request.data);
        request.scsiStatus = result.status;
        request.transferred = std::min<std::uint32_t>(result.transferred, static_cast<std::uint32_t>(request.data.size()));
        if (result.status == 2) {
            std::copy(result.sense.begin(), result.sense.end(), request.sense.begin());
            request.senseLength = static_cast<std::uint8_t>(result.sense.size());
        }
        return {};
    }
    DeviceStatus AtaPassThrough(platform::AtaRequest&) override { return NotAvailable("ATA pass-through"); }
    DeviceStatus NvmeCommand(platform::NvmeRequest&) override { return NotAvailable("NVMe on a power board"); }
    DeviceStatus DriverControl(platform::DriverControlRequest&) override { return NotAvailable("driver control"); }
    DeviceStatus VolumeControl(platform::VolumeOperation) override { return NotAvailable("volume control"); }

private:
    std::shared_ptr<SimulatedDeviceBackend::Drives> drives_;
    Board& board_;
};

}  // namespace

SimulatedDeviceBackend::SimulatedDeviceBackend(Simulation& simulation) : drives_(std::make_shared<Drives>()) {
    // Sized once before the loop, so the references to entries stay good.
    drives_->entries.resize(simulation.DriveCount());
    for (std::size_t i = 0; i < simulation.DriveCount(); ++i) {
        auto& entry = drives_->entries[i];
        entry.drive = simulation.Drive(i);
        const bool bridge = entry.drive->settings().transport == Transport::UsbBridge;
        // One target per drive, shared by all handles to it. A bridge exchange begun on one handle
        // is therefore visible on another.
        entry.scsi = std::make_unique<ScsiTarget>(*entry.drive, bridge, entry.drive->settings().usbPortWord);
    }
    for (std::size_t i = 0; i < simulation.DriveCount(); ++i) {
        const auto& settings = simulation.Drive(i)->settings();
        // Only drives that ask for a power board get one, so the boards are numbered without gaps
        // in drive order.
        if (settings.powerBoard)
            drives_->boards.push_back(std::make_unique<PowerBoard>(simulation, settings.slot, settings.port));
    }
    for (std::size_t i = 0; i < simulation.TesterBoardCount(); ++i) drives_->testers.push_back(simulation.TesterBoardAt(i));
}

DeviceStatus SimulatedDeviceBackend::Open(const platform::DeviceName& name,
                                          std::unique_ptr<platform::DeviceHandle>& out) {
    // Cleared first, so each failing return leaves the caller with no handle.
    out.reset();
    if (name.kind == platform::DeviceNameKind::Volume) return NotAvailable("drive letter");
    // Refused before the cast, as a negative number has no meaning as an unsigned index.
    if (name.number < 0) return DeviceStatus::Error(DeviceErrorKind::NoDevice, "no simulated drive " + std::to_string(name.number));
    const auto index = static_cast<std::size_t>(name.number);
    // Numbers run through the drives, then the power boards, then the testers. With four drives
    // and two power boards, 5 is the second board (5 - 4 = 1) and 6 the first tester (6 - 4 - 2 =
    // 0).
    if (index >= drives_->entries.size()) {
        const std::size_t board = index - drives_->entries.size();
        if (board < drives_->boards.size()) {
            out = std::make_unique<BoardHandle<PowerBoard>>(drives_, *drives_->boards[board]);
            return {};
        }
        const std::size_t tester = board - drives_->boards.size();
        if (tester >= drives_->testers.size())
            return DeviceStatus::Error(DeviceErrorKind::NoDevice, "no simulated drive " + std::to_string(name.number));
        out = std::make_unique<BoardHandle<TesterBoard>>(drives_, *drives_->testers[tester]);
        return {};
    }
    // A drive must be present to be opened. Boards skip this check because they stay on the bus.
    if (!drives_->entries[index].drive->Present()) return Gone(index);
    out = std::make_unique<SimulatedHandle>(drives_, index);
    return {};
}

}  // namespace simdrive
