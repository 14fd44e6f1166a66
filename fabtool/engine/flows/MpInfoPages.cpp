// The MP-information block rewritten through the drive's own page commands, for the serial
// change, which runs without the production-test library.
#include <algorithm>
#include <vector>

#include "DeviceCommandFlows.h"
#include "DeviceFlowSupport.h"
#include "NvmeController.h"

namespace fabtool::engine {

using namespace deviceflows;

namespace {

// Drive-information bytes that place and shape the block.
constexpr std::size_t kPlanesAt = 19, kChannelsAt = 20, kInterleavesAt = 22, kDiesAt = 23;
constexpr std::size_t kMpInfoSysIdxAt = 34, kSectorsPerPageAt = 67, kPageCountAt = 72;
constexpr std::uint8_t kEraseMode = 0x85;
constexpr std::uint8_t kProgramMode = 0xC5;
// The firmware finds the record's pages by this tag in each plane's spare slot.
constexpr std::uint8_t kMpInfoSpareTag = 0xE7;

struct BlockPlace {
    std::uint16_t fblock = 0;
    std::uint8_t plane = 0, channel = 0, ce = 0, die = 0;
};

// The flat system-block index as the firmware lays its system blocks out: channel fastest,
// then way, plane and FBlock.
bool PlaceMpInfoBlock(std::span<const std::uint8_t> info, BlockPlace& place) {
    const int planes = info[kPlanesAt], channels = info[kChannelsAt], interleaves = info[kInterleavesAt],
              dies = info[kDiesAt];
    if (!planes || !channels || !interleaves || !dies) return false;
    const int index = info[kMpInfoSysIdxAt];
    const int inFBlock = index % (planes * interleaves);
    const int inPlane = inFBlock % interleaves;
    const int way = inPlane / channels;
    place.fblock = static_cast<std::uint16_t>(index / (planes * interleaves));
    place.plane = static_cast<std::uint8_t>(inFBlock / interleaves);
    place.channel = static_cast<std::uint8_t>(inPlane % channels);
    place.ce = static_cast<std::uint8_t>(way / dies);
    place.die = static_cast<std::uint8_t>(way % dies);
    return true;
}

}  // namespace

bool WriteMpInfoPages(FlowContext& context, std::span<const std::uint8_t> driveInfo,
                      std::span<const std::uint8_t> mpInfo) {
    VX4810QT* device = context.record.device;
    BlockPlace place;
    if (!device || driveInfo.size() < 128 || mpInfo.size() != kMpInfoBytes || !PlaceMpInfoBlock(driveInfo, place))
        return false;
    const std::size_t dataBytes = std::size_t{driveInfo[kSectorsPerPageAt]} * 512;
    const int pages = Le16(driveInfo, kPageCountAt);
    if (dataBytes < kMpInfoBytes || pages == 0) return false;
    std::vector<std::uint8_t> page(dataBytes + 512, 0);
    std::copy(mpInfo.begin(), mpInfo.end(), page.begin());
    const std::size_t slot = dataBytes + std::size_t{place.plane} * 32;
    if (slot + 16 >= page.size()) return false;
    page[slot] = kMpInfoSpareTag;
    page[slot + 16] = kMpInfoSpareTag;
    if (device->ErasePhysicalBlock(place.fblock, place.channel, place.ce, kEraseMode) != kVendorOk) return false;
    const int step = (pages + 29) / 30;
    int percent = 60;
    for (int p = 0; p < pages; ++p) {
        if (device->WritePhysicalPage(page, place.fblock, static_cast<std::uint16_t>(p), place.plane, 0, place.channel,
                                      place.ce, place.die, kProgramMode) != 1)
            return false;
        if ((p + 1) % step == 0) context.ShowProgress(std::min(percent++, 89), "Write MpInfo", 60, 0xFF0000);
    }
    return true;
}

}  // namespace fabtool::engine
