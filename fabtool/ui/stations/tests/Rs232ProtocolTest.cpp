#include "Rs232Protocol.h"

#include <gtest/gtest.h>

namespace fabtool::stations {
namespace {

using Kind = StationAction::Kind;

TEST(Rs232Protocol, CommandsAndTheirFlags) {
    struct Case {
        const char* chunk;
        std::uint32_t selected;
        int count;
        std::uint32_t requested;  // bit i: row i requested
        StationActions actions;
    } cases[] = {
        // 1011 on ports 0-3: ports 0, 2, 3 start, port 1 is deselected.
        {"START_TEST 1011", 0x00F, 4, 0x00D, {{Kind::SelectPorts, 0x00D}, {Kind::StartRun, 0x00D}}},
        // A "1" on a port that is not selected requests nothing but leaves the mask alone.
        {"START_TEST 11", 0x001, 2, 0x001, {{Kind::SelectPorts, 0x001}, {Kind::StartRun, 0x001}}},
        // The trailing CR LF are two more flags: ports 2 and 3 are deselected.
        {"START_TEST 11\r\n", 0x00F, 4, 0x003, {{Kind::SelectPorts, 0x003}, {Kind::StartRun, 0x003}}},
        // Without a blank the command's own ten characters are the flags.
        {"START_TEST", 0xFFF, 10, 0x000, {{Kind::SelectPorts, 0xC00}, {Kind::StartRun, 0xC00}}},
        // More than 12 flags: the twelfth is the last one read.
        {"START_TEST 11111111111100000", 0xFFF, 12, 0xFFF, {{Kind::SelectPorts, 0xFFF}, {Kind::StartRun, 0xFFF}}},
        // SCAN wins over START_TEST in the same chunk.
        {"SCAN START_TEST 1111", 0x00F, 0, 0, {RescanAction(), ReplyAction("SCAN_READY")}},
        {"CLOSE_AP", 0x00F, 0, 0, {{Kind::CloseApplication}}},
        // Bytes that name no command leave the request of the run a START_TEST started.
        {"HELLO", 0x00F, 7, 0x800, {}},
        {"\xFF\xFE\r\n", 0x00F, 7, 0x800, {}},
        {"START_TES", 0x00F, 7, 0x800, {}},
        {"", 0x00F, 7, 0x800, {}},
    };
    for (const auto& c : cases) {
        StationState state;
        state.selectedPortMask = c.selected;
        Rs232Request request;
        request.count = 7;  // left from an earlier command: every command clears it
        request.rows[11].requested = 1;
        StationActions actions = HandleRs232Command(c.chunk, state, request);
        EXPECT_EQ(actions, c.actions) << c.chunk;
        EXPECT_EQ(request.count, c.count) << c.chunk;
        std::uint32_t requested = 0;
        for (int i = 0; i < kStationPortCount; ++i)
            if (request.rows[static_cast<std::size_t>(i)].requested) requested |= 1u << i;
        EXPECT_EQ(requested, c.requested) << c.chunk;
    }
}

TEST(Rs232Protocol, ReplyHasOneEntryPerFlagWithFfForUnrequestedPorts) {
    StationState state;
    state.selectedPortMask = 0x00F;
    Rs232Request request;
    HandleRs232Command("START_TEST 1011", state, request);

    StationRunOutcome outcome{};
    outcome[0] = {true, true, 0x40, 0x05};   // passed: its sub code
    outcome[2] = {true, false, 0x40, 0x12};  // failed: its major code
    outcome[3] = {true, true, 0x00, 0x00};
    outcome[5] = {true, false, 0x33, 0x01};  // ran, but not asked for by the station
    StoreRs232Results(outcome, request);
    EXPECT_EQ(BuildRs232ResultReply(request), "00 05 FF 40 00 ");
}

TEST(Rs232Protocol, RequestedPortThatDidNotRunAnswersFfAndAnEmptyStartStillGetsItsReply) {
    StationState state;
    state.selectedPortMask = 0x007;
    Rs232Request request;
    HandleRs232Command("START_TEST 111", state, request);
    EXPECT_TRUE(request.startRequested);
    StationRunOutcome outcome{};
    outcome[0] = {true, true, 0x40, 0x00};
    outcome[2] = {true, true, 0x40, 0x00};  // port 1 was selected and asked for, but never ran
    StoreRs232Results(outcome, request);
    EXPECT_EQ(BuildRs232ResultReply(request), "00 00 FF 00 ");

    HandleRs232Command("START_TEST ", state, request);
    EXPECT_TRUE(request.startRequested) << "a start without flags is answered too";
    EXPECT_EQ(request.count, 0);
    EXPECT_EQ(BuildRs232ResultReply(request), "00 ");
    HandleRs232Command("SCAN", state, request);
    EXPECT_FALSE(request.startRequested);
}

TEST(Rs232Protocol, ReplyNeverCarriesMoreThanTwelveEntries) {
    StationState state;
    state.selectedPortMask = 0xFFF;
    Rs232Request request;
    HandleRs232Command("START_TEST 1111111111111111111111111111111111111111", state, request);
    StationRunOutcome allPassed{};
    for (auto& port : allPassed) port = {true, true, 0, 0};
    StoreRs232Results(allPassed, request);
    std::string reply = BuildRs232ResultReply(request);
    EXPECT_EQ(reply, "00 00 00 00 00 00 00 00 00 00 00 00 00 ");

    request.count = 40;  // even a corrupted count cannot read past the table
    EXPECT_EQ(BuildRs232ResultReply(request).size(), 3u + 12 * 3);
    request.count = -3;
    EXPECT_EQ(BuildRs232ResultReply(request), "00 ");
}

}  // namespace
}  // namespace fabtool::stations
