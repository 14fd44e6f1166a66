// The probes against small fake disks: which tests a probe tries for which bus and flags, and
// what it concludes from the answers.
#include "DeviceProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "platform/Clock.h"

namespace fabtool {
namespace {

using platform::DeviceErrorKind;
using platform::DeviceStatus;
using platform::StorageBusType;

DeviceStatus Refused() { return DeviceStatus::Error(DeviceErrorKind::Failed, "refused"); }

// One disk as a probe meets it: its bus, its SCSI address, the disk a drive letter lies on,
// and how it answers INQUIRY, ATA through SAT, the bridge pages, NVMe Identify and the driver.
struct ProbeDisk {
    StorageBusType bus = StorageBusType::Usb;
    std::optional<platform::ScsiAddress> address;
    // With -1 a drive letter lies on no disk, and ProbeVolume gives up before it sends a command.
    int diskNumber = -1;
    std::array<std::uint8_t, 56> inquiry{};
    std::array<std::uint8_t, 512> ataIdentify{};
    bool satAnswers = false;
    // Consulted only when satAnswers is set, because a disk without SAT refuses the whole opcode
    // earlier.
    bool dmaReadAnswers = true;
    bool gpioPage = false;
    int identifyFailures = 0;   // NVMe Identify fails this many times, then answers
    bool nvmeAnswers = false;
    bool resumeAccepted = false;

    // Builds standard INQUIRY data: vendor at byte 8, product at 16, revision at 32. Texts longer
    // than 8, 16 or 4 characters are cut, shorter ones stay padded with spaces. The whole buffer
    // is rewritten, so a test that patches single bytes has to do it after this call.
    void Inquiry(const char* vendor, const char* product, const char* revision = "0001") {
        inquiry.fill(' ');
        // Byte 0 holds the device type, where 0 means a disk; the space fill would leave 0x20
        // there.
        inquiry[0] = 0;
        inquiry[3] = 2;   // response data format
        std::memcpy(inquiry.data() + 8, vendor, std::min<std::size_t>(std::strlen(vendor), 8));
        std::memcpy(inquiry.data() + 16, product, std::min<std::size_t>(std::strlen(product), 16));
        std::memcpy(inquiry.data() + 32, revision, std::min<std::size_t>(std::strlen(revision), 4));
    }
};

// What reached the disks.
struct ProbeLog {
    std::vector<std::uint8_t> scsiOpcodes;
    int identifies = 0;
    std::vector<std::uint32_t> controls;
    // Counts SCSI, NVMe and driver requests together, so a zero proves that none of the three was
    // tried.
    int Sent() const { return static_cast<int>(scsiOpcodes.size()) + identifies + static_cast<int>(controls.size()); }
    bool SentScsi(std::uint8_t opcode) const {
        return std::find(scsiOpcodes.begin(), scsiOpcodes.end(), opcode) != scsiOpcodes.end();
    }
};

// Keeps references to the host's disk and log, not copies. The failure countdown and the log
// therefore carry on when a probe closes the device and opens it again.
class ProbeHandle final : public platform::DeviceHandle {
public:
    ProbeHandle(ProbeDisk& disk, ProbeLog& log) : disk_(disk), log_(log) {}

    DeviceStatus QueryProperties(platform::DeviceProperties& out) override {
        out = {};
        out.busType = disk_.bus;
        out.scsiAddress = disk_.address;
        out.diskNumber = disk_.diskNumber;
        return {};
    }
    DeviceStatus ScsiPassThrough(platform::ScsiRequest& request) override {
        if (auto check = platform::ValidateRequest(request); !check) return check;
        const auto& cdb = request.cdb;
        // Logged after validation but before the answer is chosen: a malformed request leaves no
        // trace, a refused one does.
        log_.scsiOpcodes.push_back(cdb[0]);
        std::fill(request.data.begin(), request.data.end(), 0);
        switch (cdb[0]) {
        case 0x12:
            std::copy_n(disk_.inquiry.begin(), std::min(request.data.size(), disk_.inquiry.size()), request.data.begin());
            return {};
        // ATA PASS-THROUGH (16) carries the ATA command in CDB byte 14: 0xEC is IDENTIFY DEVICE
        // and 0xC8 is READ DMA. Other ATA commands succeed with zeroed data.
        case 0x85:
            if (!disk_.satAnswers) return Refused();
            // The copy has a fixed length, so the IDENTIFY request must bring a buffer of at least
            // 512 bytes.
            if (cdb[14] == 0xEC) std::copy_n(disk_.ataIdentify.begin(), 512, request.data.begin());
            if (cdb[14] == 0xC8 && !disk_.dmaReadAnswers) return Refused();
            return {};
        // READ BUFFER succeeds even without the page. Only the "GPIO" signature tells a bridge
        // from another disk, so a probe has to look at the data and not just at the status.
        case 0x3C:
            if (cdb[2] == 1 && disk_.gpioPage) std::memcpy(request.data.data(), "GPIO", 4);
            return {};
        // WRITE BUFFER (0x3B) ends up here and is accepted; the tests look for its opcode in the
        // log.
        default:
            return {};
        }
    }
    DeviceStatus AtaPassThrough(platform::AtaRequest&) override { return Refused(); }
    // The request itself is not examined, so any NVMe command counts as an Identify and uses up
    // one of the planned failures.
    DeviceStatus NvmeCommand(platform::NvmeRequest&) override {
        ++log_.identifies;
        if (disk_.identifyFailures > 0) {
            --disk_.identifyFailures;
            return Refused();
        }
        return disk_.nvmeAnswers ? DeviceStatus{} : Refused();
    }
    DeviceStatus DriverControl(platform::DriverControlRequest& request) override {
        log_.controls.push_back(request.code);
        // The code is logged even when it is refused. An accepted resume changes nothing in the
        // disk; the next Identify works because the failure countdown has run out.
        return request.code == platform::kDriverControlResume && disk_.resumeAccepted ? DeviceStatus{} : Refused();
    }
    DeviceStatus VolumeControl(platform::VolumeOperation) override { return {}; }

private:
    ProbeDisk& disk_;
    ProbeLog& log_;
};

// A host whose physical drive 1, drive letter E: and SCSI port 4 all reach one disk.
class ProbeHost final : public platform::DeviceBackend {
public:
    // The name is ignored, so a different result for a drive letter and a physical drive has to
    // come from the probe, not from this host.
    DeviceStatus Open(const platform::DeviceName&, std::unique_ptr<platform::DeviceHandle>& out) override {
        out = std::make_unique<ProbeHandle>(disk, log);
        return {};
    }
    ProbeDisk disk;
    ProbeLog log;
};

// Member order matters. The host is built before the backend scope and the references into it, and
// the clock before its scope. Destruction runs the other way round, so the device goes first,
// while both scopes are still in place.
struct Fixture {
    std::shared_ptr<ProbeHost> host = std::make_shared<ProbeHost>();
    platform::ScopedDeviceBackend backend{host};
    platform::FakeClock clock;
    platform::ScopedClock clockScope{clock};
    StorageDevice device;
    ProbeDisk& disk = host->disk;
    ProbeLog& log = host->log;
    bool ProbeVolume(std::uint32_t flags) {
        int number = -1;
        // The qualification is needed because this member hides the free function of the same
        // name.
        return fabtool::ProbeVolume(device, 'E', number, flags);
    }
};

TEST(Probe, TesterBoardIsMarkedOnlyWithItsFlagAndOnlyThroughThePhysicalDrive) {
    {
        Fixture f;
        f.disk.Inquiry("VTLPCIE", "TESTER");
        ASSERT_TRUE(ProbePhysicalDrive(f.device, 1, kScanTesterBoard));
        EXPECT_EQ(f.device.GetKindFlags(), kKindPhysicalDrive | kKindInquiry | kKindTesterBoard);
    }
    {
        Fixture f;   // another INQUIRY-based flag: answered, but not marked
        f.disk.Inquiry("VTLPCIE", "TESTER");
        EXPECT_FALSE(ProbePhysicalDrive(f.device, 1, kScanPowerBoard));
        EXPECT_EQ(f.device.GetKindFlags(), 0u);
        // Shows that the disk was asked and its answer turned down, rather than the probe ending
        // before INQUIRY.
        EXPECT_TRUE(f.log.SentScsi(0x12));
    }
    {
        Fixture f;
        f.disk.Inquiry("VTLPCIE", "TESTER");
        // Gives the drive letter a disk, so the probe cannot fail merely for want of a disk
        // number.
        f.disk.diskNumber = 1;
        EXPECT_FALSE(f.ProbeVolume(kScanTesterBoard));
        EXPECT_EQ(f.device.GetKindFlags(), 0u);
    }
}

TEST(Probe, OnlyADeviceWithoutTheMakersIdsIsTriedWithTheBridgePages) {
    struct Case {
        const char* vendor;
        const char* product;
        bool tried;
    };
    // The maker's letters count anywhere in the vendor text: "ABCVTL" ends with them and is still
    // left alone. Only the last row lacks them.
    const Case cases[] = {
        {"VTLPCIE", "TESTER", false}, {"VTL", "VXPWR582", false}, {"VTL", "VX582", false},
        {"ABCVTL", "DISK", false},    {"GENERIC", "USB DISK", true},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.disk.Inquiry(c.vendor, c.product);
        // Set for all rows, so a row that is not marked was skipped by its ids and not for lack of
        // the page.
        f.disk.gpioPage = true;
        ProbePhysicalDrive(f.device, 1, kScanBridgeBuffer);
        EXPECT_EQ(f.log.SentScsi(0x3B), c.tried) << c.vendor << " " << c.product;
        EXPECT_EQ((f.device.GetKindFlags() & kKindBridgeBuffer) != 0, c.tried) << c.vendor << " " << c.product;
    }
    {
        Fixture f;   // the second bridge variant carries "AVTLC" at byte 35
        f.disk.Inquiry("VTL", "BRIDGE");
        // Byte 35 is the last byte of the revision field, so the "A" replaces the final "1" of
        // "0001" and the rest follows behind it. Patching before Inquiry() would be undone by its
        // fill.
        std::memcpy(f.disk.inquiry.data() + 35, "AVTLC", 5);
        f.disk.gpioPage = true;
        EXPECT_TRUE(ProbePhysicalDrive(f.device, 1, kScanBridgeBuffer | kScanBridgeVariant2));
        EXPECT_EQ(f.device.GetKindFlags(), kKindPhysicalDrive | kKindBridgeVariant2);
        EXPECT_FALSE(f.log.SentScsi(0x3B));
    }
    {
        Fixture f;   // a bridge whose page 4 does not read is not one
        f.disk.Inquiry("GENERIC", "USB DISK");
        // gpioPage is still false, so READ BUFFER succeeds but returns zeros without the
        // signature.
        EXPECT_FALSE(ProbePhysicalDrive(f.device, 1, kScanBridgeBuffer));
        EXPECT_EQ(f.device.GetKindFlags(), 0u);
    }
}

TEST(Probe, MiniportDriveThatDoesNotAnswerIsResumedOnceThroughItsPhysicalDrive) {
    auto nvmeDisk = [](ProbeDisk& disk) {
        disk.bus = StorageBusType::Nvme;
        disk.address = platform::ScsiAddress{4, 0, 0, 0};
        disk.diskNumber = 1;
        disk.nvmeAnswers = true;
        // One failure is enough to make the first Identify fail and a second one, if it is sent,
        // succeed.
        disk.identifyFailures = 1;
    };
    {
        Fixture f;
        nvmeDisk(f.disk);
        f.disk.resumeAccepted = true;
        ASSERT_TRUE(ProbePhysicalDrive(f.device, 1, kScanMiniport));
        EXPECT_EQ(f.device.GetKindFlags(), kKindPhysicalDrive | kKindMiniportNvme);
        // Comparing the whole list also proves that the resume was sent exactly once and no other
        // control code went out.
        EXPECT_EQ(f.log.controls, std::vector<std::uint32_t>{platform::kDriverControlResume});
        // The probe waits once, for 1000, between the resume and the next Identify; the fake clock
        // records the request.
        EXPECT_EQ(f.clock.Sleeps(), std::vector<std::uint32_t>{1000});
    }
    {
        Fixture f;   // a driver that refuses the resume gets no second Identify
        nvmeDisk(f.disk);
        EXPECT_FALSE(ProbePhysicalDrive(f.device, 1, kScanMiniport));
        EXPECT_EQ(f.log.identifies, 1);
        EXPECT_TRUE(f.clock.Sleeps().empty());
        EXPECT_EQ(f.device.GetKindFlags(), 0u);
    }
    {
        Fixture f;   // through a drive letter there is no resume
        nvmeDisk(f.disk);
        f.disk.resumeAccepted = true;
        EXPECT_FALSE(f.ProbeVolume(kScanMiniport));
        EXPECT_TRUE(f.log.controls.empty());
        // The disk would have answered a second Identify, so the count of one shows that none was
        // sent.
        EXPECT_EQ(f.log.identifies, 1);
    }
}

TEST(Probe, GenesysBridgeNeedsARevisionFromN) {
    struct Case {
        const char* revision;
        bool marked;
    };
    // M and N are neighbours, which pins the limit to the first letter; Z shows there is no upper
    // bound just above N.
    for (const Case& c : {Case{"M100", false}, Case{"N100", true}, Case{"Z100", true}}) {
        Fixture f;
        f.disk.Inquiry("Genesys", "USB BRIDGE", c.revision);
        f.disk.diskNumber = 1;
        EXPECT_EQ(ProbePhysicalDrive(f.device, 1, kScanGenesys), c.marked) << c.revision;
        // The mask has three bits, 31, 28 and 24. Comparing with the mask, not with zero, means
        // that a device with only some of them does not count as marked.
        EXPECT_EQ((f.device.GetKindFlags() & 0x91000000u) == 0x91000000u, c.marked) << c.revision;
    }
}

TEST(Probe, SatNeedsAPlausibleIdentifyAndADmaRead) {
    struct Case {
        std::uint8_t byte4, byte5;
        bool dmaRead;
        bool sat;
    };
    // The second and third rows each differ from the first in one value, so each failure has a
    // single cause: byte 5 of the IDENTIFY data, or the DMA read.
    const Case cases[] = {{0x5A, 0xA5, true, true}, {0x5A, 0x5A, true, false}, {0x5A, 0xA5, false, false}};
    for (const auto& c : cases) {
        Fixture f;
        f.disk.Inquiry("ATA", "SATA SSD");
        f.disk.satAnswers = true;
        f.disk.ataIdentify[4] = c.byte4;
        f.disk.ataIdentify[5] = c.byte5;
        f.disk.dmaReadAnswers = c.dmaRead;
        ProbePhysicalDrive(f.device, 1, kScanSat);
        EXPECT_EQ((f.device.GetKindFlags() & (kKindSat | kKindAta)) == (kKindSat | kKindAta), c.sat)
            << int(c.byte4) << " " << int(c.byte5) << " " << c.dmaRead;
    }
}

TEST(Probe, VolumeWithoutADiskFailsBeforeAnyCommand) {
    Fixture f;
    f.disk.Inquiry("GENERIC", "USB DISK");
    f.disk.gpioPage = true;
    f.disk.diskNumber = -1;
    // Starts at a value that is neither -1 nor a real answer, so the check below proves that the
    // probe wrote the number even though it failed.
    int number = 7;
    EXPECT_FALSE(ProbeVolume(f.device, 'E', number, kScanBridgeBuffer | kScanInquiry));
    EXPECT_EQ(number, -1);
    EXPECT_EQ(f.log.Sent(), 0);
    EXPECT_EQ(f.device.GetKindFlags(), 0u);
}

}  // namespace
}  // namespace fabtool
