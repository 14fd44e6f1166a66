#pragma once
// The older LBA-mailbox protocol: the drive's firmware is reached with nothing but sector reads
// and writes on a physical-drive handle. The host knocks (reads four fixed sectors in order),
// and the next read of the mailbox sector answers an identification; then a 512-byte command
// block is written into the mailbox and the answer read back from it (read type, 0xF0), or the
// data written after the block to the same sector (write type, 0xF1).
//
// Every command begins with its own unlock; nothing is kept between commands. No lock is
// taken: the chain of transfers of one command assumes that nothing else is sent to the same
// drive in between.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "commands/StoragePassThrough.h"

namespace fabprobe {

// Fixed by the drive's firmware.
inline constexpr std::uint32_t kLegacyKnockLbas[4] = {0x7FFFFF10, 0x7FFFFF20, 0x7FFFFF30, 0x7FFFFF40};
inline constexpr std::uint32_t kLegacyMailboxLba = 0x7FFFFF00;
// While the ISP firmware runs, blocks and data go here; answers still come from the mailbox.
inline constexpr std::uint32_t kLegacyIspMailboxLba = 0x7FFFFE00;
inline constexpr std::size_t kLegacyControllerNameAt = 46;
inline constexpr std::string_view kLegacyControllerName = "VX4810";
inline constexpr int kLegacyUnlockRounds = 44;

// Run mode as the identification tells it.
inline constexpr std::uint8_t kLegacyRunModeOther = 0;
inline constexpr std::uint8_t kLegacyRunModeMpisp = 1;
inline constexpr std::uint8_t kLegacyRunModeIsp = 2;

inline constexpr std::uint8_t kLegacyReadType = 0xF0;
inline constexpr std::uint8_t kLegacyWriteType = 0xF1;

inline constexpr std::size_t kMaxLegacyDrives = 16;

// The 512-byte command block, written as one sector. Bytes 2..15 carry the parameters of the
// sub-operation; bytes 256..511 only the spare slots of the page program.
struct LegacyVendorCommand {
    std::array<std::uint8_t, 512> bytes{};

    LegacyVendorCommand(std::uint8_t direction, std::uint8_t subOp) {
        bytes[0] = direction;
        bytes[1] = subOp;
    }
    void SetBe16(std::size_t at, std::uint16_t value) {
        bytes[at] = static_cast<std::uint8_t>(value >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(value);
    }
    void SetLe16(std::size_t at, std::uint16_t value) {
        bytes[at] = static_cast<std::uint8_t>(value);
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    void SetBe32(std::size_t at, std::uint32_t value) {
        SetBe16(at, static_cast<std::uint16_t>(value >> 16));
        SetBe16(at + 2, static_cast<std::uint16_t>(value));
    }
};

// The unlock: 1 when the firmware identified itself (its run mode then stored), 0 otherwise.
//
// Six bytes of a name are too little to decide that command blocks may be written onto a raw
// disk: an ordinary disk may hold those bytes at that place in its data (an image of a drive,
// a dump). So the identification counts only as an answer to the knock: the mailbox sector is
// read once before knocking, and when it already holds the name there, the name is stored data
// and the disk is refused without a single write.
std::uint8_t sendVndrCmdFlow(DriveHandle* handle, std::uint8_t* runMode);

// What a read-type command does with its answer.
enum class LegacyAnswerForm {
    Direct,   // read straight into the caller's data buffer
    Header,   // header sectors first under the test firmware (run mode 1), then the data
};
enum class LegacyResultRule {
    AnswerRead,   // the result is that of the answer read
    Unlocked,     // 1 once the unlock succeeded, whatever the transfers report
};

struct LegacyAnswer {
    std::uint8_t* data = nullptr;
    std::uint32_t dataSectors = 0;
    std::uint8_t* header = nullptr;
    std::uint32_t headerSectors = 0;
    LegacyAnswerForm form = LegacyAnswerForm::Direct;
    LegacyResultRule rule = LegacyResultRule::AnswerRead;
};

// The two sequences every legacy command runs. Results: 1 done, 0 failed (the unlock, the
// deciding transfer, or a request larger than one transfer can carry), 2 no memory and
// nothing sent. A failed unlock shows "sendVndrCmdFlow Error".
// unlockFailed, when given, tells a failed unlock from a failed transfer.
std::uint8_t SendLegacyRead(DriveHandle* handle, const LegacyVendorCommand& block, const LegacyAnswer& answer,
                            bool* unlockFailed = nullptr);
std::uint8_t SendLegacyWrite(DriveHandle* handle, const LegacyVendorCommand& block, std::uint8_t* data,
                             std::uint32_t sectors);
// The mailbox sector of a run mode for command blocks and write data.
std::uint32_t LegacyCommandLba(std::uint8_t runMode);

// Finds the drives that answer the unlock among "\\.\PhysicalDrive0" to 15, in their order.
// It opens a drive only to ask what it is and never sends anything to the disk the host itself
// uses (mounted, swapped on, or carrying a volume); every other handle it opened is closed
// again unless it is handed back in handles. 1 (also when none answers), 0 after an exception.
std::uint8_t scanVTLDrive(std::array<std::unique_ptr<platform::DeviceHandle>, kMaxLegacyDrives>& handles,
                          std::uint8_t* count);

}  // namespace fabprobe
