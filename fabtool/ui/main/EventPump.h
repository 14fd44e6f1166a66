#pragma once
// The one way the main window pumps its events while it waits (a panel read, Start, the finish,
// a power sequence): the pump is a turn frame of its own, so that what the pumped events ask for
// waits in the station work queue instead of running inside the wait.
#include <QEventLoop>

#include <functional>
#include <string_view>

namespace fabtool::ui {

void PumpEvents(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents, int maxMs = 0);

// Tests: called before every pump with the frames then held ("finish/power/rescan"), so that a
// test can make a station's request arrive (or the machine be slow) in the middle of a wait.
using EventPumpHook = std::function<void(std::string_view framePath)>;
void SetEventPumpHookForTests(EventPumpHook hook);

}  // namespace fabtool::ui
