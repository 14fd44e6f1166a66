#pragma once
// The 8-port page's waits for the end of a run it started ("All Port Detail", "Clear Smart"):
// the UI keeps running while the finish handling sets the flag. A run that never reaches that
// finish (the direct-read way, no library drive found) would hold the page, and the program
// could not close while the page's button stays disabled; so every wait gives up after its
// time-out.
#include <cstdint>
#include <functional>

namespace fabtool {

inline constexpr std::uint32_t kAllPortDetailTimeoutMs = 10 * 60 * 1000;
inline constexpr std::uint32_t kClearSmartTimeoutMs = 10 * 60 * 1000;

// Runs the message pump in short waits until done() holds (true) or timeoutMs has passed on the
// current clock (false).
bool WaitForRunEnd(const std::function<bool()>& done, std::uint32_t timeoutMs);

}  // namespace fabtool
