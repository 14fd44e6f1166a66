/*
 * Checks a PSID by opening one TCG session with it and closing that session again. CheckPsidByTcg
 * first identifies the controller and looks for security-command support, then sends a
 * StartSession packet built around the PSID and reads the reply. The session numbers in that reply
 * go into the End of Session packet, so the second exchange depends on the first. Both builders
 * fill a zeroed 512-byte buffer and share one helper for the length fields. Every outcome is
 * traced with the PSID masked.
 */
#include "PsidCheck.h"

#include <algorithm>

#include "FlowSteps.h"
#include "NvmeController.h"

namespace fabtool::engine {

namespace {

// Byte places in the transfer: the packet header starts at 20, the subpacket header at 44 and the
// payload at 56. Each length field counts only what follows its own header.
constexpr std::size_t kComIdAt = 4, kComLengthAt = 16, kTperSessionAt = 20, kHostSessionAt = 24, kPacketLengthAt = 40,
                      kSubLengthAt = 52, kPayloadAt = 56;
constexpr std::size_t kPsidAt = 91;
// The reply is read at fixed places, without parsing its tokens: each session number is taken as
// four bytes, and the status list is expected from byte 88.
constexpr std::size_t kReplyHostSessionAt = 77, kReplyTperSessionAt = 82, kReplyStatusAt = 88;
constexpr std::uint32_t kNamespace = 1;
// OACS (identify byte 256) bit 0: the controller takes Security Send and Receive.
constexpr std::size_t kOacsAt = 256;

void PutBe32(std::array<std::uint8_t, kTcgTransferBytes>& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The subpacket length is the exact payload size, while the two outer lengths include padding to a
// multiple of four. The 87-byte StartSession payload pads to 88, giving 124, 100 and 87; the
// one-byte End of Session payload gives 40, 16 and 1.
void PutHeaders(std::array<std::uint8_t, kTcgTransferBytes>& out, std::uint32_t payloadBytes) {
    const std::uint32_t padded = (payloadBytes + 3) / 4 * 4;
    out[kComIdAt] = static_cast<std::uint8_t>(kTcgComId >> 8);
    out[kComIdAt + 1] = static_cast<std::uint8_t>(kTcgComId);
    PutBe32(out, kComLengthAt, 24 + 12 + padded);
    PutBe32(out, kPacketLengthAt, 12 + padded);
    PutBe32(out, kSubLengthAt, payloadBytes);
}

// The session manager's StartSession: HostSessionID 1, the Admin SP, Write, HostChallenge
// (the PSID, a 32-byte medium atom) and HostSigningAuthority (the PSID authority).
constexpr std::uint8_t kStartSessionPayload[] = {
    0xF8,                                                    // call
    0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF,                         // session manager
    0xA8, 0, 0, 0, 0, 0, 0, 0xFF, 0x02,                      // StartSession
    0xF0, 0x01,                                              // HostSessionID
    0xA8, 0, 0, 0x02, 0x05, 0, 0, 0, 0x01,                   // Admin SP
    0x01,                                                    // Write
    0xF2, 0x00, 0xD0, 0x20,                                  // HostChallenge: 32 bytes follow
};
constexpr std::uint8_t kStartSessionTail[] = {
    0xF3,                                                    // end of HostChallenge
    0xF2, 0x03, 0xA8, 0, 0, 0, 0x09, 0, 0x01, 0xFF, 0x01, 0xF3,   // HostSigningAuthority: PSID
    0xF1, 0xF9, 0xF0, 0, 0, 0, 0xF1,                         // end of call, status list
};
// The array is 35 bytes, and 56 + 35 = 91. A token added or dropped there has to move kPsidAt as
// well.
static_assert(kPayloadAt + sizeof kStartSessionPayload == kPsidAt);

constexpr std::uint8_t kSuccessStatus[] = {0xF0, 0, 0, 0, 0xF1};

}  // namespace

std::array<std::uint8_t, kTcgTransferBytes> BuildStartSessionPacket(std::string_view psid) {
    std::array<std::uint8_t, kTcgTransferBytes> packet{};
    std::copy(std::begin(kStartSessionPayload), std::end(kStartSessionPayload), packet.begin() + kPayloadAt);
    // A longer PSID is cut at 32 characters; a shorter one leaves zeros behind it, because the
    // announced length stays 32.
    std::copy_n(psid.begin(), std::min(psid.size(), kPsidChars), packet.begin() + kPsidAt);
    std::copy(std::begin(kStartSessionTail), std::end(kStartSessionTail), packet.begin() + kPsidAt + kPsidChars);
    PutHeaders(packet, static_cast<std::uint32_t>(sizeof kStartSessionPayload + kPsidChars + sizeof kStartSessionTail));
    return packet;
}

std::array<std::uint8_t, kTcgTransferBytes> BuildEndOfSessionPacket(
    const std::array<std::uint8_t, kTcgTransferBytes>& startReply) {
    std::array<std::uint8_t, kTcgTransferBytes> packet{};
    packet[kPayloadAt] = 0xFA;
    PutHeaders(packet, 1);
    std::copy_n(startReply.begin() + kReplyTperSessionAt, 4, packet.begin() + kTperSessionAt);
    std::copy_n(startReply.begin() + kReplyHostSessionAt, 4, packet.begin() + kHostSessionAt);
    return packet;
}

std::string MaskedPsid(std::string_view psid) {
    constexpr std::size_t kShown = 4;
    std::string masked(psid.substr(0, std::min(psid.size(), kShown)));
    // The stars keep the length visible, 28 of them for 32 characters. The size test stops the
    // unsigned subtraction from wrapping on a text shorter than four.
    masked.append(psid.size() > kShown ? psid.size() - kShown : 0, '*');
    return masked;
}

bool CheckPsidByTcg(FlowContext& context, std::string_view psid) {
    VX4810QT* device = context.record.device;
    auto verdict = [&](bool passed, std::string_view why) {
        context.Trace("       CheckPsidByTcg(" + MaskedPsid(psid) + "): " + std::string(why) + "\r\n");
        return passed;
    };
    std::array<std::uint8_t, 4096> identify{};
    if (!device || device->IdentifyNvme(identify, 0, true) != 1) return verdict(false, "identify failed");
    if (!(identify[kOacsAt] & 0x01)) return verdict(false, "no Security Send/Receive");

    auto start = BuildStartSessionPacket(psid);
    std::array<std::uint8_t, kTcgTransferBytes> reply{};
    const bool exchanged =
        device->SecuritySend(start.data(), kTcgComId, kTcgProtocol, kTcgTransferBytes, kNamespace) == 0 &&
        device->SecurityReceive(reply.data(), kTcgComId, kTcgProtocol, kTcgTransferBytes, kNamespace) == 0;
    std::fill(start.begin(), start.end(), std::uint8_t{0});   // the buffer held the PSID
    if (!exchanged) return verdict(false, "StartSession not carried");
    if (!std::equal(std::begin(kSuccessStatus), std::end(kSuccessStatus), reply.begin() + kReplyStatusAt))
        return verdict(false, "StartSession refused");

    auto end = BuildEndOfSessionPacket(reply);
    std::array<std::uint8_t, kTcgTransferBytes> endReply{};
    if (device->SecuritySend(end.data(), kTcgComId, kTcgProtocol, kTcgTransferBytes, kNamespace) != 0 ||
        device->SecurityReceive(endReply.data(), kTcgComId, kTcgProtocol, kTcgTransferBytes, kNamespace) != 0)
        return verdict(false, "EndOfSession not carried");
    // A pass needs the whole 512-byte reply to equal the packet sent, headers and session numbers
    // included.
    if (endReply != end) return verdict(false, "EndOfSession not echoed");
    return verdict(true, "pass");
}

}  // namespace fabtool::engine
