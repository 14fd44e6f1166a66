#pragma once
// The drive's NVMe namespaces: which exist, how large, whether they run as SLC, whether they are
// attached to the controller, and their data. The layout lives in "namespaces.ini" in the state
// folder (written whole), each namespace's data in a sparse file of its own ("namespace.img" for
// namespace 1, as before namespaces could change; "namespace<N>.img" for the others) that a loop
// device can map, so a host formats the simulated drive with its own tools.
//
// A fresh drive holds one attached namespace over its whole capacity. The firmware accounts an
// SLC namespace at three times its size (one bit per cell instead of three) and lends SLC a
// little of its spare area (1/256 of the capacity), so the layouts the tool computes by either
// sizing rule fit exactly; anything larger is refused and the layout stays as it was.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "Persistence.h"
#include "platform/Expected.h"
#include "simdrive/NvmeCommand.h"
#include "simdrive/SimulatedDrive.h"

namespace simdrive {

inline constexpr std::uint32_t kMaxNamespaces = 4;
inline constexpr std::uint16_t kControllerId = 0;
inline constexpr std::uint32_t kAllNamespaces = 0xFFFFFFFF;

namespace status {
inline constexpr std::uint32_t kNamespaceInsufficientCapacity = 0x0115;
inline constexpr std::uint32_t kNamespaceIdUnavailable = 0x0116;
inline constexpr std::uint32_t kNamespaceAlreadyAttached = 0x0118;
inline constexpr std::uint32_t kNamespaceNotAttached = 0x011A;
inline constexpr std::uint32_t kControllerListInvalid = 0x011C;
}  // namespace status

struct NamespaceInfo {
    std::uint32_t nsid = 0;
    std::uint64_t size = 0;       // NSZE, 512-byte blocks
    std::uint64_t capacity = 0;   // NCAP
    bool slc = false;             // created with the vendor SLC byte
    bool attached = false;
    friend bool operator==(const NamespaceInfo&, const NamespaceInfo&) = default;
};

class NamespaceSet {
public:
    // A drive without a state folder keeps its layout in memory and its data nowhere (reads
    // give zeros), as before.
    void InitInMemory(std::uint64_t totalSectors);
    platform::Expected<void> Open(const std::filesystem::path& folder, std::uint64_t totalSectors);

    std::uint64_t Total() const { return total_; }
    std::uint64_t Unallocated() const;
    std::uint8_t SlcPercent() const { return slcPercent_; }
    std::uint32_t SetSlcPercent(std::uint32_t percent);   // NVMe status
    bool Exists(std::uint32_t nsid) const;
    // An attached namespace, or nullptr.
    const NamespaceInfo* Active(std::uint32_t nsid) const;
    std::vector<NamespaceInfo> Layout() const;
    // The data file of an existing namespace; empty for a memory-only drive.
    std::filesystem::path FilePath(std::uint32_t nsid) const;

    // NVMe statuses; create answers the namespace id it allocated.
    std::uint32_t Create(std::uint64_t size, std::uint64_t capacity, bool slc, std::uint32_t& nsid);
    std::uint32_t Delete(std::uint32_t nsid);
    std::uint32_t Attach(std::uint32_t nsid);
    std::uint32_t Detach(std::uint32_t nsid);
    std::uint32_t Format(std::uint32_t nsid);

    bool Read(std::uint32_t nsid, std::uint64_t lba, std::uint32_t count, std::uint8_t* out) const;
    bool Write(std::uint32_t nsid, std::uint64_t lba, std::uint32_t count, const std::uint8_t* in);

private:
    struct Entry {
        NamespaceInfo info;
        std::unique_ptr<NamespaceFile> file;   // null for a memory-only drive
    };
    std::uint64_t Budget() const { return total_ + total_ / 256; }
    std::uint64_t Used() const;
    std::filesystem::path DataPath(std::uint32_t nsid) const;
    platform::Expected<void> OpenData(Entry& entry, bool fresh);
    platform::Expected<void> Persist() const;

    std::filesystem::path folder_;
    std::uint64_t total_ = 0;
    std::uint8_t slcPercent_ = 0;
    std::map<std::uint32_t, Entry> entries_;
};

class DriveCore;
// Namespace Management (0x0D), Namespace Attachment (0x15), Format NVM (0x80) and the Identify
// answers about namespaces; false when the command is none of those.
bool RunNamespaceAdmin(DriveCore& drive, const NvmeCommand& command, std::span<std::uint8_t> data,
                       Completion& out);

}  // namespace simdrive
