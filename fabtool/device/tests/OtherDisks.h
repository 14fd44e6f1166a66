/*
 * Appends a run of consecutive disk numbers to whatever an inner backend and an inner enumerator
 * already offer. The enumerator lists the added numbers, the backend then opens them, and the
 * handle it returns answers properties and a few SCSI commands from constants. The two wrappers
 * share no state, so both have to be given the same first and count; otherwise a listed disk would
 * be looked up in the inner backend. Requests outside the added range pass through unchanged.
 */
#pragma once
// A host with the simulated drives and other disks beside them: SATA disks behind the drives'
// disk numbers that answer INQUIRY and READ CAPACITY like any disk, and nothing the maker's
// tool recognises. Used to scan a full device list.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/DeviceEnumerator.h"
#include "platform/DeviceIo.h"

namespace fabtool::test {

class OtherDiskHandle final : public platform::DeviceHandle {
public:
    platform::DeviceStatus QueryProperties(platform::DeviceProperties& out) override {
        out = {};
        out.busType = platform::StorageBusType::Sata;
        // The address is a constant, so all added disks report the same one and cannot be told
        // apart by it.
        out.scsiAddress = platform::ScsiAddress{200, 0, 0, 0};
        return {};
    }
    platform::DeviceStatus ScsiPassThrough(platform::ScsiRequest& request) override {
        if (auto check = platform::ValidateRequest(request); !check) return check;
        // Cleared first, so fields not set below read as zero instead of as the caller's old
        // bytes.
        std::fill(request.data.begin(), request.data.end(), 0);
        if (request.cdb[0] == 0x12 && request.data.size() >= 36) {
            std::memcpy(request.data.data() + 8, "ATA     OTHER DISK      ", 24);
            request.data[3] = 0x02;
        } else if (request.cdb[0] == 0x9E && request.data.size() >= 12) {
            // The answer is big-endian: byte 5 of the eight-byte LBA gives 0x10 << 16 = 0x100000,
            // and byte 10 of the length gives 0x02 << 8 = 512.
            request.data[5] = 0x10;   // last LBA 0x100000, 512-byte blocks
            request.data[10] = 0x02;
        }
        // Unknown opcodes also succeed, with a zeroed buffer reported as fully transferred.
        request.transferred = static_cast<std::uint32_t>(request.data.size());
        return {};
    }
    platform::DeviceStatus AtaPassThrough(platform::AtaRequest&) override { return NotHere(); }
    platform::DeviceStatus NvmeCommand(platform::NvmeRequest&) override { return NotHere(); }
    platform::DeviceStatus DriverControl(platform::DriverControlRequest&) override { return NotHere(); }
    platform::DeviceStatus VolumeControl(platform::VolumeOperation) override { return NotHere(); }

private:
    static platform::DeviceStatus NotHere() {
        return platform::DeviceStatus::Error(platform::DeviceErrorKind::NotAvailable, "not on a plain disk");
    }
};

// Disk numbers below `first` go to the inner backend; `count` plain disks follow.
class WithOtherDisksBackend final : public platform::DeviceBackend {
public:
    WithOtherDisksBackend(std::shared_ptr<platform::DeviceBackend> inner, int first, int count)
        : inner_(std::move(inner)), first_(first), count_(count) {}
    platform::DeviceStatus Open(const platform::DeviceName& name, std::unique_ptr<platform::DeviceHandle>& out) override {
        // The range is half open: first 4 and count 3 take 4, 5 and 6, while 7 goes to the inner
        // backend.
        if (name.kind == platform::DeviceNameKind::PhysicalDrive && name.number >= first_ && name.number < first_ + count_) {
            out = std::make_unique<OtherDiskHandle>();
            return {};
        }
        return inner_->Open(name, out);
    }

private:
    std::shared_ptr<platform::DeviceBackend> inner_;
    int first_;
    int count_;
};

class WithOtherDisksEnumerator final : public platform::DeviceEnumerator {
public:
    WithOtherDisksEnumerator(std::shared_ptr<platform::DeviceEnumerator> inner, int first, int count)
        : inner_(std::move(inner)), first_(first), count_(count) {}
    std::vector<platform::EnumeratedDisk> EnumerateDisks() override {
        auto disks = inner_->EnumerateDisks();
        for (int i = 0; i < count_; ++i) {
            platform::EnumeratedDisk disk;
            disk.diskNumber = first_ + i;
            disk.name = "other disk";
            disk.busType = platform::StorageBusType::Sata;
            disks.push_back(disk);
        }
        return disks;
    }

private:
    std::shared_ptr<platform::DeviceEnumerator> inner_;
    int first_;
    int count_;
};

}  // namespace fabtool::test
