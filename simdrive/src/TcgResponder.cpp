/*
 * Answers the security send and receive commands with a small part of the TCG protocol: opening a
 * session on the Admin SP with the PSID, and closing it again. A send is parsed at once and its
 * answer parked in the drive's TCG state; a later receive hands that answer out and empties the
 * place. The session numbers live in the same state, so a close is matched against the start that
 * came before it. Input that is not one of the two known exchanges gets an empty ComPacket instead
 * of a command error.
 */
#include "TcgResponder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "DriveCore.h"

namespace simdrive {
namespace {

constexpr std::uint8_t kProtocol = 1;
constexpr std::uint16_t kComId = 0x0888;
// ComPacket (20 bytes), Packet (24) and SubPacket (12) headers precede the payload.
constexpr std::size_t kComIdAt = 4, kComLengthAt = 16, kTperSessionAt = 20, kHostSessionAt = 24, kPacketLengthAt = 40,
                      kSubLengthAt = 52, kPayloadAt = 56;

constexpr std::uint8_t kStartList = 0xF0, kEndList = 0xF1, kStartName = 0xF2, kEndName = 0xF3, kCall = 0xF8,
                       kEndOfData = 0xF9, kEndOfSession = 0xFA;
using Uid = std::array<std::uint8_t, 8>;
constexpr Uid kSessionManager{0, 0, 0, 0, 0, 0, 0, 0xFF};
constexpr Uid kStartSession{0, 0, 0, 0, 0, 0, 0xFF, 0x02};
constexpr Uid kSyncSession{0, 0, 0, 0, 0, 0, 0xFF, 0x03};
constexpr Uid kAdminSp{0, 0, 0x02, 0x05, 0, 0, 0, 0x01};
constexpr Uid kPsidAuthority{0, 0, 0, 0x09, 0, 0x01, 0xFF, 0x01};
constexpr std::size_t kPsidBytes = 32;

// Method status codes.
constexpr std::uint8_t kStatusSuccess = 0x00, kStatusNotAuthorized = 0x01, kStatusInvalidParameter = 0x0C;

// Does no bounds check; the caller must make sure that four bytes follow the offset.
std::uint32_t Be32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

void PutBe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// One token of the method stream: a control token, an unsigned integer or a byte sequence.
struct Token {
    std::uint8_t control = 0;          // F0..FF, 0 for an atom
    bool bytes = false;
    std::uint64_t value = 0;
    std::span<const std::uint8_t> data;
};

// Reads forward only. A failed or mismatched read may already have consumed input, so callers give
// up on the stream instead of trying another reading.
class TokenReader {
public:
    explicit TokenReader(std::span<const std::uint8_t> stream) : s_(stream) {}

    std::optional<Token> Next() {
        if (at_ >= s_.size()) return std::nullopt;
        const std::uint8_t b = s_[at_++];
        Token t;
        if (b >= 0xF0) {
            t.control = b;
            return t;
        }
        if (b < 0x80) {   // tiny atom
            t.value = b & 0x3Fu;
            return t;
        }
        std::size_t length = 0;
        if (b < 0xC0) {   // short atom
            t.bytes = (b & 0x20) != 0;
            // The low four bits are the length: 0xA8 announces 8 bytes, as for a UID, and 0x84 a
            // 4-byte integer.
            length = b & 0x0Fu;
        } else if (b < 0xE0) {   // medium atom
            if (at_ >= s_.size()) return std::nullopt;
            t.bytes = (b & 0x10) != 0;
            // Eleven length bits, three here and eight in the next byte: 0xD0 0x20 announces a
            // 32-byte sequence.
            length = std::size_t{static_cast<std::uint8_t>(b & 0x07)} << 8 | s_[at_++];
        } else {
            return std::nullopt;   // long atoms are not part of this exchange
        }
        // The position never exceeds the stream size, so this subtraction cannot wrap, whereas
        // adding length to it is avoided.
        if (length > s_.size() - at_) return std::nullopt;
        t.data = s_.subspan(at_, length);
        at_ += length;
        if (!t.bytes) {
            // More than eight bytes would shift the leading ones out of the 64-bit value. An
            // integer of length zero reads as 0.
            if (length > 8) return std::nullopt;
            for (std::uint8_t v : t.data) t.value = t.value << 8 | v;
        }
        return t;
    }
    std::optional<Uid> NextUid() {
        auto t = Next();
        if (!t || t->control || !t->bytes || t->data.size() != 8) return std::nullopt;
        Uid uid;
        std::copy(t->data.begin(), t->data.end(), uid.begin());
        return uid;
    }
    // Consumes the token even when it does not match.
    bool NextIs(std::uint8_t control) {
        auto t = Next();
        return t && t->control == control;
    }

private:
    std::span<const std::uint8_t> s_;
    std::size_t at_ = 0;
};

struct StartSessionCall {
    std::uint32_t hostSession = 0;
    Uid sp{};
    std::vector<std::uint8_t> challenge;
    std::optional<Uid> authority;
};

// The call after the session manager's and the method's UIDs: HostSessionID, SPID, Write, then
// the optional named arguments (0 HostChallenge, 3 HostSigningAuthority).
std::optional<StartSessionCall> ParseStartSession(TokenReader& reader) {
    StartSessionCall call;
    if (!reader.NextIs(kStartList)) return std::nullopt;
    auto host = reader.Next();
    if (!host || host->control || host->bytes || host->value > 0xFFFFFFFFu) return std::nullopt;
    call.hostSession = static_cast<std::uint32_t>(host->value);
    auto sp = reader.NextUid();
    if (!sp) return std::nullopt;
    call.sp = *sp;
    auto write = reader.Next();
    // The Write argument has to be an integer, but its value is not kept.
    if (!write || write->control || write->bytes) return std::nullopt;
    for (;;) {
        auto t = reader.Next();
        if (!t) return std::nullopt;
        // The list end is accepted only where a new named argument could begin. Both arguments may
        // be missing here; the authorisation check then refuses the call.
        if (t->control == kEndList) return call;
        if (t->control != kStartName) return std::nullopt;
        auto name = reader.Next();
        if (!name || name->control || name->bytes) return std::nullopt;
        if (name->value == 0) {
            auto value = reader.Next();
            if (!value || value->control || !value->bytes) return std::nullopt;
            // Copied, so the challenge does not depend on the transfer buffer. If a name is
            // repeated, the last value stands.
            call.challenge.assign(value->data.begin(), value->data.end());
        } else if (name->value == 3) {
            call.authority = reader.NextUid();
            if (!call.authority) return std::nullopt;
        } else {
            // Arguments with other names are passed over if their value is a single atom; a nested
            // list starts with a control token and fails the parse.
            auto skipped = reader.Next();
            if (!skipped || skipped->control) return std::nullopt;
        }
        if (!reader.NextIs(kEndName)) return std::nullopt;
    }
}

// Just the 20-byte header with all lengths zero, which tells the host that there is nothing to
// fetch.
std::vector<std::uint8_t> EmptyComPacket() {
    std::vector<std::uint8_t> reply(20, 0);
    reply[kComIdAt] = static_cast<std::uint8_t>(kComId >> 8);
    reply[kComIdAt + 1] = static_cast<std::uint8_t>(kComId);
    return reply;
}

// The session manager's SyncSession answer; both session numbers are 0 on a refusal.
std::vector<std::uint8_t> SyncSessionReply(std::uint32_t hostSession, std::uint32_t tperSession, std::uint8_t status) {
    std::vector<std::uint8_t> payload{kCall, 0xA8};
    payload.insert(payload.end(), kSessionManager.begin(), kSessionManager.end());
    payload.push_back(0xA8);
    payload.insert(payload.end(), kSyncSession.begin(), kSyncSession.end());
    payload.insert(payload.end(), {kStartList, 0x84, 0, 0, 0, 0, 0x84, 0, 0, 0, 0, kEndList, kEndOfData, kStartList,
                                   status, 0, 0, kEndList});
    // The offsets count the bytes built above: call token, two 9-byte UID atoms and the list start
    // make 20, so the first 0x84 sits at 20 with its number at 21, and the second at 25 with its
    // number at 26. Any change to the payload has to move them.
    for (int i = 0; i < 4; ++i) {
        payload[21 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(hostSession >> (24 - 8 * i));
        payload[26 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tperSession >> (24 - 8 * i));
    }
    // The payload is 37 bytes, padded to 40. The SubPacket length keeps the unpadded 37, while the
    // outer lengths include the padding: 12 + 40 = 52 for the Packet and 24 + 52 = 76 for the
    // ComPacket, in a reply of 96 bytes.
    const std::size_t padded = (payload.size() + 3) / 4 * 4;
    std::vector<std::uint8_t> reply = EmptyComPacket();
    reply.resize(kPayloadAt + padded, 0);
    std::copy(payload.begin(), payload.end(), reply.begin() + kPayloadAt);
    PutBe32(reply, kSubLengthAt, static_cast<std::uint32_t>(payload.size()));
    PutBe32(reply, kPacketLengthAt, static_cast<std::uint32_t>(12 + padded));
    PutBe32(reply, kComLengthAt, static_cast<std::uint32_t>(24 + 12 + padded));
    return reply;
}

std::vector<std::uint8_t> AnswerStartSession(DriveCore& drive, TokenReader& reader) {
    auto call = ParseStartSession(reader);
    if (!call) return SyncSessionReply(0, 0, kStatusInvalidParameter);
    const auto& stored = drive.program.psidBlock;
    const bool psidSet = stored.size() >= kPsidBytes;
    // The size tests precede the comparison because std::equal reads 32 bytes from both sides.
    // With no PSID stored, no challenge can match.
    const bool authorised = psidSet && call->sp == kAdminSp && call->authority == kPsidAuthority &&
                            call->challenge.size() == kPsidBytes &&
                            std::equal(call->challenge.begin(), call->challenge.end(), stored.begin());
    if (!authorised) return SyncSessionReply(0, 0, kStatusNotAuthorized);
    auto& tcg = drive.tcg;
    tcg.hostSession = call->hostSession;
    // The counter rises only for accepted starts and is incremented before use, so from a count of
    // 0 the first session gets 0x1001.
    tcg.tperSession = 0x1000 + ++tcg.sessionsStarted;
    return SyncSessionReply(tcg.hostSession, tcg.tperSession, kStatusSuccess);
}

std::vector<std::uint8_t> AnswerSend(DriveCore& drive, std::span<const std::uint8_t> data) {
    // Guarantees all header fields and at least one payload byte, which the unchecked Be32 reads
    // rely on.
    if (data.size() <= kPayloadAt) return EmptyComPacket();
    const std::uint32_t tper = Be32(data, kTperSessionAt), host = Be32(data, kHostSessionAt);
    const std::uint32_t subLength = Be32(data, kSubLengthAt);
    // Rejecting zero makes payload[0] valid below, and the upper limit keeps the subspan inside
    // the transfer.
    if (subLength == 0 || subLength > data.size() - kPayloadAt) return EmptyComPacket();
    const auto payload = data.subspan(kPayloadAt, subLength);
    auto& tcg = drive.tcg;
    if (payload[0] == kEndOfSession) {
        // After a close both stored numbers are 0, so without the first test a header of zeros
        // would match a session that is not open.
        if (tcg.hostSession == 0 || tper != tcg.tperSession || host != tcg.hostSession) return EmptyComPacket();
        tcg.hostSession = 0;
        tcg.tperSession = 0;
        // The TPer closes its side with the same End of Session, echoed as it came.
        return std::vector<std::uint8_t>(data.begin(), data.end());
    }
    TokenReader reader(payload);
    // A start is sent outside any session, hence the zero numbers. The three reads must stay in
    // this order, as each consumes its token and leaves the reader at the argument list. An
    // unreadable UID is an empty optional, which compares unequal and is refused too.
    if (tper != 0 || host != 0 || !reader.NextIs(kCall) || reader.NextUid() != kSessionManager ||
        reader.NextUid() != kStartSession)
        return EmptyComPacket();
    return AnswerStartSession(drive, reader);
}

}  // namespace

Completion RunSecurityCommand(DriveCore& drive, const NvmeCommand& command, std::span<std::uint8_t> data) {
    if (!drive.settings.securitySupported || drive.runMode != RunMode::FinalFirmware) return {status::kInvalidOpcode, 0};
    // The protocol is in the top byte and the ComID in the middle two: 0x01088800 gives protocol 1
    // and ComID 0x0888.
    const std::uint8_t protocol = static_cast<std::uint8_t>(command.Cdw10() >> 24);
    const std::uint16_t comId = static_cast<std::uint16_t>(command.Cdw10() >> 8);
    const std::uint32_t length = command.Cdw11();
    if (protocol != kProtocol || comId != kComId || length == 0 || length > data.size()) return {status::kInvalidField, 0};
    auto transfer = data.first(length);
    if (command.Opcode() == kSecuritySendOpcode) {
        // Replaces an answer the host has not fetched yet; there is room for one only.
        drive.tcg.pendingReply = AnswerSend(drive, transfer);
        return {status::kSuccess, 0};
    }
    // Cleared in full first, so the part of the buffer behind a short reply reads as zeros.
    std::fill(transfer.begin(), transfer.end(), 0);
    std::vector<std::uint8_t> reply = drive.tcg.pendingReply.empty() ? EmptyComPacket() : drive.tcg.pendingReply;
    // An answer is delivered once, even if the transfer was too short for all of it; the next
    // receive gets the empty ComPacket.
    drive.tcg.pendingReply.clear();
    std::copy_n(reply.begin(), std::min(reply.size(), transfer.size()), transfer.begin());
    return {status::kSuccess, 0};
}

}  // namespace simdrive
