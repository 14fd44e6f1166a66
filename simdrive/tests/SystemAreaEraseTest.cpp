// The boot ROM's system blocks: once the erase command has wiped FBlocks 0..19 of CE 0 on every
// channel, the controller finds no firmware to start, not even the burn-in firmware it came
// with, and a drive reopened from its state folder remembers that.
#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"
#include "platform/Clock.h"
#include "simdrive/Simulation.h"

namespace {

using simdrive::NvmeCommand;
using simdrive::RunMode;

NvmeCommand Vendor(std::uint8_t sub, std::uint32_t cdw13, std::uint32_t cdw14, std::uint8_t mode = 0) {
    NvmeCommand c;
    c.SetOpcode(0xC0);
    c.SetDword(12, sub | std::uint32_t{mode} << 8);
    c.SetDword(13, cdw13);
    c.SetDword(14, cdw14);
    return c;
}

bool Erase(simdrive::SimulatedDrive& drive, int block, int channel, int ce) {
    return drive.SubmitAdmin(Vendor(0x03, static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(channel | ce << 8), 0x84), {}).ok();
}

void PlainReset(simdrive::SimulatedDrive& drive) { ASSERT_TRUE(drive.SubmitAdmin(Vendor(0x01, 0, 0), {}).ok()); }

TEST(SystemAreaErase, TheBootRomStartsNothingOnceEveryChannelsBlocksAreWiped) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    TempDir dir;
    std::ofstream(dir / "Simulation.ini")
        << "[Simulation]\nStateFolder=State\n"
           "[FlashPart.Small]\nChannels=2\nCesPerChannel=2\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=32\n"
           "PagesPerBlock=8\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n"
           "[Drive1]\nFlashPart=Small\nRunMode=RDT\n";
    {
        auto opened = simdrive::Simulation::Open(dir / "Simulation.ini", dir / "State");
        ASSERT_TRUE(opened.ok()) << opened.error();
        auto& drive = *(*opened)->Drive(0);
        // CE 1 and blocks past 19 are not where the ROM looks; channel 1's block 19 is missing.
        for (int block = 0; block < 24; ++block)
            for (int channel = 0; channel < 2; ++channel)
                if (block != 19 || channel != 1) {
                    ASSERT_TRUE(Erase(drive, block, channel, 0));
                }
        for (int block = 0; block < 20; ++block) ASSERT_TRUE(Erase(drive, block, 1, 1));
        PlainReset(drive);
        EXPECT_EQ(drive.runMode(), RunMode::Rdt) << "one block of the system area is left";
        ASSERT_TRUE(Erase(drive, 19, 1, 0));
        PlainReset(drive);
        EXPECT_EQ(drive.runMode(), RunMode::Rom);
    }
    auto reopened = simdrive::Simulation::Open(dir / "Simulation.ini", dir / "State");
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    auto& drive = *(*reopened)->Drive(0);
    PlainReset(drive);
    EXPECT_EQ(drive.runMode(), RunMode::Rom);
}

}  // namespace
