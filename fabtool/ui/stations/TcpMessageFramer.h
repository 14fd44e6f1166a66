#pragma once
// The line server's messages out of the TCP byte stream. TCP keeps no message boundaries: a
// server may send a message a byte per packet, or two messages in one. Both messages of the
// protocol end with "+", so a message ends at each "+"; text that carries none ("@START_TEST"
// cut short) is a message once the line has been quiet for kTcpMessageQuietMs. A message that
// reaches kTcpClientMessageLimit + 1 bytes before its end is "Over Buffer": it is dropped up to
// and including its "+" (or its pause), and the next message is read as usual.
#include <string>
#include <string_view>
#include <vector>

namespace fabtool::stations {

inline constexpr int kTcpMessageQuietMs = 500;

class TcpMessageFramer {
public:
    struct Piece {
        enum class Kind { Message, OverBuffer };
        Kind kind = Kind::Message;
        std::string bytes;  // the message with its "+", as received; empty for OverBuffer

        friend bool operator==(const Piece&, const Piece&) = default;
    };

    // The pieces the bytes complete, in the order they came.
    std::vector<Piece> Feed(std::string_view bytes);
    // The line has been quiet: gathered text without its "+" is a message; a drop ends.
    std::vector<Piece> Quiet();
    // Bytes are gathered or a message is being dropped: the quiet time is being waited for.
    bool Pending() const { return dropping_ || !gathered_.empty(); }
    // A new connection starts with nothing gathered.
    void Reset();

private:
    std::string gathered_;
    bool dropping_ = false;
};

}  // namespace fabtool::stations
