// The scan, the controller objects and the program's vendor commands against the simulated
// drives: what the tool lists, attaches and sends arrives at the drives, and what they answer
// comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "DeviceList.h"
#include "DeviceProbe.h"
#include "NvmeRoutes.h"
#include "OtherDisks.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"
#include "TestPaths.h"

namespace fabtool {
namespace {

// A deliberately tiny part: 2 channels of one plane with 16 blocks of 8 pages of 4096 bytes make
// 256 pages, or 1 MiB of data. A page with its spare area is 4096 + 512 = 4608 bytes, the size of
// the page buffers in the tests below, and the block numbers they use (3 and 5) must stay below
// 16.
constexpr const char* kSmallPart =
    "[FlashPart.Small]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
    "PagesPerBlock=8\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n";

// Puts a simulation under the code being tested. While a host lives, its scoped backend,
// enumerator and clock stand in for the platform's own, so the scan and the controller objects run
// unchanged against simulated drives. Member order matters: members die in reverse, so the scopes
// end before the simulation and clock they were built on, and the temporary folder outlives the
// simulation.
class SimulatedHost {
public:
    explicit SimulatedHost(const std::filesystem::path& file) { Open(file); }
    explicit SimulatedHost(const std::string& text) {
        // The stream is a temporary that closes at the end of this statement, so the text is
        // complete on disk before Open reads it. The constructor body runs after the members are
        // built, so dir already exists here.
        std::ofstream(dir.path() / "Simulation.ini") << text;
        Open(dir.path() / "Simulation.ini");
    }

    // Indexes count from 0 while the simulation's ports and slots count from 1: with no drive
    // skipped, objects[4] holds the drive of port 5.
    std::array<VX4810QT, kPortCount> objects;
    AspiLib enumerator;
    TempDir dir;
    std::unique_ptr<simdrive::Simulation> simulation;
    platform::FakeClock clock;

    // Returns how many objects received a device, which can be fewer than the enumerator listed.
    // With inbox true the scan goes through the inbox NVMe driver, otherwise through the maker's
    // driver.
    int Enumerate(bool inbox = false) { return EnumerateDevices(enumerator, objects, inbox); }

private:
    // Throws instead of asserting because it runs inside constructors, where the fatal gtest
    // assertions cannot be used. The state folder it passes lies in this host's temporary folder,
    // even when the configuration comes from the source tree.
    void Open(const std::filesystem::path& file) {
        auto opened = simdrive::Simulation::Open(file, dir.path() / "State");
        if (!opened.ok()) throw std::runtime_error(opened.error());
        simulation = std::move(opened.value());
        // The two scopes are held by pointer because they can be built only once the simulation
        // has been opened, which happens here and not in the member initialisers.
        backend_ = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
        enumeratorScope_ = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
    }
    // Initialised from clock, so it has to stay declared after it.
    platform::ScopedClock clockScope_{clock};
    std::unique_ptr<platform::ScopedDeviceBackend> backend_;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumeratorScope_;
};

// The developer output (platform::DebugOutput) while it lives.
class DebugLines {
public:
    DebugLines() {
        // The sink captures this object's address, which is why copying is deleted: a copy would
        // not receive the text, and its destructor would put the previous sink back too early.
        // Nested instances must end in reverse order for the right sink to return.
        previous_ = platform::SetDebugOutputSink([this](std::string_view text) { text_ += text; });
    }
    ~DebugLines() { platform::SetDebugOutputSink(previous_); }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;
    const std::string& text() const { return text_; }
    int Count(const std::string& what) const {
        int n = 0;
        // Searching on from at + 1 counts overlapping matches too. The text is never cleared, so
        // counts add up over all the scans made while the object lives.
        for (auto at = text_.find(what); at != std::string::npos; at = text_.find(what, at + 1)) ++n;
        return n;
    }

private:
    std::string text_;
    platform::DebugOutputSink previous_;
};

// Builds the text for the string constructor of SimulatedHost. The Small part comes along so that
// a drive section in extra can name it with FlashPart=Small.
std::string Drives(const std::string& extra) {
    std::string text = std::string("[Simulation]\nStateFolder=State\n") + kSmallPart;
    return text + extra;
}

// ---- the scan -------------------------------------------------------------------------------

TEST(DeviceScan, ToolSimulationListsItsTwelveDrivesWithTheirLocationsAndPorts) {
    SimulatedHost host(fabtest::SourceDir() / "tool" / "Simulation.ini");
    const auto entries = host.simulation->Devices();
    ASSERT_EQ(entries.size(), 12u);
    // Both passes run on the same host, so the second one also shows that a rescan through the
    // other driver replaces the devices of the first.
    for (bool inbox : {false, true}) {
        SCOPED_TRACE(inbox ? "inbox driver" : "maker's driver");
        ASSERT_EQ(host.Enumerate(inbox), 12);
        ASSERT_EQ(host.enumerator.GetDeviceCount(), 12);
        for (int i = 0; i < 12; ++i) {
            const auto& entry = entries[static_cast<std::size_t>(i)];
            VX4810QT& object = host.objects[static_cast<std::size_t>(i)];
            ASSERT_TRUE(object.IsAttached()) << i;
            EXPECT_EQ(entry.port, i + 1) << "object i stands on the drive of port i + 1";
            // Compares just the leading characters, because the identity string may be longer than
            // the configured serial.
            EXPECT_EQ(object.IdentitySerial().substr(0, entry.serial.size()), entry.serial) << i;
            EXPECT_EQ(object.GetLocationId(), entry.LocationId()) << i;
            auto device = object.Device();
            EXPECT_EQ(device->GetDiskNumber(), static_cast<int>(entry.driveIndex)) << i;
            const std::uint32_t expected = inbox ? kKindNativeNvme : kKindMiniportNvme;
            // The flags are compared whole, not masked, so a device that also carried the other
            // driver's kind bit would fail.
            EXPECT_EQ(device->GetKindFlags(), kKindPhysicalDrive | expected) << i;
            // Bus in bits 16 and up, device from bit 3, function 0 in the low three bits: bus 0x21
            // with device 3 gives 0x210018.
            EXPECT_EQ(device->GetLocationId(), static_cast<std::uint32_t>(entry.pciBus) << 16 | entry.pciDevice << 3) << i;
            EXPECT_EQ(device->GetTimeout(), kAttachedCommandTimeoutSeconds) << i;
            EXPECT_EQ(object.CopyShortName(), "PHYSICALDRIVE" + std::to_string(i));
        }
    }
}

TEST(DeviceScan, SlotPowerOffMakesADriveLeaveAndPowerOnBringsItBack) {
    SimulatedHost host(fabtest::SourceDir() / "tool" / "Simulation.ini");
    ASSERT_EQ(host.Enumerate(), 12);
    // This shared pointer keeps the old device alive through the rescan below, which gives the
    // objects new ones.
    auto before = host.objects[4].Device();
    host.simulation->SetSlotPower(5, false);
    ASSERT_EQ(host.Enumerate(), 11);
    for (auto& object : host.objects) {
        if (object.IsAttached()) {
            EXPECT_NE(object.IdentitySerial().substr(0, 12), "SIM000000005");
        }
    }
    // The devices after the missing one move up, so 11 drives fill objects 0 to 10 and the last
    // object is left empty. An object's index therefore names a drive only for the latest scan.
    EXPECT_FALSE(host.objects[11].IsAttached());
    // The device of the earlier scan is still whole for whoever held it; the drive is gone.
    std::vector<std::uint8_t> block(2048);
    EXPECT_EQ(before->GetDiskNumber(), 4);
    host.simulation->SetSlotPower(5, true);
    ASSERT_EQ(host.Enumerate(), 12);
    EXPECT_EQ(host.objects[4].IdentitySerial().substr(0, 12), "SIM000000005");
    // A real command, beyond the serial check, proves that the new device reaches the drive again
    // after the power cycle.
    EXPECT_EQ(host.objects[4].ReadFlashId(block, 0), kVendorOk);
}

TEST(DeviceScan, TheSystemDiskIsNeverListedNorSweptOnItsPort) {
    SimulatedHost host(Drives("[Drive1]\nFlashPart=Small\n[Drive2]\nFlashPart=Small\n[Drive3]\nFlashPart=Small\n"));
    // Wraps the simulated enumerator and marks its second disk as the system disk. The index 1
    // needs at least two disks, which the three configured drives provide.
    struct SystemSecond final : platform::DeviceEnumerator {
        std::shared_ptr<platform::DeviceEnumerator> inner;
        std::vector<platform::EnumeratedDisk> EnumerateDisks() override {
            auto disks = inner->EnumerateDisks();
            disks[1].systemDisk = true;
            return disks;
        }
    };
    auto system = std::make_shared<SystemSecond>();
    system->inner = std::make_shared<simdrive::SimulatedDeviceEnumerator>(*host.simulation);
    // Takes the place of the host's own enumerator until the test ends. Being declared after host,
    // it is destroyed first, so the enumerators are put back in the reverse of the order in which
    // they were installed.
    platform::ScopedDeviceEnumerator scope(system);
    for (bool inbox : {false, true}) {
        ASSERT_EQ(host.Enumerate(inbox), 2);
        EXPECT_EQ(host.enumerator.SystemDiskNumber(), 1);
        for (int i = 0; i < host.enumerator.GetDeviceCount(); ++i) {
            // Disk number and port are checked separately, since a disk left out by its number
            // could still turn up through a sweep of its port.
            EXPECT_NE(host.enumerator.GetListedDevice(i)->GetDiskNumber(), 1);
            EXPECT_NE(host.enumerator.GetListedDevice(i)->GetPortNumber(), 1u);
        }
    }
}

TEST(DeviceScan, BridgeDrivesNeedTheMakersDriverScanAndCarryTheirHubPlace) {
    SimulatedHost host(Drives("[Drive1]\nFlashPart=Small\n[Drive2]\nPort=2\nTransport=USB\nFlashPart=Small\n"));
    ASSERT_EQ(host.Enumerate(true), 1) << "the inbox scan does not look behind USB bridges";
    ASSERT_EQ(host.Enumerate(false), 2);
    VX4810QT& bridge = host.objects[1];
    auto device = bridge.Device();
    // Masked, unlike the NVMe check above: a bridge may carry further kind bits, and the test asks
    // just for this one.
    EXPECT_EQ(device->GetKindFlags() & kKindBridgeBuffer, kKindBridgeBuffer);
    EXPECT_EQ(device->CopyUsbLocation().portNumber, 2u);
    std::uint32_t location = 0;
    ASSERT_TRUE(bridge.GetBridgeLocationId(location));
    // The mask drops bits 24 to 30 from the comparison. What remains of 0x80010C02 reads 0x80 for
    // the known hub, 0x01 for the hub, 0x0C for its 12 ports and 0x02 for the port.
    EXPECT_EQ(location & 0x80FFFFFF, 0x80010C02u) << "known hub: bit 31, hub 1, 12 ports, port 2";
    EXPECT_EQ(bridge.GetDriverLocationId(), location) << "a bridge answers the location raw";
    EXPECT_EQ(bridge.GetSerialNumber().substr(0, 12), "SIM000000002");
    // The PORT page: absent at first, then what was written.
    std::uint32_t id = 1;
    // Starting id at 1 shows that a failed read still writes the output, setting it to 0 and not
    // leaving the caller's old value.
    EXPECT_FALSE(bridge.GetBridgePortId(id));
    EXPECT_EQ(id, 0u);
    ASSERT_TRUE(bridge.SetBridgePortId(0x80A50102));
    ASSERT_TRUE(bridge.GetBridgePortId(id));
    EXPECT_EQ(id, 0x80A50102u);
    // Bridge power: page 2 off and on, with the wait the caller asked for.
    host.clock.ClearSleeps();
    ASSERT_TRUE(bridge.BridgePowerOff(false, 1));
    ASSERT_TRUE(bridge.BridgePowerOn(0));
    // Exactly two waits are expected, in this order. The second is 5000 although BridgePowerOn was
    // given 0, so 0 does not mean that no wait takes place.
    EXPECT_EQ(host.clock.Sleeps(), (std::vector<std::uint32_t>{1, 5000}));
}

// A device whose port id an earlier device already has is not attached (its controller object
// takes the next device), and the scan stops once every controller object holds a device.
TEST(DeviceScan, RepeatedPortIdsAndDevicesBeyondTheObjectsAreNotAttached) {
    // Drives 1 and 2 share bus 32 and hence one location value; buses 48 and 64 are distinct. Four
    // devices are listed and three can be attached.
    SimulatedHost host(Drives("[Drive1]\nPciBus=32\n[Drive2]\nPciBus=32\n[Drive3]\nPciBus=48\n[Drive4]\nPciBus=64\n"));
    DebugLines debug;
    ASSERT_EQ(host.Enumerate(), 3);
    // The developer output says what the scan listed and where each device went.
    EXPECT_EQ(debug.Count("<EnumerateDevices> : the scan listed 4 device(s)\n"), 1) << debug.text();
    // Matches just the lines of attached devices: a skipped device's line reads "): on no port:",
    // which does not contain this text. Device numbers in the output count from 0, so device 1 is
    // the second drive.
    EXPECT_EQ(debug.Count("): port "), 3) << debug.text();
    EXPECT_EQ(debug.Count("<EnumerateDevices> : device 1 ("), 1) << debug.text();
    EXPECT_EQ(debug.Count("): on no port: its location is another device's\n"), 1) << debug.text();
    EXPECT_EQ(host.objects[0].GetSerialNumber().substr(0, 12), "SIM000000001");
    EXPECT_EQ(host.objects[1].GetSerialNumber().substr(0, 12), "SIM000000003") << "the repeated id was skipped";
    EXPECT_EQ(host.objects[2].GetSerialNumber().substr(0, 12), "SIM000000004");
    EXPECT_FALSE(host.objects[3].IsAttached());

    // With two objects, drive 1 takes the first, drive 2 is skipped for its repeated location and
    // drive 3 takes the second, which leaves none for drive 4.
    std::span<VX4810QT> two(host.objects.data(), 2);
    EXPECT_EQ(EnumerateDevices(host.enumerator, two, false), 2);
    // The count is 2 because the captured text still holds the first scan: device 3 was attached
    // there and is turned away here. The message about taken ports comes from the second scan
    // alone.
    EXPECT_EQ(debug.Count("<EnumerateDevices> : device 3 ("), 2) << debug.text();
    EXPECT_EQ(debug.Count("): on no port: every port is taken\n"), 1) << debug.text();
    EXPECT_EQ(host.objects[1].GetSerialNumber().substr(0, 12), "SIM000000003");
}

TEST(DeviceScan, OtherDisksAreListedButNotAttached) {
    SimulatedHost host(Drives("[Drive1]\nFlashPart=Small\n[Drive2]\nFlashPart=Small\n"));
    // Backend and enumerator are wrapped with the same numbers, so that the disks the enumerator
    // reports are also the ones the backend answers for.
    platform::ScopedDeviceBackend backend(std::make_shared<test::WithOtherDisksBackend>(
        std::make_shared<simdrive::SimulatedDeviceBackend>(*host.simulation), 2, 5));
    platform::ScopedDeviceEnumerator disks(std::make_shared<test::WithOtherDisksEnumerator>(
        std::make_shared<simdrive::SimulatedDeviceEnumerator>(*host.simulation), 2, 5));
    // Calls the scan directly with a wide set of kinds and a time-out of 10. It lists the 2
    // simulated drives and the 5 added disks, 7 in all, so index 2 is the first added one.
    host.enumerator.ScanDevices(kScanInquiry | kScanAtaBus | kScanMiniport | kScanBridgeBuffer, 10);
    ASSERT_EQ(host.enumerator.GetDeviceCount(), 7);
    auto other = host.enumerator.GetListedDevice(2);
    EXPECT_EQ(other->GetKindFlags(), kKindPhysicalDrive | kKindAta) << "an ATA disk needs no plain INQUIRY";
    EXPECT_EQ(other->GetCapacity(), 0x100001u);
    EXPECT_EQ(other->GetTimeout(), StorageDevice::kDefaultTimeoutSeconds) << "the scan's time-out is given back";
    DebugLines debug;
    EXPECT_EQ(EnumerateDevices(host.enumerator, host.objects, false), 2);
    // The program's own scan (the maker's driver) does not list the other disks at all.
    EXPECT_EQ(debug.Count("<EnumerateDevices> : the scan listed 2 device(s)\n"), 1) << debug.text();
    EXPECT_EQ(debug.Count("): port "), 2) << debug.text();
}

// A worker that took its port's device keeps sending on it while the UI rescans: the rescan
// builds new devices and never touches or frees the one in use (the sanitizer build checks
// this); the port's object then stands on the new device.
TEST(DeviceScan, RescanWhileAWorkerSendsNeverFreesItsDevice) {
    SimulatedHost host(Drives("[Drive1]\nFlashPart=Small\n[Drive2]\nFlashPart=Small\n"));
    ASSERT_EQ(host.Enumerate(), 2);
    // The worker's own reference. Without it, the rescans would drop the last owner of the device
    // while commands are still running on it.
    const std::shared_ptr<StorageDevice> held = host.objects[1].Device();
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // Failures are counted in an atomic and judged after the join, so the worker makes no test
    // assertions itself. The objects are not touched from this thread; it uses just the held
    // device.
    std::thread worker([&] {
        std::array<std::uint8_t, 4096> identify{};
        while (!stop.load())
            if (!IdentifyControllerRaw(*held, identify, 0, true)) ++failures;
    });
    for (int i = 0; i < 40; ++i) ASSERT_EQ(host.Enumerate(), 2);
    stop = true;
    worker.join();
    EXPECT_EQ(failures.load(), 0);
    // Comparing the pointers is meaningful because held keeps the old device alive, so a new
    // device cannot have been given the same address.
    EXPECT_NE(host.objects[1].Device(), held);
    EXPECT_EQ(host.objects[1].Device()->GetDiskNumber(), held->GetDiskNumber());
}

// ---- the vendor commands --------------------------------------------------------------------

struct PortFixture {
    // Four drives for the command tests: port index 0 is plain, 1 sits behind a USB bridge, 2
    // fails the vendor read C2/87 and 3 fails the log page command 02. The status 0x7C0 is type 7
    // in the upper digits and code 0xC0 in the low byte.
    PortFixture()
        : host(Drives("[Drive1]\nFlashPart=Small\nSerial=SIMPORT0001\n[Drive2]\nTransport=USB\nFlashPart=Small\n"
                      "[Drive3]\nFlashPart=Small\nFaultErrorStatus=0x7C0\nFaultErrorOn=C2/87\n"
                      "[Drive4]\nFlashPart=Small\nFaultErrorStatus=0x7C0\nFaultErrorOn=02\n")) {
        if (host.Enumerate() != 4) throw std::runtime_error("scan");
    }
    VX4810QT& Port(int n) { return host.objects[static_cast<std::size_t>(n)]; }
    // What the drive says about the command it ran last: opcode, sub-code, mode byte.
    std::array<std::uint8_t, 3> LastCommand(int n) {
        std::vector<std::uint8_t> debug(512);
        // Reading the record does not replace it: the bytes describe the command before this read.
        // The check is non-fatal because a function that returns a value cannot use ASSERT, so a
        // failed read yields whatever the buffer holds, zeros if nothing arrived.
        EXPECT_EQ(Port(n).ReadVendorCmdDebugInfo(debug), 1);
        return {debug[20], debug[21], debug[22]};
    }
    // Gets the mode from the flash id answer, so it sends a command of its own. Calling it between
    // a command and LastCommand would make LastCommand report C2/40.
    std::uint8_t RunMode(int n) {
        std::vector<std::uint8_t> block(2048);
        EXPECT_EQ(Port(n).ReadFlashId(block, 0), kVendorOk);
        return block[flashid::kRunModeAt];
    }
    // The reset comes first so that the download starts from the ROM. The image is 2 * 0x4000 +
    // 100 = 32868 bytes, which is no multiple of 512, so the chunked download has to cope with a
    // short end.
    void BringUpMpisp(int n) {
        ASSERT_EQ(Port(n).ResetCpu(true), kVendorOk);
        std::vector<std::uint8_t> image(0x4000 * 2 + 100, 0x5A);
        ASSERT_TRUE(Port(n).DownloadMpispInChunks(image));
        ASSERT_EQ(RunMode(n), kRunModeMpisp);
    }
    SimulatedHost host;
};

TEST(VendorCommands, RunModeFollowsResetDownloadAndTheSystemBlocks) {
    PortFixture f;
    EXPECT_EQ(f.RunMode(0), kRunModeRom);
    f.BringUpMpisp(0);
    std::vector<std::uint8_t> info(1024);
    ASSERT_EQ(f.Port(0).ReadDriveInfo(info), kVendorOk);
    EXPECT_EQ(info[528], 1) << "the library reads the same mode in the drive information";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.data() + 529), 5), "MPISP");
    // The downloaded firmware does not survive this reset, so a test that needs MPISP afterwards
    // has to download it again.
    ASSERT_EQ(f.Port(0).ResetCpu(false), kVendorOk);
    EXPECT_EQ(f.RunMode(0), kRunModeRom) << "no firmware in the system blocks: back in the ROM";
    // A one-piece image goes as the single download and starts at once.
    std::vector<std::uint8_t> small(700, 0x11);
    ASSERT_EQ(f.Port(0).DownloadFirmware(small, 32, 0, false), kVendorOk);
    EXPECT_EQ(f.RunMode(0), kRunModeMpisp);
}

TEST(VendorCommands, EachCommandReachesTheDriveWithItsSubCodeAndMode) {
    PortFixture f;
    f.BringUpMpisp(0);
    VX4810QT& p = f.Port(0);
    // The buffers are shared by the cases and the reads overwrite them, so a later case may send
    // what an earlier one read back. That is harmless as long as a case checks the result and the
    // command, not the data.
    std::vector<std::uint8_t> sector(512, 0x33), two(1024, 0x44), mp(8192, 0x55), page(4096 + 512, 0x66), ram(1024);
    struct Case {
        const char* name;
        std::function<int()> run;
        int expected;
        std::array<std::uint8_t, 3> seen;   // opcode, sub-code, mode byte
    };
    // The order carries meaning: the block is erased before its page is written, the eFuse key is
    // downloaded before it is programmed, and the reset that leaves MPISP comes last. The page
    // write and the packed page read report success as 1, not 0. Opcode and sub-code do not always
    // identify a method: ReadPcieConfig and RunFirmwarePretest both arrive as C2/90.
    const Case cases[] = {
        {"ErasePhysicalBlock", [&] { return p.ErasePhysicalBlock(3, 1, 0, 0x84); }, 0, {0xC0, 0x03, 0x84}},
        {"WritePhysicalPage", [&] { return p.WritePhysicalPage(page, 3, 0, 0, 0, 1, 0, 0, 0xC5); }, 1, {0xC1, 0x83, 0xC5}},
        {"ReadPhysicalPage", [&] { return p.ReadPhysicalPage(page, 3, 0, 0, 0, 1, 0, 0, 0xC5); }, 1, {0xC2, 0x4E, 0xC5}},
        {"ReadPhysicalPageRaw", [&] { return p.ReadPhysicalPageRaw(page, 3, 0, 1, 0, 0, 0, 0x81); }, 0, {0xC2, 0x4E, 0x81}},
        {"WriteIndexBlock", [&] { return p.WriteIndexBlock(); }, 0, {0xC0, 0x04, 0}},
        {"ProgramProductionFlag", [&] { return p.ProgramProductionFlag(); }, 0, {0xC0, 0x07, 0}},
        {"DownloadEfuseKey", [&] { return p.DownloadEfuseKey(two); }, 0, {0xC1, 0x85, 0}},
        {"ProgramEfuseKey", [&] { return p.ProgramEfuseKey(); }, 0, {0xC0, 0x0C, 0}},
        {"ClearSmart", [&] { return p.ClearSmart(); }, 0, {0xC0, 0x0E, 0}},
        {"ReadRam", [&] { return p.ReadRam(ram, 0x9FF0); }, 0, {0xC2, 0x52, 0}},
        {"WriteRam", [&] { return p.WriteRam(two, 0x40040000); }, 0, {0xC1, 0x80, 0}},
        {"ReadGlobalEraseCount", [&] { return p.ReadGlobalEraseCount(std::span(page).first(4096)); }, 0, {0xC2, 0x53, 0}},
        {"ReadWproPage", [&] { return p.ReadWproPage(sector, 2, 3); }, 0, {0xC2, 0x5B, 0}},
        {"ReadDriveInfo", [&] { return p.ReadDriveInfo(two); }, 0, {0xC2, 0x87, 0}},
        {"ReadPcieConfig", [&] { return p.ReadPcieConfig(sector); }, 0, {0xC2, 0x90, 0}},
        {"RunFirmwarePretest", [&] { return p.RunFirmwarePretest(two); }, 0, {0xC2, 0x90, 0}},
        {"ProgramSpiRom", [&] { return p.ProgramSpiRom(two); }, 1, {0xC1, 0x94, 0}},
        {"DownloadBootIsp", [&] { return p.DownloadBootIsp(two); }, 0, {0xC1, 0x95, 0}},
        {"DownloadIspChunk", [&] { return p.DownloadIspChunk(two, 0); }, 0, {0xC1, 0x96, 0}},
        // A change record whose digest does not match is refused by the firmware.
        {"SendLsChangeCommand", [&] { return p.SendLsChangeCommand(two); }, kVendorStatus, {0xC1, 0x97, 0}},
        {"WriteMpInfo", [&] { return p.WriteMpInfo(mp); }, 0, {0xC1, 0x97, 0}},
        {"ReadMpInfo", [&] { return p.ReadMpInfo(mp); }, 0, {0xC2, 0x58, 0}},
        {"SetPsidMsidNew", [&] { return p.SetPsidMsidNew(sector); }, 0, {0xC1, 0xFE, 0x07}},
        {"SetPsidMsid", [&] { return p.SetPsidMsid(sector); }, 0, {0xC1, 0xCC, 0}},
        {"ReadFlashId", [&] { return p.ReadFlashId(std::span(page).first(2048), 0); }, 0, {0xC2, 0x40, 0}},
        {"DownloadFirmwareChunk", [&] { return p.DownloadFirmwareChunk(two, 0, true, false); }, 0, {0xC1, 0x88, 0}},
        {"ResetCpu", [&] { return p.ResetCpu(false); }, 0, {0xC0, 0x01, 0}},
    };
    for (const auto& c : cases) {
        // The command must run before LastCommand asks about it. A refused command is recorded as
        // well, so the case expecting kVendorStatus still finds C1/97.
        EXPECT_EQ(c.run(), c.expected) << c.name;
        EXPECT_EQ(f.LastCommand(0), c.seen) << c.name;
    }
}

TEST(VendorCommands, WhatIsWrittenReadsBack) {
    PortFixture f;
    f.BringUpMpisp(0);
    VX4810QT& p = f.Port(0);
    std::vector<std::uint8_t> record(8192);
    // Because 7 is odd, each run of 256 bytes holds every byte value once, so a shifted or partly
    // filled answer shows up unless the shift is a multiple of 256.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(p.WriteMpInfo(record), kVendorOk);
    std::vector<std::uint8_t> back(8192);
    ASSERT_EQ(p.ReadMpInfo(back), kVendorOk);
    EXPECT_EQ(back, record);

    std::vector<std::uint8_t> ram(1024, 0xA7), ramBack(1024);
    ASSERT_EQ(p.WriteRam(ram, 0x40180000), kVendorOk);
    ASSERT_EQ(p.ReadRam(ramBack, 0x40180000), kVendorOk);
    EXPECT_EQ(ramBack, ram);

    std::vector<std::uint8_t> flashPage(4096 + 512, 0x3C), pageBack(4096 + 512);
    // Flash pages can be programmed only after an erase, so the block is erased first. The write
    // and the read then pass the same position arguments, and block 5 lies within the part's 16
    // blocks.
    ASSERT_EQ(p.ErasePhysicalBlock(5, 1, 0, 0x84), kVendorOk);
    ASSERT_EQ(p.WritePhysicalPage(flashPage, 5, 2, 0, 0, 1, 0, 0, 0xC5), 1);
    ASSERT_EQ(p.ReadPhysicalPage(pageBack, 5, 2, 0, 0, 1, 0, 0, 0xC5), 1);
    // Just the 4096 data bytes are compared; the 512 spare bytes are left out.
    EXPECT_TRUE(std::equal(pageBack.begin(), pageBack.begin() + 4096, flashPage.begin()));
    ASSERT_EQ(p.ErasePhysicalBlock(5, 1, 0, 0x84), kVendorOk);
    // Reading an erased page still succeeds with 1. The 0xFF in the data, not the result, shows
    // that the erase took effect.
    ASSERT_EQ(p.ReadPhysicalPage(pageBack, 5, 2, 0, 0, 1, 0, 0, 0xC5), 1);
    EXPECT_EQ(pageBack[0], 0xFF) << "the program's erase packing erased the block it named";
}

TEST(VendorCommands, TheEfuseKeyBurnsOnlyAfterADownloadAndOnlyOnce) {
    PortFixture f;
    f.BringUpMpisp(0);
    // No key has been downloaded yet, so the drive refuses with a status. The same refusal after
    // the successful burn shows that a second one is not accepted.
    EXPECT_EQ(f.Port(0).ProgramEfuseKey(), kVendorStatus);
    std::vector<std::uint8_t> key(1024, 0x42);
    ASSERT_EQ(f.Port(0).DownloadEfuseKey(key), kVendorOk);
    EXPECT_EQ(f.Port(0).ProgramEfuseKey(), kVendorOk);
    EXPECT_EQ(f.Port(0).ProgramEfuseKey(), kVendorStatus);
}

TEST(VendorCommands, StatusTypeSevenCodeC0IsSuccessForVendorCommandsOnly) {
    PortFixture f;   // ports 3 and 4 answer the drive-information read and the log page with type 7, code 0xC0
    std::vector<std::uint8_t> block(512);
    EXPECT_EQ(f.Port(2).ReadDriveInfo(block), kVendorOk);
    // The raw status stays readable although the call reported success, so callers can still tell
    // this case from a clean completion.
    EXPECT_EQ(f.Port(2).GetStatusType(), 7);
    EXPECT_EQ(f.Port(2).GetStatusCode(), 0xC0);
    EXPECT_EQ(f.Port(3).GetLogPage(block.data(), 2, 512), kStandardStatus);
    // The same log page on a drive without the fault returns 0, which ties the failure above to
    // the injected status and not to the arguments.
    EXPECT_EQ(f.Port(0).GetLogPage(block.data(), 2, 512), 0);
}

TEST(VendorCommands, ArgumentsAreCheckedBeforeAnythingIsSent) {
    PortFixture f;
    VX4810QT& p = f.Port(0);
    // The drive's own counter is the proof: a call that was sent and then failed would return an
    // error too, but would raise this number.
    const auto before = f.host.simulation->Drive(0)->CommandsRun();
    std::uint8_t byte = 0;
    NvmeCommandImage image;
    image.dw[0] = 0xC2;
    // Buffer and length must agree: a pointer with length 0 and a null pointer with length 512 are
    // both refused. The error value differs by method, kVendorBadArguments here and -2 or -1 for
    // some of the others.
    EXPECT_EQ(p.SendVendorCommand(&byte, 0, image), kVendorBadArguments);
    EXPECT_EQ(p.SendVendorCommand(nullptr, 512, image), kVendorBadArguments);
    EXPECT_EQ(p.SendVendorCommandFull(nullptr, 512, image, true), -2);
    // NVMe gives the slot and the action of Firmware Commit three bits each, so 8 is the first
    // value that does not fit. It is tried in each of the two positions.
    EXPECT_EQ(p.FirmwareCommit(0, 8, 0), -1);
    EXPECT_EQ(p.FirmwareCommit(8, 0, 0), -1);
    EXPECT_EQ(p.FirmwareImageDownload(nullptr, 512, 0), kVendorBadArguments);
    EXPECT_EQ(p.GetLogPage(nullptr, 2, 512), -2);
    EXPECT_EQ(p.DownloadFirmware({}, 32, 0, false), kVendorBadArguments);
    std::vector<std::uint8_t> image1(100);
    // The image is valid here and the second argument is 0; the call before has it the other way
    // round, so each check is exercised alone.
    EXPECT_EQ(p.DownloadFirmware(image1, 0, 0, false), kVendorBadArguments);
    EXPECT_EQ(p.SendDriverControl(nullptr, 4, platform::kDriverControlLocationId), -2);
    EXPECT_EQ(f.host.simulation->Drive(0)->CommandsRun(), before);
}

TEST(VendorCommands, DriverControlsOnTheInboxDriverAreAnsweredWithoutSending) {
    SimulatedHost host(Drives("[Drive1]\nFlashPart=Small\nPciBus=0x21\nPciDevice=3\n"));
    ASSERT_EQ(host.Enumerate(true), 1);
    VX4810QT& p = host.objects[0];
    ASSERT_EQ(p.GetDeviceKindFlags() & kKindNativeNvme, kKindNativeNvme);
    const auto before = host.simulation->Drive(0)->CommandsRun();
    EXPECT_EQ(p.SendDriverControl(nullptr, 0, platform::kDriverControlStop), 0);
    // Bus 0x21 and device 3 give the device location 0x210018. Its byte 2 (0x21) and byte 0 (0x18)
    // are joined to 0x2118.
    EXPECT_EQ(p.GetDriverLocationId(), 0x21u << 8 | 3u << 3) << "bytes 0 and 2 of the device's PCI location";
    std::vector<std::uint8_t> block(2048);
    EXPECT_EQ(p.ReadFlashId(block, 0), kVendorOk) << "the driver was not stopped";
    // Exactly one more than before: the flash id read counts, while the stop control and the
    // location query never reached the drive.
    EXPECT_EQ(host.simulation->Drive(0)->CommandsRun(), before + 1);
}

// ---- the command trace ----------------------------------------------------------------------

std::string ReadText(const std::filesystem::path& path) {
    // Binary mode keeps the line ends as written, so the traces can be compared byte for byte. A
    // file that does not exist gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CommandTrace, FullTraceOfAVendorReadAsTheLineToolsWriteIt) {
    PortFixture f;
    const auto path = f.host.dir.path() / "Port1.txt";
    // The second argument is the port, which both picks the path at index 3 and appears as "Port =
    // 3" in the text. The third is the mode: 1 traces in full, 2 is the short trace and 0 turns
    // tracing off.
    ASSERT_EQ(f.Port(0).SetCommandTrace(0, 3, 1, {"", "", "", path.string()}), 0);
    std::vector<std::uint8_t> ram(512);
    ASSERT_EQ(f.Port(0).ReadRam(ram, 0x9FF0), kVendorOk);
    // DW10 is the transfer length in dwords, 512 / 4 = 128 = 0x80. DW12 holds the sub-code 0x52
    // and DW13 the RAM address passed to ReadRam.
    std::string expected =
        "\n\n\n**** <  Port = 3,  CMD = \n[VTL] DataCount:512, OPCODE:0xC2  DW10:00000080\t DW11:00000000\t "
        "DW12:00000052\t DW13:00009FF0\t DW14:00000001\t DW15:00000000 \t> ****\n"
        "bufsize = 512\nRead DATA =\n";
    // 32 lines of 16 bytes cover the 512 bytes, with offsets from 00000000h to 000001F0h. The
    // bytes come from the buffer just read, so the dump must match what the caller received.
    for (int line = 0; line < 32; ++line) {
        char offset[16];
        std::snprintf(offset, sizeof offset, " %08Xh: ", line * 16);
        expected += offset;
        for (int b = 0; b < 16; ++b) {
            char byte[8];
            std::snprintf(byte, sizeof byte, " %02X", ram[static_cast<std::size_t>(line * 16 + b)]);
            expected += byte;
        }
        expected += "\n";
    }
    expected += "\n\n\n**** <\tPort = 3,  Status = [VTL] Status DW0:00000000   DW1:00000000   DW2:00000000   "
                "DW3:00000000  @Return:Success, @LastErr:0  > ****\n\n";
    EXPECT_EQ(ReadText(path), expected);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram.data()), 16), "4810ROM:SVN09650");
}

TEST(CommandTrace, ShortTraceDumpsFortyEightBytesFromWhereTheDataMatters) {
    PortFixture f;
    const auto path = f.host.dir.path() / "Short.txt";
    ASSERT_EQ(f.Port(0).SetCommandTrace(0, 0, 2, {path.string()}), 0);
    std::vector<std::uint8_t> big(4096), small(512);
    ASSERT_EQ(f.Port(0).ReadRam(big, 0), kVendorOk);
    ASSERT_EQ(f.Port(0).ReadRam(small, 0), kVendorOk);
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("bufsize = 4096\nRead DATA =\n 00000200h: "), std::string::npos);
    EXPECT_NE(text.find(" 00000220h: "), std::string::npos);
    EXPECT_EQ(text.find(" 00000230h: "), std::string::npos);
    EXPECT_NE(text.find("bufsize = 512\nRead DATA =\n 00000000h: "), std::string::npos);
    // "bufsize = 512" and the text up to the first offset are 13 characters each, hence 26. The
    // first zero offset after the 4096-byte header is thus the one in the second dump, so the
    // first dump has none.
    EXPECT_EQ(text.find(" 00000000h: ", text.find("bufsize = 4096")), text.find("bufsize = 512") + 26);
}

TEST(CommandTrace, ACommandWhoseTraceCannotBeWrittenIsNotSent) {
    PortFixture f;
    const auto before = f.host.simulation->Drive(0)->CommandsRun();
    std::vector<std::uint8_t> block(2048);
    // Setting a trace without a path for its port is accepted with 0; the failure appears when a
    // command is sent. The next setting fails at the same point, because the folder of its file
    // does not exist.
    ASSERT_EQ(f.Port(0).SetCommandTrace(0, 5, 1, {"a", "b"}), 0);   // no path for port 5
    EXPECT_EQ(f.Port(0).ReadFlashId(block, 0), kVendorNotCarried);
    ASSERT_EQ(f.Port(0).SetCommandTrace(0, 0, 1, {(f.host.dir.path() / "missing" / "x.txt").string()}), 0);
    EXPECT_EQ(f.Port(0).ReadFlashId(block, 0), kVendorNotCarried);
    EXPECT_EQ(f.host.simulation->Drive(0)->CommandsRun(), before);
    // Unlike the two settings above, an overlong path is refused at once with 1.
    EXPECT_EQ(f.Port(0).SetCommandTrace(0, 0, 1, {std::string(300, 'x')}), 1) << "a path beyond 260 characters";
    // Mode 0 turns tracing off, after which commands go out again without needing a path.
    ASSERT_EQ(f.Port(0).SetCommandTrace(0, 0, 0, {}), 0);
    EXPECT_EQ(f.Port(0).ReadFlashId(block, 0), kVendorOk);
}

TEST(CommandTrace, ANotCarriedCommandIsTracedAsFailed) {
    PortFixture f;
    const auto path = f.host.dir.path() / "Gone.txt";
    ASSERT_EQ(f.Port(0).SetCommandTrace(0, 0, 1, {path.string()}), 0);
    // Slot 1 is the drive of port index 0. Its power goes off after the trace is set, so the
    // request is traced and then finds no drive.
    f.host.simulation->SetSlotPower(1, false);
    f.Port(0).ClearSmart();
    // Type 7 is reported here although no drive answered, while the traced status words are zero.
    // The failure shows in the "@Return:Fail" part of the trace.
    EXPECT_EQ(f.Port(0).GetStatusType(), 7);
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("bufsize = 0\n\n\n\n**** <\tPort = 0,  Status = [VTL] Status DW0:00000000"), std::string::npos) << text;
    EXPECT_NE(text.find("@Return:Fail, @LastErr:2  > ****\n\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace fabtool

namespace fabtool {
namespace {

TEST(ScanTexts, PciLocationAndInquiryClasses) {
    // Bus 3, device 5 and function 1 give 0x30000 + 0x28 + 1 = 0x30029. The second case uses the
    // highest device and function, 0x1F and 7, which fill the low byte to 0xFF without spilling
    // into the bits above.
    EXPECT_EQ(PciLocationValue(platform::PciLocation{3, 5, 1}), 3u << 16 | 5u << 3 | 1u);
    EXPECT_EQ(PciLocationValue(platform::PciLocation{0xE1, 0x1F, 7}), 0xE1u << 16 | 0x1Fu << 3 | 7u);
    // Builds a SCSI INQUIRY answer with the vendor at byte 8 and the product at byte 16. The text
    // at 35 starts on the last byte of the revision field, so "AVTLC" puts "VTLC" at byte 36.
    // Unset bytes stay zero, not spaces, and a vendor longer than 8 characters would run into the
    // product.
    auto inquiry = [](const char* vendor, const char* product, const char* at35 = "") {
        std::array<std::uint8_t, 56> q{};
        std::memcpy(q.data() + 8, vendor, std::strlen(vendor));
        std::memcpy(q.data() + 16, product, std::strlen(product));
        std::memcpy(q.data() + 35, at35, std::strlen(at35));
        return q;
    };
    EXPECT_EQ(ClassifyInquiry(inquiry("VTLPCIE", "TESTER")), InquiryClass::TesterBoard);
    EXPECT_EQ(ClassifyInquiry(inquiry("VTL", "VXPWR582")), InquiryClass::PowerBoard);
    EXPECT_EQ(ClassifyInquiry(inquiry("VTL", "VX582 BOARD")), InquiryClass::BoardController);
    EXPECT_EQ(ClassifyInquiry(inquiry("VTL", "BRIDGE", "AVTLC")), InquiryClass::BridgeVariant2);
    // The vendor text need not begin with VTL: here it starts at the fourth character. The last
    // case has no VTL in either field and gets no class, although its product names the
    // controller.
    EXPECT_EQ(ClassifyInquiry(inquiry("ABCVTL", "BRIDGE")), InquiryClass::BridgeCdb);
    EXPECT_EQ(ClassifyInquiry(inquiry("VXBRIDGE", "VX4810QT USB")), InquiryClass::None);
}

}  // namespace
}  // namespace fabtool
