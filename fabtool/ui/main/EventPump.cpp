/*
 * Runs Qt's event processing inside a turn frame, after calling an optional hook kept in one
 * function-local static.
 */
#include "EventPump.h"

#include <QApplication>

#include <utility>

#include "StationWorkQueue.h"

namespace fabtool::ui {

namespace {
EventPumpHook& Hook() {
    static EventPumpHook hook;
    return hook;
}
}  // namespace

void PumpEvents(QEventLoop::ProcessEventsFlags flags, int maxMs) {
    // Declared first, so the hook and the pumped events both run while the frame is held.
    stations::TurnFrame frame("pump");
    if (const EventPumpHook& hook = Hook()) hook(stations::TurnFrame::Path());
    // Zero or less means no time limit.
    if (maxMs > 0) QApplication::processEvents(flags, maxMs);
    else QApplication::processEvents(flags);
}

void SetEventPumpHookForTests(EventPumpHook hook) { Hook() = std::move(hook); }

}  // namespace fabtool::ui
