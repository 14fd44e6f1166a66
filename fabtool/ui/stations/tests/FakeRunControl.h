#pragma once
// A run controller for the station tests: records every call in order and keeps the little
// state the links read. A Start marks the run active until the test finishes it.
#include <cstdio>
#include <string>
#include <vector>

#include "StationSeam.h"

namespace fabtool::stations::testing {

class FakeRunControl : public StationRunControl {
public:
    StationState state;
    std::vector<std::string> calls;
    std::vector<std::pair<int, std::string>> serials;

    StationState Snapshot() const override { return state; }
    void Rescan() override { calls.push_back("rescan"); }
    void SelectPorts(std::uint32_t mask) override {
        state.selectedPortMask = mask;
        calls.push_back("select " + Hex(mask));
    }
    void StartRun(std::uint32_t portMask) override {
        calls.push_back("start " + Hex(portMask));
        state.runActive = true;
        state.startEnabled = false;
        state.stopVisible = true;
    }
    void StartSelected(std::uint32_t leftOut) override { StartRun(state.selectedPortMask & ~leftOut); }
    void RescanAfterRun() override { calls.push_back("rescan after run"); }
    void StopRun() override { calls.push_back("stop"); }
    void StoreBarcodeSerial(int row, std::string_view serial20) override {
        serials.emplace_back(row, std::string(serial20));
        calls.push_back("serial " + std::to_string(row));
    }
    void CloseApplication() override { calls.push_back("close"); }

    void EndRun() {
        state.runActive = false;
        state.startEnabled = true;
        state.stopVisible = false;
    }

    static std::string Hex(std::uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%03X", v);
        return text;
    }
};

}  // namespace fabtool::stations::testing
