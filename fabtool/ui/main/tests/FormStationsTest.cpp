// What the links send after a run, from what the run's finish hands the station side.
#include "FormStations.h"

#include <gtest/gtest.h>

#include "Rs232Protocol.h"
#include "TcpClientProtocol.h"

namespace fabtool::ui {
namespace {

using stations::kStationPortCount;

// Runs one outcome through both links: each row of the table is a port, and its index serves as
// the bit in the masks, the slot in the code arrays, the flag in the start command and the place
// in the reply, so reordering rows moves all of them together.
TEST(StationOutcome, EachLinkReportsPassFailAndCutOffPortsAsDesigned) {
    struct Case {
        const char* what;
        bool started, passed;
        std::uint8_t reportCode;
        std::uint16_t stationResult;
        const char* serialEntry;  // "%.2X" of the serial link's result code
        const char* tcpWord;      // " %04X" of the line server's result word
    };
    const Case cases[] = {
        {"passed: its sub code / 0", true, true, 0x05, 0x0000, "05", "0000"},
        {"failed: its major code / major and sub", true, false, 0x40, 0x4012, "40", "4012"},
        {"forced to stop", true, false, 0xF0, 0xF090, "F0", "F090"},
        {"asked for, not run: stale codes ignored, never a pass", false, false, 0x33, 0x3344, "FF", "FFFF"},
    };
    std::uint32_t started = 0, passed = 0;
    std::array<std::uint8_t, kStationPortCount> reportCodes{};
    std::array<std::uint16_t, kStationPortCount> stationResults{};
    std::string flags;
    // The four rows give started = 0x7, passed = 0x1 and flags = "1111"; the last port is asked
    // for but never started, so its 0x33 and 0x3344 must come out as FF and FFFF.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        started |= cases[i].started ? 1u << i : 0;
        passed |= cases[i].passed ? 1u << i : 0;
        reportCodes[i] = cases[i].reportCode;
        stationResults[i] = cases[i].stationResult;
        flags += '1';
    }
    const stations::StationRunOutcome outcome = StationOutcomeOf(started, passed, reportCodes, stationResults);

    stations::StationState state;
    state.selectedPortMask = stations::kAllStationPorts;
    // Each request takes its start command before the results are stored, as the replies are
    // expected to hold one entry for each of the four flags, not for the whole port arrays.
    stations::Rs232Request serial;
    (void)stations::HandleRs232Command("START_TEST " + flags, state, serial);
    stations::StoreRs232Results(outcome, serial);
    stations::TcpClientRequest tcp;
    (void)stations::HandleTcpClientMessage("@START_TEST " + flags + "+", state, {}, tcp);
    stations::StoreTcpResults(outcome, tcp);

    // Builds "00 05 40 F0 FF ", trailing space included, and "@TEST_DONE 0000 4012 F090 FFFF+";
    // the comparison is exact, so spacing counts.
    std::string serialReply = "00 ", tcpReply = "@TEST_DONE";
    for (const Case& c : cases) {
        serialReply += std::string(c.serialEntry) + " ";
        tcpReply += std::string(" ") + c.tcpWord;
    }
    EXPECT_EQ(stations::BuildRs232ResultReply(serial), serialReply);
    EXPECT_EQ(stations::BuildTcpTestDone(tcp), tcpReply + "+");
}

}  // namespace
}  // namespace fabtool::ui
