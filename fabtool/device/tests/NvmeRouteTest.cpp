/*
 * Checks how NVMe commands reach a drive through different transports, using a fake device layer
 * that records each request and lets a test script the reply. Kind flags on the device, and on
 * native NVMe also the opcode, decide the route. A typical test builds a RouteFixture, installs a
 * handler on the drive or port, sends a packet through RouteNvmeCommand, then inspects both the
 * recorded requests and the data and completion written back into the packet. A true result means
 * the route delivered the command, and on some routes the controller's own status must still be
 * read from the packet.
 */
#include "NvmeRoutes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "FakeDeviceIo.h"

namespace fabtool {
namespace {

using platform::DeviceErrorKind;
using platform::DeviceStatus;
using test::FakeDeviceIo;
using Packet = NvmePassThroughPacket;

constexpr const char* kRouteDrive = "\\\\.\\PHYSICALDRIVE1";
constexpr const char* kPort = "\\\\.\\Scsi4:";

// Member order matters here. The drive and port references come from io, and the scope installs io
// as the backend, so io must be built first. The device is declared last and is therefore
// destroyed first, while that backend is still in place.
struct RouteFixture {
    explicit RouteFixture(std::uint32_t kind) {
        // Opening and closing once ties the device to drive 1, the path later requests are
        // expected to carry. The log is cleared below so that tests count only the opens and
        // closes made by the route.
        device.OpenPhysicalDrive(1);
        device.CloseDevice();
        device.SetKindFlags(kind | kKindPhysicalDrive);
        // Port number 4 is what leads miniport requests to the Scsi4 path in kPort.
        device.SetScsiAddressIfUnset(4, 0, 0);
        device.SetTimeout(10);
        io->opens.clear();
        io->closes = 0;
    }
    std::shared_ptr<FakeDeviceIo> io = std::make_shared<FakeDeviceIo>();
    test::FakeDevice& drive = io->Add(kRouteDrive);
    test::FakeDevice& port = io->Add(kPort);
    platform::ScopedDeviceBackend scope{io};
    StorageDevice device;
};

// Builds a packet whose contents reveal misplaced fields. Command dwords 10 to 15 each get their
// own value, for example 0x0A0B0C0C in dword 12, so a test can tell whether one was passed,
// replaced or cleared.
Packet Command(std::uint8_t opcode, std::size_t data, std::uint32_t nsid = 1) {
    Packet packet(data);
    packet.SetCdw(0, opcode);
    packet.SetCdw(1, nsid);
    for (int dw = 10; dw <= 15; ++dw) packet.SetCdw(dw, 0x0A0B0C00u + static_cast<unsigned>(dw));
    // The period 251 does not divide 512, so sectors start differently: byte 512 holds 10, not 0.
    // A swapped or repeated sector would be noticed.
    for (std::size_t i = 0; i < data; ++i) packet.Data()[i] = static_cast<std::uint8_t>(i % 251);
    return packet;
}

// Reads one little-endian command dword from the 64-byte submission entry; dword 10, for example,
// starts at byte 40.
std::uint32_t Dw(const std::array<std::uint8_t, 64>& sqe, int index) { return platform::LoadLe32(sqe.data() + 4 * index); }

TEST(NvmeRoute, ChoiceByKindAndOpcode) {
    struct Case { std::uint32_t kind; std::uint8_t opcode; bool admin; NvmeRoute route; };
    // The rows with two flags fix the precedence: native NVMe wins over the CDB bridge, the CDB
    // bridge over RST, and RST over the buffer bridge. With no flags at all the miniport route is
    // used. On a native drive the opcode then selects the control, or NotCarried.
    const Case cases[] = {
        {kKindNativeNvme, 0xC2, true, NvmeRoute::ProtocolCommand},
        {kKindNativeNvme, 0x80, true, NvmeRoute::NotCarried},       // Format NVM: no inbox control
        {kKindNativeNvme, 0x81, false, NvmeRoute::ProtocolCommand},
        {kKindNativeNvme, 0x10, true, NvmeRoute::FirmwareActivate},
        {kKindNativeNvme, 0x11, true, NvmeRoute::FirmwareDownload},
        {kKindNativeNvme, 0x02, true, NvmeRoute::QueryProperty},
        {kKindNativeNvme, 0x06, true, NvmeRoute::QueryProperty},
        {kKindNativeNvme | kKindBridgeCdb, 0x06, true, NvmeRoute::QueryProperty},
        {kKindBridgeCdb | kKindRst, 0xC2, true, NvmeRoute::BridgeCdb},
        {kKindRst | kKindBridgeBuffer, 0x06, true, NvmeRoute::Rst},
        {kKindBridgeBuffer, 0x06, true, NvmeRoute::BridgeBuffer},
        {kKindAta, 0x06, true, NvmeRoute::NotCarried},
        {kKindSat, 0xC2, true, NvmeRoute::NotCarried},
        {kKindMiniportNvme, 0x06, true, NvmeRoute::Miniport},
        {0, 0xC0, true, NvmeRoute::Miniport},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NvmeRouteFor(c.kind, c.opcode, c.admin), c.route) << std::hex << c.kind << " " << int(c.opcode);
}

TEST(NativeRoute, VendorOpcodeTravelsWholeAndBringsItsCompletionBack) {
    RouteFixture f(kKindNativeNvme);
    f.drive.nvme = [](platform::NvmeRequest& r) {
        std::fill(r.data.begin(), r.data.end(), 0x5C);
        platform::StoreLe32(r.completion.data(), 0x12345678);
        // The status field sits above the phase bit in completion dword 3, so it starts at bit 17.
        // CompletionStatus must shift it back down to 0x0002.
        platform::StoreLe32(r.completion.data() + 12, 0x0002u << 17);
        return DeviceStatus{};
    };
    auto packet = Command(0xC2, 1000);
    // The route succeeds although the completion carries a non-zero status. For a vendor command,
    // true means it was delivered, and the caller has to check CompletionStatus itself.
    ASSERT_TRUE(RouteNvmeCommand(f.device, packet, 1000, 0, true, true));
    ASSERT_EQ(f.io->nvme.size(), 1u);
    const auto& sent = f.io->nvme[0];
    EXPECT_EQ(sent.device, kRouteDrive);
    EXPECT_TRUE(std::equal(sent.submission.begin(), sent.submission.end(), packet.Submission().begin()));
    // An NVMe opcode holds its transfer direction in the two lowest bits: 0xC2 ends in 10,
    // controller to host, while 0xC1 ends in 01 and goes the other way.
    EXPECT_EQ(sent.direction, platform::DataDirection::In);
    EXPECT_EQ(sent.length, 1000u);
    EXPECT_EQ(sent.timeout, 10u);
    EXPECT_EQ(packet.Data()[999], 0x5C);
    EXPECT_EQ(packet.Field(Packet::kCompletionOffset), 0x12345678u);
    EXPECT_EQ(packet.CompletionStatus(), 0x0002);
    // The route opens the device for the command and closes it again, so a caller does not find it
    // left open.
    EXPECT_FALSE(f.device.IsOpen());
    EXPECT_EQ(f.io->closes, 1);
}

TEST(NativeRoute, IdentifyAndLogPagesAsThePropertyQueryPassesThem) {
    struct Case { std::uint8_t opcode; std::uint32_t nsid; std::uint32_t cdw10; std::uint32_t sentNsid;
                  std::uint32_t sentCdw10; std::uint32_t sentCdw12; };
    // For log pages the length goes into the upper half of dword 10 as a dword count minus one:
    // 512 / 4 - 1 = 127, or 0x7F. Identify sends its dword 10 unchanged. Dword 12 is cleared
    // except for the vendor log, which also replaces namespace 1 with 0xFFFFFFFF.
    const Case cases[] = {
        {0x06, 0, 1, 0, 1, 0},
        {0x06, 1, 0, 1, 0, 0},
        {0x02, 1, 0x00000002, 1, 0x007F0002, 0},                   // health: the namespace is passed
        {0x02, 1, 0x000000C6, 0xFFFFFFFF, 0x007F00C6, 0x0A0B0C0C},  // vendor log: CDW12 is passed
    };
    for (const auto& c : cases) {
        RouteFixture f(kKindNativeNvme);
        f.drive.nvme = [](platform::NvmeRequest& r) {
            // A marker that must not reach the packet, since this route leaves the completion
            // field at zero.
            platform::StoreLe32(r.completion.data(), 0xEEEEEEEE);
            return DeviceStatus{};
        };
        auto packet = Command(c.opcode, 512, c.nsid);
        packet.SetCdw(10, c.cdw10);
        ASSERT_TRUE(RouteNvmeCommand(f.device, packet, 512, 0, true, true));
        ASSERT_EQ(f.io->nvme.size(), 1u);
        const auto& sqe = f.io->nvme[0].submission;
        EXPECT_EQ(sqe[0], c.opcode);
        EXPECT_EQ(Dw(sqe, 1), c.sentNsid) << int(c.opcode) << "/" << c.cdw10;
        EXPECT_EQ(Dw(sqe, 10), c.sentCdw10) << int(c.opcode) << "/" << c.cdw10;
        EXPECT_EQ(Dw(sqe, 12), c.sentCdw12) << int(c.opcode) << "/" << c.cdw10;
        EXPECT_EQ(packet.Field(Packet::kCompletionOffset), 0u) << "no completion from the property query";
    }
}

TEST(NativeRoute, FailedQueryIsAFailedRoute) {
    RouteFixture f(kKindNativeNvme);
    f.drive.nvme = [](platform::NvmeRequest& r) {
        // The request itself succeeds and only the completion holds an error. Since the property
        // query passes no completion to the packet, the route has to report the failure through
        // its return value, unlike the vendor command above.
        platform::StoreLe32(r.completion.data() + 12, 0x0002u << 17);
        return DeviceStatus{};
    };
    auto packet = Command(0x06, 4096);
    EXPECT_FALSE(RouteNvmeCommand(f.device, packet, 4096, 0, true, true));
}

TEST(NativeRoute, FirmwareCommitAlwaysActivatesSlotOne) {
    RouteFixture f(kKindNativeNvme);
    auto packet = Command(0x10, 0);
    // The shift binds tighter than the bitwise or, so this is 3 + 16 = 0x13: slot in the low three
    // bits, action above it.
    packet.SetCdw(10, 3 | 2 << 3);  // slot 3, activate
    ASSERT_TRUE(RouteNvmeCommand(f.device, packet, 0, 0, true, true));
    ASSERT_EQ(f.io->nvme.size(), 1u);
    EXPECT_EQ(f.io->nvme[0].submission[0], 0x10);
    // Masking with 7 isolates the slot. It must be 1 even though the packet asked for 3, so
    // callers cannot choose another slot on this route.
    EXPECT_EQ(Dw(f.io->nvme[0].submission, 10) & 0x7, 1u);
}

TEST(NativeRoute, FirmwareDownloadCarriesOffsetAndLength) {
    RouteFixture f(kKindNativeNvme);
    auto packet = Command(0x11, 2048);
    packet.SetCdw(11, 0x400);
    ASSERT_TRUE(RouteNvmeCommand(f.device, packet, 2048, 0, true, true));
    const auto& sent = f.io->nvme[0];
    // The dword count is derived from the length and is zero-based: 2048 / 4 - 1 = 511. The
    // packet's own dword 10 still held the marker from Command, so it cannot have been copied. The
    // offset in dword 11 is passed on as given.
    EXPECT_EQ(Dw(sent.submission, 10), 2048u / 4 - 1);
    EXPECT_EQ(Dw(sent.submission, 11), 0x400u);
    EXPECT_EQ(sent.direction, platform::DataDirection::Out);
    EXPECT_EQ(sent.length, 2048u);
    // 1022 is not a multiple of four and cannot be expressed in dwords, so it is refused before
    // anything is sent and the request count stays at 1.
    auto odd = Command(0x11, 1022);
    EXPECT_FALSE(RouteNvmeCommand(f.device, odd, 1022, 0, true, true));
    EXPECT_EQ(f.io->nvme.size(), 1u);
}

TEST(Routes, CommandsNoRouteCarriesSendNothing) {
    struct Case { std::uint32_t kind; std::uint8_t opcode; DeviceErrorKind error; };
    const Case cases[] = {
        {kKindNativeNvme, 0x09, DeviceErrorKind::NotAvailable},
        {kKindBridgeCdb, 0x80, DeviceErrorKind::NotAvailable},     // Format NVM on the vendor-CDB bridge
        {kKindAta, 0x06, DeviceErrorKind::NotAvailable},
        {kKindSat, 0xC2, DeviceErrorKind::NotAvailable},
        {kKindRst, 0x06, DeviceErrorKind::NotAvailable},           // only its Windows driver offers it
    };
    for (const auto& c : cases) {
        RouteFixture f(c.kind);
        auto packet = Command(c.opcode, 512);
        // The refusal happens before the device is opened, so neither an open nor a request is
        // recorded. LastStatus gives the reason.
        EXPECT_FALSE(RouteNvmeCommand(f.device, packet, 512, 0, true, true)) << std::hex << c.kind;
        EXPECT_EQ(f.device.LastStatus().kind, c.error);
        EXPECT_TRUE(f.io->opens.empty()) << std::hex << c.kind;
        EXPECT_EQ(f.io->Requests(), 0);
    }
}

TEST(Routes, LengthsBeyondThePacketAreRefused) {
    RouteFixture f(kKindNativeNvme);
    auto packet = Command(0xC2, 512);
    EXPECT_FALSE(RouteNvmeCommand(f.device, packet, 513, 0, true, true));
    // 256 + 256 would fit the 512-byte packet, so it is the meta-data length that causes this
    // refusal, not the total size.
    EXPECT_FALSE(RouteNvmeCommand(f.device, packet, 256, 256, true, true)) << "meta-data is not carried";
    EXPECT_EQ(f.io->Requests(), 0);
}

TEST(BridgeCdbRoute, ReadKeepsTheTailOfAnUnalignedTransfer) {
    RouteFixture f(kKindBridgeCdb);
    f.drive.scsi = [](platform::ScsiRequest& r) {
        for (std::size_t i = 0; i < r.data.size(); ++i) r.data[i] = static_cast<std::uint8_t>(0x80 + i % 100);
        return DeviceStatus{};
    };
    // The transfer works in units of 512 bytes, so 1000 is rounded up to two units, or 1024 bytes.
    auto packet = Command(0xC2, 1000);
    ASSERT_TRUE(RouteNvmeCommand(f.device, packet, 1000, 0, true, true));
    ASSERT_EQ(f.io->scsi.size(), 1u);
    const auto& sent = f.io->scsi[0];
    EXPECT_EQ(sent.cdb.size(), 16u);
    EXPECT_EQ(sent.cdb[2], 2) << "two units, the second one short";
    EXPECT_EQ(sent.length, 1024u);
    EXPECT_EQ(sent.direction, platform::DataDirection::In);
    // Byte 999 lies in the second, partly used unit and must hold 0x80 + 99 = 0xE3. Copying back
    // only whole units would lose everything from byte 512 on.
    EXPECT_EQ(packet.Data()[999], static_cast<std::uint8_t>(0x80 + 999 % 100));
    EXPECT_EQ(packet.Field(Packet::kCompletionOffset + 12), 0u) << "the completion stays zero";
}

TEST(BridgeCdbRoute, WriteSendsTheWholeTailAndNonDataSendsNothing) {
    RouteFixture f(kKindBridgeCdb);
    auto packet = Command(0xC1, 700);
    ASSERT_TRUE(RouteNvmeCommand(f.device, packet, 700, 0, true, true));
    ASSERT_EQ(f.io->scsi.size(), 1u);
    const auto& sent = f.io->scsi[0].dataOut;
    ASSERT_EQ(sent.size(), 1024u);
    // The 700 bytes are padded to 1024, and the 324 extra bytes must be zero so that no leftover
    // memory goes to the drive.
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 700, packet.Data().begin()));
    EXPECT_TRUE(std::all_of(sent.begin() + 700, sent.end(), [](std::uint8_t b) { return b == 0; }));

    auto reset = Command(0xC0, 0);
    ASSERT_TRUE(RouteNvmeCommand(f.device, reset, 0, 0, true, true));
    // A command without data still goes out as a SCSI request, with a transfer length of 0.
    EXPECT_EQ(f.io->scsi.back().length, 0u);
}

// Builds the status page a buffer bridge returns: signature, valid flag in byte 4, then the
// completion entry from byte 8. Its dword 3 therefore lies at 8 + 12 = 20, with the status shifted
// past the phase bit.
std::array<std::uint8_t, 1024> StatusBlock(bool valid, std::uint16_t status) {
    std::array<std::uint8_t, 1024> block{};
    std::memcpy(block.data(), "NVMe", 4);
    block[4] = valid ? 1 : 0;
    platform::StoreLe32(&block[8], 0xCAFE0001);
    platform::StoreLe32(&block[20], static_cast<std::uint32_t>(status) << 17);
    return block;
}

TEST(BridgeBufferRoute, CommandBlockDataAndStatusInThreeSteps) {
    RouteFixture f(kKindBridgeBuffer);
    f.drive.scsi = [](platform::ScsiRequest& r) {
        // In these replies, byte 2 of the read command selects the buffer: 1 returns data and 2
        // returns the status block.
        if (r.cdb[0] == 0x3C && r.cdb[2] == 1) std::fill(r.data.begin(), r.data.end(), 0x77);
        if (r.cdb[0] == 0x3C && r.cdb[2] == 2) {
            auto block = StatusBlock(true, 0x0002);
            std::copy(block.begin(), block.end(), r.data.begin());
        }
        return DeviceStatus{};
    };
    auto packet = Command(0xC2, 1000);
    ASSERT_TRUE(RouteNvmeCommand(f.device, packet, 1000, 0, true, true));
    ASSERT_EQ(f.io->scsi.size(), 3u);
    const auto& block = f.io->scsi[0];
    // Bytes 6 to 8 hold the length, high byte first: 00 04 00 is 1024. All three steps use it, so
    // the 1000-byte read is rounded up as well.
    EXPECT_EQ(block.cdb, (std::vector<std::uint8_t>{0x3B, 0xFF, 0, 0, 0, 0, 0, 0x04, 0, 0}));
    EXPECT_TRUE(std::equal(block.dataOut.begin(), block.dataOut.begin() + 64, packet.Submission().begin()));
    // The block continues after the 64-byte submission entry: the fixture's timeout of 10 at byte
    // 64 and a page number at byte 68, which is 0 for an ordinary command.
    EXPECT_EQ(platform::LoadLe32(&block.dataOut[64]), 10u);
    EXPECT_EQ(block.dataOut[68], 0);
    EXPECT_EQ(f.io->scsi[1].cdb, (std::vector<std::uint8_t>{0x3C, 0xFF, 1, 0, 0, 0, 0, 0x04, 0, 0}));
    EXPECT_EQ(f.io->scsi[2].cdb, (std::vector<std::uint8_t>{0x3C, 0xFF, 2, 0, 0, 0, 0, 0x04, 0, 0}));
    EXPECT_EQ(packet.Data()[999], 0x77) << "the tail of an unaligned read arrives";
    EXPECT_EQ(packet.Field(Packet::kCompletionOffset), 0xCAFE0001u);
    EXPECT_EQ(packet.CompletionStatus(), 0x0002);
    EXPECT_EQ(f.io->opens.size(), 1u) << "one open for the whole exchange";
}

TEST(BridgeBufferRoute, InvalidStatusBlockFailsEvenWhenEveryCommandCompleted) {
    RouteFixture f(kKindBridgeBuffer);
    f.drive.scsi = [](platform::ScsiRequest& r) {
        if (r.cdb[0] == 0x3C && r.cdb[2] == 2) {
            // The block still contains completion value 0xCAFE0001, but with the valid flag off
            // none of it may be copied into the packet.
            auto block = StatusBlock(false, 0);
            std::copy(block.begin(), block.end(), r.data.begin());
        }
        return DeviceStatus{};
    };
    auto packet = Command(0xC0, 0);
    EXPECT_FALSE(RouteNvmeCommand(f.device, packet, 0, 0, true, true));
    // The middle step is not skipped for a command without data, so the exchange keeps its
    // three-step order.
    EXPECT_EQ(f.io->scsi[1].cdb[2], 1);
    EXPECT_EQ(f.io->scsi[1].length, 1024u) << "a non-data command reads the status buffer";
    EXPECT_EQ(packet.Field(Packet::kCompletionOffset), 0u);
}

TEST(BridgeBufferRoute, DeviceThatVanishesMidCommandFailsCleanly) {
    RouteFixture f(kKindBridgeBuffer);
    int calls = 0;
    // The second call is the data step. Its failure must end the exchange before the status read,
    // close the device and leave the NoDevice error in LastStatus.
    f.drive.scsi = [&](platform::ScsiRequest&) { return ++calls == 2 ? test::Gone() : DeviceStatus{}; };
    auto packet = Command(0xC1, 4096);
    EXPECT_FALSE(RouteNvmeCommand(f.device, packet, 4096, 0, true, true));
    EXPECT_EQ(f.io->scsi.size(), 2u) << "nothing after the failed step";
    EXPECT_FALSE(f.device.IsOpen());
    EXPECT_EQ(f.device.LastStatus().kind, DeviceErrorKind::NoDevice);
}

TEST(MiniportRoute, NvmeCommandsGoToTheScsiPortOfTheDevice) {
    RouteFixture f(kKindMiniportNvme);
    f.port.nvme = [](platform::NvmeRequest& r) {
        // Bit 16 is the phase bit and is set on purpose: CompletionStatus must drop it and return
        // 0x0001, not 0x0003.
        platform::StoreLe32(r.completion.data() + 12, 0x0001u << 17 | 0x10000);
        return DeviceStatus{};
    };
    auto packet = Command(0xC1, 512);
    ASSERT_TRUE(RouteNvmeCommand(f.device, packet, 512, 0, true, true));
    // Only the SCSI port is opened on this route; the physical drive path is not touched.
    EXPECT_EQ(f.io->opens, std::vector<std::string>{kPort});
    EXPECT_EQ(f.io->nvme[0].direction, platform::DataDirection::Out);
    EXPECT_EQ(packet.CompletionStatus(), 0x0001);
    EXPECT_EQ(packet.Signature(), "NvmeMini");
    EXPECT_EQ(packet.Field(Packet::kDirectionOffset), 1u);
}

TEST(MiniportRoute, DriverControlTravelsBothWaysWithItsCode) {
    RouteFixture f(kKindMiniportNvme);
    f.port.control = [](platform::DriverControlRequest& r) {
        // The size check is needed because the resume control is sent without a data buffer, and
        // writing four bytes there would overrun it.
        if (r.data.size() >= 4) platform::StoreLe32(r.data.data(), 0x00030001);
        r.returnCode = 0;
        return DeviceStatus{};
    };
    ASSERT_TRUE(SendVtlControl(f.device, platform::kDriverControlResume));
    std::array<std::uint8_t, 4> location{};
    ASSERT_TRUE(SendVtlControl(f.device, platform::kDriverControlLocationId, location));
    EXPECT_EQ(f.io->controls, (std::vector<std::uint32_t>{0xE0001C14, 0xE0001C00}));
    EXPECT_EQ(platform::LoadLe32(location.data()), 0x00030001u);

    // Replacing the handler turns the same call into a driver refusal, whose error kind must come
    // through in LastStatus unchanged.
    f.port.control = [](platform::DriverControlRequest&) {
        return DeviceStatus::Error(DeviceErrorKind::NotAvailable, "no such driver");
    };
    EXPECT_FALSE(SendVtlControl(f.device, platform::kDriverControlStop));
    EXPECT_EQ(f.device.LastStatus().kind, DeviceErrorKind::NotAvailable);
}

TEST(IdentifyControllerRaw, ControllerOrNamespace) {
    struct Case { bool controller; std::uint32_t nsid; std::uint32_t sentNsid; std::uint32_t cns; };
    // Asking for the controller overrides the caller's namespace: 5 is sent as 0, with selector 1
    // in dword 10. Asking for a namespace passes its number on with selector 0.
    const Case cases[] = {{true, 5, 0, 1}, {false, 1, 1, 0}};
    for (const auto& c : cases) {
        RouteFixture f(kKindMiniportNvme);
        f.port.nvme = [](platform::NvmeRequest& r) {
            std::memcpy(r.data.data() + 4, "SERIAL", 6);
            return DeviceStatus{};
        };
        std::array<std::uint8_t, 4096> out{};
        ASSERT_TRUE(IdentifyControllerRaw(f.device, out, c.nsid, c.controller));
        const auto& sqe = f.io->nvme[0].submission;
        EXPECT_EQ(sqe[0], 0x06);
        EXPECT_EQ(Dw(sqe, 1), c.sentNsid);
        EXPECT_EQ(Dw(sqe, 10), c.cns);
        EXPECT_EQ(f.io->nvme[0].length, 4096u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data() + 4), 6), "SERIAL");
    }
    RouteFixture gone(kKindMiniportNvme);
    gone.port.nvme = [](platform::NvmeRequest&) { return test::Gone(); };
    std::array<std::uint8_t, 4096> out{};
    // A marker that must survive the failed call, so a caller's buffer keeps its old content when
    // the route fails.
    out[0] = 0x42;
    EXPECT_FALSE(IdentifyControllerRaw(gone.device, out, 0, true));
    EXPECT_EQ(out[0], 0x42) << "nothing copied from a failed route";
}

TEST(BridgePages, GpioWriteAndPageReads) {
    RouteFixture f(kKindBridgeBuffer);
    std::array<std::uint8_t, 512> page{};
    f.drive.scsi = [](platform::ScsiRequest& r) {
        if (r.cdb[0] == 0x3C) {
            std::memcpy(r.data.data(), "GPIO", 4);
            platform::StoreLe32(r.data.data() + 4, 0x00120304);
            // Byte 8 lies just after the four-byte value, so this does not disturb the location
            // stored in bytes 4 to 7.
            r.data[4 + 4] = 'P';
        }
        return DeviceStatus{};
    };
    // The write takes two requests, the command block and then the page, with no status read after
    // them. No NVMe command is involved, so the block's first 64 bytes stay zero and only the page
    // number tells the bridge what to do.
    ASSERT_TRUE(WriteBridgeGpio(f.device, 2, 1));
    ASSERT_EQ(f.io->scsi.size(), 2u);
    EXPECT_EQ(f.io->scsi[0].dataOut[68], 2) << "page number in the command block";
    EXPECT_TRUE(std::all_of(f.io->scsi[0].dataOut.begin(), f.io->scsi[0].dataOut.begin() + 64,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::string(f.io->scsi[1].dataOut.begin(), f.io->scsi[1].dataOut.begin() + 4), "GPIO");
    EXPECT_EQ(f.io->scsi[1].dataOut[4], 1);
    EXPECT_EQ(f.io->scsi[1].dataOut[5], 0);
    EXPECT_EQ(f.io->scsi[1].length, 1024u);

    ASSERT_TRUE(ReadBridgePage(f.device, 6, page));
    // Reading this page also updates the device: the little-endian value in bytes 4 to 7 becomes
    // its location id.
    EXPECT_EQ(f.device.GetLocationId(), 0x00120304u);
    EXPECT_EQ(f.io->scsi.back().length, 512u);

    std::uint8_t status = 0;
    ASSERT_TRUE(ReadBridgeGpioByte(f.device, 4, status));
    // The status is byte 4 of the page, right after the signature. The fake stored 0x00120304
    // there, lowest byte first, so the byte is 0x04.
    EXPECT_EQ(status, 0x04);
}

TEST(BridgePages, GpioPageReadRetriesTheOpenAndNeedsItsSignature) {
    RouteFixture f(kKindBridgeBuffer);
    // Four failed opens followed by a good one make five recorded attempts. Five is also the
    // limit, since the read below fails when five opens are refused.
    f.drive.failOpens = 4;
    std::array<std::uint8_t, 1024> page{};
    f.drive.scsi = [](platform::ScsiRequest& r) {
        if (r.cdb[0] == 0x3C) std::memcpy(r.data.data(), "GPIO", 4);
        return DeviceStatus{};
    };
    EXPECT_TRUE(ReadBridgeGpioPage(f.device, 4, page));
    EXPECT_EQ(f.io->opens.size(), 5u);
    EXPECT_FALSE(f.device.IsOpen());

    f.drive.failOpens = 5;
    EXPECT_FALSE(ReadBridgeGpioPage(f.device, 4, page));

    // The request now succeeds but writes nothing into the buffer, so success of the transfer
    // alone is not enough for this read.
    f.drive.scsi = [](platform::ScsiRequest&) { return DeviceStatus{}; };
    EXPECT_FALSE(ReadBridgeGpioPage(f.device, 4, page)) << "no GPIO signature";
}

}  // namespace
}  // namespace fabtool
