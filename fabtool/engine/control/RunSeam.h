#pragma once
// What the window and the station links exchange with the run controller, kept apart from it so
// that the window's seam needs nothing else: the kind of run a Start asks for, and a port's
// answer to a station after a run.
#include <cstdint>
#include <string>

namespace fabtool::engine::control {

// The kind of run one Start asks for; it lives in that Start's request and ends with its run.
enum class RunKind : std::uint8_t {
    Mp,        // the MP run (and the special runs System.ini selects)
    ReadRdt,   // the RDT page's read-out of every selected port's RDT result
};

// A port's codes and result message as the last run left them: codes 0 when it passed.
struct PortAnswer {
    std::uint8_t major = 0;
    std::uint8_t sub = 0;
    std::string message;
};

}  // namespace fabtool::engine::control
