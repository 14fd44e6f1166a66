/*
 * Resets a drive, downloads a firmware image to it in chunks, then searches its flash for a page
 * starting with "RDT@" and gathers that page and the ones after it into a buffer and a file. The
 * order matters: RunMode must give 0 before the download and 1 after it, and the drive information
 * then sets the page size and the search range. Once mode 1 is reached, the drive is reset again
 * however the reading ends.
 */
#include "RdtReadTool.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "GenericHelpers.h"
#include "NvmeController.h"
#include "platform/Paths.h"

namespace fabtool {
namespace {

constexpr std::size_t kChunkBytes = 0x4000;
constexpr std::uint32_t kChunkSectors = kChunkBytes / 512;
constexpr std::uint32_t kLastChunkBit = 0x80000000u;
constexpr int kMaxMpispBytes = 0x20000;
constexpr std::size_t kFlashIdBytes = 2048;
constexpr std::size_t kDriveInfoBytes = 2048;
constexpr std::uint8_t kRdtPageReadMode = 0xCD;
constexpr int kSaveBlocks = 8;

std::uint8_t RunMode(VX4807& device) {
    std::vector<std::uint8_t> flashId(kFlashIdBytes, 0);
    // A failed read gives 0xFF, which matches neither of the modes the tool checks for, so it ends
    // the run like a wrong mode.
    if (device.ReadFlashId(flashId, 0) != 0) return 0xFF;
    return flashId[4];
}

struct Found {
    std::uint16_t block;
    std::uint8_t channel, ce, dieField, xField;
};

}  // namespace

std::vector<RdtToolChunk> RdtToolChunks(std::span<const std::uint8_t> image) {
    std::vector<RdtToolChunk> chunks;
    std::uint32_t index = 0;
    // The strict comparison keeps a full final chunk for the last piece: 0x8000 bytes give indexes
    // 0 and 32, the second marked last, with no empty piece after it. An empty image still yields
    // one zero-filled last piece.
    while (image.size() > kChunkBytes) {
        chunks.push_back({index, false, std::vector<std::uint8_t>(image.begin(), image.begin() + kChunkBytes)});
        image = image.subspan(kChunkBytes);
        index += kChunkSectors;
    }
    // The last piece is always a whole 0x4000 bytes; what the image does not fill is zero, never
    // whatever the work buffer held before.
    RdtToolChunk last{index | kLastChunkBit, true, std::vector<std::uint8_t>(kChunkBytes, 0)};
    std::copy(image.begin(), image.end(), last.bytes.begin());
    chunks.push_back(std::move(last));
    return chunks;
}

RdtReadToolOutcome RunRdtReadTool(VX4807* device, const RdtReadToolSettings& settings) {
    if (settings.rdtResultSizeKb <= 0) return RdtReadToolOutcome::NoBuffer;
    const std::size_t size = static_cast<std::size_t>(settings.rdtResultSizeKb) * 1024;
    // The slack past size takes the 512 spare bytes that come with the final page, which would
    // otherwise run over the end.
    std::vector<std::uint8_t> buffer(size + 1024, 0);
    if (!device) return RdtReadToolOutcome::NoDevice;

    device->ResetCpu(true);
    if (RunMode(*device) != 0) return RdtReadToolOutcome::NotInRom;

    std::vector<std::uint8_t> image(kMaxMpispBytes, 0);
    const int read = ReadWholeFile(platform::HostPath(settings.toolFolder, "firmware\\MPISP4810.bin").string(),
                                   image.data(), kMaxMpispBytes);
    if (read <= 0) return RdtReadToolOutcome::NoMpispImage;
    image.resize(static_cast<std::size_t>(read));
    for (const RdtToolChunk& chunk : RdtToolChunks(image)) {
        // The device sets bit 31 of the index itself for the last piece.
        if (device->DownloadFirmwareChunk(chunk.bytes, chunk.sectorIndex & ~kLastChunkBit, chunk.last, false) != 0)
            return RdtReadToolOutcome::DownloadFailed;
    }
    if (RunMode(*device) != 1) return RdtReadToolOutcome::NotInMpisp;

    // The lambda lets each early return inside it still pass through the closing ResetCpu.
    const RdtReadToolOutcome outcome = [&] {
        std::vector<std::uint8_t> info(kDriveInfoBytes, 0);
        if (device->ReadDriveInfo(info) != 0) return RdtReadToolOutcome::NoDriveInfo;
        // The byte counts 512-byte units: 32 gives pages of 16384 bytes, each read as 16896 with
        // its spare sector.
        const std::size_t pageSize = static_cast<std::size_t>(info[67]) * 512;
        // A page (with its spare sector) must fit the buffer; a zero page size would read forever.
        if (pageSize == 0 || pageSize > size) return RdtReadToolOutcome::NoPageSize;
        const std::size_t readLength = pageSize + 512;
        auto readPage = [&](std::size_t at, const Found& f, std::uint16_t page) {
            // Clearing first keeps an earlier page's bytes from showing through. Success is 1 for
            // this page read, while the other checked device calls use 0.
            std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(at), readLength, 0);
            return device->ReadPhysicalPage(std::span(buffer).subspan(at, readLength), f.block, page, 0, f.xField,
                                            f.channel, f.ce, f.dieField, kRdtPageReadMode) == 1;
        };

        std::optional<Found> found;
        // The channel changes fastest and the outermost index slowest, and the first hit on page 0
        // stops all five loops. One x and one die already cost up to 8 * 4 * 4 = 128 reads.
        for (int x = 0; x < info[23] && !found; ++x)
            for (int block = 0; block < kSaveBlocks && !found; ++block)
                for (int ce = 0; ce < 4 && !found; ++ce)
                    for (int die = 0; die < info[19] && !found; ++die)
                        for (int ch = 0; ch < 4 && !found; ++ch) {
                            const Found at{static_cast<std::uint16_t>(block), static_cast<std::uint8_t>(ch),
                                           static_cast<std::uint8_t>(ce), static_cast<std::uint8_t>(die),
                                           static_cast<std::uint8_t>(x)};
                            if (readPage(0, at, 0) && std::memcmp(buffer.data(), "RDT@", 4) == 0) found = at;
                        }
        if (!found) return RdtReadToolOutcome::NotFound;

        // Page 0 is already at the start of the buffer from the search.
        std::size_t filled = pageSize;
        int failedInARow = 0;
        // Each page is written over the spare bytes of the one before it, so only page data stays.
        // A failed page leaves no gap, as the next one is read to the same place. For 320 KB and
        // 16 KB pages, 19 more good pages are needed.
        for (std::uint32_t page = 1; page <= 0xFFFF && filled + pageSize <= size; ++page) {
            if (readPage(filled, *found, static_cast<std::uint16_t>(page))) {
                filled += pageSize;
                failedInARow = 0;
            } else if (++failedInARow >= settings.maxConsecutiveFailedReads) {
                break;
            }
        }
        // A size that is not a multiple of the page size cannot be met: 330 KB with 16 KB pages
        // stops at 320 KB and ends here.
        if (filled != size) return RdtReadToolOutcome::Incomplete;
        const auto path = platform::HostPath(settings.toolFolder, "RDT File\\tempRDT.bin");
        return WriteBufferToFile(path.string(), buffer.data(), static_cast<int>(size)) == static_cast<int>(size)
                   ? RdtReadToolOutcome::Written
                   : RdtReadToolOutcome::WriteFailed;
    }();
    device->ResetCpu(false);
    return outcome;
}

}  // namespace fabtool
