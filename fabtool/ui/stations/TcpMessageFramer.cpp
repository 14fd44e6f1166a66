/*
 * Splits a byte stream into messages ending at "+", carrying an unfinished message from one Feed
 * call to the next until Quiet closes it or Reset forgets it.
 */
#include "TcpMessageFramer.h"

#include "TcpClientProtocol.h"

namespace fabtool::stations {

std::vector<TcpMessageFramer::Piece> TcpMessageFramer::Feed(std::string_view bytes) {
    std::vector<Piece> pieces;
    for (char byte : bytes) {
        if (dropping_) {
            if (byte == '+') dropping_ = false;
            continue;
        }
        gathered_ += byte;
        if (gathered_.size() > kTcpClientMessageLimit) {
            // The rest of this message would be taken for the next one: it goes too.
            gathered_.clear();
            // When the 257th byte is itself the "+", the oversized message is already over:
            // dropping on would swallow the next message.
            dropping_ = byte != '+';
            pieces.push_back({Piece::Kind::OverBuffer, {}});
            continue;
        }
        if (byte == '+') {
            pieces.push_back({Piece::Kind::Message, std::move(gathered_)});
            // A moved-from string has no guaranteed content, and Pending relies on it being empty.
            gathered_.clear();
        }
    }
    return pieces;
}

std::vector<TcpMessageFramer::Piece> TcpMessageFramer::Quiet() {
    dropping_ = false;
    if (gathered_.empty()) return {};
    std::vector<Piece> pieces{{Piece::Kind::Message, std::move(gathered_)}};
    gathered_.clear();
    return pieces;
}

void TcpMessageFramer::Reset() {
    gathered_.clear();
    dropping_ = false;
}

}  // namespace fabtool::stations
