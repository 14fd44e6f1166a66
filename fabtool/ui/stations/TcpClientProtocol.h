#pragma once
// The line server's protocol, the tool being the client: "@START_TEST 101+" names the ports
// and starts a run, "@TIME_OUT+" asks for the report at once; the report is "@TEST_DONE", one
// " %04X" result word per flag and "+".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "StationSeam.h"

namespace fabtool::stations {

// A longer message is not processed ("Over Buffer").
inline constexpr std::size_t kTcpClientMessageLimit = 256;
inline constexpr std::uint16_t kTcpNotNamed = 0xFFFF;

// TcpPortRequest, TcpRequestCount and TcpPortResult.
struct TcpClientRequest {
    std::array<std::uint16_t, kStationPortCount> requests;  // 1, 0, or 0xFFFF not named
    int count = 0;  // flags of the last "@START_TEST"; 0 or negative when it carried none
    std::array<std::uint16_t, kStationPortCount> results{};  // filled at the end of each run

    TcpClientRequest() { requests.fill(kTcpNotNamed); }
};

struct TcpClientSettings {
    bool enableNetConnect = false;  // [FUNCTION] ENABLENETCONNECT: Start skips unrequested ports
};

// ClientSocketTCPIPRead for one message (at most kTcpClientMessageLimit bytes).
// "@START_TEST" takes its flags (at most 12; the rest is ignored) into request and asks for a
// rescan and Start on the selection the rescan leaves, less the ports flagged 0 (with
// ENABLENETCONNECT); "@TIME_OUT+" replies at once with FFFF per flag of request, leaving its
// result words alone: the run they belong to still reports them.
StationActions HandleTcpClientMessage(std::string_view message, const StationState& state,
                                      const TcpClientSettings& settings, TcpClientRequest& request);

// What a message asks for, as the reader decides where it is handled: a time-out request is
// answered from the read itself, a start request waits for its turn.
enum class TcpClientMessageKind : std::uint8_t { StartTest, TimeOut, Other };
TcpClientMessageKind KindOfTcpClientMessage(std::string_view message);

// "@TEST_DONE" + " FFFF" for each flag of the request + "+".
std::string BuildTcpTimeOutReply(const TcpClientRequest& request);

// Result words at the end of a run: 0 for a pass, (major << 8) | sub for a failure; a port the
// last "@START_TEST" asked for (flag 1) whose thread did not run gets FFFF, other ports that did
// not run get 0.
void StoreTcpResults(const StationRunOutcome& outcome, TcpClientRequest& request);

// "@TEST_DONE" + " %04X" for each of the first count words + "+"; a count of 0 or below gives
// no words.
std::string BuildTcpTestDone(const TcpClientRequest& request);

}  // namespace fabtool::stations
