#include "TcpClientProtocol.h"

#include <algorithm>
#include <cstdio>

namespace fabtool::stations {

namespace {

// 1-based position of the first c, 0 when absent.
int PositionOf(std::string_view text, char c) {
    std::size_t at = text.find(c);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace

TcpClientMessageKind KindOfTcpClientMessage(std::string_view message) {
    if (message.find("@START_TEST") != std::string_view::npos) return TcpClientMessageKind::StartTest;
    if (message.find("@TIME_OUT+") != std::string_view::npos) return TcpClientMessageKind::TimeOut;
    return TcpClientMessageKind::Other;
}

StationActions HandleTcpClientMessage(std::string_view message, const StationState& /*state*/,
                                      const TcpClientSettings& settings, TcpClientRequest& request) {
    const TcpClientMessageKind kind = KindOfTcpClientMessage(message);
    if (kind == TcpClientMessageKind::StartTest) {
        int blank = PositionOf(message, ' ');
        int plus = PositionOf(message, '+');
        // A peer naming more than 12 ports gets 12 words back: the tables hold 12 ports.
        int count = std::min(plus - blank - 1, kStationPortCount);
        request.count = count;
        request.requests.fill(kTcpNotNamed);
        for (int i = 0; i < count; ++i) {
            // The i-th flag is i + 1 places after the blank (the first character without one).
            auto at = static_cast<std::size_t>(blank + i);
            request.requests[static_cast<std::size_t>(i)] = message[at] == '1' ? 1 : 0;
        }
        // The rescan selects every present port again, so the flags apply to the selection it
        // leaves, not to the one before it: a port the operator had unticked still runs when
        // the server asks for it.
        std::uint32_t leftOut = 0;
        if (settings.enableNetConnect && request.count != 0) {
            for (int i = 0; i < kStationPortCount; ++i)
                if (request.requests[static_cast<std::size_t>(i)] == 0) leftOut |= 1u << i;
        }
        return {RescanAction(), StationAction{StationAction::Kind::StartSelected, leftOut}};
    }
    if (kind == TcpClientMessageKind::TimeOut) return {ReplyAction(BuildTcpTimeOutReply(request))};
    return {};
}

std::string BuildTcpTimeOutReply(const TcpClientRequest& request) {
    TcpClientRequest timedOut = request;
    timedOut.results.fill(0xFFFF);
    return BuildTcpTestDone(timedOut);
}

void StoreTcpResults(const StationRunOutcome& outcome, TcpClientRequest& request) {
    // The words are this run's alone: nothing of an earlier run stays in them.
    request.results.fill(0);
    for (std::size_t i = 0; i < outcome.size(); ++i) {
        const PortRunOutcome& port = outcome[i];
        if (!port.ran) {
            // A port the server asked for that never ran has no result: 0000 would read as a pass.
            if (static_cast<int>(i) < request.count && request.requests[i] == 1) request.results[i] = 0xFFFF;
            continue;
        }
        request.results[i] = port.passed ? 0 : static_cast<std::uint16_t>((port.majorCode << 8) | port.subCode);
    }
}

std::string BuildTcpTestDone(const TcpClientRequest& request) {
    std::string text = "@TEST_DONE";
    int count = std::clamp(request.count, 0, kStationPortCount);
    for (int i = 0; i < count; ++i) {
        char word[8];
        std::snprintf(word, sizeof word, " %04X", static_cast<unsigned>(request.results[static_cast<std::size_t>(i)]));
        text += word;
    }
    return text + "+";
}

}  // namespace fabtool::stations
