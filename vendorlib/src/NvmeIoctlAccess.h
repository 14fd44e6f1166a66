#pragma once
// Real NVMe controllers through the Linux pass-through ioctl on /dev/nvme<N>, drive index =
// position in ascending controller number. The system calls go through NvmeSystem so the
// packing and the status handling are tested without a drive.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "DriveAccess.h"

namespace vendorlib {

class NvmeSystem {
public:
    virtual ~NvmeSystem() = default;
    virtual std::vector<int> ControllerNumbers() = 0;                 // the N of each /dev/nvme<N>
    virtual int OpenDevice(const std::string& path) = 0;              // fd or -1
    virtual void CloseDevice(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;   // as ioctl(2)
    virtual ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) = 0;
    virtual ssize_t WriteAt(int fd, const void* buffer, std::size_t size, off_t offset) = 0;
    virtual std::string ReadText(const std::string& path) = 0;        // sysfs attributes
};

NvmeSystem& LinuxNvmeSystem();

class NvmeIoctlAccess final : public DriveAccess {
public:
    explicit NvmeIoctlAccess(NvmeSystem& system) : system_(system) {}
    ~NvmeIoctlAccess() override;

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

    // A kernel answer as the library's status: 0, the NVMe status, or an errno failure.
    static std::uint32_t StatusOf(int ioctlResult, int error);

private:
    struct Controller {
        int number = -1;
        int fd = -1;            // /dev/nvme<N>
        int namespaceFd = -1;   // /dev/nvme<N>n1, opened on first use
        std::uint32_t timeoutSeconds = 0;
    };
    Controller* At(int index);
    int NamespaceFd(Controller& controller);

    NvmeSystem& system_;
    // Open and Close run while no command is in flight; commands only read the table, and
    // each index touches only its own entry.
    std::vector<Controller> controllers_;
    std::mutex namespaceOpenLock_;
};

}  // namespace vendorlib
