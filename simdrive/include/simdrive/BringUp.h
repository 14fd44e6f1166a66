#pragma once
// What the simulated test firmware answers to the bring-up checks, where a test needs to know
// the answer to judge a step's result: the read-retry table kept in the flash's OTP area and
// the DLL windows of the interface training.
#include <cstddef>
#include <cstdint>

namespace simdrive::bringup {

// OTP read (vendor read 0x68): 12 sectors. Bytes 0..7 eight copies of the set count, 8..15 of
// the registers per set, then eight copies of the table, each a value half and a complement
// half of sets x registers bytes.
inline constexpr std::size_t kOtpBytes = 6144;
inline constexpr int kRetrySets = 7;
inline constexpr int kRetryRegisters = 4;
inline constexpr int kRetryCopies = 8;
// Of the eight copies, this one has a value that the other seven do not share (its complement
// half agrees with it, so only the vote can tell it is the odd one) ...
inline constexpr int kOddRetryCopy = 0;
// ... and this one fails the complement check in its last register.
inline constexpr int kBrokenRetryCopy = 2;

// Register reg of set of the retry table at physical (channel, CE, die) for the read
// parameter the host sent, as the seven agreeing copies hold it.
std::uint8_t RetryOtpValue(int channel, int ce, int die, std::uint8_t parameter, int set, int reg);

// Training sweep (vendor read 0x81, mode 1 read, 2 program): per physical channel, CE and die
// 16 error-bit counts. A healthy position counts no error bits on the positions of its pass's
// window and one more per step outside it.
inline constexpr int kReadWindowFirst = 3;
inline constexpr int kReadWindowLast = 10;
inline constexpr int kProgramWindowFirst = 5;
inline constexpr int kProgramWindowLast = 12;
// A channel named in TrainFailChannels counts at least this many error bits everywhere.
inline constexpr std::uint8_t kFailingChannelFloor = 0x30;

}  // namespace simdrive::bringup
