#pragma once
// Real NVMe controllers through the Linux pass-through ioctls. Only controllers none of whose
// namespaces the host uses (mounted, swap, held by a volume, claimed exclusively) are offered:
// a format or a vendor erase on the wrong index would otherwise wipe the station's own disk. The
// maker's controllers (PCI vendor 0x1E5B, the id the program's device layer checks) come first,
// then any other free controller, each group in controller-number order.
//
// Admin commands go to the controller node, opened read-only; sector reads and writes travel as
// NVMe Read and Write commands on the namespace node, opened exclusively, so the drive's own
// status comes back and nothing passes through the page cache. Every system call goes through
// platform::LinuxSystem, so tests run this over a temporary sysfs tree and a fake ioctl.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DriveAccess.h"
#include "platform/LinuxDeviceIo.h"

namespace vendorlib {

// The station setting that places drives in rows: [OPTION] SlotPciAddresses in System.ini, the
// PCI addresses of the slots in row order, separated by commas; an empty item leaves its row
// without a slot. Each address may name the drive's own PCI function or any bridge above it
// (the slot's downstream port stays the same whatever drive is plugged in).
inline constexpr const char* kSlotSection = "OPTION";
inline constexpr const char* kSlotKey = "SlotPciAddresses";
std::vector<std::string> ParseSlotAddresses(const std::string& text);

inline constexpr std::uint16_t kMakerPciVendor = 0x1E5B;

class NvmeIoctlAccess final : public DriveAccess {
public:
    explicit NvmeIoctlAccess(std::shared_ptr<platform::LinuxSystem> system);
    ~NvmeIoctlAccess() override;

    // Rows by slot address (see kSlotKey); empty: rows in the order drives were first found.
    void SetSlotAddresses(std::vector<std::string> addresses) { slotAddresses_ = std::move(addresses); }

    int Open() override;
    void Close() override;
    std::uint32_t Admin(int index, const std::uint8_t* command, std::uint8_t* data, std::uint32_t length) override;
    std::uint32_t ReadSectors(int index, std::uint64_t lba, std::uint32_t count, std::uint8_t* buffer) override;
    std::uint32_t WriteSectors(int index, std::uint64_t lba, std::uint32_t count, const std::uint8_t* buffer) override;
    std::uint32_t StopDriver(int index) override;
    std::uint32_t RecoverDriver(int index) override;
    std::uint32_t BusChanged(int index) override;
    std::uint32_t SetTimeout(int index, std::uint32_t seconds) override;
    std::uint32_t ShutdownNotification(int index) override;
    std::uint32_t Attribute(int index) override;
    bool LocationWord(int index, std::uint32_t& word) override;
    int PhysicalId(int index) override;
    bool UsbPortWord(int index, std::uint32_t& word) override;

    // A kernel answer (the ioctl's result, or -errno) as the library's status: 0, the NVMe
    // status, the host time-out, or an errno failure.
    static std::uint32_t StatusOf(int ioctlResult);

    // How long RecoverDriver waits for a controller (and the namespace it had) to come back after
    // a rebind or reset.
    static constexpr std::uint32_t kReturnWaitMs = 10000;

private:
    struct Controller {
        unsigned number = 0;                  // current /dev/nvme<N>
        std::string address;                  // PCI function: the identity across resets
        std::vector<std::string> pciPath;     // the function and the bridges above it
        std::string nameSpace;                // block device of sector I/O, "nvme0n1"; empty: none
        unsigned nsid = 1;                    // its NSID, which every I/O command carries
        int fd = -1;
        int namespaceFd = -1;
        std::uint32_t lbaBytes = 512;
        std::uint32_t maxTransferBytes = 128u * 1024u;
        std::uint32_t timeoutSeconds = 0;
        bool unbound = false;                 // StopDriver released the PCI function
    };
    Controller* At(int index);
    std::uint32_t Transfer(int index, std::uint8_t opcode, std::uint64_t lba, std::uint32_t count, std::uint8_t* buffer);
    void SelectNamespace(Controller& c, const platform::LinuxNvmeController& found);
    void ReadQueueLimits(Controller& c);
    const platform::LinuxNvmeController* FindAgain(Controller& c, const std::vector<platform::LinuxNvmeController>& all);
    std::uint32_t OpenNode(Controller& c, const std::string& disk, unsigned expected, unsigned& nsid);
    std::uint32_t OpenNamespace(Controller& c);
    bool ReopenSameNamespace(Controller& c, unsigned nsid);
    void ForgetNamespace(Controller& c);
    bool Reattach(Controller& c);
    bool WaitForReturn(Controller& c, bool withNamespace);
    void CloseFds(Controller& c);

    std::shared_ptr<platform::LinuxSystem> system_;
    std::vector<std::string> slotAddresses_;
    // Open and Close run while no command is in flight; commands only read the table, and
    // each index touches only its own entry.
    std::vector<Controller> controllers_;
    // Rows given out in first-found order, by PCI address, for the life of this object: a drive
    // that vanishes keeps its row, and no other drive is ever given it.
    std::map<std::string, int> firstFoundRows_;
    int nextRow_ = 0;
};

}  // namespace vendorlib
