#include "QtTestSupport.h"

#include <QApplication>

namespace fabtool::ui::testing {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "widget_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the widgets of the tests may outlive any order of static destruction.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

}  // namespace fabtool::ui::testing

// The font library keeps a cache for the life of the process that the leak checker of the
// sanitizer build reports when the first widget measures its text; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
