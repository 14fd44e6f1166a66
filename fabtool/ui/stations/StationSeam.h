#pragma once
// What the station links need of the run controller and the main window, and what they hand
// back. The links read one snapshot per received command and answer with a list of actions;
// the run controller performs them and tells the links when a run has finished. Nothing here
// knows about sockets or widgets, so every protocol decision is tested without either.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fabtool::stations {

inline constexpr int kStationPortCount = 12;
inline constexpr std::uint32_t kAllStationPorts = (1u << kStationPortCount) - 1;

// The few controls and tables a station command reads, taken when the command arrives.
struct StationState {
    bool runActive = false;       // workers live: a rescan now would pull drives from under them
    bool startEnabled = false;    // BTN_MultiDeviceStart2 enabled and visible
    bool stopVisible = false;     // BTN_Stop visible
    std::uint32_t selectedPortMask = 0;
    std::array<bool, kStationPortCount> deviceAttached{};  // the port's PortEntry holds an attached device
    std::array<std::uint8_t, kStationPortCount> majorCode{};
    std::array<std::uint8_t, kStationPortCount> subCode{};
    std::array<std::string, kStationPortCount> errorMessage{};  // the port's result-stamp message
};

// How each port's last run ended, as the finish handling knows it.
struct PortRunOutcome {
    bool ran = false;     // the port's worker ran in this run
    bool passed = false;  // its job passed (a forced stop counts as failed)
    std::uint8_t majorCode = 0;
    std::uint8_t subCode = 0;
};
using StationRunOutcome = std::array<PortRunOutcome, kStationPortCount>;

struct StationAction {
    enum class Kind : std::uint8_t {
        Rescan,            // the device rescan of the Scan button
        SelectPorts,       // SelectedPortMask = portMask
        StartRun,          // Start, limited to the ports of portMask
        StartSelected,     // Start on SelectedPortMask as it stands then, less the ports of portMask
        StopRun,           // Stop
        StoreSerial,       // BarcodeSnTable row `port` = text (20 characters), BarcodeReady set
        CloseApplication,  // end the program
        Reply,             // send text to the peer the command came from
        ReplyUnlessStarted,  // send text when the Start performed before it began nothing
    };
    Kind kind = Kind::Reply;
    std::uint32_t portMask = 0;
    int port = 0;
    std::string text;

    friend bool operator==(const StationAction&, const StationAction&) = default;
};
using StationActions = std::vector<StationAction>;

inline StationAction RescanAction() { return {StationAction::Kind::Rescan}; }
inline StationAction ReplyAction(std::string bytes) {
    return {StationAction::Kind::Reply, 0, 0, std::move(bytes)};
}

// The run controller as the links see it. Every call is made on the UI thread.
class StationRunControl {
public:
    virtual ~StationRunControl() = default;
    virtual StationState Snapshot() const = 0;
    virtual void Rescan() = 0;
    virtual void SelectPorts(std::uint32_t mask) = 0;
    virtual void StartRun(std::uint32_t portMask) = 0;
    // Start on the selection as it stands when the action runs (after any rescan before it),
    // less the ports a request left out.
    virtual void StartSelected(std::uint32_t leftOut) = 0;
    // A rescan asked for during a run, run once after its finish: the ports are mapped anew,
    // but the run's results (the panels, the result summaries) stay for the operator to read.
    virtual void RescanAfterRun() { Rescan(); }
    virtual void StopRun() = 0;
    virtual void StoreBarcodeSerial(int row, std::string_view serial20) = 0;
    virtual void CloseApplication() = 0;
    // The last StartRun or StartSelected was taken by the run controller: its finish follows.
    // False when nothing started (no port to run, the barcode step left, Start refused).
    virtual bool LastStartBegan() const { return true; }
};

}  // namespace fabtool::stations
