#include "TcpClientProtocol.h"

#include <gtest/gtest.h>

namespace fabtool::stations {
namespace {

using Kind = StationAction::Kind;
constexpr std::uint16_t X = kTcpNotNamed;

TEST(TcpClientProtocol, StartTestFlagsCountAndStartedPorts) {
    struct Case {
        const char* message;
        bool enableNetConnect;
        int count;
        std::array<std::uint16_t, 4> firstRequests;
        std::uint32_t leftOut;  // ports Start leaves out of the selection the rescan makes
    } cases[] = {
        {"@START_TEST 101+", false, 3, {1, 0, 1, X}, 0x000},
        // With ENABLENETCONNECT Start skips the port the server named with 0.
        {"@START_TEST 101+", true, 3, {1, 0, 1, X}, 0x002},
        // "+" right after the blank: no flags, every port as selected, no report later.
        {"@START_TEST +", true, 0, {X, X, X, X}, 0x000},
        // No "+", or "+" before the blank: a negative count, no flags.
        {"@START_TEST 11", true, -13, {X, X, X, X}, 0x000},
        {"@START_TEST+ 11", true, -2, {X, X, X, X}, 0x000},
        // No blank: the flags start at the first character ("@STA..." are all "not 1").
        {"@START_TEST+", true, 11, {0, 0, 0, 0}, 0x7FF},
        // More than 12 flags: 12 are kept.
        {"@START_TEST 11111111111111111+", true, 12, {1, 1, 1, 1}, 0x000},
    };
    for (const auto& c : cases) {
        StationState state;
        state.selectedPortMask = 0x00F;
        TcpClientRequest request;
        StationActions actions = HandleTcpClientMessage(c.message, state, {c.enableNetConnect}, request);
        StationActions expected = {RescanAction(), {Kind::StartSelected, c.leftOut}};
        EXPECT_EQ(actions, expected) << c.message;
        EXPECT_EQ(request.count, c.count) << c.message;
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(request.requests[i], c.firstRequests[i]) << c.message << " " << i;
    }
}

TEST(TcpClientProtocol, TestDoneAfterTheRunAndAtOnceOnTimeOut) {
    StationState state;
    state.selectedPortMask = 0x007;
    TcpClientRequest request;
    HandleTcpClientMessage("@START_TEST 101+", state, {true}, request);

    StationRunOutcome outcome{};
    outcome[0] = {true, true, 0, 0};
    outcome[2] = {true, false, 0x40, 0x12};
    StoreTcpResults(outcome, request);
    EXPECT_EQ(BuildTcpTestDone(request), "@TEST_DONE 0000 0000 4012+");

    StationActions actions = HandleTcpClientMessage("@TIME_OUT+", state, {true}, request);
    EXPECT_EQ(actions, StationActions{ReplyAction("@TEST_DONE FFFF FFFF FFFF+")});
    EXPECT_EQ(BuildTcpTestDone(request), "@TEST_DONE 0000 0000 4012+") << "the run's words stay for its report";

    // The next run's words are its own: nothing of the last run stays for a port that did not run.
    outcome = {};
    outcome[0] = {true, true, 0, 0};
    StoreTcpResults(outcome, request);
    EXPECT_EQ(BuildTcpTestDone(request), "@TEST_DONE 0000 0000 FFFF+");
}

TEST(TcpClientProtocol, MessageKinds) {
    struct Case {
        const char* message;
        TcpClientMessageKind kind;
    } cases[] = {
        {"@START_TEST 1+", TcpClientMessageKind::StartTest},
        {"@START_TEST", TcpClientMessageKind::StartTest},
        {"x@TIME_OUT+", TcpClientMessageKind::TimeOut},
        {"@TIME_OUT", TcpClientMessageKind::Other},
        {"@TEST_DONE+", TcpClientMessageKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(KindOfTcpClientMessage(c.message), c.kind) << c.message;
}

TEST(TcpClientProtocol, RequestedPortThatNeverRanIsNeverAPass) {
    StationState state;
    TcpClientRequest request;
    HandleTcpClientMessage("@START_TEST 1101+", state, {true}, request);
    StationRunOutcome outcome{};
    outcome[0] = {true, true, 0, 0};
    outcome[4] = {true, true, 0, 0};  // not named by the request: no word for it
    // Port 1 was asked for but Start skipped it (no device); port 2 was flagged 0; port 3 ran.
    outcome[3] = {true, false, 0x21, 0x03};
    StoreTcpResults(outcome, request);
    EXPECT_EQ(BuildTcpTestDone(request), "@TEST_DONE 0000 FFFF 0000 2103+");
}

TEST(TcpClientProtocol, NegativeCountReportsNoWordsAndOtherMessagesDoNothing) {
    StationState state;
    TcpClientRequest request;
    HandleTcpClientMessage("@START_TEST 11", state, {}, request);
    EXPECT_EQ(BuildTcpTestDone(request), "@TEST_DONE+");
    EXPECT_EQ(HandleTcpClientMessage("@TIME_OUT+", state, {}, request), StationActions{ReplyAction("@TEST_DONE+")});
    EXPECT_TRUE(HandleTcpClientMessage("HELLO+", state, {}, request).empty());
}

}  // namespace
}  // namespace fabtool::stations
