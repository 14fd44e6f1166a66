#include "ChunkDownloads.h"

#include <algorithm>
#include <array>
#include <span>

#include "NvmeController.h"

namespace fabtool::engine {

namespace {
constexpr std::uint32_t kLastChunk = 0x80000000u;
constexpr std::uint32_t kSectorsPerFirmwareChunk = kFirmwareChunkBytes / 512;
}  // namespace

bool DownloadImageByChunks(FlowContext& context, const std::uint8_t* image, std::uint32_t size) {
    VX4810QT* device = context.record.device;
    if (!device || !image || size == 0) return false;
    std::uint32_t index = 0;
    std::size_t remaining = size;
    while (remaining > kFirmwareChunkBytes) {
        if (device->DownloadFirmwareChunk(std::span(image, kFirmwareChunkBytes), index, false, false) != 0) return false;
        image += kFirmwareChunkBytes;
        remaining -= kFirmwareChunkBytes;
        index += kSectorsPerFirmwareChunk;
    }
    // The drive takes whole sectors only (the command counts its length in dwords, the firmware
    // in sectors): a tail that is not a sector multiple goes out zero-padded from a chunk of our
    // own, so its last bytes are not dropped and nothing past the caller's image is read.
    std::array<std::uint8_t, kFirmwareChunkBytes> last{};
    std::copy_n(image, remaining, last.begin());
    const std::size_t padded = (remaining + 511) / 512 * 512;
    return device->DownloadFirmwareChunk(std::span(last.data(), padded), index | kLastChunk, true, false) == 0;
}

std::uint32_t ReadFwDebugInfo(FlowContext& context) {
    std::array<std::uint8_t, 512> block{};
    VX4810QT* device = context.record.device;
    const bool read = device && device->ReadVendorCmdDebugInfo(block) == 1;
    context.DumpPortFile("FWPtestDbgInfo.bin", block.data(), block.size(), false);
    if (!read || block[17] != 0) return 0;
    return std::uint32_t{block[20]} * 256u + block[18];
}

bool DownloadIspByChunks(FlowContext& context, const std::uint8_t* image, std::int32_t size,
                         std::uint32_t& firmwareError) {
    firmwareError = 0;
    VX4810QT* device = context.record.device;
    if (!device || !image || size <= 0) return false;
    const std::size_t total = static_cast<std::size_t>(size);
    const std::size_t progressStep = std::max<std::size_t>(1, (total / kIspChunkBytes + 19) / 20);
    int progress = 60;
    std::size_t sent = 0;
    std::uint32_t index = 0;
    auto checkDebug = [&] {
        firmwareError = ReadFwDebugInfo(context);
        return firmwareError == 0;
    };
    while (total - sent > kIspChunkBytes) {
        if (device->DownloadIspChunk(std::span(image + sent, kIspChunkBytes), index) != 0) return false;
        if (!checkDebug()) return false;
        sent += kIspChunkBytes;
        ++index;
        if (index == 1 || index % progressStep == 0) context.ShowProgress(progress++, "Download ISP", 200, kColourNavy);
    }
    // The firmware takes whole chunks: the tail goes out zero-padded from a chunk of our own,
    // never read past the caller's image.
    std::array<std::uint8_t, kIspChunkBytes> last{};
    std::copy_n(image + sent, total - sent, last.begin());
    if (device->DownloadIspChunk(last, index) != 0) return false;
    return checkDebug();
}

}  // namespace fabtool::engine
