#pragma once
// A run form that runs every port it is given and shows nothing: the base of the controller
// tests' forms, which override only what they look at; and a station with nothing to switch.
#include <array>
#include <cstdint>
#include <string_view>

#include "RunControl.h"

namespace fabtool::engine::control {

struct QuietRunForm : RunForm {
    RunStartInputs inputs;
    bool finishPoll = false;

    RunStartInputs InputsForRun() override { return inputs; }
    std::uint32_t SelectedPorts() override { return 0xFFF; }
    void SetStartEnabled(bool) override {}
    void EnterRunState() override {}
    void ShowFinishButtons() override {}
    void ShowIdleButtons() override {}
    void ArmFinishPoll(bool on) override { finishPoll = on; }
    void ArmRunTimeCounter(bool) override {}
    void ShowRunTime(std::string_view) override {}
    void ShowStatus(std::string_view) override {}
    void ShowPortStatus(int, std::string_view, int, int) override {}
    void ResetPortPanels() override {}
    void ShowPassFailCount(int, int, int) override {}
    void SaveConfiguration() override {}
    void ReloadSettingSet() override {}
    void EndCommandLineRun(int) override {}
    void PumpMessages() override {}
};

// A station without slot power, lights or links: every request does nothing.
struct IdleRunStation final : RunStation {
    void SetAllSlotLightsIdle() override {}
    void SetSlotLight(int, bool) override {}
    void PowerOffAfterRun() override {}
    void CutOffPower() override {}
    void PowerOn() override {}
    void PowerCycleForFormat() override {}
    void ReportResults(const std::array<std::uint8_t, kPortCount>&, const std::array<std::uint16_t, kPortCount>&) override {}
};

}  // namespace fabtool::engine::control
