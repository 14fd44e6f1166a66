#pragma once
// The blinking "key program active" warning: one step per tick of the main form's warning timer.
// In each 45-tick period one 15-tick third blinks (the label toggles every tick) and the rest is
// steady; the blinking third moves on by one each period, and the colour changes every 15 ticks.
#include <cstdint>

namespace fabtool::ui::parameter {

enum class WarningColour : std::uint8_t { Red, Maroon, Purple };

struct WarningFrame {
    bool changed = false;  // false: the label is left exactly as it was
    bool visible = false;
    WarningColour colour = WarningColour::Red;
};

class SecurityWarningBlink {
public:
    // otherLabelVisible: the B1x warning that shares the place is shown (nothing happens then and
    // the count stands still). active: eFuse security offered and a key-program box checked.
    WarningFrame Tick(bool otherLabelVisible, bool active);
    std::uint32_t ticks() const { return n_; }

private:
    std::uint32_t n_ = 0;
};

}  // namespace fabtool::ui::parameter
