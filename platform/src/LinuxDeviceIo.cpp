#include "platform/LinuxDeviceIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <tuple>

namespace platform {
namespace {

class RealSystem final : public LinuxSystem {
public:
    int Open(const std::string& path, int flags) override {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }
    void Close(int fd) override { ::close(fd); }
    int Ioctl(int fd, unsigned long request, void* argument) override {
        int result = ::ioctl(fd, request, argument);
        return result >= 0 ? result : -errno;
    }
    std::vector<std::string> ListDirectory(const std::string& path) override {
        std::vector<std::string> names;
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return names;
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        return names;
    }
    std::optional<std::string> ReadLink(const std::string& path) override {
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) return std::nullopt;
        return std::string(target, static_cast<std::size_t>(n));
    }
    std::optional<std::string> ReadFile(const std::string& path, std::size_t maxBytes) override {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string bytes(maxBytes, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(maxBytes));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return bytes;
    }
};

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

std::uint32_t TimeoutMs(std::uint32_t seconds) {
    std::uint64_t ms = static_cast<std::uint64_t>(seconds) * 1000u;
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(ms);
}

// Parses "<prefix><digits>" and nothing else.
std::optional<unsigned> NumberAfter(std::string_view text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix || text.size() == prefix.size() ||
        text.size() > prefix.size() + 6)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

struct NvmeDiskName {
    unsigned controller = 0;
    unsigned nameSpace = 0;
};

// "nvme<c>n<n>" exactly (partitions and multipath "c" nodes are not disks of ours).
std::optional<NvmeDiskName> ParseNvmeDisk(std::string_view name) {
    if (name.substr(0, 4) != "nvme") return std::nullopt;
    auto n = name.find('n', 4);
    if (n == std::string_view::npos) return std::nullopt;
    auto controller = NumberAfter(name.substr(0, n), "nvme");
    auto nameSpace = NumberAfter(name.substr(n), "n");
    if (!controller || !nameSpace) return std::nullopt;
    return NvmeDiskName{*controller, *nameSpace};
}

bool IsScsiDisk(std::string_view name) {
    if (name.size() < 3 || name.size() > 6 || name.substr(0, 2) != "sd") return false;
    return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The last path component that looks like a PCI address "dddd:bb:dd.f".
std::optional<std::tuple<unsigned, unsigned, unsigned>> PciAddressIn(const std::string& link) {
    std::optional<std::tuple<unsigned, unsigned, unsigned>> found;
    std::size_t start = 0;
    while (start <= link.size()) {
        std::size_t end = link.find('/', start);
        if (end == std::string::npos) end = link.size();
        std::string part = link.substr(start, end - start);
        unsigned domain, bus, device, function;
        char tail;
        if (part.size() == 12 &&
            std::sscanf(part.c_str(), "%4x:%2x:%2x.%1x%c", &domain, &bus, &device, &function, &tail) == 4)
            found = std::make_tuple(bus, device, function);
        start = end + 1;
    }
    return found;
}

// Whether the host itself uses a disk: one of its nodes ("/dev/sda", "/dev/sda2") is mounted or
// swapped on, or the disk or a partition of it carries a volume built on top (LVM, RAID, crypt).
bool DiskInUse(LinuxSystem& system, const std::string& disk) {
    auto namesDisk = [&](std::string_view line) {
        const std::string node = "/dev/" + disk;
        if (line.substr(0, node.size()) != node) return false;
        std::string_view rest = line.substr(node.size());
        // A partition: digits after "sda", "p" and digits after a name that ends in one.
        const bool pForm = !disk.empty() && disk.back() >= '0' && disk.back() <= '9';
        if (pForm && !rest.empty() && rest[0] == 'p' && rest.size() > 1 && rest[1] >= '0' && rest[1] <= '9')
            rest.remove_prefix(1);
        else if (pForm && !rest.empty() && rest[0] >= '0' && rest[0] <= '9')
            return false;   // nvme0n10 is not a partition of nvme0n1
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        return digits == rest.size() || rest[digits] == ' ' || rest[digits] == '\t';
    };
    for (const char* table : {"/proc/self/mounts", "/proc/swaps"}) {
        auto text = system.ReadFile(table, 1u << 20);
        if (!text) continue;
        std::size_t start = 0;
        while (start < text->size()) {
            std::size_t end = text->find('\n', start);
            if (end == std::string::npos) end = text->size();
            if (namesDisk(std::string_view(*text).substr(start, end - start))) return true;
            start = end + 1;
        }
    }
    const std::string base = "/sys/block/" + disk;
    if (!system.ListDirectory(base + "/holders").empty()) return true;
    for (const std::string& entry : system.ListDirectory(base)) {
        if (entry.rfind(disk, 0) == 0 && !system.ListDirectory(base + "/" + entry + "/holders").empty()) return true;
    }
    return false;
}

// ---- handles ------------------------------------------------------------------------------

class LinuxHandle : public DeviceHandle {
public:
    LinuxHandle(std::shared_ptr<LinuxSystem> system, int fd, std::string path)
        : system_(std::move(system)), fd_(fd), path_(std::move(path)) {}
    ~LinuxHandle() override { system_->Close(fd_); }
    LinuxHandle(const LinuxHandle&) = delete;
    LinuxHandle& operator=(const LinuxHandle&) = delete;

    DeviceStatus VolumeControl(VolumeOperation) override { return NotAvailable("volume control"); }

protected:
    std::shared_ptr<LinuxSystem> system_;
    int fd_;
    std::string path_;
};

class ScsiGenericHandle final : public LinuxHandle {
public:
    ScsiGenericHandle(std::shared_ptr<LinuxSystem> system, int fd, std::string path, std::string disk)
        : LinuxHandle(std::move(system), fd, std::move(path)), disk_(std::move(disk)) {}

    DeviceStatus QueryProperties(DeviceProperties& out) override {
        out = DeviceProperties{};
        auto link = system_->ReadLink("/sys/block/" + disk_);
        if (!link) return DeviceStatus::Error(DeviceErrorKind::NoDevice, disk_ + " has gone");
        out.systemDisk = DiskInUse(*system_, disk_);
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
        header.timeout = TimeoutMs(request.timeoutSeconds == 0 ? 60 : request.timeoutSeconds);
        int result = system_->Ioctl(fd_, SG_IO, &header);
        if (result < 0) return FromErrno(result, path_ + " SG_IO");
        // The kernel's own counts are trusted only within the buffers we gave it.
        request.senseLength = std::min<std::uint8_t>(header.sb_len_wr, static_cast<std::uint8_t>(kSenseBytes));
        int resid = std::clamp(header.resid, 0, static_cast<int>(header.dxfer_len));
        request.transferred = header.dxfer_len - static_cast<unsigned>(resid);
        request.scsiStatus = header.status;
        constexpr unsigned short kDidNoConnect = 0x01, kDidBusBusy = 0x02, kDidTimeOut = 0x03;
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
        unsigned protocol = request.direction == DataDirection::None ? 3 : request.dma ? 6
                            : request.direction == DataDirection::In ? 4 : 5;
        cdb[0] = 0x85;
        cdb[1] = static_cast<std::uint8_t>(protocol << 1 | (request.extended ? 1 : 0));
        cdb[2] = 0x20;  // return the task file
        if (request.direction != DataDirection::None)
            cdb[2] |= static_cast<std::uint8_t>(0x06 | (request.direction == DataDirection::In ? 0x08 : 0));
        const AtaTaskFile& p = request.previous;
        const AtaTaskFile& c = request.current;
        if (request.extended) {
            cdb[3] = p.features; cdb[5] = p.sectorCount; cdb[7] = p.lbaLow; cdb[9] = p.lbaMid;
            cdb[11] = p.lbaHigh;
        }
        cdb[4] = c.features; cdb[6] = c.sectorCount; cdb[8] = c.lbaLow; cdb[10] = c.lbaMid;
        cdb[12] = c.lbaHigh; cdb[13] = c.device; cdb[14] = c.command;
        auto status = ScsiPassThrough(scsi);
        if (!status) return status;
        const auto& s = scsi.sense;
        if (scsi.senseLength >= 22 && (s[0] & 0x7F) == 0x72 && s[8] == 0x09) {
            request.current.features = s[11];
            request.current.sectorCount = s[13];
            request.current.lbaLow = s[15];
            request.current.lbaMid = s[17];
            request.current.lbaHigh = s[19];
            request.current.device = s[20];
            request.current.command = s[21];
        } else if (scsi.scsiStatus == 0) {
            request.current.command = 0x50;  // device ready, no error
        } else {
            return DeviceStatus::Error(DeviceErrorKind::Failed,
                                       path_ + ": ATA pass-through status " + std::to_string(scsi.scsiStatus));
        }
        return DeviceStatus::Ok();
    }

    DeviceStatus NvmeCommand(NvmeRequest&) override { return NotAvailable("NVMe pass-through on a SCSI disk"); }
    DeviceStatus DriverControl(DriverControlRequest&) override { return NotAvailable("the NVMe driver control"); }

private:
    std::string disk_;
};

class NvmeControllerHandle final : public LinuxHandle {
public:
    NvmeControllerHandle(std::shared_ptr<LinuxSystem> system, int fd, std::string path, unsigned controller,
                         unsigned nameSpace)
        : LinuxHandle(std::move(system), fd, std::move(path)), controller_(controller), nameSpace_(nameSpace) {}

    DeviceStatus QueryProperties(DeviceProperties& out) override {
        out = DeviceProperties{};
        out.busType = StorageBusType::Nvme;
        out.systemDisk = DiskInUse(*system_, "nvme" + std::to_string(controller_) + "n" + std::to_string(nameSpace_));
        // The controller number is the port the port-path routes open ("\\.\ScsiN:").
        out.scsiAddress = ScsiAddress{static_cast<std::uint8_t>(controller_), 0, 0,
                                      static_cast<std::uint8_t>(nameSpace_ > 0 ? nameSpace_ - 1 : 0)};
        return DeviceStatus::Ok();
    }

    DeviceStatus ScsiPassThrough(ScsiRequest&) override { return NotAvailable("SCSI pass-through on NVMe"); }
    DeviceStatus AtaPassThrough(AtaRequest&) override { return NotAvailable("ATA pass-through on NVMe"); }

    DeviceStatus NvmeCommand(NvmeRequest& request) override {
        if (auto check = ValidateRequest(request); !check) return check;
        request.completion.fill(0);
        const std::uint8_t* sqe = request.submission.data();
        nvme_passthru_cmd command{};
        command.opcode = sqe[0];
        command.flags = sqe[1];
        command.nsid = LoadLe32(sqe + 4);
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
        command.timeout_ms = TimeoutMs(request.timeoutSeconds);
        unsigned long code = request.queue == NvmeQueue::Admin ? NVME_IOCTL_ADMIN_CMD : NVME_IOCTL_IO_CMD;
        int result = system_->Ioctl(fd_, code, &command);
        if (result < 0) return FromErrno(result, path_ + " NVMe command");
        // A positive result is the completion's status field; the command was carried.
        StoreLe32(request.completion.data(), command.result);
        StoreLe32(request.completion.data() + 12, static_cast<std::uint32_t>(result & 0x7FFF) << 17);
        return DeviceStatus::Ok();
    }

    DeviceStatus DriverControl(DriverControlRequest& request) override {
        if (auto check = ValidateRequest(request); !check) return check;
        std::string device = "/sys/class/nvme/nvme" + std::to_string(controller_) + "/device";
        switch (request.code) {
        case kDriverControlLocationId: {
            if (request.data.size() < 4)
                return DeviceStatus::Error(DeviceErrorKind::InvalidRequest, "location id needs 4 bytes");
            auto link = system_->ReadLink(device);
            auto address = link ? PciAddressIn(*link) : std::nullopt;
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
            auto payload = config ? MaxPayloadFromConfig(*config) : std::nullopt;
            if (!payload) return DeviceStatus::Error(DeviceErrorKind::Failed, path_ + ": PCI config unreadable");
            StoreLe32(request.data.data(), *payload);
            request.returnCode = 0;
            return DeviceStatus::Ok();
        }
        default:
            return NotAvailable("driver control code " + std::to_string(request.code));
        }
    }

    // Device Control of the PCI Express capability, bits 7..5: 128 << n bytes.
    static std::optional<std::uint32_t> MaxPayloadFromConfig(const std::string& config) {
        auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(config[i]); };
        if (config.size() < 64) return std::nullopt;
        std::size_t pointer = byte(0x34) & 0xFC;
        for (int hops = 0; hops < 48 && pointer >= 0x40 && pointer + 10 <= config.size(); ++hops) {
            if (byte(pointer) == 0x10) {
                unsigned control = byte(pointer + 8) | byte(pointer + 9) << 8;
                return 128u << ((control >> 5) & 7);
            }
            pointer = byte(pointer + 1) & 0xFC;
        }
        return std::nullopt;
    }

private:
    unsigned controller_;
    unsigned nameSpace_;
};

}  // namespace

std::shared_ptr<LinuxSystem> RealLinuxSystem() {
    static auto system = std::make_shared<RealSystem>();
    return system;
}

std::vector<std::string> ListLinuxDisks(LinuxSystem& system) {
    std::vector<std::pair<NvmeDiskName, std::string>> nvme;
    std::vector<std::string> scsi;
    for (auto& name : system.ListDirectory("/sys/block")) {
        if (auto parsed = ParseNvmeDisk(name)) nvme.emplace_back(*parsed, name);
        else if (IsScsiDisk(name)) scsi.push_back(name);
    }
    std::sort(nvme.begin(), nvme.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.controller, a.first.nameSpace) < std::tie(b.first.controller, b.first.nameSpace);
    });
    std::sort(scsi.begin(), scsi.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<std::string> disks;
    for (auto& entry : nvme) disks.push_back(entry.second);
    disks.insert(disks.end(), scsi.begin(), scsi.end());
    return disks;
}

LinuxDeviceBackend::LinuxDeviceBackend(std::shared_ptr<LinuxSystem> system) : system_(std::move(system)) {}

DeviceStatus LinuxDeviceBackend::Open(const DeviceName& name, std::unique_ptr<DeviceHandle>& out) {
    out.reset();
    auto openNvme = [&](unsigned controller, unsigned nameSpace) -> DeviceStatus {
        std::string path = "/dev/nvme" + std::to_string(controller);
        int fd = system_->Open(path, O_RDWR);
        if (fd < 0) return FromErrno(fd, path);
        out = std::make_unique<NvmeControllerHandle>(system_, fd, path, controller, nameSpace);
        return DeviceStatus::Ok();
    };
    switch (name.kind) {
    case DeviceNameKind::Volume:
        return NotAvailable("drive letter " + std::string(1, name.letter));
    case DeviceNameKind::ScsiPort:
        return openNvme(static_cast<unsigned>(name.number), 1);
    case DeviceNameKind::PhysicalDrive:
        break;
    }
    auto disks = ListLinuxDisks(*system_);
    if (name.number < 0 || static_cast<std::size_t>(name.number) >= disks.size())
        return DeviceStatus::Error(DeviceErrorKind::NoDevice, "no disk " + std::to_string(name.number));
    const std::string& disk = disks[static_cast<std::size_t>(name.number)];
    if (auto nvme = ParseNvmeDisk(disk)) return openNvme(nvme->controller, nvme->nameSpace);
    auto generic = system_->ListDirectory("/sys/block/" + disk + "/device/scsi_generic");
    if (generic.empty()) return NotAvailable("a SCSI generic device for " + disk);
    std::string path = "/dev/" + generic.front();
    int fd = system_->Open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) return FromErrno(fd, path);
    out = std::make_unique<ScsiGenericHandle>(system_, fd, path, disk);
    return DeviceStatus::Ok();
}

}  // namespace platform
