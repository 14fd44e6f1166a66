/*
 * Collects a drive's bad-block status table from flash pages and prepares the text the window
 * shows. ReadBadBlockBitmap takes the page range, page size and block location from the parameter
 * page, then keeps the pages that carry the status marker. ReadBadBlockWindow first requires the
 * firmware file to read back in full, then counts the table with CountBadBlocks and formats the
 * result.
 */
#include "BadBlockRead.h"

#include <cstring>

#include "BadBlockMap.h"
#include "GenericHelpers.h"
#include "NvmeController.h"
#include "platform/Paths.h"
#include "results/FlashBlockIndex.h"

namespace fabtool {
namespace {

constexpr std::size_t kPageInfoBytes = 2048;
constexpr std::uint8_t kStatusPageMarker = 0xE1;
constexpr std::uint8_t kInfoPageReadMode = 0xC5;
constexpr int kMaxMpispFileBytes = 256 * 1024;

// The buffer is sized and zeroed before the read, so it holds 2048 bytes even when this returns
// false. Success needs both a zero return code and the ten signature bytes.
bool ReadParameterPage(VX4807& device, std::vector<std::uint8_t>& page) {
    page.assign(kPageInfoBytes, 0);
    return device.ReadDriveInfo(page) == 0 && std::memcmp(page.data(), "VX4810PARA", 10) == 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadBadBlockBitmap(VX4807* device, std::size_t outputLength) {
    if (!device) return std::nullopt;
    std::vector<std::uint8_t> flashId(kPageInfoBytes, 0);
    const bool flashIdRead = device->ReadFlashId(flashId, 1) == 0;
    // The marker is looked for at spare byte 2 only when the flash ID was read and its byte 4 is
    // not 1. A failed ID read does not end the function; it falls back to spare byte 0.
    const std::size_t markerAt = flashIdRead && flashId[4] != 1 ? 2 : 0;

    std::vector<std::uint8_t> info;
    if (!ReadParameterPage(*device, info)) return std::nullopt;
    const int first = info[115], end = info[116];
    const std::size_t sectors = info[67];
    // A range that runs backwards is a broken table, not an empty one.
    if (end < first) return std::nullopt;
    const std::size_t pageData = sectors * 512;
    // Room for the whole range is checked once here, so the copies in the loop need no check: each
    // page adds at most pageData bytes.
    if (outputLength < pageData * static_cast<std::size_t>(end - first)) return std::nullopt;
    const auto place = engine::SplitFlashBlockIndex(info[32], info);
    if (!place) return std::nullopt;

    std::vector<std::uint8_t> output(outputLength, 0);
    // The extra 512 bytes hold the spare area, which follows the page data.
    std::vector<std::uint8_t> page(pageData + 512, 0);
    std::size_t filled = 0;
    for (int p = first; p < end; ++p) {
        // Cleared for each page so that data or a marker from the previous page cannot be taken
        // for this one's.
        std::fill(page.begin(), page.end(), 0);
        // Here 1 means success, unlike ReadFlashId and ReadDriveInfo, where 0 does. A page that
        // fails to read is skipped.
        if (device->ReadPhysicalPage(page, static_cast<std::uint16_t>(place->fblock), static_cast<std::uint16_t>(p),
                                     static_cast<std::uint8_t>(place->plane), 0,
                                     static_cast<std::uint8_t>(place->channel), static_cast<std::uint8_t>(place->ce),
                                     static_cast<std::uint8_t>(place->die), kInfoPageReadMode) != 1)
            continue;
        const std::uint8_t* spare = page.data() + pageData;
        // A non-zero flag in either byte drops the whole table, including pages already copied.
        if (spare[32] || spare[33]) return std::nullopt;
        if (spare[markerAt] != kStatusPageMarker) continue;
        // The write position moves only after a copy, so kept pages lie end to end and the rest of
        // the buffer stays zero.
        std::memcpy(output.data() + filled, page.data(), pageData);
        filled += pageData;
    }
    return output;
}

BadBlockWindowContent ReadBadBlockWindow(VX4807& device, int portIndex, const std::filesystem::path& toolFolder) {
    BadBlockWindowContent content;
    std::vector<std::uint8_t> parameterPage;
    (void)ReadParameterPage(device, parameterPage);

    const std::string mpisp = platform::HostPath(toolFolder, "Firmware\\MPISP4810.bin").string();
    const int length = GetFileLength(mpisp);
    if (length <= 0) return content;
    std::vector<std::uint8_t> file(static_cast<std::size_t>(length), 0);
    // The request is capped at 256 KB, but the result must equal the full file length. The bytes
    // themselves are not used afterwards.
    if (ReadWholeFile(mpisp, file.data(), std::min(length, kMaxMpispFileBytes)) != length) return content;
    content.mpispFileRead = true;

    const auto table = ReadBadBlockBitmap(&device, kBadBlockTableBytes);
    const std::vector<std::uint8_t> zeros(kBadBlockTableBytes, 0);
    // The table of 0x80000 bytes holds 524288 / 64 = 8192 FBlocks. If the page claims more, there
    // are no lines, but the disk text below is still set.
    if (const auto counts = CountBadBlocks(parameterPage, table ? *table : zeros)) content.lines = BadBlockMapLines(*counts);
    content.diskInfo = BadInfoDiskText(portIndex, device.GetCapacitySectors(), device.GetModelName());
    return content;
}

}  // namespace fabtool
