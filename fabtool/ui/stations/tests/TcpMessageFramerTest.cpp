/*
 * Feeds byte chunks to the framer as a TCP connection might deliver them and checks which pieces
 * come out. A message ends at its plus sign, which stays part of it, or when the line goes quiet.
 * One that outgrows the limit gives a single OverBuffer piece, and its bytes are dropped up to the
 * next plus or pause. Frame runs a whole table row through one framer; the last test calls it
 * directly to watch Pending and Reset.
 */
#include "TcpMessageFramer.h"

#include <gtest/gtest.h>

#include "TcpClientProtocol.h"

namespace fabtool::stations {
namespace {

using Piece = TcpMessageFramer::Piece;
using Pieces = std::vector<Piece>;
Piece Message(std::string bytes) { return {Piece::Kind::Message, std::move(bytes)}; }
// An oversized message is reported without its bytes, so one constant serves for all such rows.
const Piece kOver{Piece::Kind::OverBuffer, {}};

// Feeds the chunks in turn ("|" stands for a quiet line between them) and gathers every piece.
Pieces Frame(const std::vector<std::string>& chunks) {
    // One framer takes all chunks of a row, since a message or a drop begun in one chunk must
    // carry on into the next.
    TcpMessageFramer framer;
    Pieces all;
    for (const std::string& chunk : chunks) {
        Pieces got = chunk == "|" ? framer.Quiet() : framer.Feed(chunk);
        all.insert(all.end(), got.begin(), got.end());
    }
    return all;
}

TEST(TcpMessageFramer, MessagesEndAtTheirPlusOrAtAPause) {
    const std::string start = "@START_TEST 111111111111+";
    std::vector<std::string> bytewise;
    for (char c : start) bytewise.emplace_back(1, c);
    // 255 letters and the plus make exactly 256 bytes, the longest message that fits; the row that
    // puts one more letter in front goes over.
    const std::string long256 = std::string(255, 'a') + "+";
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        Pieces pieces;
    } cases[] = {
        {"whole", {start}, {Message(start)}},
        {"a byte at a time", bytewise, {Message(start)}},
        {"joined, in order", {"@START_TEST 1+@TIME_OUT+"}, {Message("@START_TEST 1+"), Message("@TIME_OUT+")}},
        {"split across a joined pair", {"@TIME_OUT+@STA", "RT_TEST 1+"},
         {Message("@TIME_OUT+"), Message("@START_TEST 1+")}},
        {"no plus: a message once the line is quiet", {"@START_TEST 11", "|"}, {Message("@START_TEST 11")}},
        {"no plus and no pause: nothing yet", {"@START_TEST 11"}, {}},
        {"plus before the blank: two messages", {"@START_TEST+ 11", "|"}, {Message("@START_TEST+"), Message(" 11")}},
        {"zero bytes are kept for the reader", {std::string("\0@TIME_OUT+", 11)}, {Message(std::string("\0@TIME_OUT+", 11))}},
        {"256 bytes with the plus fit", {long256}, {Message(long256)}},
        {"257 bytes with the plus are over, the plus ends the drop", {"a" + long256, "@TIME_OUT+"},
         {kOver, Message("@TIME_OUT+")}},
        {"over: dropped up to its plus", {std::string(300, ' ') + "@START_TEST 1+@TIME_OUT+"},
         {kOver, Message("@TIME_OUT+")}},
        {"over: the drop goes on across reads", {std::string(300, 'x'), std::string(300, 'x'), "+@TIME_OUT+"},
         {kOver, Message("@TIME_OUT+")}},
        {"over: a pause ends the drop", {std::string(300, 'x'), "|", "@TIME_OUT+"}, {kOver, Message("@TIME_OUT+")}},
        {"message then an oversized tail", {"@TIME_OUT+" + std::string(300, 'x'), "|"}, {Message("@TIME_OUT+"), kOver}},
        {"a pause with nothing gathered", {"|", "|"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Frame(c.chunks), c.pieces) << c.what;
}

TEST(TcpMessageFramer, PendingWhileAMessageIsGatheredOrDroppedAndResetForgetsIt) {
    TcpMessageFramer framer;
    EXPECT_FALSE(framer.Pending());
    framer.Feed("@TIME_");
    EXPECT_TRUE(framer.Pending());
    // The six bytes of "@TIME_" are thrown away, so the "OUT+" fed next comes out as a message of
    // its own.
    framer.Reset();
    EXPECT_FALSE(framer.Pending());
    EXPECT_EQ(framer.Feed("OUT+"), Pieces{Message("OUT+")}) << "nothing of the old connection is joined on";
    // One byte beyond the limit is enough to start the drop, before any plus has been seen.
    framer.Feed(std::string(kTcpClientMessageLimit + 1, 'x'));
    EXPECT_TRUE(framer.Pending()) << "dropping until the plus or a pause";
    // This plus only ends the drop: it is swallowed with the rest and gives no piece, not even an
    // empty message.
    EXPECT_EQ(framer.Feed("+"), Pieces{});
    EXPECT_FALSE(framer.Pending());
}

}  // namespace
}  // namespace fabtool::stations
