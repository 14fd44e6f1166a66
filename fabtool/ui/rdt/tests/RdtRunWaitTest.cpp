#include "RdtRunWait.h"

#include <gtest/gtest.h>

#include "GenericHelpers.h"
#include "platform/Clock.h"

namespace fabtool {
namespace {

int gPumped = 0;
bool gFinished = false;
void Pump() {
    // The finish handling runs from the message loop: here on the fifth pass.
    if (++gPumped == 5) gFinished = true;
}

TEST(RdtRunWait, EndsWhenTheFinishSetsTheFlagOrAfterItsTimeOut) {
    platform::FakeClock clock;
    platform::ScopedClock scope{clock};
    SetWaitMessagePump(&Pump);
    gPumped = 0;
    gFinished = false;
    EXPECT_TRUE(WaitForRunEnd([] { return gFinished; }, kAllPortDetailTimeoutMs));
    EXPECT_LT(clock.TotalSleptMs(), 1000u);

    // A run that never finishes: the wait gives up after its time-out instead of holding the page.
    clock.ClearSleeps();
    EXPECT_FALSE(WaitForRunEnd([] { return false; }, kClearSmartTimeoutMs));
    EXPECT_GE(clock.TotalSleptMs(), kClearSmartTimeoutMs);
    EXPECT_LT(clock.TotalSleptMs(), kClearSmartTimeoutMs + 1000u);
    SetWaitMessagePump(nullptr);
}

}  // namespace
}  // namespace fabtool
