#pragma once
// The firmware side of the LBA mailbox: a small state machine over the sector reads and
// writes that reach a drive whose settings switch the mailbox on. It lives inside the drive
// and runs under the drive's lock.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace simdrive {

class DriveCore;

class LegacyMailbox {
public:
    // The answer of a transfer that touched a mailbox sector: a SCSI-visible success or a
    // failure (the firmware refused the command or its flash operation failed). Nothing when
    // the sector is an ordinary one.
    enum class Outcome { Done, Failed };
    std::optional<Outcome> Transfer(DriveCore& drive, std::uint32_t lba, std::uint32_t count,
                                    std::span<std::uint8_t> data, bool write);

private:
    enum class State { Idle, Unlocked, AnswerPending, DataPending, CodeData };

    Outcome Answer(DriveCore& drive, std::span<std::uint8_t> out);
    Outcome TakeData(DriveCore& drive, std::span<const std::uint8_t> in);
    std::uint32_t CommandLba(const DriveCore& drive) const;

    State state_ = State::Idle;
    int knocks_ = 0;   // knock sectors read in order so far
    std::array<std::uint8_t, 512> block_{};
    std::vector<std::uint8_t> code_;
};

}  // namespace simdrive
