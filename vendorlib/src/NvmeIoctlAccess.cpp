#include "NvmeIoctlAccess.h"

#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/QemuFaults.h"
#include "simdrive/NvmeCommand.h"

namespace vendorlib {
namespace {

std::uint32_t Word(const std::uint8_t* block, int n) {
    const std::uint8_t* p = block + n * 4;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Failures the kernel reports itself (no device, bad argument) get their errno above 16 bits
// with a non-zero low byte, apart from every NVMe status.
constexpr std::uint32_t kErrnoFailure = 0x20000;

constexpr std::uint8_t kNvmeWrite = 0x01;
constexpr std::uint8_t kNvmeRead = 0x02;

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

std::uint32_t NumberIn(platform::LinuxSystem& system, const std::string& path, std::uint32_t fallback, int base = 10) {
    auto text = system.ReadFile(path, 64);
    if (!text) return fallback;
    const std::string value = Trimmed(*text);
    char* end = nullptr;
    const unsigned long number = std::strtoul(value.c_str(), &end, base);
    if (value.empty() || !end || *end != '\0' || number > 0xFFFFFFFFul) return fallback;
    return static_cast<std::uint32_t>(number);
}

constexpr std::uint8_t kNamespaceManagement = 0x0D;
constexpr std::uint8_t kNamespaceAttachment = 0x15;

}  // namespace

std::vector<std::string> ParseSlotAddresses(const std::string& text) {
    std::vector<std::string> rows;
    if (Trimmed(text).empty()) return rows;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = Trimmed(text.substr(start, end - start));
        std::transform(item.begin(), item.end(), item.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!item.empty() && !platform::IsPciAddress(item) && platform::IsPciAddress("0000:" + item))
            item = "0000:" + item;   // "03:00.0", as lspci prints it in domain 0
        rows.push_back(platform::IsPciAddress(item) ? item : std::string());
        start = end + 1;
    }
    return rows;
}

NvmeIoctlAccess::NvmeIoctlAccess(std::shared_ptr<platform::LinuxSystem> system) : system_(std::move(system)) {}

NvmeIoctlAccess::~NvmeIoctlAccess() { Close(); }

std::uint32_t NvmeIoctlAccess::StatusOf(int ioctlResult) {
    if (ioctlResult == 0) return 0;
    if (ioctlResult < 0) {
        const int error = -ioctlResult;
        // The NVMe driver cancels a command that timed out, resets the controller and hands the
        // caller EINTR: that is the drive not answering, not a refused command.
        if (error == EINTR || error == ETIMEDOUT) return simdrive::status::kHostTimeout;
        const auto code = static_cast<std::uint32_t>(error) & 0xFF;
        return kErrnoFailure | (code ? code : 0xFF);
    }
    const auto status = static_cast<std::uint32_t>(ioctlResult) & 0x7FFF;
    // A status whose code byte is 0 (a command-specific type) still is a failure: keep it
    // visible in the low byte.
    return (status & 0xFF) ? status : (status << 8) | 0xFE;
}

int NvmeIoctlAccess::Open() {
    Close();
    const auto use = platform::ReadLinuxDiskUse(*system_);
    struct Candidate {
        platform::LinuxNvmeController controller;
        bool maker = false;
    };
    std::vector<Candidate> candidates;
    for (auto& controller : platform::ListLinuxNvmeControllers(*system_)) {
        if (controller.address.empty()) continue;   // not in a PCIe slot of this station
        const bool inUse = std::any_of(controller.namespaces.begin(), controller.namespaces.end(), [&](const auto& n) {
            return use.InUse(n.disk) || platform::BlockDeviceClaimed(*system_, n.disk);
        });
        if (inUse) continue;
        const std::string device = "/sys/class/nvme/nvme" + std::to_string(controller.number) + "/device";
        const bool maker = NumberIn(*system_, device + "/vendor", 0, 16) == kMakerPciVendor;
        candidates.push_back({std::move(controller), maker});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.maker && !b.maker; });
    for (const auto& candidate : candidates) {
        const platform::LinuxNvmeController& found = candidate.controller;
        Controller c;
        c.number = found.number;
        c.address = found.address;
        c.pciPath = found.pciPath;
        // The ioctls need no write access to the controller node; only a namespace is ever
        // opened for writing, exclusively, when sectors are written.
        c.fd = system_->Open("/dev/nvme" + std::to_string(c.number), O_RDONLY);
        if (c.fd < 0) continue;
        SelectNamespace(c, found);
        if (firstFoundRows_.emplace(c.address, nextRow_).second) ++nextRow_;
        controllers_.push_back(std::move(c));
        if (controllers_.size() == 255) break;
    }
    return static_cast<int>(controllers_.size());
}

// Sector I/O goes to the controller's active namespace with the lowest NSID. The kernel's name
// for it follows the order in which namespaces appeared, so it is looked up by NSID every time
// the namespace is opened again, never kept from an earlier scan.
void NvmeIoctlAccess::SelectNamespace(Controller& c, const platform::LinuxNvmeController& found) {
    c.nameSpace.clear();
    c.nsid = 1;
    if (found.namespaces.empty()) return;
    const platform::LinuxNvmeNamespace& first = found.namespaces.front();
    c.nameSpace = first.disk;
    if (first.nsid != 0) c.nsid = first.nsid;
    ReadQueueLimits(c);
}

void NvmeIoctlAccess::ReadQueueLimits(Controller& c) {
    const std::string queue = "/sys/block/" + c.nameSpace + "/queue/";
    c.lbaBytes = std::max<std::uint32_t>(512, NumberIn(*system_, queue + "logical_block_size", 512));
    const std::uint32_t kb = NumberIn(*system_, queue + "max_hw_sectors_kb", 128);
    c.maxTransferBytes = std::clamp<std::uint32_t>(kb, 4, 4096) * 1024u;
}

// After an attach, a detach or a rescan the namespace held open may be gone or no longer the
// lowest: the next I/O looks again.
void NvmeIoctlAccess::ForgetNamespace(Controller& c) {
    if (c.namespaceFd >= 0) system_->Close(c.namespaceFd);
    c.namespaceFd = -1;
}

void NvmeIoctlAccess::CloseFds(Controller& c) {
    if (c.fd >= 0) system_->Close(c.fd);
    if (c.namespaceFd >= 0) system_->Close(c.namespaceFd);
    c.fd = c.namespaceFd = -1;
}

void NvmeIoctlAccess::Close() {
    for (auto& c : controllers_) CloseFds(c);
    controllers_.clear();
}

NvmeIoctlAccess::Controller* NvmeIoctlAccess::At(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= controllers_.size()) return nullptr;
    return &controllers_[static_cast<std::size_t>(index)];
}

// A controller that a reset or a rebind brought back under another number is the same drive:
// it is found again by its PCI address, never by its old number.
bool NvmeIoctlAccess::Reattach(Controller& c) {
    for (const auto& found : platform::ListLinuxNvmeControllers(*system_)) {
        if (found.address != c.address) continue;
        if (found.number == c.number && c.fd >= 0) return true;
        CloseFds(c);
        c.number = found.number;
        SelectNamespace(c, found);
        c.fd = system_->Open("/dev/nvme" + std::to_string(c.number), O_RDONLY);
        return c.fd >= 0;
    }
    return false;
}

// withNamespace: the controller had a namespace before it went; it is back only once that can be
// opened again. The kernel brings a controller's namespaces up after the controller itself, and a
// namespace's node a moment after its sysfs entry: a command sent in between would fail.
bool NvmeIoctlAccess::WaitForReturn(Controller& c, bool withNamespace) {
    constexpr std::uint32_t kStepMs = 100;
    for (std::uint32_t waited = 0;; waited += kStepMs) {
        if (Reattach(c) && (!withNamespace || OpenNamespace(c) == 0)) {
            ForgetNamespace(c);   // opened to see it is there; the next command opens it again
            return true;
        }
        if (waited >= kReturnWaitMs) return false;
        platform::CurrentClock().Sleep(std::chrono::milliseconds(kStepMs));
    }
}

std::uint32_t NvmeIoctlAccess::Admin(int index, const std::uint8_t* command, std::uint8_t* data, std::uint32_t length) {
    Controller* c = At(index);
    if (!c) return kNoDrive;
    if (!command || (length > 0 && !data)) return kBadArgument;
    if (c->fd < 0 && !Reattach(*c)) return kNoDrive;
    nvme_admin_cmd cmd{};
    cmd.opcode = command[0];
    cmd.flags = command[1];
    cmd.nsid = Word(command, 1);
    cmd.cdw2 = Word(command, 2);
    cmd.cdw3 = Word(command, 3);
    cmd.addr = length ? reinterpret_cast<std::uintptr_t>(data) : 0;
    cmd.data_len = length;
    cmd.cdw10 = Word(command, 10);
    cmd.cdw11 = Word(command, 11);
    cmd.cdw12 = Word(command, 12);
    cmd.cdw13 = Word(command, 13);
    cmd.cdw14 = Word(command, 14);
    cmd.cdw15 = Word(command, 15);
    cmd.timeout_ms = c->timeoutSeconds * 1000u;
    int result = system_->Ioctl(c->fd, NVME_IOCTL_ADMIN_CMD, &cmd);
    // The node went away under us (a reset renumbered the controller): the command never
    // reached a drive, so it is sent once more to the controller found again.
    if ((result == -ENODEV || result == -ENXIO) && Reattach(*c)) result = system_->Ioctl(c->fd, NVME_IOCTL_ADMIN_CMD, &cmd);
    if (result == 0 && (cmd.opcode == kNamespaceAttachment || cmd.opcode == kNamespaceManagement)) ForgetNamespace(*c);
    return StatusOf(result);
}

// The controller as it is now, found by its PCI address: a reset may have brought it back under
// another number, and its old number (and the names of its old namespaces) may since belong to
// another drive.
const platform::LinuxNvmeController* NvmeIoctlAccess::FindAgain(Controller& c,
                                                                 const std::vector<platform::LinuxNvmeController>& all) {
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& found) { return found.address == c.address; });
    if (it == all.end()) return nullptr;
    if (it->number != c.number || c.fd < 0) {
        CloseFds(c);
        c.number = it->number;
        c.fd = system_->Open("/dev/nvme" + std::to_string(c.number), O_RDONLY);
    }
    return &*it;
}

// Opens a namespace node for sector I/O and asks it which NSID it is. expected: the NSID sysfs
// gave for that name (0: it did not say). A node that answers another NSID is no longer the
// namespace the name was looked up for (it went and another took its name): it is not used.
std::uint32_t NvmeIoctlAccess::OpenNode(Controller& c, const std::string& disk, unsigned expected, unsigned& nsid) {
    // Exclusive: the kernel refuses it while anything mounts or holds the namespace, and
    // nothing can claim it while the drive is under test.
    const int fd = system_->Open("/dev/" + disk, O_RDWR | O_EXCL);
    if (fd < 0) return StatusOf(fd);
    // The open node itself says which NSID it is; sysfs may be silent on an older kernel.
    const int answered = system_->Ioctl(fd, NVME_IOCTL_ID, nullptr);
    nsid = answered > 0 ? static_cast<unsigned>(answered) : expected;
    if (answered > 0 && expected != 0 && nsid != expected) {
        system_->Close(fd);
        return kErrnoFailure | ENODEV;
    }
    c.namespaceFd = fd;
    c.nameSpace = disk;
    return 0;
}

std::uint32_t NvmeIoctlAccess::OpenNamespace(Controller& c) {
    if (c.namespaceFd >= 0) return 0;
    const auto all = platform::ListLinuxNvmeControllers(*system_);
    const platform::LinuxNvmeController* found = FindAgain(c, all);
    if (!found) return kErrnoFailure | ENODEV;
    SelectNamespace(c, *found);
    if (c.nameSpace.empty()) return kErrnoFailure | ENODEV;
    unsigned nsid = 0;
    if (auto status = OpenNode(c, c.nameSpace, found->namespaces.front().nsid, nsid); status != 0) return status;
    if (nsid != 0) c.nsid = nsid;
    return 0;
}

// After a command found no namespace: the namespace that carries nsid on this same controller,
// whatever the kernel calls it now. False when it is not there (detached, or the drive gone);
// then nothing is open.
bool NvmeIoctlAccess::ReopenSameNamespace(Controller& c, unsigned nsid) {
    ForgetNamespace(c);
    const auto all = platform::ListLinuxNvmeControllers(*system_);
    const platform::LinuxNvmeController* found = FindAgain(c, all);
    if (!found) return false;
    for (const auto& n : found->namespaces) {
        if (n.nsid != nsid && n.nsid != 0) continue;
        unsigned answered = 0;
        if (OpenNode(c, n.disk, n.nsid, answered) != 0) continue;
        if (answered == nsid) {
            c.nsid = nsid;
            ReadQueueLimits(c);
            return true;
        }
        ForgetNamespace(c);   // sysfs did not say, and the node names another NSID or none
    }
    c.nameSpace.clear();
    return false;
}

std::uint32_t NvmeIoctlAccess::Transfer(int index, std::uint8_t opcode, std::uint64_t lba, std::uint32_t count,
                                        std::uint8_t* buffer) {
    Controller* c = At(index);
    if (!c) return kNoDrive;
    if (!buffer && count) return kBadArgument;
    if (count == 0) return 0;
    if (auto status = OpenNamespace(*c); status != 0) return status;
    // The callers count 512-byte sectors; a namespace with larger blocks takes whole blocks only.
    const std::uint32_t perBlock = c->lbaBytes / 512;
    if (perBlock == 0 || c->lbaBytes % 512 != 0 || lba % perBlock != 0 || count % perBlock != 0) return kBadArgument;
    const std::uint64_t first = lba / perBlock;
    const std::uint64_t blocks = count / perBlock;
    const std::uint64_t perCommand = std::clamp<std::uint64_t>(c->maxTransferBytes / c->lbaBytes, 1, 65536);
    for (std::uint64_t done = 0; done < blocks;) {
        const std::uint64_t n = std::min(blocks - done, perCommand);
        const std::uint64_t slba = first + done;
        nvme_passthru_cmd cmd{};
        cmd.opcode = opcode;
        cmd.nsid = c->nsid;
        cmd.addr = reinterpret_cast<std::uintptr_t>(buffer + done * c->lbaBytes);
        cmd.data_len = static_cast<std::uint32_t>(n * c->lbaBytes);
        cmd.cdw10 = static_cast<std::uint32_t>(slba);
        cmd.cdw11 = static_cast<std::uint32_t>(slba >> 32);
        cmd.cdw12 = static_cast<std::uint32_t>(n - 1);   // 0-based block count
        cmd.timeout_ms = c->timeoutSeconds * 1000u;
        if (platform::QemuFault("page-cache")) {
            const auto bytes = static_cast<std::size_t>(cmd.data_len);
            const auto offset = static_cast<off_t>(slba * c->lbaBytes);
            void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(cmd.addr));
            const ssize_t moved = opcode == kNvmeWrite ? ::pwrite(c->namespaceFd, at, bytes, offset)
                                                       : ::pread(c->namespaceFd, at, bytes, offset);
            if (moved != static_cast<ssize_t>(bytes)) return kErrnoFailure | EIO;
            done += n;
            continue;
        }
        int result = system_->Ioctl(c->namespaceFd, NVME_IOCTL_IO_CMD, &cmd);
        // The namespace went away under us (a detach, a reset): the command reached no drive. It
        // goes once more only to the same namespace (the same NSID on the same controller) found
        // again; the caller's sectors were meant for it, not for whichever namespace is now the
        // lowest. Without it the command fails and nothing is written; the next command
        // addresses the lowest active namespace again.
        if (result == -ENODEV || result == -ENXIO) {
            const std::uint32_t lbaBytes = c->lbaBytes;
            if (!ReopenSameNamespace(*c, cmd.nsid)) return kErrnoFailure | ENODEV;
            if (c->lbaBytes != lbaBytes) {
                ForgetNamespace(*c);
                return kBadArgument;
            }
            result = system_->Ioctl(c->namespaceFd, NVME_IOCTL_IO_CMD, &cmd);
        }
        if (result != 0) return StatusOf(result);
        done += n;
    }
    return 0;
}

std::uint32_t NvmeIoctlAccess::ReadSectors(int index, std::uint64_t lba, std::uint32_t count, std::uint8_t* buffer) {
    return Transfer(index, kNvmeRead, lba, count, buffer);
}

std::uint32_t NvmeIoctlAccess::WriteSectors(int index, std::uint64_t lba, std::uint32_t count, const std::uint8_t* buffer) {
    // The kernel only reads from the buffer of a Write command.
    return Transfer(index, kNvmeWrite, lba, count, const_cast<std::uint8_t*>(buffer));
}

// Stopping the driver releases the controller's PCI function from the kernel's NVMe driver, as
// the maker's driver lets go of a drive on Windows; recovering binds it again.
std::uint32_t NvmeIoctlAccess::StopDriver(int index) {
    Controller* c = At(index);
    if (!c) return kNoDrive;
    if (platform::QemuFault("stop-noop")) return 0;
    CloseFds(*c);
    const int result = system_->WriteFile("/sys/bus/pci/devices/" + c->address + "/driver/unbind", c->address);
    if (result < 0) {
        Reattach(*c);   // still bound: keep working on it
        return StatusOf(result);
    }
    c->unbound = true;
    return 0;
}

std::uint32_t NvmeIoctlAccess::RecoverDriver(int index) {
    Controller* c = At(index);
    if (!c) return kNoDrive;
    const bool hadNamespace = !c->nameSpace.empty();
    if (c->unbound) {
        const int result = system_->WriteFile("/sys/bus/pci/drivers_probe", c->address);
        if (result < 0) return StatusOf(result);
        c->unbound = false;
    } else {
        if (c->fd < 0 && !Reattach(*c)) return kNoDrive;
        // The namespace node goes stale across a controller reset.
        if (c->namespaceFd >= 0) system_->Close(c->namespaceFd);
        c->namespaceFd = -1;
        const int result = system_->Ioctl(c->fd, NVME_IOCTL_RESET, nullptr);
        if (result < 0 && result != -ENODEV && result != -ENXIO) return StatusOf(result);
    }
    return WaitForReturn(*c, hadNamespace) ? 0 : kNoDrive;
}

std::uint32_t NvmeIoctlAccess::BusChanged(int index) {
    Controller* c = At(index);
    if (!c) return kNoDrive;
    if (!Reattach(*c)) return kNoDrive;
    ForgetNamespace(*c);
    return StatusOf(system_->Ioctl(c->fd, NVME_IOCTL_RESCAN, nullptr));
}

std::uint32_t NvmeIoctlAccess::SetTimeout(int index, std::uint32_t seconds) {
    Controller* c = At(index);
    if (!c) return kNoDrive;
    c->timeoutSeconds = seconds;
    return 0;
}

// There is no way to send a shutdown notification from user space while the kernel owns the
// controller; say so rather than pretend.
std::uint32_t NvmeIoctlAccess::ShutdownNotification(int index) { return At(index) ? kErrnoFailure | EOPNOTSUPP : kNoDrive; }

std::uint32_t NvmeIoctlAccess::Attribute(int index) { return At(index) ? kAttributeRestartDriver : 0; }

bool NvmeIoctlAccess::LocationWord(int index, std::uint32_t& word) {
    Controller* c = At(index);
    if (!c || !platform::IsPciAddress(c->address)) return false;
    // "dddd:bb:dd.f": bus, device, function in the last seven characters whatever the domain.
    unsigned bus = 0, device = 0, function = 0;
    const std::string tail = c->address.substr(c->address.size() - 7);
    if (std::sscanf(tail.c_str(), "%2x:%2x.%1x", &bus, &device, &function) != 3) return false;
    word = (bus & 0xFF) << 16 | (function & 0xFF) << 8 | (device & 0xFF);
    return true;
}

// The drive's row: where it sits, not where it falls in today's list.
int NvmeIoctlAccess::PhysicalId(int index) {
    Controller* c = At(index);
    if (!c) return -1;
    if (!slotAddresses_.empty()) {
        for (std::size_t row = 0; row < slotAddresses_.size(); ++row) {
            const std::string& slot = slotAddresses_[row];
            if (!slot.empty() && std::find(c->pciPath.begin(), c->pciPath.end(), slot) != c->pciPath.end())
                return static_cast<int>(row);
        }
        return -1;   // in no slot of the station's list: placed in no row
    }
    auto it = firstFoundRows_.find(c->address);
    return it == firstFoundRows_.end() ? -1 : it->second;
}

bool NvmeIoctlAccess::UsbPortWord(int, std::uint32_t&) { return false; }

}  // namespace vendorlib
