// Start's LBA-0 volume wipe on a simulated drive: a write the drive takes zeroes LBA 0 and 1 and
// counts as a wipe (the disks are then restarted and rescanned); a write that fails leaves the
// drive counted as untouched.
#include <gtest/gtest.h>

#include <vector>

#include "OneSimulatedPort.h"
#include "RunOptions.h"

namespace fabtool::engine::control {
namespace {

const char* kPart =
    "[FlashPart.Small]\nChannels=1\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
    "PagesPerBlock=16\nPageDataBytes=16384\nSpareBytes=1024\nFlashId=EC 3A 98 B3 7E 72\n";

TEST(VolumeWipeOnDrive, AWriteTheDriveTookIsAWipeAFailedOneIsNot) {
    testing::OneSimulatedPort port(kPart, "RunMode=FinalFW\nSerial=WIPE0001\nNamespaceSectors=4096\n");
    std::vector<std::uint8_t> sectors(3 * 512, 0xA5);
    ASSERT_EQ(port.drive().WriteSectors(0, 3, sectors), simdrive::status::kSuccess);

    EXPECT_TRUE(WipeVolumeAtLba0(port.device()));
    std::vector<std::uint8_t> read(3 * 512, 0xEE);
    ASSERT_EQ(port.drive().ReadSectors(0, 3, read), simdrive::status::kSuccess);
    for (std::size_t i = 0; i < 1024; ++i) ASSERT_EQ(read[i], 0) << "byte " << i << " of LBA 0 and 1";
    EXPECT_EQ(read[1024], 0xA5) << "LBA 2 is left as it was";
}

TEST(VolumeWipeOnDrive, AWriteTheDriveRefusedIsNoWipe) {
    // A drive still on its test firmware has no namespace to write.
    testing::OneSimulatedPort port(kPart, "RunMode=MPISP\nSerial=WIPE0002\nNamespaceSectors=4096\n");
    EXPECT_FALSE(WipeVolumeAtLba0(port.device()));
    VX4810QT unattached;
    EXPECT_FALSE(WipeVolumeAtLba0(unattached)) << "no device behind the object";
}

}  // namespace
}  // namespace fabtool::engine::control
