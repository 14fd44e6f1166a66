#pragma once
// The seam between the main form and the run engine: the Start button, the station links and
// "/s" start runs here, and every rescan and power sequence asks it whether workers are alive
// (they read the port table and the controller objects while they run).
#include <cstdint>
#include <string>

#include "RdtDirectRead.h"
#include "RunSeam.h"

namespace fabtool::ui {

class TMainForm;

using engine::control::RunKind;

class RunController {
public:
    virtual ~RunController() = default;
    // The form is built: the engine takes its controls, timers and buttons.
    virtual void Bind(TMainForm&) {}
    // True while any worker of a run lives.
    virtual bool RunActive() const = 0;
    // True from the moment a run takes the form until its workers have ended: the ID Table page
    // and the device-information dialog read no port then.
    virtual bool RunHoldsPorts() const { return RunActive(); }
    // The first showing links the run records to their ports (before any Start).
    virtual void LinkRunRecords() {}
    // Starts the ports of selectedMask for a run of this kind; false when no run was started.
    virtual bool StartRun(std::uint32_t selectedMask, RunKind kind) = 0;
    // True while the run is the RDT page's read-out.
    virtual bool RdtReadRunning() const { return false; }
    // BTN_Restart and BTN_Stop after a run.
    virtual void Restart() {}
    virtual void Stop() {}
    // A port's codes and result message as the last run left them (the station server reads them).
    using PortResult = engine::control::PortAnswer;
    virtual PortResult LastPortResult(int /*port*/) const { return {}; }
    // The RDT page's direct read of one port through the test library, on the UI thread. A
    // result that is not ok with no text: the library found no drive (nothing to say).
    virtual RdtDirectReadResult ReadRdtResultByDll(int /*port*/) { return {}; }
};

// Until the run engine's Start is built: nothing runs and Start starts nothing.
class NoRunEngine final : public RunController {
public:
    bool RunActive() const override { return false; }
    bool StartRun(std::uint32_t, RunKind) override { return false; }
};

}  // namespace fabtool::ui
