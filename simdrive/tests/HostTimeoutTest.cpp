// A drive whose page reads time out: the host gives up after the drive's own time-out, and
// while it waits the slot's power can be switched off, after which every command to the drive
// fails at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

#include "TempDir.h"
#include "platform/Clock.h"
#include "simdrive/Simulation.h"

namespace {

using simdrive::NvmeCommand;

// Sleeps block until the test lets them go, so a command can be held inside its time-out.
class HeldClock final : public platform::Clock {
public:
    void Sleep(std::chrono::milliseconds duration) override {
        std::unique_lock hold(lock_);
        sleeps_.push_back(static_cast<std::uint32_t>(duration.count()));
        changed_.notify_all();
        changed_.wait(hold, [&] { return released_; });
    }
    std::uint32_t TickCount() override { return 0; }
    platform::LocalTime Now() override { return {}; }

    bool WaitForSleeps(std::size_t count) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(5), [&] { return sleeps_.size() >= count; });
    }
    std::vector<std::uint32_t> Sleeps() {
        std::lock_guard hold(lock_);
        return sleeps_;
    }
    void Release() {
        std::lock_guard hold(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::uint32_t> sleeps_;
    bool released_ = false;
};

NvmeCommand PageRead() {
    NvmeCommand c;
    c.SetOpcode(0xC2);
    c.SetDword(10, 128);   // one 512-byte sector
    c.SetDword(12, 0x4E);
    return c;
}

NvmeCommand Identify() {
    NvmeCommand c;
    c.SetOpcode(0x06);
    c.SetDword(10, 1);
    return c;
}

TEST(HostTimeout, ATimedOutReadIsBoundedAndThePowerCanGoWhileTheHostWaits) {
    HeldClock clock;
    platform::ScopedClock scoped(clock);
    TempDir dir;
    std::ofstream(dir / "Simulation.ini")
        << "[Simulation]\n"
           "[FlashPart.Small]\nChannels=1\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=32\n"
           "PagesPerBlock=8\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n"
           "[Drive1]\nSlot=3\nFlashPart=Small\nRunMode=MPISP\nFaultTimeout=C2/4E\n";
    auto opened = simdrive::Simulation::Open(dir / "Simulation.ini");
    ASSERT_TRUE(opened.ok()) << opened.error();
    simdrive::Simulation& simulation = **opened;
    simdrive::SimulatedDrive& drive = *simulation.Drive(0);
    drive.SetHostTimeoutSeconds(7);

    std::vector<std::uint8_t> page(512), identify(4096);
    ASSERT_TRUE(drive.SubmitAdmin(Identify(), identify).ok()) << "only page reads time out";
    auto read = std::async(std::launch::async, [&] { return drive.SubmitAdmin(PageRead(), page).status; });
    ASSERT_TRUE(clock.WaitForSleeps(1));
    EXPECT_EQ(clock.Sleeps(), std::vector<std::uint32_t>{7000}) << "the drive's own time-out, not the default";

    // The fixture takes the slot's power while the host still waits for the read.
    auto powerOff = std::async(std::launch::async, [&] { simulation.SetSlotPower(3, false); });
    ASSERT_EQ(powerOff.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "switching the power waited for the timed-out read";
    EXPECT_FALSE(drive.Present());
    EXPECT_EQ(drive.SubmitAdmin(Identify(), identify).status, simdrive::status::kNoDrive);
    EXPECT_EQ(drive.SubmitAdmin(PageRead(), page).status, simdrive::status::kNoDrive);
    EXPECT_EQ(clock.Sleeps().size(), 1u) << "commands to an unpowered drive fail without a wait";

    clock.Release();
    EXPECT_EQ(read.get(), simdrive::status::kHostTimeout);
}

}  // namespace
