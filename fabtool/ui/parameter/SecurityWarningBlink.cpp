/*
 * Derives the visibility and colour of a blinking label from a running tick count.
 */
#include "SecurityWarningBlink.h"

namespace fabtool::ui::parameter {

WarningFrame SecurityWarningBlink::Tick(bool otherLabelVisible, bool active) {
    WarningFrame f;
    if (otherLabelVisible) return f;
    std::uint32_t phase = (n_ % 45) / 15;
    std::uint32_t group = (n_ / 45) % 3;
    ++n_;
    f.changed = true;
    f.colour = static_cast<WarningColour>(phase);
    // n_ has already advanced, so tick 0 shows the label.
    if (phase == group) f.visible = active && (n_ % 2 == 1);
    else f.visible = active;
    return f;
}

}  // namespace fabtool::ui::parameter
