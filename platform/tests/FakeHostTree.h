#pragma once
// A host for the real-device paths: a temporary sysfs, procfs and /dev tree read through the
// ordinary file code, and a fake kernel for the device calls (open, ioctl, sysfs control writes).
#include <fcntl.h>
#include <linux/nvme_ioctl.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/LinuxDeviceIo.h"

class FakeHostTree final : public platform::HostLinuxSystem {
public:
    struct Opened {
        std::string path;
        int flags = 0;
        bool ForWriting() const { return (flags & O_ACCMODE) != O_RDONLY; }
    };

    FakeHostTree() : FakeHostTree(std::make_unique<TempDir>()) {}

    // ---- the tree ----
    const std::filesystem::path& root() const { return dir_->path(); }
    void Write(const std::string& path, const std::string& text) {
        const auto file = root() / path.substr(1);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    void Directory(const std::string& path) { std::filesystem::create_directories(root() / path.substr(1)); }
    void Link(const std::string& path, const std::string& target) {
        const auto link = root() / path.substr(1);
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(target, link);
    }
    void Remove(const std::string& path) { std::filesystem::remove_all(root() / path.substr(1)); }

    // An NVMe controller in a PCIe slot: pciPath from the root port down to the controller's own
    // function; one namespace block device per nsid ("nvme<N>n<k>", device number 259:<N*16+k>).
    // AddNamespace and AddSharedNamespace give namespaces whose names do not follow the NSID.
    void AddNvme(unsigned number, const std::vector<std::string>& pciPath, const std::string& vendor,
                 const std::vector<unsigned>& nsids = {1}, unsigned lbaBytes = 512) {
        std::string devicePath = "/sys/devices/pci0000:00";
        for (const auto& address : pciPath) devicePath += "/" + address;
        Write(devicePath + "/vendor", vendor + "\n");
        const std::string controller = "/sys/class/nvme/nvme" + std::to_string(number);
        Directory(controller);
        Link(controller + "/device", "../../.." + devicePath.substr(4));
        for (unsigned nsid : nsids) {
            const std::string name = "nvme" + std::to_string(number) + "n" + std::to_string(nsid);
            Directory(controller + "/" + name);
            NamespaceDisk(name, "259:" + std::to_string(number * 16 + nsid), nsid, lbaBytes);
        }
    }
    // A namespace of controller number as the kernel names it: disk "nvme<N>n<instance>", which
    // the kernel numbers in the order namespaces appear, whatever their NSIDs.
    void AddNamespace(unsigned number, const std::string& disk, unsigned nsid, unsigned lbaBytes = 512) {
        Directory("/sys/class/nvme/nvme" + std::to_string(number) + "/" + disk);
        NamespaceDisk(disk, "259:" + std::to_string(200 + nextMinor_++), nsid, lbaBytes);
    }
    // A namespace under native multipath: its disk "nvme<subsystem>n<instance>" hangs below the
    // subsystem, and the controller holds only the path node "nvme<subsystem>c<number>n<instance>".
    void AddSharedNamespace(unsigned number, unsigned subsystem, unsigned instance, unsigned nsid) {
        const std::string s = "nvme" + std::to_string(subsystem);
        Directory("/sys/class/nvme/nvme" + std::to_string(number) + "/" + s + "c" + std::to_string(number) + "n" +
                  std::to_string(instance));
        NamespaceDisk(s + "n" + std::to_string(instance), "259:" + std::to_string(200 + nextMinor_++), nsid, 512);
    }
    // A detach: the namespace's disk and its node under every controller go.
    void RemoveNamespace(const std::string& disk) {
        Remove("/sys/block/" + disk);
        for (const auto& controller : ListDirectory("/sys/class/nvme")) {
            const std::string base = "/sys/class/nvme/" + controller;
            for (const auto& entry : ListDirectory(base)) {
                const auto c = entry.find('c', 4), n = entry.find('n', 4);
                const std::string head = c != std::string::npos && n != std::string::npos && c < n
                                             ? entry.substr(0, c) + entry.substr(n) : entry;
                if (head == disk) Remove(base + "/" + entry);
            }
        }
    }
    void RemoveNvme(unsigned number) {
        const std::string controller = "/sys/class/nvme/nvme" + std::to_string(number);
        for (const auto& entry : ListDirectory(controller)) {
            if (entry.rfind("nvme", 0) == 0) Remove("/sys/block/" + entry);
        }
        Remove(controller);
    }
    void NamespaceDisk(const std::string& name, const std::string& number, unsigned nsid, unsigned lbaBytes) {
        AddDisk(name, number);
        Write("/sys/block/" + name + "/nsid", std::to_string(nsid) + "\n");
        Write("/sys/block/" + name + "/queue/logical_block_size", std::to_string(lbaBytes) + "\n");
        Write("/sys/block/" + name + "/queue/max_hw_sectors_kb", "128\n");
    }
    void AddDisk(const std::string& name, const std::string& number) { Write("/sys/block/" + name + "/dev", number + "\n"); }
    void AddPartition(const std::string& disk, const std::string& name, const std::string& number) {
        Write("/sys/block/" + disk + "/" + name + "/dev", number + "\n");
        Write("/sys/block/" + disk + "/" + name + "/partition", "1\n");
    }
    // One /proc/self/mountinfo line for source on point.
    void Mount(const std::string& number, const std::string& point, const std::string& type, const std::string& source) {
        mountinfo_ += std::to_string(20 + mounts_++) + " 1 " + number + " / " + point + " rw,relatime shared:1 - " + type +
                      " " + source + " rw\n";
        Write("/proc/self/mountinfo", mountinfo_);
    }
    void Swap(const std::string& source) {
        swaps_ += source + " partition 1024 0 -2\n";
        Write("/proc/swaps", "Filename Type Size Used Priority\n" + swaps_);
    }

    // ---- the device calls ----
    int Open(const std::string& path, int flags) override {
        if (claimed.count(path) && (flags & O_EXCL)) return -EBUSY;
        if (missing.count(path)) return -ENOENT;
        if (forbidden.count(path)) return -EPERM;
        // The exclusive read-only probe that finds claimed devices is not a device in use.
        if ((flags & O_EXCL) && (flags & O_ACCMODE) == O_RDONLY) return kProbeFd;
        opened.push_back({path, flags});
        fdPath[nextFd] = path;
        return nextFd++;
    }
    void Close(int fd) override {
        if (fd != kProbeFd) closed.push_back(fd);
    }
    int Ioctl(int fd, unsigned long request, void* argument) override {
        ++ioctls;
        if (request == NVME_IOCTL_ID) {
            auto node = fdPath.find(fd);
            auto id = node == fdPath.end() ? namespaceIds.end() : namespaceIds.find(node->second);
            return id == namespaceIds.end() ? namespaceId : id->second;
        }
        return answer ? answer(fd, request, argument) : 0;
    }
    int WriteFile(const std::string& path, std::string_view text) override {
        writes.emplace_back(path, std::string(text));
        return onWrite ? onWrite(path, std::string(text)) : 0;
    }

    std::set<std::string> claimed;   // device nodes held exclusively by someone else
    std::set<std::string> missing;
    std::set<std::string> forbidden;   // nodes this process may not open
    std::function<int(int, unsigned long, void*)> answer;   // every request but NVME_IOCTL_ID
    int namespaceId = -ENOTTY;                             // what NVME_IOCTL_ID answers
    std::map<std::string, int> namespaceIds;               // its answer on a node, where it differs
    std::function<int(const std::string&, const std::string&)> onWrite;
    std::vector<Opened> opened;
    std::vector<int> closed;
    std::map<int, std::string> fdPath;
    std::vector<std::pair<std::string, std::string>> writes;
    int nextFd = 10;
    int ioctls = 0;
    static constexpr int kProbeFd = 999;

private:
    explicit FakeHostTree(std::unique_ptr<TempDir> dir) : HostLinuxSystem(dir->path()), dir_(std::move(dir)) {}
    std::unique_ptr<TempDir> dir_;
    std::string mountinfo_;
    std::string swaps_;
    int mounts_ = 0;
    int nextMinor_ = 0;
};
