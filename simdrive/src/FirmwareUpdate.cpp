/*
 * Gathers a firmware image from download pieces and hands it over on commit, in the final firmware
 * only; other run modes answer invalid opcode. Download appends to one buffer in the drive's
 * program state, and Commit moves that buffer out, so a second image needs a new download.
 */
#include "FirmwareUpdate.h"

#include <algorithm>

namespace simdrive {
namespace {

// The firmware's update buffer: no image of this controller comes near it.
constexpr std::size_t kUpdateBufferBytes = 8u * 1024u * 1024u;
// Status code type 1 (command specific), code 0x07: invalid firmware image.
constexpr std::uint32_t kInvalidFirmwareImage = 0x0107;
constexpr std::uint32_t kInvalidFirmwareSlot = 0x0106;

Completion Download(DriveCore& drive, const NvmeCommand& command, std::span<std::uint8_t> data) {
    // The count is in dwords less one: 0x3FF means 4096 bytes. Widening first keeps 0xFFFFFFFF
    // from wrapping to zero.
    const std::uint64_t bytes = (static_cast<std::uint64_t>(command.Cdw10()) + 1) * 4;
    const std::uint64_t offset = static_cast<std::uint64_t>(command.Cdw11()) * 4;
    if (bytes > data.size() || offset + bytes > kUpdateBufferBytes) return {status::kInvalidField, 0};
    auto& image = drive.program.firmwareUpdateImage;
    // A download that starts again at 0 is a new image.
    if (offset == 0) image.clear();
    // Pieces must arrive in order without gaps: after 4096 bytes only offset 4096 continues the
    // image, and offset 0 restarts it.
    if (offset != image.size()) return {status::kInvalidField, 0};
    image.insert(image.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(bytes));
    return {status::kSuccess, 0};
}

Completion Commit(DriveCore& drive, const NvmeCommand& command) {
    const std::uint32_t slot = command.Cdw10() & 7u;
    const std::uint32_t action = command.Cdw10() >> 3 & 7u;
    if (slot > 1) return {kInvalidFirmwareSlot, 0};
    if (action > 3) return {status::kInvalidField, 0};
    auto& state = drive.program;
    // Action 2 activates what a slot already holds, so it needs no download and leaves a pending
    // one alone.
    if (action != 2 && state.firmwareUpdateImage.empty()) return {kInvalidFirmwareImage, 0};
    if (action != 2) {
        state.committedFirmware = std::move(state.firmwareUpdateImage);
        state.firmwareUpdateImage.clear();
    }
    ++state.firmwareCommits;
    return {status::kSuccess, 0};
}

}  // namespace

Completion RunFirmwareUpdate(DriveCore& drive, const NvmeCommand& command, std::span<std::uint8_t> data) {
    if (drive.runMode != RunMode::FinalFirmware) return {status::kInvalidOpcode, 0};
    if (command.Opcode() == opcode::kFirmwareImageDownload) return Download(drive, command, data);
    return Commit(drive, command);
}

}  // namespace simdrive
