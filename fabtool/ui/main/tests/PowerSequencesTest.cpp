/*
 * Checks the retries, waits and return values of the power-on and power-off sequences by running
 * them against a fake host. A test sets the fake's failure counts and device numbers, runs a
 * sequence, then reads back call counters, status texts and the sleeps recorded by the clock.
 * Waits requested through the host land in that clock, so a wait added to or moved within a
 * sequence breaks the exact comparisons. The budget test needs no host, as it checks arithmetic
 * alone.
 */
#include "PowerSequences.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/Clock.h"

namespace fabtool::ui {
namespace {

// A fixture on a fake clock: counts every call, fails the first calls of a step on request
// and makes controllers and disks appear after a chosen number of polls.
class FakeFixture final : public PowerHost {
public:
    platform::FakeClock clock;
    std::vector<std::string> status1, status2, messages;
    int failPowerOn = 0, failLinks = 0, failDisable = 0;
    int powerOnCalls = 0, enableCalls = 0, disableCalls = 0, powerOffCalls = 0, readyCalls = 0;
    bool ready = true;
    bool boards = true;
    std::uint32_t presence = 0xFFF;
    std::uint32_t bitmap0 = 0xFFF;
    int controllersAfterPolls = 0;  // 0: never
    int controllers = 0;
    // Minus one leaves the controller count alone at power-off; zero or more replaces it.
    int controllersAfterOff = -1;
    int controllerCalls = 0;
    int slotCount = 12;
    int bridgeChanges = 0;

    void Wait(std::uint32_t ms) override { clock.SleepMs(ms); }
    void Status1(std::string_view t) override { status1.emplace_back(t); }
    void Status2(std::string_view t) override { status2.emplace_back(t); }
    void DebugText(std::string_view) override {}
    void Message(std::string_view t) override { messages.emplace_back(t); }
    bool FixtureReady() override { ++readyCalls; return ready; }
    // The counter rises before the comparison, so a limit of 3 fails calls one to three and passes
    // the fourth, while 0 passes the first.
    bool FixtureDisableLinks() override { return ++disableCalls > failDisable; }
    bool FixtureEnableLinks() override { return ++enableCalls > failLinks; }
    bool FixtureUpdateDevices() override { return true; }
    bool FixtureRescan() override { return true; }
    bool FixtureQueryBridges(std::span<std::uint8_t> table) override {
        // The first fixture bitmap sits at byte 12, so the caller's table must hold at least 16
        // bytes.
        std::memcpy(table.data() + 12, &bitmap0, 4);
        return true;
    }
    int FixtureSlotCount(int) override { return slotCount; }
    std::uint32_t SlotPresenceBits(int fixture) override { return fixture == 0 ? presence : 0; }
    // Without boards the short circuit skips the counter, so such attempts show up only through
    // the waits around them.
    bool PowerOnAllSlots() override { return boards && ++powerOnCalls > failPowerOn; }
    bool TesterBoardsAttached() override { return boards; }
    bool PowerOffAllSlots() override {
        ++powerOffCalls;
        if (controllersAfterOff >= 0) controllers = controllersAfterOff;
        return true;
    }
    int CountNvmeControllers() override {
        ++controllerCalls;
        // With a poll limit set, the controllers field is ignored: a limit of 3 gives 0, 0, then
        // 12.
        if (controllersAfterPolls > 0) return controllerCalls >= controllersAfterPolls ? 12 : 0;
        return controllers;
    }
    // Reads the controller poll count without raising it, so disks appear only once enough
    // controller polls have been made.
    int CountNvmeDisks() override { return controllersAfterPolls > 0 && controllerCalls >= controllersAfterPolls ? 12 : 0; }
    int EnumerateDevices() override { return CountNvmeDisks(); }
    void KestrupRescan() override {}
    void KestrupChangeBridgeProperty(int) override { ++bridgeChanges; }
    void RescanDeviceTree() override {}
    bool IsWindows10() override { return true; }
};

TEST(PowerBudget, FromTheTimeOutSetting) {
    struct Case {
        int setting, budget;
    };
    // Zero selects 60 seconds; the other settings are raised to at least 20, so 5 and -3 both give
    // 20 while 90 stays.
    for (const Case c : {Case{5, 20}, Case{0, 60}, Case{90, 90}, Case{20, 20}, Case{-3, 20}})
        EXPECT_EQ(PowerOnBudgetSeconds(c.setting), c.budget) << c.setting;
    EXPECT_EQ(BridgePowerOnWaitMs(3, true), 24000u);
    EXPECT_EQ(BridgePowerOnWaitMs(3, false), 3000u);
    EXPECT_EQ(BridgePowerOnWaitMs(4, true), 4000u);
}

TEST(PowerOn, BudgetIsSharedByTheThreePhases) {
    FakeFixture fixture;  // controllers never come
    // A separate budget for each phase would add up to 60 here instead of 20.
    EXPECT_EQ(FixturePowerOnWaits(fixture, PowerOnBudgetSeconds(5)), 20);
    ASSERT_FALSE(fixture.status2.empty());
    EXPECT_EQ(fixture.status2.front(), "Power ON timeout Count: 20s    Ctrl:0 / 12");
    EXPECT_EQ(fixture.status2.back(), "Power ON timeout Count: 1s    Ctrl:0 / 12");
    EXPECT_EQ(fixture.bridgeChanges, 1) << "a twelve-slot fixture gets its property change";
}

TEST(PowerOn, PhasesEndWhenTheDrivesArrive) {
    FakeFixture fixture;
    fixture.controllersAfterPolls = 3;
    EXPECT_EQ(FixturePowerOnWaits(fixture, 60), 5) << "three polls for controllers, one each for disks and the list";
    EXPECT_EQ(fixture.status1, (std::vector<std::string>{"wait NVMe controller ready", "Waitting NVMe disk ready",
                                                         "Waitting system attach NVMe disk"}));
}

TEST(PowerOn, NoPresenceEndsEveryPhaseAtOnce) {
    FakeFixture fixture;
    fixture.presence = 0;
    EXPECT_EQ(TesterPowerOn(fixture), 0);
    // A fresh fake keeps the status texts of the first call out of the check below.
    FakeFixture again;
    again.presence = 0;
    EXPECT_EQ(FixturePowerOnWaits(again, 60), 0);
    EXPECT_TRUE(again.status2.empty());
}

TEST(PowerOn, RetriesAndWaits) {
    FakeFixture fixture;
    fixture.failPowerOn = 3;
    fixture.failLinks = 10;  // never succeeds: one try and five retries
    EXPECT_EQ(TesterPowerOn(fixture), 12);
    EXPECT_EQ(fixture.powerOnCalls, 4);
    EXPECT_EQ(fixture.enableCalls, 6);
    // Three 250s follow the failed power-ons, 500 settles the power, five 250s separate the six
    // link tries, and 100 settles the links.
    EXPECT_EQ(fixture.clock.Sleeps(),
              (std::vector<std::uint32_t>{250, 250, 250, 500, 250, 250, 250, 250, 250, 100}));
}

// On a station without tester boards or a ready fixture the commands have nothing to address:
// they are not retried, and only the settle waits after the power and the links remain.
TEST(PowerOn, NothingToAddressIsNotRetried) {
    FakeFixture fixture;
    fixture.boards = false;
    fixture.ready = false;
    fixture.failLinks = 10;
    fixture.presence = 0;
    EXPECT_EQ(TesterPowerOn(fixture), 0);
    EXPECT_EQ(fixture.enableCalls, 1);
    EXPECT_EQ(fixture.clock.Sleeps(), (std::vector<std::uint32_t>{500, 100}));
}

TEST(PowerOn, EmptyBridgeBitmapRetriesTwiceWithAPowerCycle) {
    FakeFixture fixture;
    fixture.bitmap0 = 0;
    // The bitmap stays empty, so the result is 0 although twelve slots report presence.
    EXPECT_EQ(TesterPowerOn(fixture), 0);
    EXPECT_EQ(fixture.powerOffCalls, 2);
    EXPECT_EQ(fixture.powerOnCalls, 3);
}

TEST(PowerOff, FixtureAbsentOrLinksFailing) {
    FakeFixture absent;
    absent.ready = false;
    TesterPowerOff(absent);
    EXPECT_EQ(absent.readyCalls, 4);
    EXPECT_EQ(absent.powerOffCalls, 0);

    FakeFixture failing;
    failing.failDisable = 100;
    TesterPowerOff(failing);
    // One try and three retries all fail, yet the slots are still powered off once.
    EXPECT_EQ(failing.disableCalls, 4);
    EXPECT_EQ(failing.powerOffCalls, 1);
    EXPECT_EQ(failing.clock.Sleeps(), (std::vector<std::uint32_t>{500, 500}));
}

TEST(PowerOff, RemovalWaitEndsWhenOnlyTheOtherControllersRemain) {
    FakeFixture fixture;
    fixture.bitmap0 = 0x3;     // two controllers on the fixture links
    fixture.controllers = 3;   // never leave: the wait runs its whole 2,500 ms
    FixturePowerOffSteps(fixture, false);
    EXPECT_EQ(fixture.clock.TotalSleptMs(), 500u + 500u + 2500u + 200u);

    FakeFixture leaving;
    leaving.bitmap0 = 0x3;
    leaving.controllers = 3;
    // Three controllers less the two on the links leaves one, so the count drops to 1 at power-off
    // and the 2,500 ms disappear from the total.
    leaving.controllersAfterOff = 1;
    FixturePowerOffSteps(leaving, false);
    EXPECT_EQ(leaving.clock.TotalSleptMs(), 500u + 500u + 200u);
}

}  // namespace
}  // namespace fabtool::ui
