#pragma once
// Firmware images sent to the controller's own firmware in chunks, and the firmware debug block
// read after each ISP chunk. Used by the device-command flows (serial-number change, firmware
// pretest, firmware update) and the normal flow's PSID step.
#include <cstddef>
#include <cstdint>

#include "FlowContext.h"

namespace fabtool::engine {

inline constexpr std::size_t kFirmwareChunkBytes = 32768;
inline constexpr std::size_t kIspChunkBytes = 16384;

// The image in 32 KB chunks (sector index +64 per chunk, the last one marked and zero-padded to
// whole sectors); true when the last command succeeded. An empty image is not sent.
bool DownloadImageByChunks(FlowContext& context, const std::uint8_t* image, std::uint32_t size);

// The ISP image in 16 KB chunks, each followed by a read of the firmware debug block; the last
// chunk is always a whole 16 KB, zero-padded past the image. A debug code stops the download
// and is returned in firmwareError. An empty image is not sent.
bool DownloadIspByChunks(FlowContext& context, const std::uint8_t* image, std::int32_t size,
                         std::uint32_t& firmwareError);

// The firmware's error code from its 512-byte debug block (byte 20 x 256 + byte 18 when byte 17
// is 0), 0 when there is none or the block cannot be read. The block is dumped as
// "FWPtestDbgInfo.bin" under the failed-port naming.
std::uint32_t ReadFwDebugInfo(FlowContext& context);

}  // namespace fabtool::engine
