#pragma once
// The serial station protocol: one received command (the bytes that arrive within 500 ms of
// its first byte, at most 64) is found by substring
// ("SCAN", "START_TEST", "CLOSE_AP"); after a run the tool answers "00 " and one "%.2X " per
// flag of the last "START_TEST".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "StationSeam.h"

namespace fabtool::stations {

// The reader hands over at most this many bytes as one command, and gives a command this long
// from its first byte to arrive: at 9600 baud a controller typing a byte at a time is still one
// command.
inline constexpr std::size_t kRs232ChunkSize = 64;
inline constexpr int kRs232CommandWindowMs = 500;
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

// HandleReceviceRS232 for one chunk: clears the request, reads the command against the
// snapshot and returns what to do. Flags beyond the twelfth are ignored: the tables hold 12
// ports and the reply carries one entry per kept flag.
StationActions HandleRs232Command(std::string_view chunk, const StationState& state, Rs232Request& request);

// The result code the run end stores for a port: its sub code when its job passed, else its
// major code; FF for a requested port that did not run.
void StoreRs232Results(const StationRunOutcome& outcome, Rs232Request& request);

// "00 " then "%.2X " per flag: the port's result when it was requested, else FF.
std::string BuildRs232ResultReply(const Rs232Request& request);

}  // namespace fabtool::stations
