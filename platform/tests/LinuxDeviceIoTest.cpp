/*
 * Runs the Linux device backend against invented kernels. A Windows-style name is parsed, mapped
 * through sysfs to a node and opened, and each command on the resulting handle becomes an ioctl
 * that the test's answer function inspects and fills in. FakeKernel serves fixed maps, mostly for
 * request and reply layouts; FakeHostTree serves a tree that tests change between calls, for
 * numbering, disk use and namespaces. A backend remembers the drive numbers it has given out, so
 * within a test the order of opens and tree changes matters.
 */
#include "platform/LinuxDeviceIo.h"

#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <scsi/sg.h>

#include <gtest/gtest.h>

#include "FakeHostTree.h"

#include <cerrno>
#include <functional>
#include <map>
#include <set>

namespace {

using platform::DeviceErrorKind;

// Stands in for the kernel: a small sysfs, device nodes and an ioctl answerer.
class FakeKernel final : public platform::LinuxSystem {
public:
    // Returns a descriptor, or a negative errno as the LinuxSystem calls here do. Descriptors
    // count up from 10, so a test can predict which one a handle holds.
    int Open(const std::string& path, int flags) override {
        // The exclusive read-only probe for claimed devices opens nothing the tests look at.
        if ((flags & O_EXCL) && (flags & O_ACCMODE) == O_RDONLY) return claimed.count(path) ? -EBUSY : kProbeFd;
        // Recorded before the error lookup, so a failed open shows up as an attempt too. The two
        // vectors share their index.
        opened.push_back(path);
        openFlags.push_back(flags);
        auto error = openErrors.find(path);
        if (error != openErrors.end()) return -error->second;
        return nextFd++;
    }
    void Close(int fd) override {
        // Probes all use one descriptor and are left out, so the list holds only the closes of
        // nodes that were really opened.
        if (fd != kProbeFd) closed.push_back(fd);
    }
    int WriteFile(const std::string&, std::string_view) override { return -EACCES; }
    int Ioctl(int fd, unsigned long request, void* argument) override {
        // Counted before any early return, so a count of zero proves that no request got this far.
        ++ioctls;
        if (request == NVME_IOCTL_ID) return -ENOTTY;   // these namespaces are named by sysfs alone
        return answer ? answer(fd, request, argument) : -ENOTTY;
    }
    std::vector<std::string> ListDirectory(const std::string& path) override {
        auto it = directories.find(path);
        // A path without an entry looks like an empty directory; callers can't tell the two apart.
        return it == directories.end() ? std::vector<std::string>{} : it->second;
    }
    std::optional<std::string> ReadLink(const std::string& path) override {
        auto it = links.find(path);
        if (it == links.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> ReadFile(const std::string& path, std::size_t maxBytes) override {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        // Cuts the content at the caller's limit, as a bounded read would.
        return it->second.substr(0, maxBytes);
    }

    std::map<std::string, std::vector<std::string>> directories;
    std::map<std::string, std::string> links;
    std::map<std::string, std::string> files;
    // Holds positive errno values by path; Open negates them.
    std::map<std::string, int> openErrors;
    std::function<int(int, unsigned long, void*)> answer;
    std::vector<std::string> opened;
    std::vector<int> openFlags;
    // Paths that something else holds: their exclusive read-only probe gets -EBUSY.
    std::set<std::string> claimed;
    std::vector<int> closed;
    // Far from the range that nextFd counts through, so a probe is not mistaken for an opened
    // node.
    static constexpr int kProbeFd = 999;
    int nextFd = 10;
    int ioctls = 0;
};

struct Fixture {
    Fixture() {
        // Unsorted on purpose and mixed with names that are not disks to test: a loop device, a
        // multipath leg, a device-mapper volume and an optical drive. Six disks remain.
        kernel->directories["/sys/block"] = {"sdb", "nvme1n1", "loop0", "sda", "nvme0n2", "nvme0n1",
                                             "sdaa", "nvme0c0n1", "dm-0", "sr0"};
        // The sg numbers differ from the disk numbers, so a node derived by counting instead of by
        // this folder would be wrong. sdaa has no such folder.
        kernel->directories["/sys/block/sda/device/scsi_generic"] = {"sg2"};
        kernel->directories["/sys/block/sdb/device/scsi_generic"] = {"sg3"};
        // The bus type is told from the link's path: "ata1" here makes sda a SATA disk, and "usb2"
        // below makes sdb a USB one.
        kernel->links["/sys/block/sda"] = "../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
        kernel->links["/sys/block/sdb"] = "../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb";
        // Bus 3, device 0, function 1. nvme1 has no such link, so it can only be identified by its
        // controller number.
        kernel->links["/sys/class/nvme/nvme0/device"] = "../../../0000:03:00.1";
        kernel->directories["/sys/class/nvme"] = {"nvme0", "nvme1"};
        // The namespaces listed under a controller say which controller node a disk is opened
        // through.
        kernel->directories["/sys/class/nvme/nvme0"] = {"device", "nvme0n1", "nvme0n2"};
        kernel->directories["/sys/class/nvme/nvme1"] = {"nvme1n1"};
    }
    std::unique_ptr<platform::DeviceHandle> Open(const char* name) {
        std::unique_ptr<platform::DeviceHandle> handle;
        auto parsed = platform::ParseDeviceName(name);
        EXPECT_TRUE(parsed) << name;
        // The status is kept beside the handle because a failed open returns only a null pointer.
        lastStatus = backend.Open(*parsed, handle);
        return handle;
    }
    std::shared_ptr<FakeKernel> kernel = std::make_shared<FakeKernel>();
    // Must stay below kernel, which it is built from. It is also built before the constructor body
    // fills the maps, so the tests rely on the tree being read at open time.
    platform::LinuxDeviceBackend backend{kernel};
    platform::DeviceStatus lastStatus;
};

TEST(LinuxDeviceIo, DisksAreNumberedNvmeFirstThenScsiInKernelOrder) {
    Fixture f;
    // Shorter sd names come first, then alphabetical order: a plain string sort would put sdaa
    // before sdb and shift the numbers.
    EXPECT_EQ(platform::ListLinuxDisks(*f.kernel),
              (std::vector<std::string>{"nvme0n1", "nvme0n2", "nvme1n1", "sda", "sdb", "sdaa"}));
}

TEST(LinuxDeviceIo, NamesMapToControllerAndGenericNodes) {
    // A null node means that the name must fail without opening anything.
    struct Case { const char* name; const char* node; DeviceErrorKind result; };
    const Case cases[] = {
        {"\\\\.\\PhysicalDrive0", "/dev/nvme0", DeviceErrorKind::None},
        {"\\\\.\\PhysicalDrive2", "/dev/nvme1", DeviceErrorKind::None},
        {"\\\\.\\PhysicalDrive3", "/dev/sg2", DeviceErrorKind::None},
        {"\\\\.\\PHYSICALDRIVE4", "/dev/sg3", DeviceErrorKind::None},
        {"\\\\.\\PhysicalDrive5", nullptr, DeviceErrorKind::NotAvailable},  // sdaa has no sg node
        {"\\\\.\\PhysicalDrive6", nullptr, DeviceErrorKind::NoDevice},
        {"\\\\.\\Scsi1:", "/dev/nvme1", DeviceErrorKind::None},
        {"\\\\.\\Scsi7:", nullptr, DeviceErrorKind::NoDevice},   // no controller was ever nvme7
        {"\\\\.\\D:", nullptr, DeviceErrorKind::NotAvailable},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps the record of opened nodes to this case alone.
        Fixture f;
        auto handle = f.Open(c.name);
        EXPECT_EQ(f.lastStatus.kind, c.result) << c.name << ": " << f.lastStatus.message;
        EXPECT_EQ(handle != nullptr, c.result == DeviceErrorKind::None) << c.name;
        // Comparing the whole list also proves that exactly one node was opened, and not the
        // namespace node as well.
        if (c.node) EXPECT_EQ(f.kernel->opened, std::vector<std::string>{c.node}) << c.name;
        else EXPECT_TRUE(f.kernel->opened.empty()) << c.name;
    }
}

TEST(LinuxDeviceIo, FailedOpenAndClosedHandle) {
    Fixture f;
    f.kernel->openErrors["/dev/nvme0"] = EACCES;
    // The failed open uses up no descriptor, so the next successful one gets 10, the number
    // checked at the end.
    EXPECT_EQ(f.Open("\\\\.\\PhysicalDrive0"), nullptr);
    EXPECT_EQ(f.lastStatus.kind, DeviceErrorKind::Failed);
    auto handle = f.Open("\\\\.\\PhysicalDrive3");
    ASSERT_TRUE(handle);
    // Destroying the handle is what closes the node; there is no separate close call.
    handle.reset();
    EXPECT_EQ(f.kernel->closed, std::vector<int>{10});
}

TEST(LinuxDeviceIo, NvmeCommandCarriesEverySubmissionField) {
    Fixture f;
    nvme_passthru_cmd seen{};
    unsigned long seenCode = 0;
    f.kernel->answer = [&](int, unsigned long code, void* argument) {
        seenCode = code;
        // Copied while the ioctl runs, since the structure belongs to the caller and may be gone
        // afterwards.
        seen = *static_cast<nvme_passthru_cmd*>(argument);
        // The driver's result has to reappear as the first dword of the completion entry.
        static_cast<nvme_passthru_cmd*>(argument)->result = 0xA1B2C3D4;
        return 0;
    };
    auto handle = f.Open("\\\\.\\PhysicalDrive0");
    ASSERT_TRUE(handle);
    std::vector<std::uint8_t> data(4096);
    platform::NvmeRequest request;
    auto* sqe = request.submission.data();
    sqe[0] = 0xC2;
    sqe[1] = 0x00;
    platform::StoreLe32(sqe + 4, 0x11111111);
    // Dword n of the submission entry starts at byte n * 4, so dword 10 is at byte 40. Each value
    // ends in its own dword number, which makes swapped fields visible.
    for (int dw = 10; dw <= 15; ++dw) platform::StoreLe32(sqe + dw * 4, 0x0A000000u + static_cast<unsigned>(dw));
    request.direction = platform::DataDirection::In;
    request.data = data;
    // Seconds become milliseconds: 65536 * 1000 = 65536000, which would not survive a 16-bit field
    // on the way.
    request.timeoutSeconds = 65536;
    ASSERT_TRUE(handle->NvmeCommand(request));
    EXPECT_EQ(seenCode, NVME_IOCTL_ADMIN_CMD);
    EXPECT_EQ(seen.opcode, 0xC2);
    EXPECT_EQ(seen.nsid, 0x11111111u);
    EXPECT_EQ(seen.cdw10, 0x0A00000Au);
    EXPECT_EQ(seen.cdw11, 0x0A00000Bu);
    EXPECT_EQ(seen.cdw12, 0x0A00000Cu);
    EXPECT_EQ(seen.cdw13, 0x0A00000Du);
    EXPECT_EQ(seen.cdw14, 0x0A00000Eu);
    EXPECT_EQ(seen.cdw15, 0x0A00000Fu);
    EXPECT_EQ(seen.data_len, 4096u);
    EXPECT_EQ(seen.addr, reinterpret_cast<std::uintptr_t>(data.data()));
    EXPECT_EQ(seen.timeout_ms, 65536000u);
    EXPECT_EQ(platform::LoadLe32(request.completion.data()), 0xA1B2C3D4u);
    EXPECT_EQ(request.StatusField(), 0);

    // The same handle serves both queues; only the ioctl code tells the driver which one to use.
    request.queue = platform::NvmeQueue::Io;
    ASSERT_TRUE(handle->NvmeCommand(request));
    EXPECT_EQ(seenCode, NVME_IOCTL_IO_CMD);
}

TEST(LinuxDeviceIo, NvmeStatusComesBackInTheCompletion) {
    Fixture f;
    // A positive return is the NVMe status from the drive, while a negative one is an errno from
    // the system.
    f.kernel->answer = [](int, unsigned long, void*) { return 0x4002; };  // DNR, invalid field
    auto handle = f.Open("\\\\.\\Scsi0:");
    ASSERT_TRUE(handle);
    platform::NvmeRequest request;
    request.submission[0] = 0x06;
    // Success here means that the drive answered. Callers must look at StatusField to learn
    // whether it accepted the command.
    ASSERT_TRUE(handle->NvmeCommand(request)) << "the command was carried";
    EXPECT_EQ(request.StatusField(), 0x4002);
    // The status sits above the phase bit in the fourth completion dword, from bit 17 up: 0x4002
    // << 17 is 0x80040000.
    EXPECT_EQ(platform::LoadLe32(request.completion.data() + 12), 0x4002u << 17);
}

TEST(LinuxDeviceIo, VanishedOrTimedOutDeviceIsAnError) {
    struct Case { int error; DeviceErrorKind kind; };
    const Case cases[] = {{ENODEV, DeviceErrorKind::NoDevice}, {ENXIO, DeviceErrorKind::NoDevice},
                          {ETIMEDOUT, DeviceErrorKind::TimedOut}, {EIO, DeviceErrorKind::Failed},
                          // the NVMe driver's answer to a command that timed out
                          {EINTR, DeviceErrorKind::TimedOut}};
    // Each errno goes through both the NVMe and the SCSI path, which must sort it into the same
    // kind.
    for (const auto& c : cases) {
        Fixture f;
        f.kernel->answer = [&](int, unsigned long, void*) { return -c.error; };
        auto nvme = f.Open("\\\\.\\PhysicalDrive0");
        auto sg = f.Open("\\\\.\\PhysicalDrive3");
        platform::NvmeRequest request;
        EXPECT_EQ(nvme->NvmeCommand(request).kind, c.kind) << c.error;
        platform::ScsiRequest scsi;
        scsi.cdbLength = 6;
        EXPECT_EQ(sg->ScsiPassThrough(scsi).kind, c.kind) << c.error;
    }
}

TEST(LinuxDeviceIo, SgIoCarriesTheRequestAndBoundsWhatComesBack) {
    Fixture f;
    // The header and the command bytes are copied out during the call, because the pointers inside
    // the header need not outlive it.
    sg_io_hdr_t seen{};
    std::vector<std::uint8_t> cdbSeen;
    f.kernel->answer = [&](int, unsigned long code, void* argument) {
        EXPECT_EQ(code, static_cast<unsigned long>(SG_IO));
        auto* header = static_cast<sg_io_hdr_t*>(argument);
        seen = *header;
        cdbSeen.assign(header->cmdp, header->cmdp + header->cmd_len);
        header->status = 2;
        header->sbp[0] = 0x70;
        header->sbp[2] = 0x05;
        // The sense buffer is 32 bytes long, so the reported length has to be cut to 32 or a
        // reader would run past its end.
        header->sb_len_wr = 200;   // more than it was given: must not be believed
        // The residue is far above the 1000 bytes requested. Subtracting it blindly would give a
        // negative or huge count, so transferred has to come out as 0.
        header->resid = 1 << 30;   // nonsense residue
        return 0;
    };
    auto handle = f.Open("\\\\.\\PhysicalDrive3");
    ASSERT_TRUE(handle);
    std::vector<std::uint8_t> data(1000, 0xEE);
    platform::ScsiRequest request;
    request.cdb = {0x3C, 0xFF, 0x01, 0, 0, 0, 0, 0x04, 0, 0};
    request.cdbLength = 10;
    request.direction = platform::DataDirection::Out;
    request.data = data;
    request.timeoutSeconds = 10;
    // A check condition (status 2) is the device's answer and not a transport failure, so the call
    // succeeds and the status and sense data tell the rest.
    ASSERT_TRUE(handle->ScsiPassThrough(request));
    EXPECT_EQ(seen.interface_id, 'S');
    EXPECT_EQ(seen.dxfer_direction, SG_DXFER_TO_DEV);
    EXPECT_EQ(seen.dxfer_len, 1000u);
    EXPECT_EQ(seen.mx_sb_len, 32);
    EXPECT_EQ(seen.timeout, 10000u);
    EXPECT_EQ(cdbSeen, (std::vector<std::uint8_t>{0x3C, 0xFF, 0x01, 0, 0, 0, 0, 0x04, 0, 0}));
    EXPECT_EQ(request.scsiStatus, 2);
    EXPECT_EQ(request.senseLength, 32);
    EXPECT_EQ(request.sense[2], 0x05);
    EXPECT_EQ(request.transferred, 0u);
}

TEST(LinuxDeviceIo, HostStatusOfAGoneDeviceIsNoDevice) {
    Fixture f;
    f.kernel->answer = [](int, unsigned long, void* argument) {
        // The ioctl itself returns 0; only the host status says that the device could not be
        // reached. Looking at the return value alone would report success.
        static_cast<sg_io_hdr_t*>(argument)->host_status = 0x01;
        return 0;
    };
    auto handle = f.Open("\\\\.\\PhysicalDrive3");
    platform::ScsiRequest request;
    request.cdbLength = 6;
    EXPECT_EQ(handle->ScsiPassThrough(request).kind, DeviceErrorKind::NoDevice);
}

TEST(LinuxDeviceIo, OversizedRequestNeverReachesTheKernel) {
    Fixture f;
    auto sg = f.Open("\\\\.\\PhysicalDrive3");
    auto nvme = f.Open("\\\\.\\PhysicalDrive0");
    // One 512-byte sector over the limit. The size has to be checked on both paths before a
    // request is built.
    std::vector<std::uint8_t> big(platform::kMaxDeviceTransferBytes + 512);
    platform::ScsiRequest scsi;
    scsi.cdbLength = 10;
    scsi.direction = platform::DataDirection::In;
    scsi.data = big;
    EXPECT_EQ(sg->ScsiPassThrough(scsi).kind, DeviceErrorKind::InvalidRequest);
    platform::NvmeRequest command;
    command.direction = platform::DataDirection::In;
    command.data = big;
    EXPECT_EQ(nvme->NvmeCommand(command).kind, DeviceErrorKind::InvalidRequest);
    // Opening the two handles issued no ioctl either, so the count can be compared with zero.
    EXPECT_EQ(f.kernel->ioctls, 0);
}

TEST(LinuxDeviceIo, AtaTravelsAsAtaPassThrough16AndReturnsTheTaskFile) {
    Fixture f;
    std::vector<std::uint8_t> cdb;
    f.kernel->answer = [&](int, unsigned long, void* argument) {
        auto* header = static_cast<sg_io_hdr_t*>(argument);
        // The length is fixed at 16 because an ATA command is expected as the 16-byte form of the
        // pass-through command.
        cdb.assign(header->cmdp, header->cmdp + 16);
        header->status = 2;
        std::uint8_t* s = header->sbp;
        // Descriptor-format sense: the header is 8 bytes, and byte 7 announces 14 more, which
        // makes the 22 reported below. The ATA return descriptor has type 0x09 and holds 12 bytes
        // after its own two.
        s[0] = 0x72; s[7] = 14; s[8] = 0x09; s[9] = 12;
        // In this descriptor the low bytes of count and address sit at the odd offsets; the even
        // ones between them are the upper halves of a 48-bit command. The device and status bytes
        // follow at 20 and 21.
        s[11] = 0x04; s[13] = 0x01; s[15] = 0x11; s[17] = 0x22; s[19] = 0x33; s[20] = 0xE0; s[21] = 0x51;
        header->sb_len_wr = 22;
        return 0;
    };
    auto handle = f.Open("\\\\.\\PhysicalDrive3");
    std::vector<std::uint8_t> data(512);
    platform::AtaRequest request;
    request.direction = platform::DataDirection::In;
    request.data = data;
    // The order is features, count, the three address bytes, device, command.
    request.current = {0x00, 0x01, 0x00, 0x00, 0x00, 0xE0, 0xEC};
    ASSERT_TRUE(handle->AtaPassThrough(request));
    // Byte 1 holds the protocol shifted left by one: 4, PIO data-in, gives 0x08. Byte 2, 0x2E, is
    // 0x20 (return the registers in the sense data) + 0x08 (from the device) + 0x04 and 0x02
    // (length in blocks, taken from the count). Without the 0x20 a successful command would bring
    // no task file back.
    EXPECT_EQ(cdb, (std::vector<std::uint8_t>{0x85, 0x08, 0x2E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0xE0, 0xEC, 0}));
    // On return the features slot carries the error register and the command slot the status
    // register, as they do in the ATA task file.
    EXPECT_EQ(request.current.features, 0x04);
    EXPECT_EQ(request.current.lbaLow, 0x11);
    EXPECT_EQ(request.current.lbaHigh, 0x33);
    EXPECT_EQ(request.current.command, 0x51);
}

TEST(LinuxDeviceIo, StorageQueryReportsBusAndAddress) {
    Fixture f;
    f.kernel->answer = [](int, unsigned long code, void* argument) {
        EXPECT_EQ(code, static_cast<unsigned long>(SG_GET_SCSI_ID));
        auto* id = static_cast<sg_scsi_id*>(argument);
        // Four different numbers, so that a mix-up between port, path, target and LUN shows.
        id->host_no = 4; id->channel = 1; id->scsi_id = 2; id->lun = 3;
        return 0;
    };
    platform::DeviceProperties properties;
    ASSERT_TRUE(f.Open("\\\\.\\PhysicalDrive3")->QueryProperties(properties));
    EXPECT_EQ(properties.busType, platform::StorageBusType::Sata);
    ASSERT_TRUE(properties.scsiAddress);
    EXPECT_EQ(properties.scsiAddress->portNumber, 4);
    EXPECT_EQ(properties.scsiAddress->pathId, 1);
    EXPECT_EQ(properties.scsiAddress->targetId, 2);
    EXPECT_EQ(properties.scsiAddress->lun, 3);

    // The same properties object is used again, so the address from the SATA disk must be cleared
    // for the USB one.
    ASSERT_TRUE(f.Open("\\\\.\\PhysicalDrive4")->QueryProperties(properties));
    EXPECT_EQ(properties.busType, platform::StorageBusType::Usb);
    EXPECT_FALSE(properties.scsiAddress);

    ASSERT_TRUE(f.Open("\\\\.\\PhysicalDrive2")->QueryProperties(properties));
    EXPECT_EQ(properties.busType, platform::StorageBusType::Nvme);
    ASSERT_TRUE(properties.scsiAddress);
    // nvme1 has no PCI link in this fixture, so its port is simply its controller number.
    EXPECT_EQ(properties.scsiAddress->portNumber, 1) << "the controller is the port path";
}

TEST(LinuxDeviceIo, DriverControlAnswersLocationAndPayloadAndRefusesTheRest) {
    Fixture f;
    std::string config(256, '\0');
    // Byte 0x34 of PCI configuration space points to the first capability, and each capability
    // holds its id followed by the offset of the next. The walk goes from 0x34 to 0x40 to 0x70.
    config[0x34] = 0x40;
    config[0x40] = 0x01; config[0x41] = 0x70;     // power management, next at 0x70
    config[0x70] = 0x10; config[0x71] = 0x00;     // PCI Express
    // The device control register is 8 bytes into the PCI Express capability. Its bits 5 to 7 hold
    // a power of two: 0x20 >> 5 is 1, and 128 << 1 is 256.
    config[0x78] = 0x20;                          // max payload 256
    f.kernel->files["/sys/class/nvme/nvme0/device/config"] = config;
    auto handle = f.Open("\\\\.\\Scsi0:");
    std::array<std::uint8_t, 4> answer{};
    platform::DriverControlRequest request;
    request.code = platform::kDriverControlLocationId;
    request.data = answer;
    ASSERT_TRUE(handle->DriverControl(request));
    // Bus, function and device each take a byte, so 0000:03:00.1 becomes 0x00030100. The function
    // stands above the device.
    EXPECT_EQ(platform::LoadLe32(answer.data()), 0x03u << 16 | 0x01u << 8 | 0x00u);
    request.code = platform::kDriverControlMaxPayload;
    ASSERT_TRUE(handle->DriverControl(request));
    EXPECT_EQ(platform::LoadLe32(answer.data()), 256u);
    request.code = platform::kDriverControlStop;
    // A control the backend does not carry out is refused as not available, so the caller can tell
    // it from a malformed request.
    EXPECT_EQ(handle->DriverControl(request).kind, DeviceErrorKind::NotAvailable);
    request.code = platform::kDriverControlLocationId;
    // The answer is four bytes long, so a buffer of two has to be refused and not partly filled.
    request.data = std::span(answer).first(2);
    EXPECT_EQ(handle->DriverControl(request).kind, DeviceErrorKind::InvalidRequest);
}

// ---- over a sysfs/procfs tree -----------------------------------------------------------------

// What the host uses, followed from each mount or swap source down to the whole disks: by
// device number, by source path (btrfs has an anonymous number), through device-mapper names
// and /dev/disk links, and volumes that hold a disk with nothing mounted.
TEST(LinuxDiskUse, MountsSwapAndVolumesReachTheirDisks) {
    FakeHostTree host;
    // The second value of each pair is the disk's minor number under major 8. Partitions follow at
    // +1 and +2, so sda2 is 8:2 and sdb1 is 8:17.
    for (auto [disk, major] : {std::pair{"sda", 0}, {"sdb", 16}, {"sdc", 32}, {"sde", 64}, {"sdf", 80}, {"sdg", 96}}) {
        host.AddDisk(disk, "8:" + std::to_string(major));
        host.AddPartition(disk, std::string(disk) + "1", "8:" + std::to_string(major + 1));
        host.AddPartition(disk, std::string(disk) + "2", "8:" + std::to_string(major + 2));
    }
    host.AddDisk("nvme0n1", "259:0");
    host.AddPartition("nvme0n1", "nvme0n1p1", "259:1");
    host.AddDisk("nvme1n1", "259:2");
    host.AddDisk("dm-0", "253:0");
    host.Write("/sys/block/dm-0/dm/name", "vg-srv\n");
    // The volume lies on sdc2, so mounting 253:0 puts both dm-0 and the whole disk sdc in use.
    host.Directory("/sys/block/dm-0/slaves/sdc2");
    host.Link("/dev/disk/by-partuuid/5e1f", "../../sde1");
    // Nothing mounts sdf1, yet the array that holds it keeps sdf in use.
    host.Directory("/sys/block/sdf/sdf1/holders/md0");

    host.Mount("8:2", "/", "ext4", "/dev/sda2");
    host.Mount("259:1", "/boot/efi", "vfat", "/dev/nvme0n1p1");
    // No block device has the number 0:45, so only the source path leads to sdb.
    host.Mount("0:45", "/data", "btrfs", "/dev/sdb1");
    host.Mount("253:0", "/srv", "xfs", "/dev/mapper/vg-srv");
    // A second mount on the root without a disk behind it. It must neither add a disk nor hide the
    // ext4 root found before.
    host.Mount("0:50", "/", "overlay", "overlay");
    host.Mount("0:22", "/proc", "proc", "proc");
    host.Swap("/dev/disk/by-partuuid/5e1f");

    const auto use = platform::ReadLinuxDiskUse(host);
    // sdg and nvme1n1 are left out: having partitions, or merely existing, does not make a disk
    // used.
    EXPECT_EQ(use.inUse, (std::set<std::string>{"sda", "nvme0n1", "sdb", "dm-0", "sdc", "sde", "sdf"}));
    // The disks behind the root, the EFI partition and swap count as system disks; those behind
    // /data and /srv are only in use.
    EXPECT_EQ(use.system, (std::set<std::string>{"sda", "nvme0n1", "sde"}));
}

struct TreeFixture {
    // Gives the numbers used below: 0 and 1 are the NVMe namespaces, 2 is sda, 3 is sdb and 4 is
    // vda. Only vda lacks a generic node.
    TreeFixture() {
        host->AddNvme(0, {"0000:00:01.0", "0000:01:00.0"}, "0x1e5b");
        host->AddNvme(1, {"0000:00:02.0", "0000:02:00.0"}, "0x1e5b");
        host->AddDisk("sda", "8:0");
        host->AddPartition("sda", "sda1", "8:1");
        host->Directory("/sys/block/sda/device/scsi_generic/sg0");
        host->AddDisk("sdb", "8:16");
        host->Directory("/sys/block/sdb/device/scsi_generic/sg1");
        host->AddDisk("vda", "254:0");
    }
    // Lets a derived fixture start from an empty tree. The layout runs after the backend exists
    // but before its first open, so numbering starts from that layout.
    explicit TreeFixture(const std::function<void(FakeHostTree&)>& layout) { layout(*host); }
    platform::DeviceStatus Open(const std::string& name, std::unique_ptr<platform::DeviceHandle>& handle) {
        auto parsed = platform::ParseDeviceName(name);
        EXPECT_TRUE(parsed) << name;
        return backend.Open(*parsed, handle);
    }
    // Reduces an open to one word: the node path, "gone" when there is no such device, or
    // "refused" for every other failure. The handle closes on return, so no descriptor is carried
    // over to the next check.
    std::string OpenedNode(const std::string& name) {
        std::unique_ptr<platform::DeviceHandle> handle;
        const std::size_t before = host->opened.size();
        auto status = Open(name, handle);
        if (!status) return status.kind == DeviceErrorKind::NoDevice ? "gone" : "refused";
        // Exactly one node may be opened for a handle. This also makes the last record the right
        // one to return.
        EXPECT_EQ(host->opened.size(), before + 1) << name;
        return host->opened.back().path;
    }
    std::shared_ptr<FakeHostTree> host = std::make_shared<FakeHostTree>();
    platform::LinuxDeviceBackend backend{host};
};

// A disk that vanishes (a drive reset by its own test) keeps its number and does not renumber
// the disks after it; it comes back under it, even as another controller number; a disk seen
// for the first time never takes a number another disk had.
TEST(LinuxDeviceIo, PhysicalDriveNumbersSurviveAVanishingDrive) {
    TreeFixture f;
    // The first open numbers every disk then in the tree, vda included, which is why sdc later
    // gets 5 and not 4.
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive0"), "/dev/nvme0");
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive2"), "/dev/sg0");
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive3"), "/dev/sg1");
    f.host->RemoveNvme(0);
    // The number is still reserved for the absent drive, so it reports no device and does not
    // slide on to nvme1.
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive0"), "gone");
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive1"), "/dev/nvme1");
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive2"), "/dev/sg0");
    f.host->AddDisk("sdc", "8:32");
    f.host->Directory("/sys/block/sdc/device/scsi_generic/sg2");
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive0"), "gone") << "a new disk never moves into a freed number";
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive5"), "/dev/sg2");
    f.host->AddNvme(3, {"0000:00:01.0", "0000:01:00.0"}, "0x1e5b");   // the first drive returns
    // The PCI path is the one that controller 0 had, so the drive is recognised although the
    // kernel now calls it nvme3.
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive0"), "/dev/nvme3");
    EXPECT_EQ(f.OpenedNode("\\\\.\\Scsi0:"), "/dev/nvme3") << "its port follows its PCI address";
    // Ports do not follow the kernel's controller number once a drive is known by another one.
    EXPECT_EQ(f.OpenedNode("\\\\.\\Scsi3:"), "gone");
    platform::DeviceProperties properties;
    std::unique_ptr<platform::DeviceHandle> handle;
    ASSERT_TRUE(f.Open("\\\\.\\PhysicalDrive0", handle));
    ASSERT_TRUE(handle->QueryProperties(properties));
    EXPECT_EQ(properties.scsiAddress->portNumber, 0);
}

// A disk the host uses is never opened, not even to read: a raw write or a format on the
// station's own disk is refused before a descriptor exists. Nothing is opened for writing but
// the disks under test.
TEST(LinuxDeviceIo, ADiskTheHostUsesIsNeverOpened) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*use)(FakeHostTree&);
        const char* refused;
        const char* stillOpen;
    } cases[] = {
        {"root on a partition", [](FakeHostTree& h) { h.Mount("8:1", "/", "ext4", "/dev/sda1"); },
         "\\\\.\\PhysicalDrive2", "\\\\.\\PhysicalDrive3"},
        {"swap", [](FakeHostTree& h) { h.Swap("/dev/sdb"); }, "\\\\.\\PhysicalDrive3", "\\\\.\\PhysicalDrive2"},
        {"a volume on a partition", [](FakeHostTree& h) { h.Directory("/sys/block/sda/sda1/holders/dm-1"); },
         "\\\\.\\PhysicalDrive2", "\\\\.\\PhysicalDrive0"},
        {"a namespace held exclusively", [](FakeHostTree& h) { h.claimed.insert("/dev/nvme0n1"); },
         "\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive1"},
        {"the same controller by its port", [](FakeHostTree& h) { h.Mount("0:40", "/home", "btrfs", "/dev/nvme1n1"); },
         "\\\\.\\Scsi1:", "\\\\.\\Scsi0:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TreeFixture f;
        // Applied before the first open of this case, so the refusal has to come from what the
        // tree says at that moment.
        c.use(*f.host);
        EXPECT_EQ(f.OpenedNode(c.refused), "refused");
        // Guards against a check that refuses everything: a disk the case leaves alone must still
        // open.
        EXPECT_NE(f.OpenedNode(c.stillOpen), "refused");
        EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive4"), "refused") << "vda has no SCSI generic node";
    }
}

TEST(LinuxDeviceIo, IoCommandsGoToTheNamespaceOpenedExclusively) {
    TreeFixture f;
    std::string target;
    unsigned long code = 0;
    f.host->answer = [&](int fd, unsigned long request, void*) {
        // The descriptor is turned back into its path, which shows what node a command really went
        // to.
        target = f.host->fdPath[fd];
        code = request;
        return 0;
    };
    std::unique_ptr<platform::DeviceHandle> handle;
    ASSERT_TRUE(f.Open("\\\\.\\PhysicalDrive1", handle));
    EXPECT_FALSE(f.host->opened.back().ForWriting()) << "the controller node is opened read-only";
    platform::NvmeRequest request;
    request.queue = platform::NvmeQueue::Io;
    ASSERT_TRUE(handle->NvmeCommand(request));
    EXPECT_EQ(target, "/dev/nvme1n1");
    EXPECT_EQ(code, static_cast<unsigned long>(NVME_IOCTL_IO_CMD));
    // The last opened node is now the namespace, opened by the first I/O command and not together
    // with the handle. The exclusive flag makes the kernel refuse it while something has it
    // mounted.
    EXPECT_TRUE(f.host->opened.back().flags & O_EXCL);
    EXPECT_TRUE(f.host->opened.back().ForWriting());
    request.queue = platform::NvmeQueue::Admin;
    ASSERT_TRUE(handle->NvmeCommand(request));
    // Admin commands stay on the controller node even after the namespace has been opened.
    EXPECT_EQ(target, "/dev/nvme1");

    // Claimed between the open and the command (mounted meanwhile): refused, nothing sent.
    ASSERT_TRUE(f.Open("\\\\.\\PhysicalDrive0", handle));
    f.host->claimed.insert("/dev/nvme0n1");
    // Opening may issue ioctls of its own, so the count is taken just before the command.
    const int before = f.host->ioctls;
    request.queue = platform::NvmeQueue::Io;
    EXPECT_EQ(handle->NvmeCommand(request).kind, DeviceErrorKind::Failed);
    EXPECT_EQ(f.host->ioctls, before);
}

// The kernel names a namespace by the order it appeared in and, under native multipath, by its
// subsystem: neither is its NSID nor its controller. Two controllers whose subsystems are
// numbered the other way round, the first with only NSID 2 attached.
struct NsidFixture : TreeFixture {
    NsidFixture()
        : TreeFixture([](FakeHostTree& h) {
              // The empty list gives the controller no namespace of its own; those come from the
              // calls that follow, whose arguments are controller, subsystem, index in the name
              // and NSID.
              h.AddNvme(0, {"0000:00:01.0", "0000:01:00.0"}, "0x1e5b", {});
              h.AddSharedNamespace(0, 1, 1, 2);   // nvme1n1, NSID 2, behind controller 0
              h.AddNvme(1, {"0000:00:02.0", "0000:02:00.0"}, "0x1e5b", {});
              h.AddSharedNamespace(1, 0, 1, 1);   // nvme0n1, NSID 1, behind controller 1
          }) {
        host->answer = [this](int fd, unsigned long request, void* argument) {
            // Only I/O commands are recorded, so identification requests do not hide where the
            // last one landed.
            if (request == NVME_IOCTL_IO_CMD) sent.push_back({fdPath(fd), static_cast<nvme_passthru_cmd*>(argument)->nsid});
            return 0;
        };
    }
    std::string fdPath(int fd) { return host->fdPath[fd]; }
    // Where an I/O command that names NSID 1 lands, and with which NSID.
    std::pair<std::string, unsigned> Io(const std::string& name) {
        std::unique_ptr<platform::DeviceHandle> handle;
        if (!Open(name, handle)) return {"gone", 0};
        platform::NvmeRequest request;
        request.queue = platform::NvmeQueue::Io;
        // The NSID is little-endian in bytes 4 to 7, so this one byte makes it 1. It names 1 even
        // for a disk with NSID 2, to see which of the two is sent.
        request.submission[4] = 1;
        // A command that reports success without reaching the answer function counts as failed as
        // well.
        if (!handle->NvmeCommand(request) || sent.empty()) return {"failed", 0};
        return sent.back();
    }
    std::vector<std::pair<std::string, unsigned>> sent;
};

TEST(LinuxDeviceIo, NamespacesAreAddressedByNsidBehindTheControllerSysfsNames) {
    NsidFixture f;
    // The order follows the controllers, not the disk names: nvme1n1 is behind controller 0 and so
    // comes first.
    EXPECT_EQ(platform::ListLinuxDisks(*f.host), (std::vector<std::string>{"nvme1n1", "nvme0n1"}));
    using Landing = std::pair<std::string, unsigned>;
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive0"), "/dev/nvme0");
    // The command asked for NSID 1 but goes out with 2, because a PhysicalDrive stands for one
    // namespace and its own NSID replaces the caller's.
    EXPECT_EQ(f.Io("\\\\.\\PhysicalDrive0"), Landing("/dev/nvme1n1", 2));
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive1"), "/dev/nvme1");
    EXPECT_EQ(f.Io("\\\\.\\PhysicalDrive1"), Landing("/dev/nvme0n1", 1));
    platform::DeviceProperties properties;
    std::unique_ptr<platform::DeviceHandle> handle;
    ASSERT_TRUE(f.Open("\\\\.\\PhysicalDrive0", handle));
    ASSERT_TRUE(handle->QueryProperties(properties));
    EXPECT_EQ(properties.scsiAddress->portNumber, 0);
    EXPECT_EQ(properties.scsiAddress->lun, 1) << "the LUN is the NSID less one";

    // NSID 1 attached to the first controller: a new disk with a new number; the port addresses
    // the lowest NSID.
    f.host->AddSharedNamespace(0, 1, 2, 1);   // nvme1n2
    EXPECT_EQ(f.Io("\\\\.\\PhysicalDrive0"), Landing("/dev/nvme1n1", 2));
    EXPECT_EQ(f.Io("\\\\.\\PhysicalDrive2"), Landing("/dev/nvme1n2", 1));
    // The port now leads to NSID 1, while PhysicalDrive0 stays with NSID 2: a number belongs to a
    // namespace, a port to a controller.
    EXPECT_EQ(f.Io("\\\\.\\Scsi0:"), Landing("/dev/nvme1n2", 1));
    // NSID 2 detached and attached again under another kernel name: its number follows it.
    f.host->RemoveNamespace("nvme1n1");
    EXPECT_EQ(f.Io("\\\\.\\PhysicalDrive0"), Landing("gone", 0));
    f.host->AddSharedNamespace(0, 1, 3, 2);   // nvme1n3
    EXPECT_EQ(f.Io("\\\\.\\PhysicalDrive0"), Landing("/dev/nvme1n3", 2));
    EXPECT_EQ(f.Io("\\\\.\\PhysicalDrive2"), Landing("/dev/nvme1n2", 1));
}

// Two controllers unbound and bound back in the other order swap their controller numbers and
// their subsystems' names: each PhysicalDrive number and each port stays with its drive (PCI
// function and NSID), and its I/O with its namespace.
TEST(LinuxDeviceIo, NumbersStayWithTheDrivesWhenKernelNamesSwap) {
    NsidFixture f;
    using Landing = std::pair<std::string, unsigned>;
    // These two calls also fix the numbering before the swap. Without them the first open would
    // come after it and number the disks in their new order.
    EXPECT_EQ(f.Io("\\\\.\\PhysicalDrive0"), Landing("/dev/nvme1n1", 2));
    EXPECT_EQ(f.Io("\\\\.\\PhysicalDrive1"), Landing("/dev/nvme0n1", 1));
    // Both drives are away at the same time, so neither can be recognised by having stayed in
    // place.
    for (const char* disk : {"nvme0n1", "nvme1n1"}) f.host->RemoveNamespace(disk);
    f.host->RemoveNvme(0);
    f.host->RemoveNvme(1);
    // The PCI path decides which drive this is: the address that belonged to controller 1 now
    // comes back as controller 0.
    f.host->AddNvme(0, {"0000:00:02.0", "0000:02:00.0"}, "0x1e5b", {});
    f.host->AddSharedNamespace(0, 1, 1, 1);   // the second drive's NSID 1, now nvme1n1 behind nvme0
    f.host->AddNvme(1, {"0000:00:01.0", "0000:01:00.0"}, "0x1e5b", {});
    f.host->AddSharedNamespace(1, 0, 1, 2);   // the first drive's NSID 2, now nvme0n1 behind nvme1

    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive0"), "/dev/nvme1");
    // Both kernel names have changed, yet number 0 still reaches NSID 2 at the first PCI address.
    EXPECT_EQ(f.Io("\\\\.\\PhysicalDrive0"), Landing("/dev/nvme0n1", 2));
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive1"), "/dev/nvme0");
    EXPECT_EQ(f.Io("\\\\.\\PhysicalDrive1"), Landing("/dev/nvme1n1", 1));
    EXPECT_EQ(f.OpenedNode("\\\\.\\PhysicalDrive2"), "gone") << "no new number for a drive seen before";
    EXPECT_EQ(f.Io("\\\\.\\Scsi0:"), Landing("/dev/nvme0n1", 2));
    EXPECT_EQ(f.Io("\\\\.\\Scsi1:"), Landing("/dev/nvme1n1", 1));
    platform::DeviceProperties properties;
    std::unique_ptr<platform::DeviceHandle> handle;
    ASSERT_TRUE(f.Open("\\\\.\\PhysicalDrive0", handle));
    ASSERT_TRUE(handle->QueryProperties(properties));
    // The port stays 0 although the controller node is now nvme1.
    EXPECT_EQ(properties.scsiAddress->portNumber, 0);
    EXPECT_EQ(properties.scsiAddress->lun, 1);
}

// A handle keeps the namespace it was opened for. Detached before its first I/O command, with the
// kernel handing its name to the next namespace that appears, the node now answers another NSID:
// nothing is sent to it, whichever name opened the handle.
TEST(LinuxDeviceIo, AHandleNeverSendsToAnotherNamespaceThatTookItsName) {
    struct Case {
        const char* name;
        int answered;   // what the node says it is when the command comes
        bool carried;
    } cases[] = {
        {"\\\\.\\PhysicalDrive1", 3, false},
        {"\\\\.\\Scsi1:", 3, false},
        {"\\\\.\\PhysicalDrive1", 1, true},
        {"\\\\.\\Scsi1:", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " answers " + std::to_string(c.answered));
        TreeFixture f;
        int carried = 0;
        f.host->answer = [&](int, unsigned long request, void*) {
            if (request == NVME_IOCTL_IO_CMD) ++carried;
            return 0;
        };
        std::unique_ptr<platform::DeviceHandle> handle;
        ASSERT_TRUE(f.Open(c.name, handle));
        // Set after the open, when the handle has already taken NSID 1 for its own. An answer of 3
        // means that another namespace now has the name; an answer of 1 means that nothing
        // changed.
        f.host->namespaceIds["/dev/nvme1n1"] = c.answered;
        platform::NvmeRequest request;
        request.queue = platform::NvmeQueue::Io;
        const auto status = handle->NvmeCommand(request);
        EXPECT_EQ(static_cast<bool>(status), c.carried) << status.message;
        // The status alone would not prove it: the count shows that no command slipped through
        // before the refusal.
        EXPECT_EQ(carried, c.carried ? 1 : 0);
        if (!c.carried) {
            EXPECT_EQ(status.kind, DeviceErrorKind::NoDevice);
            EXPECT_NE(status.message.find("nothing sent"), std::string::npos) << status.message;
            // The single close is the namespace node; the controller node stays open for as long
            // as the handle lives.
            EXPECT_EQ(f.host->closed.size(), 1u) << "the node is closed again";
        }
    }
}

// Without sysfs's "nsid" (an older kernel) the open namespace node says its NSID itself.
TEST(LinuxDeviceIo, NsidComesFromTheOpenNamespaceWhenSysfsIsSilent) {
    TreeFixture f;
    f.host->Remove("/sys/block/nvme1n1/nsid");
    unsigned nsid = 0;
    // What an open namespace node answers when asked for its id. The request below leaves its own
    // NSID at zero, so a 3 in the command can only come from here.
    f.host->namespaceId = 3;
    f.host->answer = [&](int, unsigned long request, void* argument) {
        if (request == NVME_IOCTL_IO_CMD) nsid = static_cast<nvme_passthru_cmd*>(argument)->nsid;
        return 0;
    };
    std::unique_ptr<platform::DeviceHandle> handle;
    ASSERT_TRUE(f.Open("\\\\.\\PhysicalDrive1", handle));
    platform::NvmeRequest request;
    request.queue = platform::NvmeQueue::Io;
    ASSERT_TRUE(handle->NvmeCommand(request));
    EXPECT_EQ(nsid, 3u);
}

// The returned task file from either sense format; a 48-bit command keeps its upper bytes.
TEST(LinuxDeviceIo, AtaTaskFileComesBackFromFixedAndDescriptorSense) {
    // Descriptor sense has to be walked: in the second case a 2-byte descriptor fills bytes 8 to
    // 11, so the ATA one starts at 8 + 2 + 2 = 12. Fixed format keeps the registers at set places:
    // error, status, device and count in bytes 3 to 6 and the address in bytes 9 to 11.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> sense;
        bool extended;
        platform::AtaTaskFile current, previous;
    } cases[] = {
        {"descriptor, 48-bit",
         {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0x01, 0x04, 0xA1, 0x01, 0xA2, 0x11, 0xA3, 0x22, 0xA4, 0x33,
          0xE0, 0x51},
         true, {0x04, 0x01, 0x11, 0x22, 0x33, 0xE0, 0x51}, {0, 0xA1, 0xA2, 0xA3, 0xA4, 0, 0}},
        {"descriptor after another descriptor",
         {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 18, 0x02, 0x02, 0, 0, 0x09, 0x0C, 0x00, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00,
          0x20, 0x00, 0x30, 0x40, 0x50},
         false, {0x00, 0x02, 0x10, 0x20, 0x30, 0x40, 0x50}, {}},
        {"fixed format",
         {0x70, 0, 0x01, 0x04, 0x51, 0xE0, 0x08, 10, 0x80, 0x11, 0x22, 0x33, 0x00, 0x1D, 0, 0, 0, 0},
         true, {0x04, 0x08, 0x11, 0x22, 0x33, 0xE0, 0x51}, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.kernel->answer = [&](int, unsigned long, void* argument) {
            auto* header = static_cast<sg_io_hdr_t*>(argument);
            header->status = 2;
            std::copy(c.sense.begin(), c.sense.end(), header->sbp);
            // Tells the parser how many bytes are valid; what lies beyond them in the buffer must
            // not be read as registers.
            header->sb_len_wr = static_cast<unsigned char>(c.sense.size());
            return 0;
        };
        auto handle = f.Open("\\\\.\\PhysicalDrive3");
        platform::AtaRequest request;
        request.extended = c.extended;
        // Stale values that must not survive a 48-bit command: the fixed-format case expects zeros
        // here, not the 0x09 that was sent.
        request.previous = {0x09, 0x09, 0x09, 0x09, 0x09, 0, 0};
        request.current.command = 0x25;
        ASSERT_TRUE(handle->AtaPassThrough(request));
        const auto& r = request.current;
        EXPECT_EQ((std::array{r.features, r.sectorCount, r.lbaLow, r.lbaMid, r.lbaHigh, r.device, r.command}),
                  (std::array{c.current.features, c.current.sectorCount, c.current.lbaLow, c.current.lbaMid,
                              c.current.lbaHigh, c.current.device, c.current.command}));
        if (c.extended) {
            const auto& p = request.previous;
            // Features and device are left out, because the returned descriptor has no upper byte
            // for either of them.
            EXPECT_EQ((std::array{p.sectorCount, p.lbaLow, p.lbaMid, p.lbaHigh}),
                      (std::array{c.previous.sectorCount, c.previous.lbaLow, c.previous.lbaMid, c.previous.lbaHigh}));
        }
    }
}

TEST(LinuxDeviceIo, PciAddressesWithWideDomains) {
    // A domain may have more than four hex digits; three or nine are refused. The device goes up
    // to 1f and the function up to 7.
    EXPECT_TRUE(platform::IsPciAddress("0000:3a:00.0"));
    EXPECT_TRUE(platform::IsPciAddress("10000:e1:1f.7"));
    for (const char* bad : {"000:3a:00.0", "0000:3a:20.0", "0000:3a:00.8", "pci0000:00", "0000:3a:00", "0000:3g:00.0",
                            "123456789:00:00.0"})
        EXPECT_FALSE(platform::IsPciAddress(bad)) << bad;
    // The address nearest the device comes first, so the controller precedes its bridge. The
    // "pci10000:e0" root is not an address and is skipped.
    EXPECT_EQ(platform::PciAddressesIn("../../devices/pci10000:e0/10000:e0:06.0/10000:e1:00.0/nvme/nvme2"),
              (std::vector<std::string>{"10000:e1:00.0", "10000:e0:06.0"}));
    Fixture f;
    f.kernel->links["/sys/class/nvme/nvme0/device"] = "../../../10000:e1:1c.2";
    std::array<std::uint8_t, 4> answer{};
    platform::DriverControlRequest request;
    request.code = platform::kDriverControlLocationId;
    request.data = answer;
    ASSERT_TRUE(f.Open("\\\\.\\PhysicalDrive0")->DriverControl(request));
    // The domain has no place in the answer: bus e1, function 2 and device 1c give 0x00E1021C.
    EXPECT_EQ(platform::LoadLe32(answer.data()), 0xE1u << 16 | 0x02u << 8 | 0x1Cu);
}

}  // namespace
