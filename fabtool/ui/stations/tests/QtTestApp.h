#pragma once
// One QApplication for the process (offscreen), and a wait that keeps the event loop turning.
#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <functional>

namespace fabtool::stations::testing {

inline void EnsureApp() {
    if (QApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "stations_link_tests";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends and never destroyed: tearing Qt down among the other static
    // destructors at exit crashes inside Qt.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// Processes events until done() holds or timeoutMs pass; returns done().
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets events run for a while: used to show that something does NOT happen.
inline void Settle(int ms = 150) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace fabtool::stations::testing
