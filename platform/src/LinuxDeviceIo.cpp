/*
 * Opens Linux disks as DeviceHandle objects and carries SCSI, ATA and NVMe requests to the kernel
 * as ioctls, with LinuxSystem in between for system calls. LinuxDeviceBackend::Open turns a port
 * or drive number into a device, refuses it if the host is using it, and returns a SCSI generic
 * handle or an NVMe controller handle. The pass-through calls validate the request, fill the
 * kernel's structure and write the outcome back into the request. For SCSI and NVMe an Ok status
 * means that the command was carried, so the caller still has to look at the SCSI status or the
 * completion.
 */
#include "platform/LinuxDeviceIo.h"

#include "platform/QemuFaults.h"

#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace platform {
namespace {

// LinuxSystem reports failure as a negative errno, so the sign is turned here, once, before both
// the text and the choice of error kind.
DeviceStatus FromErrno(int negativeErrno, const std::string& what) {
    int error = -negativeErrno;
    std::string text = what + ": " + std::strerror(error);
    switch (error) {
    case ENODEV:
    case ENXIO:
    case ENOENT:
    case ENOMEDIUM:
        return DeviceStatus::Error(DeviceErrorKind::NoDevice, text);
    case ETIMEDOUT:
    case EINTR:   // the NVMe driver cancels a timed-out command and resets the controller
        return DeviceStatus::Error(DeviceErrorKind::TimedOut, text);
    case EINVAL:
        return DeviceStatus::Error(DeviceErrorKind::InvalidRequest, text);
    case ENOTTY:
    case EOPNOTSUPP:
        return DeviceStatus::Error(DeviceErrorKind::NotAvailable, text);
    default:
        return DeviceStatus::Error(DeviceErrorKind::Failed, text);
    }
}

DeviceStatus NotAvailable(const std::string& what) {
    return DeviceStatus::Error(DeviceErrorKind::NotAvailable, what + " is not available on this host");
}

// The product is formed in 64 bits and capped: 5000000 seconds would be 5000000000 ms, which does
// not fit 32 bits and would otherwise wrap to a much shorter timeout.
std::uint32_t TimeoutMs(std::uint32_t seconds) {
    std::uint64_t ms = static_cast<std::uint64_t>(seconds) * 1000u;
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(ms);
}

// Bus, device and function of a PCI address "dddd:bb:dd.f".
std::optional<std::tuple<unsigned, unsigned, unsigned>> BusDeviceFunction(std::string_view address) {
    if (!IsPciAddress(address)) return std::nullopt;
    const std::string tail(address.substr(address.size() - 7));   // "bb:dd.f"
    unsigned bus = 0, device = 0, function = 0;
    // The numbers are hexadecimal, and all three have to be found: "03:02.1" gives 3, 2 and 1.
    if (std::sscanf(tail.c_str(), "%2x:%2x.%1x", &bus, &device, &function) != 3) return std::nullopt;
    return std::make_tuple(bus, device, function);
}

// ---- handles ------------------------------------------------------------------------------

class LinuxHandle : public DeviceHandle {
public:
    // The handle takes over fd and closes it in its destructor, which is also why copying is
    // deleted: two copies would close the same descriptor twice.
    LinuxHandle(std::shared_ptr<LinuxSystem> system, int fd, std::string path)
        : system_(std::move(system)), fd_(fd), path_(std::move(path)) {}
    ~LinuxHandle() override { system_->Close(fd_); }
    LinuxHandle(const LinuxHandle&) = delete;
    LinuxHandle& operator=(const LinuxHandle&) = delete;

    DeviceStatus VolumeControl(VolumeOperation) override { return NotAvailable("volume control"); }

protected:
    // Shared ownership keeps the system object alive until the destructor has closed the
    // descriptor through it, even if the backend is gone by then.
    std::shared_ptr<LinuxSystem> system_;
    int fd_;
    std::string path_;
};

// Works with two names of one disk: path_ and fd_ belong to the SCSI generic node that takes the
// commands, disk_ is the block device name under which sysfs and the disk-use check know it.
class ScsiGenericHandle final : public LinuxHandle {
public:
    ScsiGenericHandle(std::shared_ptr<LinuxSystem> system, int fd, std::string path, std::string disk)
        : LinuxHandle(std::move(system), fd, std::move(path)), disk_(std::move(disk)) {}

    DeviceStatus QueryProperties(DeviceProperties& out) override {
        out = DeviceProperties{};
        // The link's target is the device's path through the buses, so its text tells USB and ATA
        // apart. If the link cannot be read, the disk counts as gone.
        auto link = system_->ReadLink("/sys/block/" + disk_);
        if (!link) return DeviceStatus::Error(DeviceErrorKind::NoDevice, disk_ + " has gone");
        out.systemDisk = ReadLinuxDiskUse(*system_).InUse(disk_);
        // USB is tested first and returns early, so scsiAddress keeps its default for a USB disk.
        if (link->find("/usb") != std::string::npos) {
            out.busType = StorageBusType::Usb;
            return DeviceStatus::Ok();
        }
        out.busType = link->find("/ata") != std::string::npos ? StorageBusType::Sata : StorageBusType::Scsi;
        sg_scsi_id id{};
        int result = system_->Ioctl(fd_, SG_GET_SCSI_ID, &id);
        if (result < 0) return FromErrno(result, path_);
        out.scsiAddress = ScsiAddress{static_cast<std::uint8_t>(id.host_no),
                                      static_cast<std::uint8_t>(id.channel),
                                      static_cast<std::uint8_t>(id.scsi_id),
                                      static_cast<std::uint8_t>(id.lun)};
        return DeviceStatus::Ok();
    }

    DeviceStatus ScsiPassThrough(ScsiRequest& request) override {
        if (auto check = ValidateRequest(request); !check) return check;
        // The results are cleared before the ioctl, so that a request object used again does not
        // show the last command's status or sense data after a failure.
        request.scsiStatus = 0;
        request.senseLength = 0;
        request.transferred = 0;
        request.sense.fill(0);
        sg_io_hdr_t header{};
        header.interface_id = 'S';
        header.dxfer_direction = request.direction == DataDirection::In    ? SG_DXFER_FROM_DEV
                                 : request.direction == DataDirection::Out ? SG_DXFER_TO_DEV
                                                                           : SG_DXFER_NONE;
        header.cmd_len = request.cdbLength;
        header.mx_sb_len = static_cast<unsigned char>(request.sense.size());
        header.dxfer_len = static_cast<unsigned>(request.data.size());
        header.dxferp = request.data.empty() ? nullptr : request.data.data();
        header.cmdp = request.cdb.data();
        header.sbp = request.sense.data();
        // A timeout of 0 means 60 seconds here.
        header.timeout = TimeoutMs(request.timeoutSeconds == 0 ? 60 : request.timeoutSeconds);
        int result = system_->Ioctl(fd_, SG_IO, &header);
        if (result < 0) return FromErrno(result, path_ + " SG_IO");
        // The kernel's own counts are trusted only within the buffers we gave it.
        request.senseLength = std::min<std::uint8_t>(header.sb_len_wr, static_cast<std::uint8_t>(kSenseBytes));
        // resid is the part of the buffer that was not transferred: 4096 bytes with a resid of 512
        // give 3584. The clamp keeps a negative or too large count from making the subtraction
        // wrap.
        int resid = std::clamp(header.resid, 0, static_cast<int>(header.dxfer_len));
        request.transferred = header.dxfer_len - static_cast<unsigned>(resid);
        // A bad device status is not made an error here. AtaPassThrough depends on this, since the
        // registers it asks for can arrive as sense data with a non-zero status.
        request.scsiStatus = header.status;
        constexpr unsigned short kDidNoConnect = 0x01, kDidBusBusy = 0x02, kDidTimeOut = 0x03;
        // The host status tells of the transport, not of the disk. It is checked after the counts,
        // status and sense length are stored, so a caller has them even when an error is returned.
        if (header.host_status == kDidNoConnect)
            return DeviceStatus::Error(DeviceErrorKind::NoDevice, path_ + ": device not connected");
        if (header.host_status == kDidTimeOut)
            return DeviceStatus::Error(DeviceErrorKind::TimedOut, path_ + ": command timed out");
        if (header.host_status == kDidBusBusy || header.host_status > kDidTimeOut)
            return DeviceStatus::Error(DeviceErrorKind::Failed,
                                       path_ + ": host status " + std::to_string(header.host_status));
        return DeviceStatus::Ok();
    }

    // ATA commands reach a SCSI disk through ATA PASS-THROUGH(16), asking for the task file back.
    DeviceStatus AtaPassThrough(AtaRequest& request) override {
        if (auto check = ValidateRequest(request); !check) return check;
        ScsiRequest scsi;
        scsi.cdbLength = 16;
        scsi.direction = request.direction;
        scsi.data = request.data;
        scsi.timeoutSeconds = request.timeoutSeconds;
        auto& cdb = scsi.cdb;
        // The protocol follows from direction and DMA: 3 without data, 6 for DMA either way, 4 for
        // PIO in and 5 for PIO out. Shifted left with the extended flag in bit 0, an extended PIO
        // read gives 9.
        unsigned protocol = request.direction == DataDirection::None ? 3 : request.dma ? 6
                            : request.direction == DataDirection::In ? 4 : 5;
        cdb[0] = 0x85;
        cdb[1] = static_cast<std::uint8_t>(protocol << 1 | (request.extended ? 1 : 0));
        cdb[2] = 0x20;  // return the task file
        // With data, the byte becomes 0x2E for a read and 0x26 for a write; 0x08 is the direction
        // bit. Without data it stays 0x20.
        if (request.direction != DataDirection::None)
            cdb[2] |= static_cast<std::uint8_t>(0x06 | (request.direction == DataDirection::In ? 0x08 : 0));
        const AtaTaskFile& p = request.previous;
        const AtaTaskFile& c = request.current;
        // The previous registers hold the upper bytes of a 48-bit command and go into the CDB
        // interleaved with the current ones. A 28-bit command leaves them out.
        if (request.extended) {
            cdb[3] = p.features; cdb[5] = p.sectorCount; cdb[7] = p.lbaLow; cdb[9] = p.lbaMid;
            cdb[11] = p.lbaHigh;
        }
        cdb[4] = c.features; cdb[6] = c.sectorCount; cdb[8] = c.lbaLow; cdb[10] = c.lbaMid;
        cdb[12] = c.lbaHigh; cdb[13] = c.device; cdb[14] = c.command;
        auto status = ScsiPassThrough(scsi);
        if (!status) return status;
        // The sense data is tried before the SCSI status because a disk asked for its registers
        // may answer with CHECK CONDITION even on success. If registers came back, the call is Ok
        // and the caller judges the ATA outcome from them.
        if (ReturnedTaskFile(scsi, request)) {
            // taken from the sense data
        } else if (scsi.scsiStatus == 0) {
            // Good status without registers: only the status byte is filled in, and the other
            // current registers still hold what was sent.
            request.current.command = 0x50;  // device ready, no error
        } else {
            return DeviceStatus::Error(DeviceErrorKind::Failed,
                                       path_ + ": ATA pass-through status " + std::to_string(scsi.scsiStatus));
        }
        return DeviceStatus::Ok();
    }

    // The task file the device returned, from either sense format: descriptor sense carries the
    // whole 48-bit register set, fixed sense (what many bridges answer) the low bytes only.
    static bool ReturnedTaskFile(const ScsiRequest& scsi, AtaRequest& request) {
        const auto& s = scsi.sense;
        const std::size_t length = std::min<std::size_t>(scsi.senseLength, kSenseBytes);
        AtaTaskFile& c = request.current;
        AtaTaskFile& p = request.previous;
        // Masking bit 0 accepts both 0x72 and 0x73, the current and the deferred form of
        // descriptor sense.
        if (length >= 8 && (s[0] & 0x7E) == 0x72) {
            // Byte 7 gives the length after the 8-byte header, but what was really received is the
            // upper limit.
            const std::size_t end = std::min<std::size_t>(length, 8u + s[7]);
            // Descriptors have a 2-byte head whose second byte is the length of the rest, hence
            // the step. The loop needs 14 bytes left for a full ATA descriptor: with 22 bytes of
            // sense and byte 7 equal to 14, one at offset 8 just fits.
            for (std::size_t d = 8; d + 14 <= end; d += 2u + s[d + 1]) {
                if (s[d] != 0x09) continue;
                // In a returned task file the features field carries the error register and the
                // command field carries the status register.
                c.features = s[d + 3];
                c.sectorCount = s[d + 5];
                c.lbaLow = s[d + 7];
                c.lbaMid = s[d + 9];
                c.lbaHigh = s[d + 11];
                c.device = s[d + 12];
                c.command = s[d + 13];
                if (request.extended) {
                    p.sectorCount = s[d + 4];
                    p.lbaLow = s[d + 6];
                    p.lbaMid = s[d + 8];
                    p.lbaHigh = s[d + 10];
                }
                return true;
            }
            return false;
        }
        // Fixed format with "ATA pass-through information available" (0x00/0x1D).
        if (length >= 14 && (s[0] & 0x7E) == 0x70 && s[12] == 0x00 && s[13] == 0x1D) {
            c.features = s[3];
            c.command = s[4];
            c.device = s[5];
            c.sectorCount = s[6];
            c.lbaLow = s[9];
            c.lbaMid = s[10];
            c.lbaHigh = s[11];
            // The upper bytes do not fit this format; it only says whether they are zero.
            if (request.extended && !(s[8] & 0x40)) p.sectorCount = 0;
            // The two bits are separate: 0x40 speaks for the upper sector count, 0x20 for the
            // three upper LBA bytes. Where a bit is set, the previous field keeps the value it had
            // in the request.
            if (request.extended && !(s[8] & 0x20)) p.lbaLow = p.lbaMid = p.lbaHigh = 0;
            return true;
        }
        return false;
    }

    DeviceStatus NvmeCommand(NvmeRequest&) override { return NotAvailable("NVMe pass-through on a SCSI disk"); }
    DeviceStatus DriverControl(DriverControlRequest&) override { return NotAvailable("the NVMe driver control"); }

private:
    std::string disk_;
};

// Uses two descriptors: fd_ on the controller node for admin commands, and namespaceFd_ on the
// block device for I/O commands. The second is opened by the first I/O command, so a handle used
// for admin work alone does not claim the disk.
class NvmeControllerHandle final : public LinuxHandle {
public:
    NvmeControllerHandle(std::shared_ptr<LinuxSystem> system, int fd, std::string path, unsigned controller,
                         LinuxNvmeNamespace nameSpace, int port)
        : LinuxHandle(std::move(system), fd, std::move(path)), controller_(controller),
          nameSpace_(std::move(nameSpace.disk)), nsid_(nameSpace.nsid), port_(port) {}
    ~NvmeControllerHandle() override {
        // This body runs before the base destructor, so system_ is still there; the base then
        // closes the controller's descriptor.
        if (namespaceFd_ >= 0) system_->Close(namespaceFd_);
    }

    DeviceStatus QueryProperties(DeviceProperties& out) override {
        out = DeviceProperties{};
        out.busType = StorageBusType::Nvme;
        out.systemDisk = !nameSpace_.empty() && ReadLinuxDiskUse(*system_).InUse(nameSpace_);
        // The port is the one the port-path routes open ("\\.\ScsiN:").
        const unsigned nsid = nsid_;
        // An unknown port is given as 0xFF. The last field counts from 0 while NSIDs count from 1,
        // so NSID 1 becomes 0; an unknown NSID becomes 0 as well.
        out.scsiAddress = ScsiAddress{static_cast<std::uint8_t>(port_ < 0 ? 0xFF : port_), 0, 0,
                                      static_cast<std::uint8_t>(nsid > 0 ? nsid - 1 : 0)};
        return DeviceStatus::Ok();
    }

    DeviceStatus ScsiPassThrough(ScsiRequest&) override { return NotAvailable("SCSI pass-through on NVMe"); }
    DeviceStatus AtaPassThrough(AtaRequest&) override { return NotAvailable("ATA pass-through on NVMe"); }

    DeviceStatus NvmeCommand(NvmeRequest& request) override {
        if (auto check = ValidateRequest(request); !check) return check;
        request.completion.fill(0);
        int fd = fd_;
        std::string target = path_;
        if (request.queue == NvmeQueue::Io) {
            // I/O commands belong to the namespace: the controller node would take them on any
            // namespace, and the exclusive open keeps a mounted namespace out of reach.
            if (auto status = OpenNamespace(); !status) return status;
            fd = namespaceFd_;
            target = "/dev/" + nameSpace_;
        }
        // Dword n of the 64-byte submission entry lies at byte 4n, so dword 10 is at 40. Dwords 4
        // to 9, with the metadata and data pointers, are not copied, because the kernel builds its
        // own from addr and data_len.
        const std::uint8_t* sqe = request.submission.data();
        nvme_passthru_cmd command{};
        command.opcode = sqe[0];
        command.flags = sqe[1];
        command.nsid = LoadLe32(sqe + 4);
        // The kernel refuses an I/O command on a namespace's node whose NSID is not that
        // namespace's own ("nsid (1) in cmd does not match nsid (2)").
        if (request.queue == NvmeQueue::Io && nsid_ != 0 && !QemuFault("caller-nsid")) command.nsid = nsid_;
        command.cdw2 = LoadLe32(sqe + 8);
        command.cdw3 = LoadLe32(sqe + 12);
        command.addr = reinterpret_cast<std::uintptr_t>(request.data.empty() ? nullptr : request.data.data());
        command.data_len = static_cast<std::uint32_t>(request.data.size());
        command.cdw10 = LoadLe32(sqe + 40);
        command.cdw11 = LoadLe32(sqe + 44);
        command.cdw12 = LoadLe32(sqe + 48);
        command.cdw13 = LoadLe32(sqe + 52);
        command.cdw14 = LoadLe32(sqe + 56);
        command.cdw15 = LoadLe32(sqe + 60);
        // A timeout of 0 is passed on as 0 here, unlike in the SG_IO path, where it becomes 60
        // seconds.
        command.timeout_ms = TimeoutMs(request.timeoutSeconds);
        unsigned long code = request.queue == NvmeQueue::Admin ? NVME_IOCTL_ADMIN_CMD : NVME_IOCTL_IO_CMD;
        int result = system_->Ioctl(fd, code, &command);
        if (result < 0) return FromErrno(result, target + " NVMe command");
        // A positive result is the completion's status field; the command was carried.
        StoreLe32(request.completion.data(), command.result);
        // In the completion's dword 3 the status field starts at bit 17, above the phase bit,
        // which stays 0. A result of 2 is stored as 0x00040000, and success as 0.
        StoreLe32(request.completion.data() + 12, static_cast<std::uint32_t>(result & 0x7FFF) << 17);
        return DeviceStatus::Ok();
    }

    // Answers two driver queries from sysfs without sending a command to the disk.
    DeviceStatus DriverControl(DriverControlRequest& request) override {
        if (auto check = ValidateRequest(request); !check) return check;
        std::string device = "/sys/class/nvme/nvme" + std::to_string(controller_) + "/device";
        switch (request.code) {
        case kDriverControlLocationId: {
            if (request.data.size() < 4)
                return DeviceStatus::Error(DeviceErrorKind::InvalidRequest, "location id needs 4 bytes");
            auto link = system_->ReadLink(device);
            auto path = link ? PciAddressesIn(*link) : std::vector<std::string>{};
            std::optional<std::tuple<unsigned, unsigned, unsigned>> address;
            if (!path.empty()) address = BusDeviceFunction(path.front());
            // A link that cannot be read, has no PCI address or has one that does not parse ends
            // here.
            if (!address) return DeviceStatus::Error(DeviceErrorKind::NoDevice, path_ + ": no PCI address");
            auto [bus, slot, function] = *address;
            // Byte 0 device, byte 1 function, byte 2 bus: the callers take bytes 0 and 2.
            StoreLe32(request.data.data(), slot | function << 8 | bus << 16);
            request.returnCode = 0;
            return DeviceStatus::Ok();
        }
        case kDriverControlMaxPayload: {
            if (request.data.size() < 4)
                return DeviceStatus::Error(DeviceErrorKind::InvalidRequest, "payload size needs 4 bytes");
            auto config = system_->ReadFile(device + "/config", 256);
            // A readable file may still give no value: the search stops at the end of what was
            // read, so a short read without the capability ends in the error below.
            auto payload = config ? MaxPayloadFromConfig(*config) : std::nullopt;
            if (!payload) return DeviceStatus::Error(DeviceErrorKind::Failed, path_ + ": PCI config unreadable");
            StoreLe32(request.data.data(), *payload);
            request.returnCode = 0;
            return DeviceStatus::Ok();
        }
        default:
            // Stopping and resuming the maker's driver: the kernel's NVMe driver stays bound here,
            // and the callers take this answer as a driver that cannot be stopped.
            return NotAvailable("driver control code " + std::to_string(request.code));
        }
    }

    // Device Control of the PCI Express capability, bits 7..5: 128 << n bytes.
    static std::optional<std::uint32_t> MaxPayloadFromConfig(const std::string& config) {
        auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(config[i]); };
        // The standard header is 64 bytes long, so from here on the list pointer at 0x34 can be
        // read.
        if (config.size() < 64) return std::nullopt;
        std::size_t pointer = byte(0x34) & 0xFC;
        // A pointer below 0x40 ends the list. The 192 bytes after the header hold at most 48
        // entries of 4 bytes, so the hop limit does not cut a proper list but stops one that
        // loops. The + 10 covers the two bytes read at offsets 8 and 9.
        for (int hops = 0; hops < 48 && pointer >= 0x40 && pointer + 10 <= config.size(); ++hops) {
            if (byte(pointer) == 0x10) {
                unsigned control = byte(pointer + 8) | byte(pointer + 9) << 8;
                // A control word of 0x2830 has 1 in bits 7..5 and so gives 256 bytes.
                return 128u << ((control >> 5) & 7);
            }
            pointer = byte(pointer + 1) & 0xFC;
        }
        return std::nullopt;
    }

private:
    // NvmeCommand calls this before it fills in the NSID, because opening may be what makes nsid_
    // known. A descriptor that is already open is kept and not checked again.
    DeviceStatus OpenNamespace() {
        if (namespaceFd_ >= 0) return DeviceStatus::Ok();
        if (nameSpace_.empty()) return DeviceStatus::Error(DeviceErrorKind::NoDevice, path_ + " has no namespace");
        const std::string node = "/dev/" + nameSpace_;
        // On a block device O_EXCL makes the open fail with EBUSY while a mount or another
        // exclusive holder has it.
        int fd = system_->Open(node, O_RDWR | O_EXCL);
        if (fd == -EBUSY)
            return DeviceStatus::Error(DeviceErrorKind::Failed, node + " is in use by this host; not written");
        if (fd < 0) return FromErrno(fd, node);
        // The open node itself says which NSID it is; sysfs may be silent on an older kernel. A
        // node that answers another NSID than the one this handle was opened for is another
        // namespace under the same name (the first was detached, and the kernel gave its name to
        // the next): nothing is sent to it.
        const int answered = system_->Ioctl(fd, NVME_IOCTL_ID, nullptr);
        // Without a positive answer, or without an NSID to compare it with, the node is accepted
        // as it is.
        if (answered > 0 && nsid_ != 0 && static_cast<unsigned>(answered) != nsid_) {
            system_->Close(fd);
            return DeviceStatus::Error(DeviceErrorKind::NoDevice,
                                       node + " is now NSID " + std::to_string(answered) + ", not NSID " +
                                           std::to_string(nsid_) + "; nothing sent");
        }
        if (answered > 0) nsid_ = static_cast<unsigned>(answered);
        // Stored only after the check, so a refused node is not kept and the next I/O command
        // starts over.
        namespaceFd_ = fd;
        return DeviceStatus::Ok();
    }

    // Serves to build the controller's sysfs path.
    unsigned controller_;
    std::string nameSpace_;   // block device of the I/O commands, "nvme0n1"; empty: none
    unsigned nsid_;           // its NSID; 0: not known
    // Negative when no port is known; QueryProperties then reports 0xFF.
    int port_;
    int namespaceFd_ = -1;
};

}  // namespace

// ---- the backend ------------------------------------------------------------------------------

LinuxDeviceBackend::LinuxDeviceBackend(std::shared_ptr<LinuxSystem> system)
    : system_(std::move(system)), numbers_(LinuxDiskNumbers::For(system_)) {}

namespace {

// Tools that write raw sectors or format must never reach a disk the host runs from.
DeviceStatus RefuseInUse(LinuxSystem& system, const LinuxDiskUse& use, const std::vector<std::string>& disks,
                         const std::string& what) {
    // One disk in use is enough to refuse them all, and either test can decide it. An empty list
    // passes, so a controller without namespaces can be opened.
    for (const auto& disk : disks) {
        if (use.InUse(disk) || BlockDeviceClaimed(system, disk))
            return DeviceStatus::Error(DeviceErrorKind::Failed,
                                       what + ": " + disk + " is in use by this host (mounted, swap or a volume); not opened");
    }
    return DeviceStatus::Ok();
}

}  // namespace

// Both routes to an NVMe device end here, by port with an empty ioDisk and by drive number with
// the disk's name.
DeviceStatus LinuxDeviceBackend::OpenController(unsigned controller, const std::string& ioDisk, int port,
                                                std::unique_ptr<DeviceHandle>& out) {
    const std::string path = "/dev/nvme" + std::to_string(controller);
    std::vector<LinuxNvmeNamespace> namespaces;
    std::vector<std::string> disks;
    for (const auto& c : ListLinuxNvmeControllers(*system_)) {
        if (c.number != controller) continue;
        namespaces = c.namespaces;
        disks = c.Disks();
    }
    // Admin commands (a format, a vendor erase) reach every namespace of the controller.
    if (auto refused = RefuseInUse(*system_, ReadLinuxDiskUse(*system_), disks, path); !refused) return refused;
    LinuxNvmeNamespace ioNamespace;
    // An empty ioDisk matches nothing, so a port open takes the controller's first namespace. With
    // no namespaces at all, ioNamespace stays at its default.
    auto wanted = std::find_if(namespaces.begin(), namespaces.end(), [&](const auto& n) { return n.disk == ioDisk; });
    if (wanted != namespaces.end()) ioNamespace = *wanted;
    else if (!namespaces.empty()) ioNamespace = namespaces.front();
    // The ioctls need no write access to the controller node; only the namespace is opened for
    // writing, exclusively, when an I/O command comes.
    int fd = system_->Open(path, O_RDONLY);
    if (fd < 0) return FromErrno(fd, path);
    out = std::make_unique<NvmeControllerHandle>(system_, fd, path, controller, std::move(ioNamespace), port);
    return DeviceStatus::Ok();
}

DeviceStatus LinuxDeviceBackend::Open(const DeviceName& name, std::unique_ptr<DeviceHandle>& out) {
    // Cleared first, so a failed open does not leave the caller with the handle of an earlier one.
    out.reset();
    switch (name.kind) {
    case DeviceNameKind::Volume:
        return NotAvailable("drive letter " + std::string(1, name.letter));
    case DeviceNameKind::ScsiPort: {
        if (QemuFault("no-port")) return DeviceStatus::Error(DeviceErrorKind::NoDevice, "no SCSI port (fault no-port)");
        // A port stands for an NVMe controller and not for a SCSI host adapter.
        auto controller = numbers_->ResolvePort(name.number);
        if (!controller) return DeviceStatus::Error(DeviceErrorKind::NoDevice, "no SCSI port " + std::to_string(name.number));
        return OpenController(*controller, {}, name.number, out);
    }
    case DeviceNameKind::PhysicalDrive:
        break;
    }
    // Only the physical drive case comes here; the other two have returned.
    auto found = numbers_->Resolve(name.number);
    if (!found) return DeviceStatus::Error(DeviceErrorKind::NoDevice, "no disk " + std::to_string(name.number));
    const std::string& disk = *found;
    if (ParseLinuxNvmeDiskName(disk)) {
        // Under native multipath the "X" of "nvmeXnY" names the subsystem: the controller is the
        // one whose sysfs node carries the namespace.
        const auto controllers = ListLinuxNvmeControllers(*system_);
        const LinuxNvmeController* controller = LinuxNvmeControllerOf(controllers, disk);
        if (!controller) return DeviceStatus::Error(DeviceErrorKind::NoDevice, "no NVMe controller for " + disk);
        return OpenController(controller->number, disk, numbers_->PortOfController(controller->number), out);
    }
    // The directory holds the name of the disk's generic node, such as "sg2". A disk the SCSI
    // layer does not serve has none and cannot take pass-through commands.
    auto generic = system_->ListDirectory("/sys/block/" + disk + "/device/scsi_generic");
    if (generic.empty()) return NotAvailable("a SCSI generic device for " + disk);
    // The use check comes before the node is opened, because the generic node accepts commands
    // even while the block device is mounted.
    if (auto refused = RefuseInUse(*system_, ReadLinuxDiskUse(*system_), {disk}, "/dev/" + disk); !refused) return refused;
    std::string path = "/dev/" + generic.front();
    // O_NONBLOCK keeps the open from waiting while another process holds the generic node
    // exclusively.
    int fd = system_->Open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) return FromErrno(fd, path);
    out = std::make_unique<ScsiGenericHandle>(system_, fd, path, disk);
    return DeviceStatus::Ok();
}

}  // namespace platform
