#pragma once
// The one QApplication of a widget test binary (tests run with QT_QPA_PLATFORM=offscreen).
// Include it from one source file of the binary only: it also defines the binary's leak
// suppressions.
#include <QApplication>

namespace fabtool::testing {

inline QApplication& OffscreenApplication() {
    static int argc = 1;
    static char name[] = "widget-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace fabtool::testing

// Font set-up keeps fontconfig's configuration for the process's life and never frees it; the
// leak checker of the sanitizer build would otherwise fail every widget test on it. Read only
// when the binary runs with the leak checker.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
