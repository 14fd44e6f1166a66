// Sector transfers over the storage pass-through: the request as a device receives it, and
// sectors written to a simulated drive read back the same.
#include "commands/StoragePassThrough.h"

#include <gtest/gtest.h>

#include <vector>

#include "SimulatedDrives.h"

namespace fabprobe {
namespace {

// A device that keeps the last SCSI request and answers as told.
class RecordingHandle final : public platform::DeviceHandle {
public:
    platform::DeviceStatus QueryProperties(platform::DeviceProperties&) override { return {}; }
    // The request is copied before the status is set, so last holds what the caller sent, not the
    // answer. The size is kept apart in dataBytes, which the tests read in place of last.data.
    platform::DeviceStatus ScsiPassThrough(platform::ScsiRequest& request) override {
        last = request;
        dataBytes = request.data.size();
        // There are two independent ways to fail: an error from the call itself, or a call that
        // succeeds but carries a nonzero SCSI status.
        request.scsiStatus = scsiStatus;
        return failControl ? platform::DeviceStatus::Error(platform::DeviceErrorKind::Failed, "refused")
                           : platform::DeviceStatus::Ok();
    }
    platform::DeviceStatus AtaPassThrough(platform::AtaRequest&) override { return {}; }
    platform::DeviceStatus NvmeCommand(platform::NvmeRequest&) override { return {}; }
    platform::DeviceStatus DriverControl(platform::DriverControlRequest&) override { return {}; }
    platform::DeviceStatus VolumeControl(platform::VolumeOperation) override { return {}; }

    platform::ScsiRequest last;
    std::size_t dataBytes = 0;
    std::uint8_t scsiStatus = 0;
    bool failControl = false;
};

TEST(StoragePassThrough, SectorTransfersSendTen10ByteCdbsIn16Bytes) {
    RecordingHandle device;
    DriveHandle handle = &device;
    std::vector<std::uint8_t> buffer(3 * 512, 0x77);
    struct Case {
        bool write;
        std::uint8_t opcode;
        platform::DataDirection direction;
    };
    for (const Case& c : {Case{false, 0x28, platform::DataDirection::In}, Case{true, 0x2A, platform::DataDirection::Out}}) {
        const std::uint8_t result = c.write ? writeSCSIData(&handle, 0x12345678, buffer.data(), 3)
                                            : readSCSIData(&handle, 0x12345678, buffer.data(), 3);
        EXPECT_EQ(result, 1);
        // The sector address is big-endian in bytes 2 to 5 and the count in bytes 7 and 8. Nine
        // values are listed and the other seven are zero, which covers the tenth command byte and
        // the padding up to 16.
        const std::array<std::uint8_t, 16> cdb{c.opcode, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 3};
        EXPECT_EQ(device.last.cdb, cdb);
        EXPECT_EQ(device.last.cdbLength, 16);
        EXPECT_EQ(device.last.direction, c.direction);
        EXPECT_EQ(device.dataBytes, 3u * 512);
        EXPECT_EQ(device.last.timeoutSeconds, 300u);
    }
}

TEST(StoragePassThrough, FailuresAnswerZeroAndAFailedReadLeavesZeros) {
    RecordingHandle device;
    DriveHandle handle = &device;
    std::vector<std::uint8_t> buffer(512, 0x77);
    device.failControl = true;
    EXPECT_EQ(readSCSIData(&handle, 0, buffer.data(), 1), 0);
    // The buffer held 0x77 before the call, so zeros here can only come from the failed read
    // clearing it.
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(512, 0));
    device.failControl = false;
    device.scsiStatus = 2;
    EXPECT_EQ(writeSCSIData(&handle, 0, buffer.data(), 1), 0);
    // A null device inside a valid handle and a null pointer to the handle are separate cases, and
    // both must answer 0.
    DriveHandle none = nullptr;
    EXPECT_EQ(readSCSIData(&none, 0, buffer.data(), 1), 0);
    EXPECT_EQ(readSCSIData(nullptr, 0, buffer.data(), 1), 0);
}

class StorageOnSimulatedDrive : public test::SimulatedDrives {};

TEST_F(StorageOnSimulatedDrive, SectorsWrittenReadBackTheSame) {
    Start("[Drive1]\nRunMode=FinalFW\nNamespaceSectors=4096\n", 1);
    auto device = OpenPhysicalDrive(0);
    ASSERT_NE(device, nullptr);
    DriveHandle handle = device.get();
    // back starts as 0x11 while out[0] is 3, so a read that reports success without filling the
    // buffer fails the comparison.
    std::vector<std::uint8_t> out(4 * 512), back(out.size(), 0x11);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 3);
    ASSERT_EQ(writeSCSIData(&handle, 100, out.data(), 4), 1);
    ASSERT_EQ(readSCSIData(&handle, 100, back.data(), 4), 1);
    EXPECT_EQ(back, out);
    // Sectors run from 0 to 4095, so the first of the two exists and the second does not.
    EXPECT_EQ(readSCSIData(&handle, 4095, back.data(), 2), 0) << "past the end of the namespace";
    EXPECT_EQ(OpenPhysicalDrive(7), nullptr);
}

}  // namespace
}  // namespace fabprobe
