// Formats for real: simulated drives' namespaces mapped as loop devices and formatted with the
// host's tools, through the run's libraries and device objects. Needs root and loop devices;
// elsewhere these tests are skipped with the reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DriveLetterPool.h"
#include "FlowSteps.h"
#include "LoopDevice.h"
#include "PostRunFormat.h"
#include "SimulatedPorts.h"
#include "simdrive/Transport.h"
#include "VerifyFormat.h"

namespace fabtool::engine {
namespace {

using testing::SimulatedPorts;

// Twelve drives on the final firmware with small namespaces; drive 1 sits behind a USB bridge.
std::string TwelveDrives() {
    std::string text =
        "[Simulation]\nStateFolder=State\n"
        "[FlashPart.Small]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
        "PagesPerBlock=8\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n";
    for (int n = 1; n <= 12; ++n) {
        text += "[Drive" + std::to_string(n) + "]\nPort=" + std::to_string(n) + "\nSlot=" + std::to_string(n) +
                "\nFlashPart=Small\nRunMode=FinalFW\nNamespaceSectors=204800\nSerial=FMT" + std::to_string(1000 + n) + "\n";
        if (n == 1) text += "Transport=USB\nUsbPortWord=1\n";
    }
    return text;
}

class FormatSim : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "formatting needs root (loop devices, sfdisk, mkfs)";
        if (auto loop = LoopDevice::Available(); !loop) GTEST_SKIP() << loop.error();
        std::ofstream(simulationDir / "Simulation.ini") << TwelveDrives();
        ::setenv(simdrive::kSimulationFileVariable, (simulationDir / "Simulation.ini").c_str(), 1);
        auto opened = SimulatedPorts::Open();
        ASSERT_TRUE(opened) << opened.error();
        ports = std::move(*opened);
        records = MakePortRunRecords();
        FormatLetterMask().ResetAtStart(0);
        for (int port = 0; port < kPortCount; ++port) {
            // The bridge names its drive by the port id Start writes to it; here the id under
            // which the library knows the drive.
            VX4810QT& device = ports->device(port);
            if (device.Device()->GetKindFlags() & kKindBridgeBuffer) {
                const auto& drive = ports->simulation().Drive(static_cast<std::size_t>(device.Device()->GetDiskNumber()))->settings();
                ASSERT_TRUE(device.SetBridgePortId(simdrive::LocationIdOfWord(simdrive::PciLocationWord(drive))));
                ASSERT_TRUE(device.AttachDevice(device.Device()));
            }
            std::string why;
            ASSERT_TRUE(ports->PreparePort(Record(port), port, &why)) << why;
            Record(port).flowOutcome = FlowOutcome::Passed;
            if (ports->device(port).Device()->GetKindFlags() & kKindBridgeBuffer) bridgePort = port;
        }
        ASSERT_GE(bridgePort, 0) << "no port found the drive behind the USB bridge";
    }
    void TearDown() override {
        ports.reset();
        ::unsetenv(simdrive::kSimulationFileVariable);
    }

    PortRunRecord& Record(int port) { return (*records)[static_cast<std::size_t>(port)]; }

    // The disk's first sectors as the run's library reads them from the drive.
    FormatCheck CheckThroughLibrary(int port) {
        auto read = [&](std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
            return ports->dll().dll_VtlNVMeReadSector(Record(port).libraryDrive, lba, count, out) == 1;
        };
        return VerifyFormat(read, [](int) {});
    }

    std::array<std::uint8_t, 512> SectorZero(int port) {
        std::array<std::uint8_t, 512> sector{};
        EXPECT_EQ(ports->dll().dll_VtlNVMeReadSector(Record(port).libraryDrive, 0, 1, sector.data()), 1);
        return sector;
    }

    TempDir simulationDir;
    platform::FakeClock clock;
    platform::ScopedClock clockScope{clock};
    std::unique_ptr<SimulatedPorts> ports;
    std::unique_ptr<PortRunRecords> records;
    int bridgePort = -1;
};

TEST_F(FormatSim, RunFinishFormatsPassedPortsWithTheFileSystemAsked) {
    struct Case {
        const char* name;
        bool fat32;
        bool ntfs;
        std::uint8_t fsCode;
        std::uint8_t partitionType;
    };
    const Case cases[] = {
        {"FAT32", true, false, kFsCodeFat32, 0x0C},
        {"NTFS", false, true, kFsCodeNtfs, 0x07},
        {"exFAT", false, false, kFsCodeExfat, 0x07},
    };
    int port = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (port == bridgePort) ++port;
        ports->settings().form.formatFat32Checked = c.fat32;
        ports->settings().form.formatNtfsChecked = c.ntfs;
        std::vector<std::string> shown;
        PortRunRecord* one[] = {&Record(port)};
        const auto results = FormatPassedPorts(one, ports->settings(), [&](int p, std::string_view text) {
            shown.push_back(std::to_string(p) + " " + std::string(text));
        });
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].formatted) << results[0].message;
        EXPECT_EQ(shown, (std::vector<std::string>{std::to_string(port) + " Formatting Target Disk"}));
        // The drive itself, read through the library, carries the table and the file system.
        const FormatCheck check = CheckThroughLibrary(port);
        EXPECT_EQ(check.result, kVerifyPassed);
        EXPECT_EQ(check.fsCode, c.fsCode);
        EXPECT_EQ(check.partitionType, c.partitionType);
        EXPECT_EQ(check.partitionStart, 2048u);
        // The finish handling's script stays in the tool folder.
        EXPECT_TRUE(std::filesystem::exists(ports->toolFolder() / ("Port" + std::to_string(port) + "_format.txt")));
        EXPECT_EQ(Record(port).flowOutcome, FlowOutcome::Passed);
        ++port;
    }
}

TEST_F(FormatSim, FailedPortsAndForeignDisksAreNeverWritten) {
    int failed = bridgePort == 2 ? 3 : 2;
    int wrongDisk = failed + 1 == bridgePort ? failed + 2 : failed + 1;
    int victim = wrongDisk + 1 == bridgePort ? wrongDisk + 2 : wrongDisk + 1;
    Record(failed).flowOutcome = FlowOutcome::Failed;
    // The scan's disk number of this port now names another drive: the format must not touch it.
    const int victimDisk = ports->device(victim).Device()->GetDiskNumber();
    ports->device(wrongDisk).Device()->SetDiskNumber(victimDisk);
    std::array<std::uint8_t, 512> marker{};
    marker.fill(0xA5);
    ASSERT_EQ(ports->dll().dll_VtlNVMeWriteSector(Record(victim).libraryDrive, 0, 1, marker.data()), 1);

    PortRunRecord* both[] = {&Record(failed), &Record(wrongDisk)};
    const auto results = FormatPassedPorts(both, ports->settings(), {});
    ASSERT_EQ(results.size(), 1u) << "the failed port is not even tried";
    EXPECT_EQ(results[0].port, wrongDisk);
    EXPECT_FALSE(results[0].formatted);
    EXPECT_NE(results[0].message.find("not the drive under test"), std::string::npos) << results[0].message;
    EXPECT_EQ(SectorZero(victim), marker);
    EXPECT_EQ(SectorZero(failed), (std::array<std::uint8_t, 512>{}));
    // A format that fails fails the port.
    EXPECT_EQ(Record(wrongDisk).flowOutcome, FlowOutcome::Failed);
    EXPECT_EQ(Record(wrongDisk).majorCode, kFormatMajorCode);
    EXPECT_EQ(Record(wrongDisk).formatState, 2);
}

TEST_F(FormatSim, WorkerFormatsItsUsbBridgeDrive) {
    auto& form = ports->settings().form;
    ports->settings().usbBridgeMode = true;
    form.formatChecked = true;
    form.formatVisible = true;
    form.formatNtfsChecked = true;
    form.formatLabel = "LINE 7";
    auto context = ports->Context(Record(bridgePort));
    clock.ClearSleeps();
    ASSERT_TRUE(FormatInWorker(*context)) << context->worker.flowErrorText;
    EXPECT_EQ(Record(bridgePort).majorCode, kFormatMajorCode);
    EXPECT_EQ(Record(bridgePort).formatState, 1);
    EXPECT_EQ(context->worker.formatLetter, 'c');
    EXPECT_EQ(context->worker.formatFileSystem, 1);
    const FormatCheck check = CheckThroughLibrary(bridgePort);
    EXPECT_EQ(check.fsCode, kFsCodeNtfs);
    EXPECT_EQ(check.partitionType, 0x07);
    // The worker's script is gone after use.
    EXPECT_FALSE(std::filesystem::exists(ports->toolFolder() / ("Port" + std::to_string(bridgePort) + "_format.txt")));
}

TEST_F(FormatSim, WorkerFailsWithBadLayoutAfterThreeTries) {
    // The drive carries NTFS; the worker is asked for FAT32 with a label no file system takes,
    // so each try leaves the drive as it is and the check finds the wrong file system.
    ports->settings().form.formatNtfsChecked = true;
    PortRunRecord* one[] = {&Record(bridgePort)};
    ASSERT_TRUE(FormatPassedPorts(one, ports->settings(), {})[0].formatted);

    auto& form = ports->settings().form;
    ports->settings().usbBridgeMode = true;
    form.formatChecked = true;
    form.formatVisible = true;
    form.formatFat32Checked = true;
    form.formatLabel = "BAD\r\nLABEL";
    ports->settings().system.FormatPowerOnDelay = 1;   // the bridge's power-on wait, not a try's
    auto context = ports->Context(Record(bridgePort));
    clock.ClearSleeps();
    EXPECT_FALSE(FormatInWorker(*context));
    EXPECT_EQ(Record(bridgePort).formatState, 2);
    EXPECT_EQ(Record(bridgePort).subCode, kVerifyBadLayout);
    EXPECT_EQ(CheckThroughLibrary(bridgePort).fsCode, kFsCodeNtfs);
    int fiveSecondWaits = 0;
    for (auto ms : clock.Sleeps()) fiveSecondWaits += ms == 5000 ? 1 : 0;
    EXPECT_EQ(fiveSecondWaits, 6) << "three tries of two formats each";
}

TEST_F(FormatSim, WorkerFormatsOnlyInUsbBridgeModeWithTheBoxChecked) {
    ports->settings().form.formatChecked = true;
    ports->settings().form.formatVisible = true;
    ports->settings().usbBridgeMode = false;
    auto context = ports->Context(Record(bridgePort));
    EXPECT_TRUE(FormatInWorker(*context));
    EXPECT_EQ(Record(bridgePort).formatState, 0);
    EXPECT_EQ(SectorZero(bridgePort), (std::array<std::uint8_t, 512>{}));
}

}  // namespace
}  // namespace fabtool::engine
