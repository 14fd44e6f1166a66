/*
 * Checks the device layer without hardware: names are parsed and formatted, a counting backend
 * shows which opens get through, and requests are validated by length and direction. The order
 * matters in the backend test, since its open count is carried from one check to the next.
 */
#include "platform/DeviceIo.h"

#include <gtest/gtest.h>

namespace {

using platform::DeviceNameKind;

TEST(DeviceName, ParsesTheProgramsDeviceNamesWithoutRegardToCase) {
    struct Case { const char* text; bool ok; DeviceNameKind kind; int number; char letter; };
    // The prefix is required, and the whole text must match. Drive numbers 0 and 12 pass but the
    // four-digit 1234 does not, a SCSI port needs its closing colon, and a volume letter comes
    // back in upper case.
    const Case cases[] = {
        {"\\\\.\\PhysicalDrive0", true, DeviceNameKind::PhysicalDrive, 0, 0},
        {"\\\\.\\PHYSICALDRIVE12", true, DeviceNameKind::PhysicalDrive, 12, 0},
        {"\\\\.\\Scsi3:", true, DeviceNameKind::ScsiPort, 3, 0},
        {"\\\\.\\SCSI254:", true, DeviceNameKind::ScsiPort, 254, 0},
        {"\\\\.\\e:", true, DeviceNameKind::Volume, 0, 'E'},
        {"\\\\.\\PhysicalDrive", false, {}, 0, 0},
        {"\\\\.\\PhysicalDrive1x", false, {}, 0, 0},
        {"\\\\.\\PhysicalDrive1234", false, {}, 0, 0},
        {"\\\\.\\Scsi3", false, {}, 0, 0},
        {"\\\\.\\Scsi:", false, {}, 0, 0},
        {"\\\\.\\1:", false, {}, 0, 0},
        {"PhysicalDrive0", false, {}, 0, 0},
        {"/dev/sg0", false, {}, 0, 0},
        {"", false, {}, 0, 0},
    };
    for (const auto& c : cases) {
        auto parsed = platform::ParseDeviceName(c.text);
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
        // A rejected name leaves nothing to compare, and reading the empty result would be
        // undefined.
        if (!c.ok) continue;
        EXPECT_EQ(parsed->kind, c.kind) << c.text;
        EXPECT_EQ(parsed->number, c.number) << c.text;
        EXPECT_EQ(parsed->letter, c.letter) << c.text;
    }
}

// Each kind has one fixed spelling, whatever the case of the name once parsed: drives in capitals,
// ports as "Scsi".
TEST(DeviceName, FormatsTheWayTheProgramPrintsIt) {
    EXPECT_EQ(platform::FormatDeviceName({DeviceNameKind::PhysicalDrive, 7, 0}), "\\\\.\\PHYSICALDRIVE7");
    EXPECT_EQ(platform::FormatDeviceName({DeviceNameKind::ScsiPort, 2, 0}), "\\\\.\\Scsi2:");
    EXPECT_EQ(platform::FormatDeviceName({DeviceNameKind::Volume, 0, 'F'}), "\\\\.\\F:");
}

// Refuses every open but notes the count and the drive number, so a test can tell whether a call
// got this far.
class CountingBackend final : public platform::DeviceBackend {
public:
    platform::DeviceStatus Open(const platform::DeviceName& name,
                                std::unique_ptr<platform::DeviceHandle>& out) override {
        ++opens;
        lastNumber = name.number;
        out.reset();
        return platform::DeviceStatus::Error(platform::DeviceErrorKind::NoDevice, "none here");
    }
    int opens = 0;
    // No parsed name gives -1, so it means nothing was opened yet.
    int lastNumber = -1;
};

TEST(DeviceBackend, ScopedBackendIsUsedAndRestored) {
    auto before = platform::CurrentDeviceBackend();
    auto backend = std::make_shared<CountingBackend>();
    {
        platform::ScopedDeviceBackend scope(backend);
        std::unique_ptr<platform::DeviceHandle> handle;
        auto status = platform::OpenDevice("\\\\.\\PhysicalDrive4", handle);
        EXPECT_EQ(status.kind, platform::DeviceErrorKind::NoDevice);
        EXPECT_EQ(backend->opens, 1);
        EXPECT_EQ(backend->lastNumber, 4);
        // A name that is not a device name never reaches the backend.
        EXPECT_FALSE(platform::OpenDevice("C:\\Windows", handle));
        // Still 1 from the first open, so the bad name was turned away earlier.
        EXPECT_EQ(backend->opens, 1);
    }
    EXPECT_EQ(platform::CurrentDeviceBackend(), before);
}

TEST(DeviceRequest, LengthsAndShapesAreCheckedBeforeAnyDevice) {
    // One byte over the limit. The requests only view this buffer, so it has to outlive them.
    std::vector<std::uint8_t> big(platform::kMaxDeviceTransferBytes + 1);
    platform::ScsiRequest scsi;
    scsi.cdbLength = 10;
    scsi.direction = platform::DataDirection::In;
    scsi.data = big;
    EXPECT_EQ(platform::ValidateRequest(scsi).kind, platform::DeviceErrorKind::InvalidRequest);
    // The same request passes once the data is 512 bytes, so the length alone caused the refusal.
    scsi.data = std::span(big).first(512);
    EXPECT_TRUE(platform::ValidateRequest(scsi));
    // One more than the 16 bytes a command block may have here; the 5 tried next is below the
    // shortest SCSI command of 6.
    scsi.cdbLength = 17;
    EXPECT_FALSE(platform::ValidateRequest(scsi));
    scsi.cdbLength = 5;
    EXPECT_FALSE(platform::ValidateRequest(scsi));

    platform::NvmeRequest nvme;
    nvme.data = std::span(big).first(4096);
    // Only the direction changes between the two checks, which pins the refusal on the mismatch
    // with the data.
    nvme.direction = platform::DataDirection::None;
    EXPECT_FALSE(platform::ValidateRequest(nvme)) << "data without a direction";
    nvme.direction = platform::DataDirection::In;
    EXPECT_TRUE(platform::ValidateRequest(nvme));
}

}  // namespace
