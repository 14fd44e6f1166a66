#pragma once
// A run form that runs every port it is given and shows nothing: the base of the controller
// tests' forms, which override only what they look at.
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

}  // namespace fabtool::engine::control
