#pragma once
// How a port's flow ended. The flow itself decides: the normal flow by its run-result word, the
// QC-only, clear-SMART and system-block-erase flows (which leave that word at 2) by their own
// result. A zero sub code alone never makes a pass, because a flow can fail on a path that sets
// no sub code; every text, marker and log that says pass or fail asks PortPassed.
#include <cstdint>

namespace fabtool::engine {

enum class FlowOutcome : std::uint8_t { Failed, Passed };

constexpr bool PortPassed(FlowOutcome outcome, std::uint8_t subCode) {
    return outcome == FlowOutcome::Passed && subCode == 0;
}

}  // namespace fabtool::engine
