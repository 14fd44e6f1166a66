/*
 * Switches slot power and the fixture's links on and off through PowerHost, then polls the host
 * until the drives appear or leave. TesterPowerOn reads from the bridge table how many drives to
 * expect, and FixturePowerOnWaits uses that number as the target of three polling phases that
 * share one budget. FixturePowerOffSteps goes the other way: it counts first, cuts the power and
 * waits for the controller count to drop. Nothing is kept between calls, so the order of the steps
 * inside a function carries all the state.
 */
#include "PowerSequences.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/RunTimeline.h"

namespace fabtool::ui {

// A setting of 5 or a negative one gives 20, 45 stays 45, and 0 means the default of 60.
int PowerOnBudgetSeconds(int powerOnTimeOut) {
    if (powerOnTimeOut == 0) return 60;
    return powerOnTimeOut < 20 ? 20 : powerOnTimeOut;
}

// Settings of 3 or less, 0 included, do not count as a delay and fall back to 24 s or 3 s; a
// setting of 4 gives 4000 ms.
std::uint32_t BridgePowerOnWaitMs(int bridgePowerOnDelay, bool bridgeIdsSeen) {
    if (bridgePowerOnDelay > 3) return static_cast<std::uint32_t>(bridgePowerOnDelay) * 1000;
    return bridgeIdsSeen ? 24000 : 3000;
}

// Each bridge has a 600-byte record with its bitmap at offset 12, so bridge 1 is read from bytes
// 612 to 615. A table too short for that gives 0, the same as no bit set. A bitmap of 0x0F counts
// as 4.
int BridgePortBits(std::span<const std::uint8_t> table, int bridge) {
    const std::size_t at = static_cast<std::size_t>(bridge) * 600 + 12;
    if (at + 4 > table.size()) return 0;
    std::uint32_t bitmap;
    std::memcpy(&bitmap, table.data() + at, 4);
    return std::popcount(bitmap);
}

// The links go down before the slots lose power, with 500 ms for each step to settle. A fixture
// that is not ready after four asks ends the function before anything is switched. Commands that
// fail four times do not stop the sequence.
void TesterPowerOff(PowerHost& host) {
    bool ready = false;
    for (int i = 0; i < 4 && !ready; ++i) ready = host.FixtureReady();
    if (!ready) return;
    for (int i = 0; i < 4; ++i)
        if (host.FixtureDisableLinks()) break;
    {
        platform::TimelineWait wait("TesterPowerOff: 500 ms after the fixture's links are disabled");
        host.Wait(500);
    }
    for (int i = 0; i < 4; ++i)
        if (host.PowerOffAllSlots()) break;
    platform::TimelineWait wait("TesterPowerOff: 500 ms after slot power off");
    host.Wait(500);
}

namespace {

// A command that failed is sent again up to five times, 250 ms apart: a board or fixture that
// did not answer may answer the next time. One that found nothing to address (no tester board
// attached, no fixture ready) would fail the same way every time: it is not waited for.
void Retry(PowerHost& host, bool (PowerHost::*step)(), bool (PowerHost::*addressable)()) {
    // The outcome is not passed on: after the first send and five repeats, at most 1250 ms of
    // waiting, the caller goes on either way.
    if ((host.*step)()) return;
    if (!(host.*addressable)()) return;
    for (int i = 0; i < 5; ++i) {
        {
            platform::TimelineWait wait("TesterPowerOn: 250 ms between tries of a tester or fixture command");
            host.Wait(250);
        }
        if ((host.*step)()) return;
    }
}

}  // namespace

int TesterPowerOn(PowerHost& host) {
    Retry(host, &PowerHost::PowerOnAllSlots, &PowerHost::TesterBoardsAttached);
    {
        platform::TimelineWait wait("TesterPowerOn: 500 ms after slot power on");
        host.Wait(500);
    }
    Retry(host, &PowerHost::FixtureEnableLinks, &PowerHost::FixtureReady);
    {
        platform::TimelineWait wait("TesterPowerOn: 100 ms after the fixture's links are enabled");
        host.Wait(100);
    }
    int present = 0;
    for (int f = 0; f < 3; ++f) present += std::popcount(host.SlotPresenceBits(f));
    // With no slot occupied there is nothing to expect. The slots stay powered, and the 0 makes
    // the caller's polling loops end at once.
    if (present == 0) return 0;
    int result = 0;
    // A bridge count of 0 although slots are occupied leads to a full power cycle before the next
    // reading. The wait after slot power grows with the pass, 250 ms and then 500 ms.
    for (int pass = 1; pass <= 2 && result == 0; ++pass) {
        host.FixtureRescan();
        // A new zeroed table for each pass keeps bits of the previous reading out of this count.
        std::vector<std::uint8_t> table(2048, 0);
        if (!host.FixtureQueryBridges(table)) host.Message("TesterQueryInfo Fail");
        result = BridgePortBits(table, 0) + BridgePortBits(table, 1);
        if (result == 0) {
            TesterPowerOff(host);
            host.Wait(250);
            host.PowerOnAllSlots();
            host.Wait(static_cast<std::uint32_t>(pass) * 250);
            host.FixtureEnableLinks();
            host.Wait(250);
        }
    }
    return result;
}

// The timeout is rounded up to whole 20 ms rounds: 2500 gives 125 rounds, 50 gives 3. It succeeds
// as soon as the count is at or below the target, and a timeout of 0 returns false without
// counting.
bool WaitForNvmeControllers(PowerHost& host, int count, std::uint32_t timeoutMs) {
    const std::uint32_t rounds = (timeoutMs + 19) / 20;
    for (std::uint32_t i = 0; i < rounds; ++i) {
        if (host.CountNvmeControllers() <= count) return true;
        host.Wait(20);
    }
    return false;
}

int FixturePowerOnWaits(PowerHost& host, int budgetSeconds) {
    const int expected = TesterPowerOn(host);
    char text[160];
    std::snprintf(text, sizeof text, "Power ON s32TotalNVMeDiskSysQty: %d    s32TotalDiskOnBdgQty:%d",
                  host.CountNvmeDisks(), expected);
    host.DebugText(text);
    host.FixtureUpdateDevices();
    host.Wait(1000);
    if (host.FixtureSlotCount(0) == 12 && host.IsWindows10()) host.KestrupChangeBridgeProperty(12);
    host.KestrupRescan();

    struct Phase {
        const char* status;
        const char* format;
        int (PowerHost::*count)();
    };
    const std::array<Phase, 3> phases{{
        {"wait NVMe controller ready", "Power ON timeout Count: %ds    Ctrl:%d / %d", &PowerHost::CountNvmeControllers},
        {"Waitting NVMe disk ready", "Power ON timeout Count: %ds    Disk:%d / %d", &PowerHost::CountNvmeDisks},
        {"Waitting system attach NVMe disk", "Power ON timeout Count: %ds    Lib:%d / %d", &PowerHost::EnumerateDevices},
    }};
    // One budget covers all three phases: if the first takes 10 of 60 polls, the others share 50.
    // Once it is used up, later phases set their status and wait 500 ms but do not poll.
    int budget = budgetSeconds;
    int polls = 0;
    for (std::size_t k = 0; k < phases.size(); ++k) {
        if (k > 0) host.Wait(500);
        host.Status1(phases[k].status);
        int count = 0;
        while (budget > 0 && count < expected) {
            // The 950 ms leave some room for the count itself, so that one poll stands for about
            // one second of the budget.
            host.Wait(950);
            count = (host.*phases[k].count)();
            std::snprintf(text, sizeof text, phases[k].format, budget, count, expected);
            host.Status2(text);
            host.DebugText(text);
            --budget;
            ++polls;
        }
    }
    host.RescanDeviceTree();
    return polls;
}

void FixturePowerOffSteps(PowerHost& host, bool bridgePropertyOnEveryVersion) {
    std::vector<std::uint8_t> table(2048, 0);
    if (!host.FixtureQueryBridges(table)) host.Message("TesterQueryInfo Fail");
    // Both counts must be taken before the power goes off, since they give the number of
    // controllers that should stay. With 14 controllers and 12 on the links, the wait ends at 2 or
    // fewer.
    const int onLinks = BridgePortBits(table, 0);
    const int controllers = host.CountNvmeControllers();
    const int remaining = controllers > onLinks ? controllers - onLinks : 0;
    TesterPowerOff(host);
    host.Status1("wait NVMe device remove from system");
    host.KestrupRescan();
    // The result is not used: after 2.5 s the sequence goes on even if controllers are still
    // listed.
    WaitForNvmeControllers(host, remaining, 2500);
    if (bridgePropertyOnEveryVersion || host.IsWindows10()) host.KestrupChangeBridgeProperty(host.FixtureSlotCount(0));
    host.Wait(200);
}

}  // namespace fabtool::ui
