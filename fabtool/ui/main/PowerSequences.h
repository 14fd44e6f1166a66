#pragma once
// The slot-power sequences of the PCIe fixture and the USB bridges, over what they switch and
// count. The main form supplies the hardware and its status labels; tests supply fakes and a
// fake clock, so the budgets and retry counts are checked at no cost.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fabtool::ui {

class PowerHost {
public:
    virtual ~PowerHost() = default;
    // Waits while the window stays alive (the clock's time, with the message queue pumped).
    virtual void Wait(std::uint32_t ms) = 0;
    virtual void Status1(std::string_view text) = 0;
    virtual void Status2(std::string_view text) = 0;
    virtual void DebugText(std::string_view text) = 0;
    virtual void Message(std::string_view text) = 0;

    virtual bool FixtureReady() = 0;
    virtual bool FixtureDisableLinks() = 0;
    virtual bool FixtureEnableLinks() = 0;
    virtual bool FixtureUpdateDevices() = 0;
    virtual bool FixtureRescan() = 0;
    virtual bool FixtureQueryBridges(std::span<std::uint8_t> table) = 0;
    virtual int FixtureSlotCount(int fixture) = 0;
    virtual std::uint32_t SlotPresenceBits(int fixture) = 0;
    virtual bool PowerOnAllSlots() = 0;
    virtual bool PowerOffAllSlots() = 0;
    virtual bool TesterBoardsAttached() = 0;

    virtual int CountNvmeControllers() = 0;
    virtual int CountNvmeDisks() = 0;
    virtual int EnumerateDevices() = 0;
    virtual void KestrupRescan() = 0;
    virtual void KestrupChangeBridgeProperty(int slotCount) = 0;
    virtual void RescanDeviceTree() = 0;
    virtual bool IsWindows10() = 0;
};

// [OPTION] PowerOnTimeOut: 60 when 0, at least 20.
int PowerOnBudgetSeconds(int powerOnTimeOut);
// [OPTION] BridgePowerOnDelay: the wait after the bridges power on.
std::uint32_t BridgePowerOnWaitMs(int bridgePowerOnDelay, bool bridgeIdsSeen);

void TesterPowerOff(PowerHost& host);
int TesterPowerOn(PowerHost& host);  // the expected number of drives
bool WaitForNvmeControllers(PowerHost& host, int count, std::uint32_t timeoutMs);

// The middle of Power On: from the fixture's power-on to the last wait phase. Returns the
// polls spent of the budget.
int FixturePowerOnWaits(PowerHost& host, int budgetSeconds);
// The middle of Power Off up to the removal wait and the property change.
void FixturePowerOffSteps(PowerHost& host, bool bridgePropertyOnEveryVersion);

int BridgePortBits(std::span<const std::uint8_t> table, int bridge);

}  // namespace fabtool::ui
