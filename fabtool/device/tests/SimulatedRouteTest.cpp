// Every route against the simulated drives: what the program sends arrives at a drive, and what
// the drive answers (data and completion status) comes back through the same route.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "NvmeRoutes.h"
#include "TempDir.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace fabtool {
namespace {

using platform::DeviceErrorKind;
using Packet = NvmePassThroughPacket;

constexpr const char* kRomTag = "4810ROM:SVN09650";
// The tag is 16 bytes long, so it fills 0x9FF0 to 0x9FFF and ends right before 0xA000.
constexpr std::uint32_t kRomTagAddress = 0x9FF0;
constexpr std::uint16_t kInvalidField = 0x0002;

constexpr const char* kSmallPart =
    "[FlashPart.Small]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
    "PagesPerBlock=8\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n";

// A drive in a slot, a drive behind a USB bridge (both on their final firmware, so their
// namespace answers) and a drive that drops off the bus after a few commands.
std::string MixedDrives() {
    // Ports count from 1 but physical drives from 0: Port=1 is opened as drive 0, Port=2 as drive
    // 1 and Port=3 as drive 2. The PCI numbers, the USB port word and the serials are expected
    // again word for word in the tests below, so change them together.
    return std::string("[Simulation]\nStateFolder=State\n") + kSmallPart +
           "[Drive1]\nPort=1\nTransport=PCIe\nPciBus=3\nPciDevice=5\nPciFunction=0\nFlashPart=Small\n"
           "Serial=SIMPCIE0001\nRunMode=FinalFW\nNamespaceSectors=4096\n"
           "[Drive2]\nPort=2\nTransport=USB\nUsbPortWord=0x00010203\nFlashPart=Small\nSerial=SIMUSB0002\n"
           "RunMode=FinalFW\nNamespaceSectors=4096\n"
           "[Drive3]\nPort=3\nTransport=PCIe\nFlashPart=Small\nSerial=SIMVANISH03\nFaultVanish=1\n"
           "FaultAfterCommands=3\n";
}

std::string TwelveDrives() {
    std::string text = std::string("[Simulation]\nStateFolder=State\n") + kSmallPart;
    // Ports 1 to 12 become physical drives 0 to 11, one for each thread of the parallel test.
    for (int n = 1; n <= 12; ++n)
        text += "[Drive" + std::to_string(n) + "]\nPort=" + std::to_string(n) + "\nFlashPart=Small\n";
    return text;
}

struct SimFixture {
    explicit SimFixture(const std::string& text = MixedDrives()) {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the simulation opens the file.
        std::ofstream(dir / "Simulation.ini") << text;
        auto opened = simdrive::Simulation::Open(dir / "Simulation.ini", dir / "State");
        // A constructor cannot use ASSERT; throwing stops the test before it runs on an empty
        // simulation.
        if (!opened.ok()) throw std::runtime_error(opened.error());
        simulation = std::move(opened.value());
        scope = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
    }
    // The backend was built on *simulation, so its scope has to end before the simulation does.
    ~SimFixture() { scope.reset(); }

    // A device as the scan leaves it: its path, its kind and its SCSI address.
    std::unique_ptr<StorageDevice> Device(int drive, std::uint32_t kind) {
        auto device = std::make_unique<StorageDevice>();
        EXPECT_TRUE(device->OpenPhysicalDrive(drive)) << device->LastStatus().message;
        // The address is read while the device is open, because the handle is needed for it.
        platform::DeviceProperties properties;
        if (device->Handle() && device->Handle()->QueryProperties(properties) && properties.scsiAddress)
            device->SetScsiAddressIfUnset(properties.scsiAddress->portNumber, 0, 0);
        // Handed over closed: the route functions open the device themselves.
        device->CloseDevice();
        // The kind is forced by the test rather than probed, which lets one drive be reached by
        // several routes.
        device->SetKindFlags(kKindPhysicalDrive | kind);
        device->SetTimeout(10);
        return device;
    }

    // Declared first and so destroyed last, after the simulation that keeps its state in this
    // folder.
    TempDir dir;
    std::unique_ptr<simdrive::Simulation> simulation;
    std::unique_ptr<platform::ScopedDeviceBackend> scope;
};

// Builds a vendor read with opcode 0xC2. Dword 10 takes the length in dwords, so 2048 bytes become
// 512 and 1000 bytes become 250; dword 12 selects the sub-operation and dword 13 its argument,
// such as a memory address.
Packet VendorRead(std::uint8_t sub, std::uint32_t length, std::uint32_t cdw13 = 0) {
    Packet packet(length);
    packet.SetCdw(0, 0xC2);
    packet.SetCdw(10, length / 4);
    packet.SetCdw(12, sub);
    packet.SetCdw(13, cdw13);
    return packet;
}

struct RouteCase {
    const char* name;
    int drive;
    std::uint32_t kind;
};

// These three routes bring back a completion status. The bridge CDB route does not, so the test
// that needs it adds it separately.
const RouteCase kNvmeRoutes[] = {
    {"native", 0, kKindNativeNvme},
    {"miniport", 0, kKindMiniportNvme},
    {"bridge buffer", 1, kKindBridgeBuffer},
};

TEST(SimulatedRoutes, IdentifyControllerOnEveryRouteThatCarriesIt) {
    SimFixture sim;
    for (const auto& c : kNvmeRoutes) {
        auto device = sim.Device(c.drive, c.kind);
        std::array<std::uint8_t, 4096> identify{};
        ASSERT_TRUE(IdentifyControllerRaw(*device, identify, 0, true)) << c.name << ": " << device->LastStatus().message;
        // The serial number is a 20-byte field at byte 4 of the Identify data, without a
        // terminator. It is longer than the expected text, so only the beginning is compared.
        const std::string serial(reinterpret_cast<const char*>(identify.data() + 4), 20);
        const char* expected = c.drive == 0 ? "SIMPCIE0001" : "SIMUSB0002";
        EXPECT_EQ(serial.substr(0, std::strlen(expected)), expected) << c.name;
        // The call opened the closed device for itself and has to leave it closed again.
        EXPECT_FALSE(device->IsOpen()) << c.name;
    }
}

TEST(SimulatedRoutes, VendorReadAndItsCompletionStatusComeBack) {
    SimFixture sim;
    const RouteCase cases[] = {kNvmeRoutes[0], kNvmeRoutes[1], kNvmeRoutes[2], {"bridge CDB", 1, kKindBridgeCdb}};
    for (const auto& c : cases) {
        auto device = sim.Device(c.drive, c.kind);
        auto packet = VendorRead(0x52, 2048, kRomTagAddress);   // controller memory
        ASSERT_TRUE(RouteNvmeCommand(*device, packet, 2048, 0, true, true)) << c.name << ": " << device->LastStatus().message;
        EXPECT_EQ(packet.CompletionStatus(), 0) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.Data().data()), 16), kRomTag) << c.name;

        // A sub-operation the drive does not know: the status is read back where the route
        // has a completion, and the route fails where it has none.
        auto unknown = VendorRead(0x99, 512);
        const bool carried = RouteNvmeCommand(*device, unknown, 512, 0, true, true);
        // Without a completion the caller cannot learn the reason, so the refusal has to show as a
        // failed call.
        if (c.kind == kKindBridgeCdb) {
            EXPECT_FALSE(carried) << c.name;
        } else {
            ASSERT_TRUE(carried) << c.name;
            // The low byte is the status code; the mask leaves out whatever else the status word
            // carries.
            EXPECT_EQ(unknown.CompletionStatus() & 0xFF, kInvalidField) << c.name;
        }
    }
}

TEST(SimulatedRoutes, UnalignedTransferOverTheBridgeKeepsItsTail) {
    SimFixture sim;
    // 1000 bytes that end with the ROM tag: the last 16 bytes of the transfer are the proof.
    const std::uint32_t address = kRomTagAddress + 16 - 1000;
    auto cdb = sim.Device(1, kKindBridgeCdb);
    auto packet = VendorRead(0x52, 1000, address);
    ASSERT_TRUE(RouteNvmeCommand(*cdb, packet, 1000, 0, true, true)) << cdb->LastStatus().message;
    // The start address is 0x9FF0 + 16 - 1000 = 0x9C18, so the tag begins at offset 1000 - 16 =
    // 984. As 1000 is 512 + 488, a route that moved whole sectors only would lose it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.Data().data() + 984), 16), kRomTag);

    // The same memory read whole through the native route agrees byte for byte.
    auto native = sim.Device(0, kKindNativeNvme);
    // Two whole sectors from the same address; the 24 bytes beyond the first 1000 are not
    // compared.
    auto whole = VendorRead(0x52, 1024, address);
    ASSERT_TRUE(RouteNvmeCommand(*native, whole, 1024, 0, true, true));
    EXPECT_TRUE(std::equal(whole.Data().begin(), whole.Data().begin() + 1000, packet.Data().begin()));

    // The buffer protocol hands the drive the caller's own length; the drive takes vendor data
    // in whole sectors and says so in the status, which comes back instead of a cut transfer.
    auto buffer = sim.Device(1, kKindBridgeBuffer);
    auto odd = VendorRead(0x52, 1000, address);
    // The call succeeds although the drive refused the command: the return value speaks for the
    // transport and the completion status for the drive. Callers have to check both.
    ASSERT_TRUE(RouteNvmeCommand(*buffer, odd, 1000, 0, true, true));
    EXPECT_EQ(odd.CompletionStatus() & 0xFF, kInvalidField);
}

TEST(SimulatedRoutes, BridgePagesCarryLocationPortIdSerialAndPower) {
    SimFixture sim;
    auto device = sim.Device(1, kKindBridgeBuffer);
    std::array<std::uint8_t, 512> page{};
    ASSERT_TRUE(ReadBridgePage(*device, 6, page));
    // Reading page 6 also stores the location in the device object, which is where this value
    // comes from.
    EXPECT_EQ(device->GetLocationId(), 0x00010203u);
    EXPECT_NE(std::memcmp(page.data() + 8, "PORT", 4), 0) << "no port id stored yet";

    std::array<std::uint8_t, 512> write{};
    std::memcpy(write.data(), "GPIO", 4);
    std::memcpy(write.data() + 8, "PORT", 4);
    // The port id follows its "PORT" marker as a little-endian number at byte 12. Without the
    // marker those four bytes mean nothing, hence the check before the write.
    platform::StoreLe32(write.data() + 12, 0x0000A5A5);
    ASSERT_TRUE(WriteBridgePage(*device, 6, write));
    ASSERT_TRUE(ReadBridgePage(*device, 6, page));
    EXPECT_EQ(std::memcmp(page.data() + 8, "PORT", 4), 0);
    EXPECT_EQ(platform::LoadLe32(page.data() + 12), 0x0000A5A5u);

    ASSERT_TRUE(ReadBridgePage(*device, 7, page));
    // Read as a C string from byte 13, so it relies on a zero byte after the serial.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data() + 13)), "SIMUSB0002");

    std::uint8_t status = 0;
    ASSERT_TRUE(ReadBridgeGpioByte(*device, 4, status));
    EXPECT_EQ(status, 1);

    std::array<std::uint8_t, 4096> identify{};
    ASSERT_TRUE(WriteBridgeGpio(*device, 2, 0));
    // The bridge still takes commands, but the drive behind it has no power. Setting the same GPIO
    // back to 1 is enough to make it answer again.
    EXPECT_FALSE(IdentifyControllerRaw(*device, identify, 0, true)) << "no power behind the bridge";
    ASSERT_TRUE(WriteBridgeGpio(*device, 2, 1));
    EXPECT_TRUE(IdentifyControllerRaw(*device, identify, 0, true));

    EXPECT_FALSE(ReadBridgePage(*device, 9, page)) << "an unknown page";
}

TEST(SimulatedRoutes, DriverControlCodesReachTheDriver) {
    SimFixture sim;
    auto device = sim.Device(0, kKindMiniportNvme);
    // The port number comes from the SCSI address that the fixture copied from the drive's
    // properties.
    EXPECT_EQ(device->GetPortNumber(), 0u);
    std::array<std::uint8_t, 4> location{};
    ASSERT_TRUE(SendVtlControl(*device, platform::kDriverControlLocationId, location));
    // Device 5 and bus 3 from the ini text give 5 | 3 << 8 = 0x0305.
    EXPECT_EQ(location[0] | location[2] << 8, 0x0305) << "device in byte 0, bus in byte 2";

    std::array<std::uint8_t, 4096> identify{};
    ASSERT_TRUE(SendVtlControl(*device, platform::kDriverControlStop));
    EXPECT_FALSE(IdentifyControllerRaw(*device, identify, 0, true)) << "the driver is stopped";
    ASSERT_TRUE(SendVtlControl(*device, platform::kDriverControlResume));
    EXPECT_TRUE(IdentifyControllerRaw(*device, identify, 0, true));

    // Both kinds are set on purpose: the bridge flag wins, and the miniport flag alone does not
    // open the way to the driver.
    auto bridge = sim.Device(1, kKindBridgeBuffer | kKindMiniportNvme);
    EXPECT_FALSE(SendVtlControl(*bridge, platform::kDriverControlStop)) << "the bridge route has no driver control";
}

TEST(SimulatedRoutes, DisksAnswerScsiCommands) {
    SimFixture sim;
    struct Case { int drive; std::uint32_t kind; const char* vendor; };
    const Case cases[] = {{0, kKindNativeNvme, "NVMe    "}, {1, kKindBridgeBuffer, "VXBRIDGE"}};
    for (const auto& c : cases) {
        auto device = sim.Device(c.drive, c.kind);
        // The ids keep their padding, so the expected vendor has the full eight characters.
        EXPECT_EQ(device->ReadInquiryIds().vendor, c.vendor);
        std::uint64_t sectors = 0;
        std::uint32_t blockLength = 0;
        ASSERT_TRUE(device->ReadCapacity(sectors, blockLength));
        EXPECT_EQ(sectors, 4096u);
        EXPECT_EQ(blockLength, 512u);
        std::vector<std::uint8_t> out(1024), in(1024);
        // The values wrap at 256, and adding the drive number gives each drive its own pattern.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 13 + c.drive);
        ASSERT_TRUE(device->Write10(100, 2, out));
        ASSERT_TRUE(device->Read10(100, 2, in));
        EXPECT_EQ(in, out);
        // Sector 4095 is the last of 4096, so a read of two sectors from there goes one too far.
        EXPECT_FALSE(device->Read10(4095, 2, in)) << "beyond the namespace";
    }
}

TEST(SimulatedRoutes, DriveThatVanishesMidRunGivesErrorsNotACrash) {
    SimFixture sim;
    auto device = sim.Device(2, kKindNativeNvme);
    std::array<std::uint8_t, 4096> identify{};
    int carried = 0;
    // Stops at the first failure; the limit of ten keeps the test finite if the drive never
    // vanishes, and the next check then fails.
    for (int i = 0; i < 10 && IdentifyControllerRaw(*device, identify, 0, true); ++i) ++carried;
    EXPECT_LT(carried, 10);
    // Must be read before the next command, while it still holds the status of the Identify that
    // ended the loop.
    EXPECT_EQ(device->LastStatus().kind, DeviceErrorKind::NoDevice);
    auto packet = VendorRead(0x40, 2048);
    EXPECT_FALSE(RouteNvmeCommand(*device, packet, 2048, 0, true, true));
    // The status stays 0 when nothing was carried, so a zero means success only after the call
    // itself returned true.
    EXPECT_EQ(packet.CompletionStatus(), 0);
    std::array<std::uint8_t, 56> answer{};
    EXPECT_FALSE(device->Inquiry(answer));
}

TEST(SimulatedRoutes, TwelvePortsRunInParallel) {
    SimFixture sim(TwelveDrives());
    // Atomic because all twelve threads may add to it; they count failures and leave the check to
    // the main thread.
    std::atomic<int> failures{0};
    std::vector<std::thread> ports;
    for (int port = 0; port < 12; ++port) {
        // The port is captured by value, since the loop goes on changing it while the threads
        // start. Each thread owns its device and packets, so they share only the simulation behind
        // the backend and the counter.
        ports.emplace_back([&, port] {
            auto device = std::make_unique<StorageDevice>();
            device->OpenPhysicalDrive(port);
            device->CloseDevice();
            // Odd ports take the native route and even ones the miniport route, so both run at the
            // same time.
            device->SetKindFlags(kKindPhysicalDrive | (port % 2 ? kKindNativeNvme : kKindMiniportNvme));
            device->SetScsiAddressIfUnset(static_cast<std::uint32_t>(port), 0, 0);
            for (int i = 0; i < 200; ++i) {
                auto packet = VendorRead(0x40, 2048);
                if (!RouteNvmeCommand(*device, packet, 2048, 0, true, true) || packet.CompletionStatus() != 0) ++failures;
            }
        });
    }
    // Joined before the counter is read and before the simulation goes out of scope, as the
    // threads use it until their last command.
    for (auto& t : ports) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace fabtool
