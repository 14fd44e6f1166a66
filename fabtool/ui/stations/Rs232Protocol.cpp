/*
 * Turns one serial command into station actions, and later a run's outcome into the text reply.
 * HandleRs232Command notes in the request which ports a START_TEST asked for, StoreRs232Results
 * adds their result codes once the run is over, and BuildRs232ResultReply prints the rows. The
 * caller keeps the request between these calls; nothing else is shared.
 */
#include "Rs232Protocol.h"

#include <algorithm>
#include <cstdio>

namespace fabtool::stations {

StationActions HandleRs232Command(std::string_view chunk, const StationState& state, Rs232Request& request) {
    const auto names = [chunk](std::string_view command) { return chunk.find(command) != std::string_view::npos; };
    if (!names("SCAN") && !names("START_TEST") && !names("CLOSE_AP")) return {};
    request = {};
    // SCAN is tested first, so a chunk that names both SCAN and START_TEST only rescans.
    if (names("SCAN")) return {RescanAction(), ReplyAction("SCAN_READY")};

    if (names("START_TEST")) {
        std::size_t blank = chunk.find(' ');
        std::string_view flags = blank == std::string_view::npos ? chunk : chunk.substr(blank + 1);
        // No framing: a line end sent after the flags ("11\r\n") counts as two more flags
        // that deselect their ports, and the reply has an entry for each.
        int count = static_cast<int>(std::min<std::size_t>(flags.size(), kStationPortCount));
        request.count = count;
        request.startRequested = true;
        // Flags can only take ports away from the current selection. With mask 0x0F and flags
        // "10", port 0 is requested, port 1 is cleared and ports 2 and 3 stay selected without a
        // reply entry: the run gets 0x0D.
        std::uint32_t selected = state.selectedPortMask;
        for (int i = 0; i < count; ++i) {
            std::uint32_t bit = 1u << i;
            if (flags[static_cast<std::size_t>(i)] == '1') {
                if (selected & bit) request.rows[static_cast<std::size_t>(i)].requested = 1;
            } else {
                selected &= ~bit;
            }
        }
        return {StationAction{StationAction::Kind::SelectPorts, selected},
                StationAction{StationAction::Kind::StartRun, selected}};
    }

    return {StationAction{StationAction::Kind::CloseApplication}};
}

void StoreRs232Results(const StationRunOutcome& outcome, Rs232Request& request) {
    for (std::size_t i = 0; i < outcome.size(); ++i) {
        const PortRunOutcome& port = outcome[i];
        if (!port.ran) {
            // A requested port that never ran has no result code: 00 would read as a pass.
            if (request.rows[i].requested == 1) request.rows[i].result = 0xFF;
            continue;
        }
        request.rows[i].result = port.passed ? port.subCode : port.majorCode;
    }
}

std::string BuildRs232ResultReply(const Rs232Request& request) {
    std::string reply = "00 ";
    int count = std::clamp(request.count, 0, kStationPortCount);
    for (int i = 0; i < count; ++i) {
        const Rs232PortRow& row = request.rows[static_cast<std::size_t>(i)];
        char entry[4];
        // The test is on requested, not on the code, because an unrequested row may still hold its
        // initial 0.
        std::snprintf(entry, sizeof entry, "%.2X ", row.requested == 1 ? row.result : 0xFFu);
        reply += entry;
    }
    return reply;
}

}  // namespace fabtool::stations
