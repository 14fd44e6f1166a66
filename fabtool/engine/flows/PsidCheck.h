#pragma once
// The PSID check over TCG Storage: a session with the drive's Admin SP, authenticated by the
// PSID authority with the PSID as its challenge, started and ended again. A drive that takes the
// session knows that PSID. The check itself is declared with the shared steps (FlowSteps.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fabtool::engine {

inline constexpr std::uint8_t kTcgProtocol = 1;
inline constexpr std::uint16_t kTcgComId = 0x0888;
inline constexpr std::size_t kTcgTransferBytes = 512;
inline constexpr std::size_t kPsidChars = 32;

// The StartSession ComPacket (145 bytes used) with the PSID (up to 32 characters, zero-padded)
// as HostChallenge at bytes 91..122.
std::array<std::uint8_t, kTcgTransferBytes> BuildStartSessionPacket(std::string_view psid);
// The End of Session ComPacket (64 bytes used) with the session numbers of a StartSession
// reply: TPer session (reply bytes 82..85) to bytes 20..23, host session (77..80) to 24..27.
std::array<std::uint8_t, kTcgTransferBytes> BuildEndOfSessionPacket(
    const std::array<std::uint8_t, kTcgTransferBytes>& startReply);

// The PSID as logs may show it: its first four characters, the rest as '*'. A PSID unlocks the
// drive's revert to factory state, so it is never written out whole.
std::string MaskedPsid(std::string_view psid);

}  // namespace fabtool::engine
