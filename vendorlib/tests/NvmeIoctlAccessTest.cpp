// The real-device path over a temporary sysfs/procfs tree and a fake kernel: which controllers
// it offers and opens, how commands become pass-through requests, how answers become results,
// and which row each drive gets.
#include <gtest/gtest.h>

#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <set>
#include <utility>

#include "FakeHostTree.h"
#include "NvmeIoctlAccess.h"
#include "platform/Clock.h"
#include "simdrive/NvmeCommand.h"

namespace {

using vendorlib::NvmeIoctlAccess;

constexpr const char* kMaker = "0x1e5b";
constexpr const char* kOther = "0x144d";

std::vector<std::string> Slot(const std::string& port, const std::string& function) { return {port, function}; }

TEST(NvmeIoctlAccess, OffersOnlyControllersTheHostDoesNotUseMakersFirst) {
    auto host = std::make_shared<FakeHostTree>();
    // nvme0: the station's boot drive (root on a partition, found by device number).
    host->AddNvme(0, Slot("0000:00:01.0", "0000:01:00.0"), kOther);
    host->AddPartition("nvme0n1", "nvme0n1p2", "259:100");
    host->Mount("259:100", "/", "ext4", "/dev/nvme0n1p2");
    // nvme1: btrfs /home, whose device number is anonymous: found by its source.
    host->AddNvme(1, Slot("0000:00:02.0", "0000:02:00.0"), kOther);
    host->Mount("0:31", "/home", "btrfs", "/dev/nvme1n1");
    // nvme2: swap.  nvme3: a physical volume under LVM, nothing mounted.  nvme4: a pool member
    // no table names, held exclusively.
    host->AddNvme(2, Slot("0000:00:03.0", "0000:03:00.0"), kOther);
    host->Swap("/dev/nvme2n1");
    host->AddNvme(3, Slot("0000:00:04.0", "0000:04:00.0"), kMaker);
    host->Directory("/sys/block/nvme3n1/holders/dm-0");
    host->AddNvme(4, Slot("0000:00:05.0", "0000:05:00.0"), kMaker);
    host->claimed.insert("/dev/nvme4n1");
    // nvme8: a namespace the probe may not open cannot be shown free.
    host->AddNvme(8, Slot("0000:00:09.0", "0000:09:00.0"), kMaker);
    host->forbidden.insert("/dev/nvme8n1");
    // Free: another maker's drive, then two of the maker's (one without a namespace yet).
    host->AddNvme(5, Slot("0000:00:06.0", "0000:06:00.0"), kOther);
    host->AddNvme(6, Slot("0000:00:07.0", "0000:07:00.0"), kMaker);
    host->AddNvme(7, Slot("0000:00:08.0", "0000:08:00.0"), kMaker, {});

    NvmeIoctlAccess access(host);
    ASSERT_EQ(access.Open(), 3);
    std::vector<std::string> paths;
    for (const auto& o : host->opened) {
        paths.push_back(o.path);
        EXPECT_FALSE(o.ForWriting()) << o.path;
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/nvme6", "/dev/nvme7", "/dev/nvme5"}));
    std::uint32_t word = 0;
    ASSERT_TRUE(access.LocationWord(2, word));
    EXPECT_EQ(word, 0x060000u);
    access.Close();
    EXPECT_EQ(host->closed.size(), 3u);
}

TEST(NvmeIoctlAccess, CommandBlockBecomesTheAdminRequest) {
    auto host = std::make_shared<FakeHostTree>();
    host->AddNvme(0, Slot("0000:00:01.0", "0000:01:00.0"), kMaker);
    host->AddNvme(3, Slot("0000:00:02.0", "0000:02:00.0"), kMaker);
    nvme_admin_cmd seen{};
    int seenFd = -1;
    host->answer = [&](int fd, unsigned long request, void* argument) {
        EXPECT_EQ(request, static_cast<unsigned long>(NVME_IOCTL_ADMIN_CMD));
        seen = *static_cast<nvme_admin_cmd*>(argument);
        seenFd = fd;
        return 0;
    };
    NvmeIoctlAccess access(host);
    ASSERT_EQ(access.Open(), 2);
    access.SetTimeout(1, 20);
    std::array<std::uint8_t, 64> block{};
    block[0] = 0xC2;
    auto put = [&](int word, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) block[static_cast<std::size_t>(word * 4 + i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(1, 7);
    put(10, 256);
    put(12, 0x0001C54E);
    put(13, 0x00450123);
    put(14, 0x03000121);
    put(15, 0xDEADBEEF);
    std::vector<std::uint8_t> data(1024);
    ASSERT_EQ(access.Admin(1, block.data(), data.data(), 1024), 0u);
    EXPECT_EQ(host->fdPath[seenFd], "/dev/nvme3") << "index 1 is the second controller";
    EXPECT_EQ(seen.opcode, 0xC2);
    EXPECT_EQ(seen.nsid, 7u);
    EXPECT_EQ(seen.cdw10, 256u);
    EXPECT_EQ(seen.cdw12, 0x0001C54Eu);
    EXPECT_EQ(seen.cdw13, 0x00450123u);
    EXPECT_EQ(seen.cdw14, 0x03000121u);
    EXPECT_EQ(seen.cdw15, 0xDEADBEEFu);
    EXPECT_EQ(seen.addr, reinterpret_cast<std::uintptr_t>(data.data()));
    EXPECT_EQ(seen.data_len, 1024u);
    EXPECT_EQ(seen.timeout_ms, 20000u);

    EXPECT_NE(access.Admin(2, block.data(), data.data(), 1024) & 0xFF, 0u) << "no such index";
    EXPECT_NE(access.Admin(0, block.data(), nullptr, 1024) & 0xFF, 0u) << "length without a buffer";
}

TEST(NvmeIoctlAccess, AnswersBecomeStatusesWithAFailingLowByte) {
    struct Case {
        int result;
        std::uint32_t status;
    } cases[] = {
        {0, 0},
        {0x0281, 0x0281},                           // NVMe media error kept as it is
        {0x0100, 0x0100FE},                         // command-specific code 0: still a failure
        {-ENODEV, 0x20000u | ENODEV},
        {-EINTR, simdrive::status::kHostTimeout},   // the driver's answer to a timed-out command
        {-ETIMEDOUT, simdrive::status::kHostTimeout},
        {-256, 0x200FFu},
    };
    for (const auto& c : cases) {
        const auto status = NvmeIoctlAccess::StatusOf(c.result);
        EXPECT_EQ(status, c.status) << c.result;
        EXPECT_EQ((status & 0xFF) == 0, c.status == 0) << c.result;
    }
}

struct SectorFixture : ::testing::Test {
    std::shared_ptr<FakeHostTree> host = std::make_shared<FakeHostTree>();
    std::vector<nvme_passthru_cmd> commands;
    std::vector<std::string> targets;
    int answer = 0;
    std::set<std::string> detached;   // namespace nodes whose commands find no namespace
    std::set<int> goneFds;            // descriptors of namespaces that went after they were opened
    std::function<void()> afterCommand;   // runs once, after the next command is carried

    void Start(unsigned lbaBytes, const std::vector<unsigned>& nsids = {1}) {
        host->AddNvme(2, Slot("0000:00:01.0", "0000:01:00.0"), kMaker, nsids, lbaBytes);
        host->answer = [this](int fd, unsigned long request, void* argument) {
            if (request == NVME_IOCTL_ADMIN_CMD || request == NVME_IOCTL_RESCAN) return 0;
            if (detached.count(host->fdPath[fd]) || goneFds.count(fd)) return -ENODEV;
            EXPECT_EQ(request, static_cast<unsigned long>(NVME_IOCTL_IO_CMD));
            commands.push_back(*static_cast<nvme_passthru_cmd*>(argument));
            targets.push_back(host->fdPath[fd]);
            if (auto then = std::exchange(afterCommand, nullptr)) then();
            return answer;
        };
    }
    // Every node open now finds no namespace any more, whatever its name stands for later.
    void CloseEveryOpenNode() {
        for (const auto& [fd, path] : host->fdPath) goneFds.insert(fd);
    }
};

TEST_F(SectorFixture, SectorsTravelAsNvmeCommandsOnTheNamespaceOpenedExclusively) {
    Start(512);
    NvmeIoctlAccess access(host);
    ASSERT_EQ(access.Open(), 1);
    access.SetTimeout(0, 5);
    std::vector<std::uint8_t> buffer(512 * 300);
    ASSERT_EQ(access.WriteSectors(0, 0x1'0000'0010ull, 300, buffer.data()), 0u);
    ASSERT_EQ(commands.size(), 2u) << "128 KiB per command";
    EXPECT_EQ(targets[0], "/dev/nvme2n1");
    EXPECT_EQ(commands[0].opcode, 0x01);
    EXPECT_EQ(commands[0].nsid, 1u);
    EXPECT_EQ(commands[0].cdw10, 0x10u);
    EXPECT_EQ(commands[0].cdw11, 0x1u);
    EXPECT_EQ(commands[0].cdw12, 255u);
    EXPECT_EQ(commands[0].data_len, 256u * 512u);
    EXPECT_EQ(commands[0].addr, reinterpret_cast<std::uintptr_t>(buffer.data()));
    EXPECT_EQ(commands[0].timeout_ms, 5000u);
    EXPECT_EQ(commands[1].cdw10, 0x110u);
    EXPECT_EQ(commands[1].cdw12, 43u);
    EXPECT_EQ(commands[1].addr, reinterpret_cast<std::uintptr_t>(buffer.data() + 256 * 512));
    ASSERT_EQ(access.ReadSectors(0, 7, 1, buffer.data()), 0u);
    EXPECT_EQ(commands.back().opcode, 0x02);
    EXPECT_EQ(commands.back().cdw12, 0u);
    const auto& nameSpace = host->opened.back();
    EXPECT_EQ(nameSpace.path, "/dev/nvme2n1");
    EXPECT_TRUE(nameSpace.flags & O_EXCL);
}

TEST_F(SectorFixture, AFailedWriteReadsAsFailed) {
    Start(512);
    NvmeIoctlAccess access(host);
    ASSERT_EQ(access.Open(), 1);
    std::vector<std::uint8_t> buffer(512 * 4);
    struct Case {
        int answer;
        std::uint32_t status;
    } cases[] = {{0x0280, 0x0280}, {-EIO, 0x20000u | EIO}, {-EINTR, simdrive::status::kHostTimeout}};
    for (const auto& c : cases) {
        answer = c.answer;
        EXPECT_EQ(access.WriteSectors(0, 0, 4, buffer.data()), c.status) << c.answer;
        EXPECT_EQ(access.ReadSectors(0, 0, 4, buffer.data()), c.status) << c.answer;
    }
}

TEST_F(SectorFixture, LargeBlocksTakeWholeBlocksOnly) {
    Start(4096);
    NvmeIoctlAccess access(host);
    ASSERT_EQ(access.Open(), 1);
    std::vector<std::uint8_t> buffer(4096 * 2);
    ASSERT_EQ(access.ReadSectors(0, 16, 16, buffer.data()), 0u);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].cdw10, 2u);
    EXPECT_EQ(commands[0].cdw12, 1u);
    EXPECT_EQ(commands[0].data_len, 8192u);
    EXPECT_EQ(access.ReadSectors(0, 3, 8, buffer.data()), vendorlib::kBadArgument) << "not on a block boundary";
    EXPECT_EQ(access.WriteSectors(0, 8, 4, buffer.data()), vendorlib::kBadArgument) << "half a block";
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(SectorFixture, ANamespaceClaimedAfterTheScanIsNotWritten) {
    Start(512);
    NvmeIoctlAccess access(host);
    ASSERT_EQ(access.Open(), 1);
    host->claimed.insert("/dev/nvme2n1");   // mounted between the scan and the write
    std::vector<std::uint8_t> buffer(512);
    EXPECT_EQ(access.WriteSectors(0, 0, 1, buffer.data()), 0x20000u | EBUSY);
    EXPECT_TRUE(commands.empty());
}

// Every sector command carries the NSID of the namespace it goes through. The kernel's name for a
// namespace counts namespaces as they appear: the controller's first one here has NSID 2.
TEST_F(SectorFixture, SectorCommandsCarryTheNamespacesOwnNsid) {
    struct Case {
        const char* what;
        const char* nsidFile;   // nullptr: sysfs does not say
        int idAnswer;
        unsigned nsid;
    } cases[] = {
        {"from sysfs", "2", -ENOTTY, 2},
        {"from the open node", nullptr, 5, 5},
        {"neither says", nullptr, -ENOTTY, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = std::make_shared<FakeHostTree>();
        commands.clear();
        targets.clear();
        Start(512, {});
        host->AddNamespace(2, "nvme2n1", 2);
        if (c.nsidFile) host->Write("/sys/block/nvme2n1/nsid", c.nsidFile);
        else host->Remove("/sys/block/nvme2n1/nsid");
        host->namespaceId = c.idAnswer;
        NvmeIoctlAccess access(host);
        ASSERT_EQ(access.Open(), 1);
        std::vector<std::uint8_t> buffer(512);
        ASSERT_EQ(access.WriteSectors(0, 0, 1, buffer.data()), 0u);
        ASSERT_EQ(access.ReadSectors(0, 0, 1, buffer.data()), 0u);
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0].nsid, c.nsid);
        EXPECT_EQ(commands[1].nsid, c.nsid);
        EXPECT_EQ(targets[0], "/dev/nvme2n1");
    }
}

// The drive index addresses the active namespace with the lowest NSID. After an attach the
// library itself sends, a detach it learns of from a command that finds no namespace, and a bus
// rescan, it is looked up again by NSID, whatever the kernel calls it now.
TEST_F(SectorFixture, SectorsFollowTheLowestNsidAcrossAttachAndDetach) {
    Start(512, {});
    host->AddNamespace(2, "nvme2n1", 2);
    NvmeIoctlAccess access(host);
    ASSERT_EQ(access.Open(), 1);
    std::vector<std::uint8_t> buffer(512);
    auto landing = [&] {
        commands.clear();
        targets.clear();
        EXPECT_EQ(access.WriteSectors(0, 0, 1, buffer.data()), 0u);
        return commands.empty() ? std::pair<std::string, unsigned>{"none", 0}
                                : std::pair<std::string, unsigned>{targets.back(), commands.back().nsid};
    };
    using Landing = std::pair<std::string, unsigned>;
    EXPECT_EQ(landing(), Landing("/dev/nvme2n1", 2));

    std::array<std::uint8_t, 64> attach{};
    attach[0] = 0x15;   // Namespace Attachment
    attach[4] = 1;
    host->AddNamespace(2, "nvme2n2", 1);
    ASSERT_EQ(access.Admin(0, attach.data(), buffer.data(), 512), 0u);
    EXPECT_EQ(landing(), Landing("/dev/nvme2n2", 1));

    host->RemoveNamespace("nvme2n2");   // detached by someone else
    detached.insert("/dev/nvme2n2");
    commands.clear();
    EXPECT_EQ(access.WriteSectors(0, 0, 1, buffer.data()), 0x20000u | ENODEV)
        << "the sector meant for NSID 1 is not carried to NSID 2";
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(landing(), Landing("/dev/nvme2n1", 2)) << "the next command addresses the namespace left";

    host->AddNamespace(2, "nvme2n3", 1);   // NSID 1 back under a new name
    ASSERT_EQ(access.BusChanged(0), 0u);
    EXPECT_EQ(landing(), Landing("/dev/nvme2n3", 1));
}

// A sector command that finds its namespace gone reached no drive. It is carried once more only
// to the same namespace (its NSID on the same controller, known by its PCI address) found again;
// a write meant for one namespace never lands on another. Each write here takes two commands,
// and the namespace goes after the first.
TEST_F(SectorFixture, ACommandWhoseNamespaceWentIsResentOnlyToThatNamespace) {
    using Landing = std::pair<std::string, unsigned>;
    struct Case {
        const char* what;
        std::function<void(FakeHostTree&)> change;
        std::uint32_t status;
        Landing resent;   // where the second command went; "none": nowhere
    } cases[] = {
        {"NSID 1 attached again under another name",
         [](FakeHostTree& h) { h.RemoveNamespace("nvme2n1"); h.AddNamespace(2, "nvme2n3", 1); }, 0,
         {"/dev/nvme2n3", 1}},
        {"the controller back under another number after a reset",
         [](FakeHostTree& h) {
             h.RemoveNvme(2);
             h.AddNvme(5, Slot("0000:00:01.0", "0000:01:00.0"), kMaker, {});
             h.AddNamespace(5, "nvme5n1", 2);
             h.AddNamespace(5, "nvme5n2", 1);
         }, 0, {"/dev/nvme5n2", 1}},
        {"sysfs silent, the new node answers NSID 1",
         [](FakeHostTree& h) {
             h.RemoveNamespace("nvme2n1");
             h.AddNamespace(2, "nvme2n3", 1);
             h.Remove("/sys/block/nvme2n3/nsid");
             h.namespaceIds["/dev/nvme2n3"] = 1;
         }, 0, {"/dev/nvme2n3", 1}},
        {"NSID 1 detached, NSID 2 now the lowest", [](FakeHostTree& h) { h.RemoveNamespace("nvme2n1"); },
         0x20000u | ENODEV, {"none", 0}},
        {"the old name now stands for NSID 3",
         [](FakeHostTree& h) { h.RemoveNamespace("nvme2n1"); h.AddNamespace(2, "nvme2n1", 3); }, 0x20000u | ENODEV,
         {"none", 0}},
        {"sysfs silent, the new node answers NSID 3",
         [](FakeHostTree& h) {
             h.RemoveNamespace("nvme2n1");
             h.AddNamespace(2, "nvme2n3", 3);
             h.Remove("/sys/block/nvme2n3/nsid");
             h.namespaceIds["/dev/nvme2n3"] = 3;
         }, 0x20000u | ENODEV, {"none", 0}},
        {"sysfs says NSID 1, the node answers NSID 3",
         [](FakeHostTree& h) {
             h.RemoveNamespace("nvme2n1");
             h.AddNamespace(2, "nvme2n3", 1);
             h.namespaceIds["/dev/nvme2n3"] = 3;
         }, 0x20000u | ENODEV, {"none", 0}},
        {"nothing back",
         [](FakeHostTree& h) { h.RemoveNamespace("nvme2n1"); h.RemoveNamespace("nvme2n2"); }, 0x20000u | ENODEV,
         {"none", 0}},
        {"another drive with NSID 1 under the same numbers",
         [](FakeHostTree& h) {
             h.RemoveNvme(2);
             h.AddNvme(2, Slot("0000:00:02.0", "0000:02:00.0"), kMaker, {1});
         }, 0x20000u | ENODEV, {"none", 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = std::make_shared<FakeHostTree>();
        commands.clear();
        targets.clear();
        goneFds.clear();
        Start(512, {});
        host->AddNamespace(2, "nvme2n1", 1);
        host->AddNamespace(2, "nvme2n2", 2);
        NvmeIoctlAccess access(host);
        ASSERT_EQ(access.Open(), 1);
        std::vector<std::uint8_t> buffer(512 * 300);
        afterCommand = [&] {
            c.change(*host);
            CloseEveryOpenNode();
        };
        EXPECT_EQ(access.WriteSectors(0, 0, 300, buffer.data()), c.status);
        ASSERT_GE(commands.size(), 1u);
        EXPECT_EQ(Landing(targets[0], commands[0].nsid), Landing("/dev/nvme2n1", 1));
        const Landing resent = commands.size() > 1 ? Landing(targets[1], commands[1].nsid) : Landing("none", 0);
        EXPECT_EQ(resent, c.resent);
        EXPECT_LE(commands.size(), 2u);
        if (commands.size() == 2) {
            EXPECT_EQ(commands[1].cdw10, 256u) << "the same command, not a new one";
            EXPECT_EQ(commands[1].addr, reinterpret_cast<std::uintptr_t>(buffer.data() + 256 * 512));
        }
        // A failed resend leaves no namespace node open: one found to be another namespace is
        // closed again at once.
        if (c.status != 0) {
            for (const auto& [fd, path] : host->fdPath) {
                if (!platform::ParseLinuxNvmeDiskName(path.substr(5))) continue;
                EXPECT_EQ(std::count(host->closed.begin(), host->closed.end(), fd), 1) << path;
            }
        }
    }
}

// The first command after a scan takes the namespace by its name; a node whose own answer
// differs from the NSID sysfs gave for that name is another namespace that took the name
// meanwhile, and nothing is written to it.
TEST_F(SectorFixture, ANodeThatIsNoLongerTheNamespaceLookedUpIsNotWritten) {
    Start(512, {});
    host->AddNamespace(2, "nvme2n1", 1);
    host->namespaceIds["/dev/nvme2n1"] = 4;
    NvmeIoctlAccess access(host);
    ASSERT_EQ(access.Open(), 1);
    std::vector<std::uint8_t> buffer(512);
    EXPECT_EQ(access.WriteSectors(0, 0, 1, buffer.data()), 0x20000u | ENODEV);
    EXPECT_TRUE(commands.empty());
    host->namespaceIds["/dev/nvme2n1"] = 1;
    EXPECT_EQ(access.WriteSectors(0, 0, 1, buffer.data()), 0u);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].nsid, 1u);
}

// Under native multipath the namespace's disk is named after the subsystem; the controller node
// is the one whose sysfs entry carries the namespace.
TEST_F(SectorFixture, AMultipathNamespaceIsFoundUnderItsController) {
    Start(512, {});
    host->AddSharedNamespace(2, 0, 1, 1);   // nvme0n1 behind controller nvme2
    NvmeIoctlAccess access(host);
    ASSERT_EQ(access.Open(), 1);
    EXPECT_EQ(host->opened.front().path, "/dev/nvme2");
    std::vector<std::uint8_t> buffer(512);
    ASSERT_EQ(access.ReadSectors(0, 0, 1, buffer.data()), 0u);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], "/dev/nvme0n1");
}

// A drive's row is where it sits: it survives other drives vanishing and appearing, and a
// vanished drive's row is never handed to another.
TEST(NvmeIoctlAccess, PhysicalIdFollowsTheDriveNotTheList) {
    auto host = std::make_shared<FakeHostTree>();
    host->AddNvme(0, Slot("0000:00:01.0", "0000:01:00.0"), kMaker);
    host->AddNvme(1, Slot("0000:00:02.0", "0000:02:00.0"), kMaker);
    NvmeIoctlAccess access(host);
    ASSERT_EQ(access.Open(), 2);
    EXPECT_EQ(access.PhysicalId(0), 0);
    EXPECT_EQ(access.PhysicalId(1), 1);

    host->RemoveNvme(0);
    ASSERT_EQ(access.Open(), 1);
    EXPECT_EQ(access.PhysicalId(0), 1) << "the second drive keeps its row";
    host->AddNvme(2, Slot("0000:00:03.0", "0000:03:00.0"), kMaker);
    ASSERT_EQ(access.Open(), 2);
    EXPECT_EQ(access.PhysicalId(1), 2) << "a new drive never takes the vanished drive's row";
    host->AddNvme(5, Slot("0000:00:01.0", "0000:01:00.0"), kMaker);   // the first drive, renumbered
    ASSERT_EQ(access.Open(), 3);
    EXPECT_EQ(access.PhysicalId(2), 0);

    // The station's slot list wins: by the slot's port or by the drive's own function.
    access.SetSlotAddresses(vendorlib::ParseSlotAddresses("0000:00:02.0, ,03:00.0, 0000:00:01.0"));
    ASSERT_EQ(access.Open(), 3);
    EXPECT_EQ(access.PhysicalId(0), 0);   // nvme1 under port 00:02.0
    EXPECT_EQ(access.PhysicalId(1), 2);   // nvme2 at function 03:00.0
    EXPECT_EQ(access.PhysicalId(2), 3);   // nvme5 under port 00:01.0
    access.SetSlotAddresses(vendorlib::ParseSlotAddresses("0000:00:02.0"));
    ASSERT_EQ(access.Open(), 3);
    EXPECT_EQ(access.PhysicalId(1), -1) << "a drive in no listed slot gets no row";
    EXPECT_EQ(access.PhysicalId(3), -1);
}

TEST(NvmeIoctlAccess, SlotAddressesOfTheStationSetting) {
    EXPECT_TRUE(vendorlib::ParseSlotAddresses("").empty());
    EXPECT_EQ(vendorlib::ParseSlotAddresses(" 0000:3A:00.0,,10000:e1:00.0 , junk, 01:00.1"),
              (std::vector<std::string>{"0000:3a:00.0", "", "10000:e1:00.0", "", "0000:01:00.1"}));
}

// Stopping the driver releases the PCI function, recovering binds it again and finds the
// controller by its address, whatever number it comes back under.
TEST(NvmeIoctlAccess, DriverStopAndRecoveryRebindAndFindTheControllerAgain) {
    auto host = std::make_shared<FakeHostTree>();
    host->AddNvme(0, Slot("0000:00:01.0", "0000:01:00.0"), kMaker);
    host->AddNvme(1, Slot("0000:00:02.0", "0000:02:00.0"), kMaker);
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    NvmeIoctlAccess access(host);
    ASSERT_EQ(access.Open(), 2);
    ASSERT_EQ(access.StopDriver(0), 0u);
    host->RemoveNvme(0);
    host->onWrite = [&](const std::string& path, const std::string&) {
        if (path == "/sys/bus/pci/drivers_probe") host->AddNvme(4, Slot("0000:00:01.0", "0000:01:00.0"), kMaker);
        return 0;
    };
    ASSERT_EQ(access.RecoverDriver(0), 0u);
    EXPECT_EQ(host->writes, (std::vector<std::pair<std::string, std::string>>{
                                {"/sys/bus/pci/devices/0000:01:00.0/driver/unbind", "0000:01:00.0"},
                                {"/sys/bus/pci/drivers_probe", "0000:01:00.0"}}));
    std::array<std::uint8_t, 64> block{};
    std::string target;
    host->answer = [&](int fd, unsigned long, void*) {
        target = host->fdPath[fd];
        return 0;
    };
    EXPECT_EQ(access.Admin(0, block.data(), nullptr, 0), 0u);
    EXPECT_EQ(target, "/dev/nvme4");
    EXPECT_EQ(access.BusChanged(0), 0u);
    EXPECT_EQ(access.PhysicalId(0), 0);

    // A controller that does not come back: a failure after the wait, measured on the clock.
    host->onWrite = nullptr;
    ASSERT_EQ(access.StopDriver(1), 0u);
    host->RemoveNvme(1);
    EXPECT_EQ(access.RecoverDriver(1), vendorlib::kNoDrive);
    EXPECT_GE(clock.TotalSleptMs(), NvmeIoctlAccess::kReturnWaitMs);
    // Without the rights to unbind, the stop says so and the drive stays usable.
    host->onWrite = [](const std::string&, const std::string&) { return -EACCES; };
    EXPECT_EQ(access.StopDriver(0), 0x20000u | EACCES);
    EXPECT_EQ(access.Admin(0, block.data(), nullptr, 0), 0u);
}

// The kernel brings a rebound controller's namespaces up after the controller, and their nodes
// after their sysfs entries: recovery is done only when the namespace the drive had opens again,
// so that the next command finds it; a namespace that never comes back fails after the wait.
TEST(NvmeIoctlAccess, RecoveryWaitsForTheNamespaceTheDriveHad) {
    auto host = std::make_shared<FakeHostTree>();
    host->AddNvme(0, Slot("0000:00:01.0", "0000:01:00.0"), kMaker);
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    NvmeIoctlAccess access(host);
    ASSERT_EQ(access.Open(), 1);
    ASSERT_EQ(access.StopDriver(0), 0u);
    host->RemoveNvme(0);
    host->onWrite = [&](const std::string& path, const std::string&) {
        if (path == "/sys/bus/pci/drivers_probe") host->AddNvme(3, Slot("0000:00:01.0", "0000:01:00.0"), kMaker);
        return 0;
    };
    host->missing.insert("/dev/nvme3n1");   // listed in sysfs, its node not made yet
    EXPECT_EQ(access.RecoverDriver(0), vendorlib::kNoDrive);
    EXPECT_GE(clock.TotalSleptMs(), NvmeIoctlAccess::kReturnWaitMs);

    host->missing.clear();
    ASSERT_EQ(access.RecoverDriver(0), 0u);
    std::array<std::uint8_t, 512> sector{};
    std::string target;
    host->answer = [&](int fd, unsigned long, void*) {
        target = host->fdPath[fd];
        return 0;
    };
    EXPECT_EQ(access.WriteSectors(0, 0, 1, sector.data()), 0u);
    EXPECT_EQ(target, "/dev/nvme3n1");
}

// This station has no NVMe drive of its own in a test slot: nothing may be offered, and so
// nothing is opened.
TEST(NvmeIoctlAccess, ThisHostOffersNoDriveItUses) {
    NvmeIoctlAccess access(platform::RealLinuxSystem());
    const int offered = access.Open();
    const auto use = platform::ReadLinuxDiskUse(*platform::RealLinuxSystem());
    int free = 0;
    for (const auto& c : platform::ListLinuxNvmeControllers(*platform::RealLinuxSystem())) {
        bool inUse = false;
        for (const auto& n : c.namespaces) inUse = inUse || use.InUse(n.disk);
        free += !inUse && !c.address.empty();
    }
    EXPECT_LE(offered, free);
    if (platform::ListLinuxNvmeControllers(*platform::RealLinuxSystem()).empty()) {
        EXPECT_EQ(offered, 0);
    }
}

}  // namespace
