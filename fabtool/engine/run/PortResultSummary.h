#pragma once
// What outlives a port's run: one row per port, cleared by Start and filled from the port's run
// record when the run ends. The status report and the station links read it.
#include <array>
#include <cstdint>

#include "PortRunRecord.h"

namespace fabtool::engine {

struct PortResultSummary {
    std::int32_t state = 0;                  // 0 not tested ("Ready"), 1 passed, 2 failed
    std::uint8_t major = 0;
    std::uint8_t sub = 0;
    std::uint8_t api = 0;
    std::uint8_t libFail = 0;
    std::uint8_t libFailSub = 0;
    std::uint8_t tProgFlags = 0;
    std::array<std::uint8_t, 64> dieMap{};
    std::array<std::uint8_t, 512> driveInfo{};           // first half of the drive information
    std::array<std::uint8_t, 512> shallowEraseResult{};  // second half of the shallow-erase result
    std::array<std::uint8_t, 256> gradeTable{};
    std::uint16_t rdtErrorWord = 0;
    std::uint16_t pretestBad = 0;
    std::uint16_t pretestSpare = 0;
    std::array<std::int32_t, 16> badPerChCe{};
    std::array<std::int32_t, 64> badPerPlane{};
    std::array<std::int32_t, 128> tProgResults{};        // MB/s per channel x 32 + CE x 8 + die
    std::int32_t planeCount = 0;
    std::int32_t speedLimit = 0;                         // the write-speed limit text as a number
};

using PortResultSummaryTable = std::array<PortResultSummary, kPortCount>;

// The row of a finished port: its run result and codes, its tables and counts.
void StorePortResultSummary(PortResultSummary& row, const PortRunRecord& record);

}  // namespace fabtool::engine
