/*
 * Polls a condition between message-pumping waits, testing it before the time-out so that a
 * finished run wins even at the limit.
 */
#include "RdtRunWait.h"

#include "GenericHelpers.h"

namespace fabtool {

bool WaitForRunEnd(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    std::uint64_t waited = 0;
    while (!done()) {
        if (waited >= timeoutMs) return false;
        waited += WaitWithMessages(50);
    }
    return true;
}

}  // namespace fabtool
