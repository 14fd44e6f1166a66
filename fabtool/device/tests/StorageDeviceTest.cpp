/*
 * Checks how StorageDevice turns SCSI, ATA, volume and capacity calls into requests, against a
 * fake backend that records opens, closes and requests instead of reaching hardware. Most tests
 * start from Fixture, which leaves a closed device that already knows its drive path, so a command
 * has to open the drive by itself. A test then shapes the drive's answer through the fake's scsi,
 * ata or volume handler, makes a call, and reads both the caller's result and the fake's records.
 * The records tell a call that was refused early from one that the drive failed.
 */
#include "StorageDevice.h"

#include <gtest/gtest.h>

#include "FakeDeviceIo.h"

namespace fabtool {
namespace {

using platform::DeviceErrorKind;
using platform::DeviceStatus;
using test::FakeDeviceIo;

constexpr const char* kDrive = "\\\\.\\PHYSICALDRIVE3";

// Members are built top down and destroyed bottom up. drive refers into io, and scope has to
// install io before device can open anything and stay in place until device is gone, so the order
// of the members matters.
struct Fixture {
    Fixture() {
        // Opening once gives the device its path. The close and the cleared records then hide this
        // from the test, so io->opens holds just what the test itself causes.
        device.OpenPhysicalDrive(3);
        device.CloseDevice();
        device.SetKindFlags(kKindPhysicalDrive);
        io->opens.clear();
        io->closes = 0;
    }
    std::shared_ptr<FakeDeviceIo> io = std::make_shared<FakeDeviceIo>();
    test::FakeDevice& drive = io->Add(kDrive);
    platform::ScopedDeviceBackend scope{io};
    StorageDevice device;
};

// Leaves command at its default, the value that sends the CDB to the drive. The 32 sense bytes
// leave room for an ATA status at byte 21.
ScsiExecRequest TestUnitReady() {
    ScsiExecRequest request;
    request.cdbLength = 6;
    request.senseLength = 32;
    return request;
}

TEST(StorageDevice, ConstructedUnclassifiedWithTheLongDefaultTimeout) {
    StorageDevice device;
    EXPECT_EQ(device.GetPortNumber(), 255u);
    EXPECT_EQ(device.GetKindFlags(), 0u);
    EXPECT_EQ(device.GetSectorsPerBlock(), 1u);
    EXPECT_EQ(device.GetTimeout(), 65536u);
    // Zero selects the default instead of a zero timeout, and SetTimeout returns the value it
    // settled on.
    EXPECT_EQ(device.SetTimeout(0), 65536u);
    EXPECT_EQ(device.SetTimeout(10), 10u);
    // The first address wins, so 7, 7, 7 changes nothing. The getter packs the three parts one
    // byte each: 2, 3, 4 gives 0x020304. A reset brings back port 255, which stands for unset.
    device.SetScsiAddressIfUnset(2, 3, 4);
    device.SetScsiAddressIfUnset(7, 7, 7);
    EXPECT_EQ(device.GetScsiAddress(), 0x020304u);
    device.ResetDevice();
    EXPECT_EQ(device.GetPortNumber(), 255u);
}

TEST(StorageDevice, PathAndShortNameFollowTheOpen) {
    Fixture f;
    EXPECT_EQ(f.device.DevicePath(), kDrive);
    EXPECT_EQ(f.device.FormatShortName(), "PHYSICALDRIVE3");
    f.io->Add("\\\\.\\Scsi2:");
    // DevicePath names the drive the device stands for, not the handle that happens to be open:
    // after this call the two differ.
    ASSERT_TRUE(f.device.OpenScsiPort(2));
    EXPECT_EQ(f.device.DevicePath(), kDrive) << "a port open leaves path and name";
    EXPECT_EQ(f.io->opens.back(), "\\\\.\\Scsi2:");
}

TEST(ExecScsiCmd, CommandsThatCompleteAtOnceSendNothing) {
    struct Case { std::uint8_t command; std::uint8_t status; };
    // The command code alone decides: 0 and 3 complete, 1 and 9 are errors, and neither an open
    // nor a request takes place.
    const Case cases[] = {{0, kScsiComplete}, {3, kScsiComplete}, {1, kScsiError}, {9, kScsiError}};
    for (const auto& c : cases) {
        Fixture f;
        auto request = TestUnitReady();
        request.command = c.command;
        f.device.ExecScsiCmd(request, true);
        EXPECT_EQ(request.status, c.status) << int(c.command);
        EXPECT_TRUE(f.io->opens.empty());
        EXPECT_EQ(f.io->Requests(), 0);
    }
}

TEST(ExecScsiCmd, DeviceWithoutPathIsNoDevice) {
    Fixture f;
    // Replacing the flags drops kKindPhysicalDrive, and the path the fixture left does not serve
    // this kind. The answer is kScsiNoDevice, distinct from the kScsiError of a failed open.
    f.device.SetKindFlags(kKindMiniportNvme);
    auto request = TestUnitReady();
    f.device.ExecScsiCmd(request, true);
    EXPECT_EQ(request.status, kScsiNoDevice);
    EXPECT_EQ(f.io->Requests(), 0);
}

TEST(ExecScsiCmd, OpensAndClosesAroundEachCommandUnlessAlreadyOpen) {
    Fixture f;
    auto request = TestUnitReady();
    f.device.ExecScsiCmd(request, true);
    EXPECT_EQ(request.status, kScsiComplete);
    EXPECT_EQ(f.io->opens, std::vector<std::string>{kDrive});
    EXPECT_EQ(f.io->closes, 1);
    EXPECT_FALSE(f.device.IsOpen());

    // A handle opened by the caller is kept over both commands. The open count reaches 2, one from
    // the first command and one from OpenDevice; a third would mean that a command had reopened
    // the drive.
    ASSERT_TRUE(f.device.OpenDevice(false));
    f.device.ExecScsiCmd(request, true);
    f.device.ExecScsiCmd(request, true);
    EXPECT_EQ(f.io->opens.size(), 2u);
    EXPECT_TRUE(f.device.IsOpen()) << "the caller's open stays";
    EXPECT_EQ(f.io->scsi.back().timeout, 65536u);
}

TEST(ExecScsiCmd, StatusAndSenseDecideTheResult) {
    struct Case { const char* name; std::uint8_t scsiStatus; std::uint8_t descriptor; std::uint8_t ataStatus; std::uint8_t expected; };
    // Status 2 is a check condition, which need not be a failure. With an ATA return descriptor,
    // bit 0 of the ATA status decides: 0x50 has it clear and completes, 0x51 has it set and fails.
    // Without that descriptor the same 0x50 does not help.
    const Case cases[] = {
        {"good", 0, 0, 0, kScsiComplete},
        {"ATA return, no error", 2, 0x09, 0x50, kScsiComplete},
        {"ATA return with error", 2, 0x09, 0x51, kScsiError},
        {"other sense", 2, 0x00, 0x50, kScsiError},
        {"busy", 8, 0, 0, kScsiError},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.drive.scsi = [&](platform::ScsiRequest& r) {
            r.scsiStatus = c.scsiStatus;
            // This is descriptor-format sense: the first descriptor starts at byte 8, and its ATA
            // status lies 13 bytes further on, at 21.
            r.sense[0] = 0x72;
            r.sense[8] = c.descriptor;
            r.sense[21] = c.ataStatus;
            r.senseLength = 32;
            return DeviceStatus{};
        };
        auto request = TestUnitReady();
        f.device.ExecScsiCmd(request, true);
        EXPECT_EQ(request.status, c.expected) << c.name;
        EXPECT_EQ(request.targetStatus, c.scsiStatus) << c.name;
        if (c.scsiStatus == 2) { EXPECT_EQ(request.sense[8], c.descriptor) << c.name; }
    }
}

TEST(ExecScsiCmd, RejectedRequestsGetFixedSense) {
    struct Case { DeviceErrorKind kind; std::uint8_t status; std::uint8_t key; };
    // Of these kinds, InvalidRequest gives kScsiBufferTooBig with key 5, illegal request, while
    // the other two give kScsiError with key 4, hardware error.
    const Case cases[] = {
        {DeviceErrorKind::InvalidRequest, kScsiBufferTooBig, 5},
        {DeviceErrorKind::NoDevice, kScsiError, 4},      // the device went away mid-command
        {DeviceErrorKind::TimedOut, kScsiError, 4},
    };
    for (const auto& c : cases) {
        Fixture f;
        // The backend itself fails here, so no sense comes from the drive and ExecScsiCmd has to
        // make up its own.
        f.drive.scsi = [&](platform::ScsiRequest&) { return DeviceStatus::Error(c.kind, "no"); };
        auto request = TestUnitReady();
        // The filler makes stale bytes visible: byte 3 must come back as 0, or a caller could take
        // old contents for sense data.
        request.sense.fill(0xCC);
        f.device.ExecScsiCmd(request, true);
        EXPECT_EQ(request.status, c.status);
        EXPECT_EQ(request.sense[0], 0x70);
        EXPECT_EQ(request.sense[2], c.key);
        EXPECT_EQ(request.sense[3], 0) << "the rest of the sense is cleared";
        // LastStatus outlives the close, so a caller can still learn the cause after the command
        // has released its handle.
        EXPECT_EQ(f.device.LastStatus().kind, c.kind);
        EXPECT_FALSE(f.device.IsOpen());
    }
}

TEST(ExecScsiCmd, OversizedOrMissingBufferNeverReachesTheDevice) {
    Fixture f;
    std::vector<std::uint8_t> small(16);
    auto request = TestUnitReady();
    request.flags = kScsiDataIn;
    request.buffer = small.data();
    // The length claims one byte more than the limit while the vector holds 16, so the check has
    // to come before anything touches the buffer.
    request.bufferLength = static_cast<std::uint32_t>(platform::kMaxDeviceTransferBytes + 1);
    f.device.ExecScsiCmd(request, true);
    EXPECT_EQ(request.status, kScsiBufferTooBig);
    // A null buffer with a length is a general error, not a size error.
    request.buffer = nullptr;
    request.bufferLength = 16;
    f.device.ExecScsiCmd(request, true);
    EXPECT_EQ(request.status, kScsiError);
    EXPECT_EQ(f.io->Requests(), 0);
}

TEST(ExecScsiCmd, FailedOpenIsAnError) {
    Fixture f;
    f.drive.failOpens = 1;
    auto request = TestUnitReady();
    f.device.ExecScsiCmd(request, true);
    EXPECT_EQ(request.status, kScsiError);
}

TEST(Volume, LockedAndDismountedWhileOpenUnlessSystemDisk) {
    Fixture f;
    f.io->Add("\\\\.\\E:");
    using Op = platform::VolumeOperation;
    StorageDevice& volume = f.device;
    // This first open only gives the device the path of E:. Its volume operations are dropped
    // below, so the list starts with the open under test.
    ASSERT_TRUE(volume.OpenVolume('E'));
    volume.CloseDevice();
    volume.SetKindFlags(kKindVolume);
    f.io->volumeOps.clear();

    ASSERT_TRUE(volume.OpenDevice(false));
    EXPECT_TRUE(volume.GetKindFlags() & kKindVolumeLocked);
    volume.CloseDevice();
    EXPECT_FALSE(volume.GetKindFlags() & kKindVolumeLocked);
    // Opening locks before it dismounts, so that no other program can use the volume in between.
    // Closing gives up the lock before it asks whether the volume is mounted.
    EXPECT_EQ(f.io->volumeOps, (std::vector<Op>{Op::Lock, Op::Dismount, Op::Unlock, Op::IsMounted}));

    f.io->volumeOps.clear();
    volume.SetSystemDisk(true);
    ASSERT_TRUE(volume.OpenDevice(false));
    volume.CloseDevice();
    EXPECT_TRUE(f.io->volumeOps.empty()) << "the system disk is never locked";
}

TEST(Volume, FailedDismountUnlocksAndFailsAStrictOpen) {
    Fixture f;
    auto& drive = f.io->Add("\\\\.\\E:");
    using Op = platform::VolumeOperation;
    // Only the dismount fails, so the open already holds a lock that it has to give back.
    drive.volume = [](Op op) {
        return op == Op::Dismount ? DeviceStatus::Error(DeviceErrorKind::Failed, "in use") : DeviceStatus{};
    };
    f.device.OpenVolume('E');
    f.device.CloseDevice();
    f.device.SetKindFlags(kKindVolume);
    f.io->volumeOps.clear();
    EXPECT_FALSE(f.device.OpenDevice(false));
    EXPECT_FALSE(f.device.IsOpen());
    EXPECT_EQ(f.io->volumeOps, (std::vector<Op>{Op::Lock, Op::Dismount, Op::Unlock}));
    // The same dismount failure is accepted here. A caller that needs exclusive use must therefore
    // look at the locked flag, not only at the result of the open.
    EXPECT_TRUE(f.device.OpenDevice(true)) << "a tolerant open keeps the handle";
    EXPECT_FALSE(f.device.GetKindFlags() & kKindVolumeLocked);
}

TEST(ReadCapacity, LastLbaAndBlockLength) {
    struct Case { std::uint64_t lastLba; std::uint32_t blockLength; std::uint64_t sectors; std::uint32_t perBlock; };
    // Sectors are the last LBA plus one, times the block length over 512: 1000 blocks of 4096
    // bytes give 8000 sectors, 8 per block. Values above 32 bits must not be cut. A block length
    // of 0 counts as 512 here, yet goes back to the caller as 0.
    const Case cases[] = {
        {0, 512, 0, 1},                        // last LBA 0 is no capacity, not one sector
        {0x3A38602F, 512, 0x3A386030, 1},
        {0x1000000FF, 512, 0x100000100, 1},
        {999, 4096, 8000, 8},                  // counted in 512-byte sectors
        {99, 0, 100, 1},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.drive.scsi = [&](platform::ScsiRequest& r) {
            // Both numbers are big-endian, the LBA in bytes 0 to 7 and the block length in 8 to
            // 11. For 0x1000000FF, byte 3 becomes 1 and byte 7 becomes 0xFF.
            for (int i = 0; i < 8; ++i) r.data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.lastLba >> (56 - 8 * i));
            for (int i = 0; i < 4; ++i) r.data[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.blockLength >> (24 - 8 * i));
            return DeviceStatus{};
        };
        std::uint64_t sectors = 1;
        std::uint32_t blockLength = 1;
        ASSERT_TRUE(f.device.ReadCapacity(sectors, blockLength));
        EXPECT_EQ(sectors, c.sectors) << c.lastLba;
        EXPECT_EQ(blockLength, c.blockLength);
        EXPECT_EQ(f.device.GetSectorsPerBlock(), c.perBlock);
        EXPECT_EQ(f.io->scsi[0].length, 32u);
    }
    Fixture failing;
    failing.drive.scsi = [](platform::ScsiRequest&) { return test::Gone(); };
    // Starting both at 1 shows that a failed read clears them instead of leaving the caller's
    // values.
    std::uint64_t sectors = 1;
    std::uint32_t blockLength = 1;
    EXPECT_FALSE(failing.device.ReadCapacity(sectors, blockLength));
    EXPECT_EQ(sectors, 0u);
    EXPECT_EQ(blockLength, 0u);
}

TEST(FixedCommands, TransfersFollowTheBlockSizeAndRefuseShortBuffers) {
    Fixture f;
    std::vector<std::uint8_t> buffer(1024);
    // At 512 bytes a block, 2 blocks fill the 1024 bytes exactly.
    ASSERT_TRUE(f.device.Read10(5, 2, buffer));
    EXPECT_EQ(f.io->scsi.back().length, 1024u);
    EXPECT_EQ(f.io->scsi.back().direction, platform::DataDirection::In);
    EXPECT_FALSE(f.device.Read10(5, 3, buffer)) << "3 blocks do not fit 1024 bytes";
    EXPECT_FALSE(f.device.Write10(5, 3, buffer));
    EXPECT_FALSE(f.device.ReadBuffer10(0xFF, 1, 3, buffer));
    // The count is still 1: the three refused calls stopped before the drive.
    EXPECT_EQ(f.io->scsi.size(), 1u);
    ASSERT_TRUE(f.device.Write10(7, 2, buffer));
    EXPECT_EQ(f.io->scsi.back().direction, platform::DataDirection::Out);
    EXPECT_EQ(f.io->scsi.back().cdb[0], 0x2A);
}

TEST(FixedCommands, InquiryIdsAreCutAtTheirFields) {
    Fixture f;
    f.drive.scsi = [](platform::ScsiRequest& r) {
        // The 36 bytes are 8 of header, 8 of vendor, 16 of product and 4 of revision. The header
        // holds zeros, so the copy goes by count; a string copy would stop at the first byte. 0x80
        // in byte 1 is the removable bit.
        const char answer[] = "\x00\x80\x00\x02\x1F\x00\x00\x00" "VTL     " "VXPWR582        " "1.02";
        std::copy_n(answer, 36, r.data.begin());
        return DeviceStatus{};
    };
    auto ids = f.device.ReadInquiryIds();
    EXPECT_EQ(ids.type, 0);
    EXPECT_TRUE(ids.removable);
    // The padding blanks stay in the ids, so code that compares them has to allow for the blanks.
    EXPECT_EQ(ids.vendor, "VTL     ");
    EXPECT_EQ(ids.product, "VXPWR582        ");
    EXPECT_EQ(ids.revision, "1.02");
    f.drive.scsi = [](platform::ScsiRequest&) { return test::Gone(); };
    ids = f.device.ReadInquiryIds();
    // A failed inquiry gives -1 because 0 is a real type, as the answer above shows.
    EXPECT_EQ(ids.type, -1);
    EXPECT_TRUE(ids.vendor.empty());
}

TEST(ExecAtaCmd, DataTravelsThroughABufferOfItsOwn) {
    Fixture f;
    const std::uint8_t* seen = nullptr;
    f.drive.ata = [&](platform::AtaRequest& r) {
        // The address is kept only for comparison; the buffer may be gone once the command has
        // returned.
        seen = r.data.data();
        std::fill(r.data.begin(), r.data.end(), 0xAB);
        // One field carries the command on the way out and the status on the way back. The record
        // below still shows 0xEC, so it holds the request as it was before this handler ran.
        r.current.command = 0x50;
        return DeviceStatus{};
    };
    std::array<std::uint8_t, 512> identify{};
    ASSERT_TRUE(f.device.AtaIdentify(identify));
    EXPECT_NE(seen, identify.data());
    EXPECT_EQ(identify[511], 0xAB);
    ASSERT_EQ(f.io->ata.size(), 1u);
    EXPECT_EQ(f.io->ata[0].current.command, 0xEC);
    EXPECT_EQ(f.io->ata[0].current.device, 0xE0);
    EXPECT_EQ(f.io->ata[0].current.sectorCount, 1);
    EXPECT_EQ(f.io->ata[0].direction, platform::DataDirection::In);
}

TEST(ExecAtaCmd, ErrorStatusOrMissingDataFails) {
    Fixture f;
    f.drive.ata = [](platform::AtaRequest& r) {
        // The drive fills the buffer although bit 0 of 0x51 reports an error. Since the transfer
        // has its own buffer, those bytes can be dropped and identify stays zero.
        std::fill(r.data.begin(), r.data.end(), 0xAB);
        r.current.command = 0x51;
        return DeviceStatus{};
    };
    std::array<std::uint8_t, 512> identify{};
    EXPECT_FALSE(f.device.AtaIdentify(identify));
    EXPECT_EQ(identify[0], 0) << "nothing copied back from a failed command";

    // A data length without a direction is refused, and two sectors would need 1024 bytes where
    // 512 exist. Neither is sent: the one recorded request is the identify above.
    AtaPassThroughRecord noDirection;
    noDirection.dataLength = 512;
    EXPECT_FALSE(f.device.ExecAtaCmd(identify, noDirection, true));
    std::vector<std::uint8_t> sector(512);
    EXPECT_FALSE(f.device.AtaReadSectors(0, 2, sector, true)) << "two sectors do not fit one";
    EXPECT_EQ(f.io->ata.size(), 1u);
}

TEST(ExecAtaCmd, SatDeviceSendsAtaPassThrough16AndReadsTheTaskFileFromSense) {
    Fixture f;
    f.device.SetKindFlags(kKindPhysicalDrive | kKindSat);
    // The ATA return descriptor at byte 8 puts the error at 11, the sector count at 13, the device
    // at 20 and the status at 21. The 0x50 there makes the read succeed despite SCSI status 2.
    f.drive.scsi = [](platform::ScsiRequest& r) {
        r.scsiStatus = 2;
        r.sense[0] = 0x72;
        r.sense[8] = 0x09;
        r.sense[11] = 0x00;
        r.sense[13] = 0x01;
        r.sense[20] = 0xE0;
        r.sense[21] = 0x50;
        r.senseLength = 32;
        return DeviceStatus{};
    };
    std::vector<std::uint8_t> sector(512);
    ASSERT_TRUE(f.device.AtaReadSectors(0x0ABCDEF1, 1, sector, true));
    ASSERT_EQ(f.io->scsi.size(), 1u);
    // The LBA 0x0ABCDEF1 goes in low byte first, with a zero before each byte: 0xF1, 0xDE, 0xBC.
    // The 0xA left over joins 0xE0 in the device byte as 0xEA, and 0xC8 is the ATA read command.
    EXPECT_EQ(f.io->scsi[0].cdb, (std::vector<std::uint8_t>{0x85, 0x15, 0x2E, 0, 0, 0, 1, 0, 0xF1, 0, 0xDE, 0, 0xBC,
                                                             0xEA, 0xC8, 0}));
    EXPECT_TRUE(f.io->ata.empty());
}

TEST(ExecAtaCmd, CsmiIsNotAvailableHere) {
    Fixture f;
    f.io->Add("\\\\.\\Scsi1:");
    f.device.SetKindFlags(kKindCsmi | kKindAta);
    // Port 1 of this address picks the path to open. It takes effect because the fixture leaves
    // the address unset.
    f.device.SetScsiAddressIfUnset(1, 0, 0);
    std::array<std::uint8_t, 512> identify{};
    EXPECT_FALSE(f.device.AtaIdentify(identify));
    EXPECT_EQ(f.device.LastStatus().kind, DeviceErrorKind::NotAvailable);
    EXPECT_EQ(f.io->opens, std::vector<std::string>{"\\\\.\\Scsi1:"}) << "CSMI opens the SCSI port";
    EXPECT_FALSE(f.device.IsOpen());
}

}  // namespace
}  // namespace fabtool
