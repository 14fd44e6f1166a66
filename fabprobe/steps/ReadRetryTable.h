#pragma once
// The read-retry table the flash keeps in its one-time-programmable area: eight copies of a
// header and of the table, each table with a complemented twin; the header by majority, the
// table by the copy that agrees most with the others.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kRetryTableErrorCode = 0x40;
inline constexpr std::size_t kRetryTableBytes = 512;
inline constexpr std::uint32_t kOtpReadSectors = 12;
inline constexpr std::size_t kOtpReadBytes = kOtpReadSectors * 512;
// What the 512-byte table can hold: 63 sets of 8 bytes behind its 8 header bytes.
inline constexpr std::uint32_t kMaxRetrySets = 63;
inline constexpr std::uint32_t kMaxRetryRegisters = 8;

// The value that at least five of the eight bytes hold (0xFF never counts); 0 when none does.
std::uint8_t MajorityOfEight(std::span<const std::uint8_t, 8> votes);

// One OTP read judged: the set count and registers per set, and the chosen copy (-1 = none).
struct OtpChoice {
    std::uint32_t sets = 0;
    std::uint32_t registers = 0;
    int copy = -1;
};
// sets 0 when the header has no majority or the copies would not fit the read or the table.
OtpChoice ChooseOtpCopy(std::span<const std::uint8_t, kOtpReadBytes> otp);

std::uint8_t PtestRdRetryTab(DriveRef drive, std::uint8_t* retryTable, std::uint8_t* driveSettingTable,
                             std::uint8_t* paramTable, std::uint8_t* report, LogCtx* ctx);

}  // namespace fabprobe
