/*
 * Reads, writes and compares a drive's MP-information record in flash by physical page commands.
 * The drive-information block says where the record lies: the device read and write split its
 * index byte into block, plane, channel, CE and die, while the compares take block numbers
 * straight from it and use fixed channels. CompareMpInfoAndInfoBlock runs CompareMPInfoData first
 * and then checks both copies of the information block. The compares leave a sub code on the
 * port's record when they fail; the read and write functions only return false.
 */
#include "MpInfoFlash.h"
#include "PanelViews.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "FlowSteps.h"
#include "NvmeController.h"
#include "SystemBlockFlows.h"

namespace fabtool::engine {

namespace {

constexpr std::size_t kDriveInfoBytes = 2048;
constexpr std::size_t kCompareDriveInfoBytes = 1024;
constexpr std::size_t kMpInfoPageReadBytes = 0x4200;
constexpr std::uint8_t kMpInfoReadMode = 0xC1;
constexpr std::uint8_t kMpInfoEraseMode = 0x85;
constexpr std::uint8_t kMpInfoWriteMode = 0xC5;
constexpr std::uint8_t kMpInfoPageTag = 0xE7;
constexpr std::size_t kSpareSlotBytes = 32;

// The raw reads of the compares: the MP-information block on channel 2, the information
// block's two copies on channels 0 and 1.
constexpr std::uint8_t kRawReadMode = 0x81;
constexpr std::uint8_t kMpInfoRawChannel = 2;
constexpr std::size_t kMpInfoCompareBytes = 1024;
constexpr std::size_t kComparedBytes = 8;
constexpr std::size_t kInfoPageMaxBytes = 0x4000;
constexpr std::int32_t kSmallCore0Size = 0xA0000;
constexpr std::size_t kSmallCore0CompareAt = 0x90000;
constexpr std::size_t kCompareAt = 0xE0000;

// The size test comes first because std::equal would read past a shorter span. The cast makes the
// byte compare independent of whether char is signed.
bool HasParameterTag(std::span<const std::uint8_t> info) {
    return info.size() >= driveinfo::kTag.size() &&
           std::equal(driveinfo::kTag.begin(), driveinfo::kTag.end(), info.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// Looks at the first 8 bytes only, so a difference further on is not noticed. The caller must make
// sure that 8 bytes can be read at data.
bool SameAsRecord(const std::uint8_t* data, const PortRunRecord& r) {
    return std::equal(data, data + kComparedBytes, r.mpInfoRecord.begin());
}

}  // namespace

// Copies at most kMpInfoBytes: a smaller out receives the start of the record, and a larger one
// keeps its old bytes beyond it. On failure out is left untouched.
bool ReadMpInfoByDevice(VX4807& device, std::span<std::uint8_t> out) {
    std::array<std::uint8_t, kDriveInfoBytes> info{};
    // The index byte means nothing without the tag, so both are settled before a page address is
    // built.
    if (device.ReadDriveInfo(info) != kVendorOk || !HasParameterTag(info)) return false;
    const auto place = SplitFlashBlockIndex(info[sysinfo::kMpInfoIndex], info);
    if (!place) return false;
    std::vector<std::uint8_t> page(kMpInfoPageReadBytes, 0);
    if (device.ReadPhysicalPage(page, static_cast<std::uint16_t>(place->fblock), 0, static_cast<std::uint8_t>(place->plane),
                                0, static_cast<std::uint8_t>(place->channel), static_cast<std::uint8_t>(place->ce),
                                static_cast<std::uint8_t>(place->die), kMpInfoReadMode) != 1)
        return false;
    std::copy_n(page.begin(), std::min(out.size(), kMpInfoBytes), out.begin());
    return true;
}

// Erases the record's block and writes the same page image to every page of it. All checks of
// sizes and geometry stand before the erase, so bad input costs the drive nothing.
bool WriteMpInfoByDevice(FlowContext& context, VX4807& device, std::span<const std::uint8_t> driveInfo,
                         std::span<const std::uint8_t> mpInfo) {
    // The page count takes two bytes, so the span must reach the second one.
    if (driveInfo.size() <= sysinfo::kMpInfoPages + 1 || mpInfo.size() < kMpInfoBytes) return false;
    const auto place = SplitFlashBlockIndex(driveInfo[sysinfo::kMpInfoIndex], driveInfo);
    if (!place) return false;
    // The page must hold the whole record, and the spare sector the tag of the block's plane:
    // a shorter page would take part of the record and pass for the whole.
    const std::size_t sectors = driveInfo[sysinfo::kSectorsPerPage];
    // Low byte first: 0x80 followed by 0x01 gives 0x180, or 384 pages.
    const std::size_t pages = driveInfo[sysinfo::kMpInfoPages] | std::size_t{driveInfo[sysinfo::kMpInfoPages + 1]} << 8;
    if (sectors * 512 < kMpInfoBytes || (place->plane + 1) * kSpareSlotBytes > 512 || pages == 0) return false;
    // One extra sector after the page data holds the spare slots, 32 bytes for each plane. With 16
    // sectors and plane 1 the slot starts at 16 * 512 + 32 = 8224. The 512-byte limit above allows
    // planes 0 to 15.
    std::vector<std::uint8_t> buffer((sectors + 1) * 512, 0);
    std::copy_n(mpInfo.begin(), kMpInfoBytes, buffer.begin());
    std::uint8_t* slot = buffer.data() + sectors * 512 + place->plane * kSpareSlotBytes;
    slot[0] = kMpInfoPageTag;
    slot[16] = kMpInfoPageTag;

    const auto fblock = static_cast<std::uint16_t>(place->fblock);
    const auto plane = static_cast<std::uint8_t>(place->plane), channel = static_cast<std::uint8_t>(place->channel),
               ce = static_cast<std::uint8_t>(place->ce), die = static_cast<std::uint8_t>(place->die);
    // The block is the record's own on its CE; the plane number would name another CE's block.
    if (device.ErasePhysicalBlock(fblock, channel, ce, kMpInfoEraseMode) != kVendorOk) return false;
    // Rounded up, so it is at least 1 and the modulo below never divides by zero. For 384 pages it
    // is 413 / 30 = 13, which gives 29 updates, from 60 to 88 percent; there are never more than
    // 30.
    const std::size_t every = (pages + 29) / 30;
    int percent = 60;
    for (std::size_t page = 0; page < pages; ++page) {
        // A failure here leaves the block erased and only partly written, and the old record is
        // gone.
        if (device.WritePhysicalPage(buffer, fblock, static_cast<std::uint16_t>(page), plane, 0, channel, ce, die,
                                     kMpInfoWriteMode) != 1)
            return false;
        if ((page + 1) % every == 0) context.ShowProgress(percent++, "Write MpInfo", 60, kColourBlue);
    }
    return true;
}

// The port's form of ReadMpInfoByDevice; out must have room for size bytes.
bool ReadMpInfoFromFlash(FlowContext& context, std::uint8_t* out, std::size_t size) {
    VX4810QT* device = context.record.device;
    if (!device || !out) return false;
    return ReadMpInfoByDevice(*device, std::span<std::uint8_t>(out, size));
}

bool CompareMPInfoData(FlowContext& context) {
    PortRunRecord& r = context.record;
    VX4810QT* device = r.device;
    bool passed = true;
    std::array<std::uint8_t, kCompareDriveInfoBytes> info{};
    if (!device || device->ReadDriveInfo(info) != kVendorOk) {
        r.subCode = kCompareSubDriveInfo;
        passed = false;
    }
    std::array<std::uint8_t, kMpInfoCompareBytes> page{};
    if (!device || device->ReadPhysicalPageRaw(page, info[sysinfo::kMpInfoBlock], 0, kMpInfoRawChannel, 0, 0, 0,
                                               kRawReadMode) != kVendorOk) {
        // Nothing was read, so there is nothing to compare: the code stays the read's.
        r.subCode = kCompareSubPageRead;
        return false;
    }
    if (!SameAsRecord(page.data(), r)) {
        r.subCode = kCompareSubMpInfo;
        // The bytes read back are kept only on a mismatch.
        context.DumpPortFile("ReadBackMPInfoBlock.bin", page.data(), page.size(), false);
        passed = false;
    }
    return passed;
}

bool CompareMpInfoAndInfoBlock(FlowContext& context) {
    if (!CompareMPInfoData(context)) return false;
    PortRunRecord& r = context.record;
    VX4810QT* device = r.device;
    const std::size_t size = std::size_t{context.worker.infoBlockSectors} * 512;
    std::vector<std::uint8_t> block;
    // The size comes from the worker's sector count, so a failed allocation becomes a sub code
    // instead of an exception leaving the flow.
    try {
        block.assign(size, 0);
    } catch (const std::bad_alloc&) {
        r.subCode = kCompareSubAllocate;
        return false;
    }
    // The record's copy lies 0x10000 before 0xA0000 for a core 0 of exactly that size, and at
    // 0xE0000 for every other size.
    const std::size_t compareAt = r.ispCore0Size == kSmallCore0Size ? kSmallCore0CompareAt : kCompareAt;
    std::array<std::uint8_t, kCompareDriveInfoBytes> info{};
    if (!device || device->ReadDriveInfo(info) != kVendorOk) r.subCode = kCompareSubDriveInfo;
    // The page size divides the block size: without one the drive information is unusable.
    const std::size_t pageBytes = std::min<std::size_t>(std::size_t{info[sysinfo::kSectorsPerPage]} * 512, kInfoPageMaxBytes);
    if (!device || pageBytes == 0) {
        r.subCode = kCompareSubDriveInfo;
        return false;
    }
    const std::size_t pages = (size + pageBytes - 1) / pageBytes;
    std::vector<std::uint8_t> page(pageBytes, 0);
    // copy is also the channel number passed to the read: 0 for the first copy, 1 for the second.
    // The first bad copy ends the check.
    for (std::uint8_t copy = 0; copy < 2; ++copy) {
        // Cleared so that data of the first copy cannot pass for the second.
        std::fill(block.begin(), block.end(), 0);
        std::size_t filled = 0;
        for (std::size_t p = info[sysinfo::kHeaderPages]; p < pages && filled < size; ++p) {
            if (device->ReadPhysicalPageRaw(page, info[sysinfo::kSystemBlocks], static_cast<std::uint16_t>(p), copy, 0, 0,
                                            0, kRawReadMode) != kVendorOk) {
                r.subCode = kCompareSubPageRead;
                return false;
            }
            // Cuts the last page to the space that is left, so the copy never runs past block.
            const std::size_t take = std::min(pageBytes, size - filled);
            std::copy_n(page.begin(), take, block.begin() + static_cast<std::ptrdiff_t>(filled));
            filled += take;
        }
        // A block read back shorter than the compare offset holds no copy of the record.
        if (compareAt + kComparedBytes > filled || !SameAsRecord(block.data() + compareAt, r)) {
            r.subCode = kCompareSubInfoBlock;
            context.DumpPortFile(copy == 0 ? "ReadBackInfoBlockCore0_1st.bin" : "ReadBackInfoBlockCore0_2nd.bin",
                                 block.data(), block.size(), false);
            return false;
        }
    }
    return true;
}

}  // namespace fabtool::engine
