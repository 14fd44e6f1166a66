#pragma once
// The serial station protocol: one received command (the bytes that arrive until the line has
// been quiet for 200 ms, at most 64) is found by substring
// ("SCAN", "START_TEST", "CLOSE_AP"); after a run the tool answers "00 " and one "%.2X " per
// flag of the last "START_TEST".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "StationSeam.h"

namespace fabtool::stations {

// The reader hands over at most this many bytes as one command, and ends a command when no byte
// has come for this long: a controller typing a byte at a time, however long the command, is
// still one command, and the next command may follow as soon as the line has been quiet.
inline constexpr std::size_t kRs232ChunkSize = 64;
inline constexpr int kRs232QuietMs = 200;
// Longest text UARTSendCommand writes.
inline constexpr std::size_t kRs232SendLimit = 512;

struct Rs232PortRow {
    std::int32_t requested = 0;  // 1: the last START_TEST asked for the port and it was selected
    std::uint8_t result = 0;     // result code stored at the end of the run
};

// Rs232PortReport and Rs232RequestCount: what the last command asked for.
struct Rs232Request {
    std::array<Rs232PortRow, kStationPortCount> rows{};
    int count = 0;  // flags taken from the last START_TEST, at most 12
    // The last command was a START_TEST: its run is answered even without flags ("00 "), or
    // the controller would wait for ever on a request it believes lost.
    bool startRequested = false;
};

// HandleReceviceRS232 for one chunk: a chunk that names a command clears the request, then the
// command is read against the snapshot. A chunk that names none (line noise, a stray line end)
// leaves the request alone: the run a START_TEST started is still answered. Flags beyond the twelfth are ignored: the tables hold 12
// ports and the reply carries one entry per kept flag.
StationActions HandleRs232Command(std::string_view chunk, const StationState& state, Rs232Request& request);

// The result code the run end stores for a port: its sub code when its job passed, else its
// major code; FF for a requested port that did not run.
void StoreRs232Results(const StationRunOutcome& outcome, Rs232Request& request);

// "00 " then "%.2X " per flag: the port's result when it was requested, else FF.
std::string BuildRs232ResultReply(const Rs232Request& request);

}  // namespace fabtool::stations
