// The per-operation latencies the run benchmarks give the simulated drives: those of a TLC part
// in SLC mode, as the pretest bench uses, scaled (mprun --smoke runs them at a fiftieth).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

namespace bench {

// The simulation file's text with the latencies put at the top of its [Simulation] section;
// empty when the text has no such section.
inline std::string WithLatencies(std::string simulation, double scale) {
    auto us = [scale](double value) { return std::to_string(std::max<long>(1, static_cast<long>(value * scale))); };
    const std::string latencies = "\nCommandUs=" + us(20) + "\nReadUs=" + us(60) + "\nProgramUs=" + us(500) +
                                  "\nEraseUs=" + us(3000);
    const auto at = simulation.find("\n[Simulation]");
    if (at == std::string::npos) return {};
    simulation.insert(at + std::strlen("\n[Simulation]"), latencies);
    return simulation;
}

}  // namespace bench
