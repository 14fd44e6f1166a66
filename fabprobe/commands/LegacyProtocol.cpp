/*
 * Runs vendor commands over plain sector transfers. SendLegacyRead and SendLegacyWrite check the
 * request size, then go through UnlockAndSendBlock, which calls sendVndrCmdFlow and uses the run
 * mode it reports to choose where the block is written. The read path also needs that run mode to
 * split header from data, the write path to address its data. scanVTLDrive uses the same unlock to
 * recognise drives and passes ownership of their handles to its caller.
 */
#include "commands/LegacyProtocol.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "frame/ErrorBox.h"

namespace fabprobe {
namespace {

constexpr std::uint32_t kSector = 512;
// One READ(10)/WRITE(10) carries at most a 16-bit sector count.
constexpr std::uint32_t kMostSectors = 0xFFFF;

// Compares bytes 46 to 51, so the buffer must hold at least 52 bytes; the callers pass a full
// sector.
bool HoldsControllerName(const std::uint8_t* sector) {
    return std::memcmp(sector + kLegacyControllerNameAt, kLegacyControllerName.data(), kLegacyControllerName.size()) == 0;
}

std::uint8_t RunModeOf(const std::uint8_t* sector) {
    if (std::memcmp(sector, "ISP", 3) == 0) return kLegacyRunModeIsp;
    if (std::memcmp(sector, "MPISP", 5) == 0) return kLegacyRunModeMpisp;
    return kLegacyRunModeOther;
}

// Unlocks and writes the block into the mailbox of the run mode; false (after the box) when the
// unlock failed. The block write itself is not judged: the transfer after it decides.
bool UnlockAndSendBlock(DriveHandle* handle, const LegacyVendorCommand& block, std::uint8_t& runMode) {
    if (sendVndrCmdFlow(handle, &runMode) != 1) {
        showErrorBox("sendVndrCmdFlow Error");
        return false;
    }
    // writeSCSIData takes a non-const buffer, while the block is const, so a copy is sent.
    std::array<std::uint8_t, kSector> copy = block.bytes;
    (void)writeSCSIData(handle, LegacyCommandLba(runMode), copy.data(), 1);
    return true;
}

}  // namespace

std::uint32_t LegacyCommandLba(std::uint8_t runMode) {
    return runMode == kLegacyRunModeIsp ? kLegacyIspMailboxLba : kLegacyMailboxLba;
}

std::uint8_t sendVndrCmdFlow(DriveHandle* handle, std::uint8_t* runMode) {
    try {
        std::vector<std::uint8_t> answer(kSector, 0);
        // Only a successful read that shows the name refuses the disk. If this read fails, the
        // knocking starts all the same.
        if (readSCSIData(handle, kLegacyMailboxLba, answer.data(), 1) == 1 && HoldsControllerName(answer.data()))
            return 0;
        // Each round costs four knocks and one mailbox read, so a drive that never answers
        // receives 1 + 44 * 5 = 221 reads before the result is 0.
        for (int round = 1; round <= kLegacyUnlockRounds; ++round) {
            for (std::uint32_t knock : kLegacyKnockLbas) (void)readSCSIData(handle, knock, answer.data(), 1);
            // The knocks read into the same buffer. Clearing it keeps their data from being taken
            // for the identification, since the result of the next read is not looked at.
            std::fill(answer.begin(), answer.end(), 0);
            (void)readSCSIData(handle, kLegacyMailboxLba, answer.data(), 1);
            if (HoldsControllerName(answer.data())) {
                // The run mode is stored only on success and only if asked for; on failure the
                // caller's variable keeps its value.
                if (runMode) *runMode = RunModeOf(answer.data());
                return 1;
            }
        }
        return 0;
    } catch (...) {
        showErrorBox("Func:sendVndrCmdFlow Error");
        return 0;
    }
}

std::uint8_t SendLegacyRead(DriveHandle* handle, const LegacyVendorCommand& block, const LegacyAnswer& answer,
                            bool* unlockFailed) {
    if (unlockFailed) *unlockFailed = false;
    const bool headerForm = answer.form == LegacyAnswerForm::Header;
    const std::uint32_t sectors = answer.dataSectors + (headerForm ? answer.headerSectors : 0);
    // Refused before the unlock, so nothing is sent. unlockFailed stays false in this case.
    if (sectors > kMostSectors) return 0;
    std::vector<std::uint8_t> combined;
    if (headerForm) {
        // The memory is obtained before the unlock, so that result 2 can promise an untouched
        // drive.
        try {
            combined.assign(std::size_t{sectors} * kSector, 0);
        } catch (const std::bad_alloc&) {
            return 2;
        }
    }
    std::uint8_t runMode = kLegacyRunModeOther;
    if (!UnlockAndSendBlock(handle, block, runMode)) {
        if (unlockFailed) *unlockFailed = true;
        return 0;
    }
    std::uint8_t* target = headerForm ? combined.data() : answer.data;
    const std::uint8_t read = readSCSIData(handle, kLegacyMailboxLba, target, static_cast<std::uint16_t>(sectors));
    if (headerForm) {
        std::size_t at = 0;
        // Example with 2 header and 8 data sectors: 5120 bytes are read. In run mode 1 the header
        // is bytes 0 to 1023 and the data starts at 1024; in the other modes the data starts at 0
        // and the caller's header buffer is not written.
        if (runMode == kLegacyRunModeMpisp) {
            const std::size_t headerBytes = std::size_t{answer.headerSectors} * kSector;
            if (answer.header) std::memcpy(answer.header, combined.data(), headerBytes);
            at = headerBytes;
        }
        if (answer.data) std::memcpy(answer.data, combined.data() + at, std::size_t{answer.dataSectors} * kSector);
    }
    return answer.rule == LegacyResultRule::Unlocked ? 1 : read;
}

std::uint8_t SendLegacyWrite(DriveHandle* handle, const LegacyVendorCommand& block, std::uint8_t* data,
                             std::uint32_t sectors) {
    if (sectors > kMostSectors) return 0;
    std::uint8_t runMode = kLegacyRunModeOther;
    if (!UnlockAndSendBlock(handle, block, runMode)) return 0;
    return writeSCSIData(handle, LegacyCommandLba(runMode), data, static_cast<std::uint16_t>(sectors));
}

std::uint8_t scanVTLDrive(std::array<std::unique_ptr<platform::DeviceHandle>, kMaxLegacyDrives>& handles,
                          std::uint8_t* count) {
    try {
        if (!count) return 0;
        *count = 0;
        for (int n = 0; n < static_cast<int>(kMaxLegacyDrives); ++n) {
            std::unique_ptr<platform::DeviceHandle> device = OpenPhysicalDrive(n);
            if (!device) continue;
            platform::DeviceProperties properties;
            // Must come before the unlock, which already sends reads. A drive whose properties
            // cannot be queried is skipped just like the system disk.
            if (!device->QueryProperties(properties) || properties.systemDisk) continue;
            DriveHandle handle = device.get();
            std::uint8_t runMode = kLegacyRunModeOther;
            if (sendVndrCmdFlow(&handle, &runMode) != 1) continue;
            (void)sendVndrCmdFlow(&handle, &runMode);
            // Handles are packed without gaps: if drives 1 and 3 answer, they land in slots 0 and
            // 1 and count is 2. The loop makes at most 16 rounds, so the index stays inside the
            // array.
            handles[*count] = std::move(device);
            ++*count;
        }
        return 1;
    } catch (...) {
        showErrorBox("Func:scanVTLDrive Error");
        return 0;
    }
}

}  // namespace fabprobe
