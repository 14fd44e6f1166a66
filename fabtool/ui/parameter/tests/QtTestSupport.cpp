/*
 * Makes the offscreen application through the shared helper; Qt needs it before the first widget
 * is built.
 */
#include "QtTestSupport.h"

#include "../../OffscreenApplication.h"

namespace fabtool::ui::testing {

void EnsureApplication() { fabtool::testing::OffscreenApplication(); }

}  // namespace fabtool::ui::testing
