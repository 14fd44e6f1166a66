#pragma once
// The drive's TCG Storage responder, as far as the PSID check reaches: Security Send and
// Security Receive on protocol 1, ComID 0x0888, answering a StartSession that authenticates
// with the PSID authority and the End of Session that follows it. The firmware from the system
// blocks answers it; the test and boot firmwares do not, and a drive built without security
// support answers neither command.
#include <cstdint>
#include <span>
#include <vector>

#include "simdrive/NvmeCommand.h"
#include "simdrive/SimulatedDrive.h"

namespace simdrive {

class DriveCore;

inline constexpr std::uint8_t kSecuritySendOpcode = 0x81;
inline constexpr std::uint8_t kSecurityReceiveOpcode = 0x82;

// What the responder keeps between a Send and the Receive that fetches its answer. A reset
// ends any session (the state is cleared at boot).
struct TcgState {
    std::uint32_t hostSession = 0;     // 0 while no session is open
    std::uint32_t tperSession = 0;
    std::uint32_t sessionsStarted = 0;
    std::vector<std::uint8_t> pendingReply;
};

// Security Send or Receive, with the drive's lock held.
Completion RunSecurityCommand(DriveCore& drive, const NvmeCommand& command, std::span<std::uint8_t> data);

}  // namespace simdrive
