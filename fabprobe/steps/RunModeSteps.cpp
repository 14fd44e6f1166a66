/*
 * Finds out which program a drive is running, reads its information block and flash id, resets its
 * CPU and sends it a firmware image in chunks. Two steps build on the run mode check: the download
 * first resets a drive that already runs ISP or MPISP, and the flash id read picks its source by
 * the mode. The steps return 1 or 0, write an enter and an exit line to the log and turn an
 * exception into 0. The exported functions at the end hand one step each to RunStepExport, which
 * takes the caller's report and supplies the log context.
 */
#include "steps/RunModeSteps.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "commands/ResetCpu.h"
#include "commands/VendorCommand.h"
#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "frame/Addressing.h"
#include "frame/ErrorBox.h"
#include "frame/StepExport.h"
#include "frame/Version.h"
#include "steps/StepSupport.h"

namespace fabprobe {
namespace {

constexpr std::uint8_t kRunModeErrorCode = 0x05;
constexpr std::uint8_t kDriveInfoErrorCode = 0x0B;
constexpr std::uint8_t kResetErrorCode = 0x04;
constexpr std::uint8_t kDownloadErrorCode = 0x06;
constexpr std::uint8_t kFlashIdErrorCode = 0x03;

constexpr std::uint32_t kResetSettleMs = 100;
constexpr std::uint32_t kDownloadSettleMs = 200;
// Goes with every chunk. kFinalChunkFlag has the same value but travels in a separate argument and
// is set for the last chunk alone.
constexpr std::uint8_t kChunkFlag = 0x80;
constexpr std::uint8_t kFinalChunkFlag = 0x80;
constexpr std::size_t kFlashIdBlockBytes = 2048;
// Byte offset, within the block the id command returns, of the eight bytes handed to the caller.
constexpr std::size_t kFirstFlashIdSlot = 48;

// Compares just the tag's own length, so no terminator is needed and whatever follows the tag is
// ignored. info must reach past the tag's last byte.
bool TagAt(const std::vector<std::uint8_t>& info, std::string_view tag) {
    return std::memcmp(info.data() + driveinfo::kRunModeTag, tag.data(), tag.size()) == 0;
}

}  // namespace

// The mode byte counts only when its tag agrees: mode 1 with "ISP" at the tag offset comes out as
// ROM. ROM is a successful answer too, so the return value tells whether the read worked and the
// mode must be taken from *runMode.
std::uint8_t PtestCheckRunMode(DriveRef drive, std::uint8_t* runMode, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "Enter PtestCheckRunMode:");
        setLogInfo(ctx, "cFabprobeDllVersion:" + std::string(kFabprobeDllVersion));
        std::vector<std::uint8_t> info(driveinfo::kBytes);
        std::vector<std::uint8_t> debug(kSectorBytes);
        setLogInfo(ctx, "dataInVendorCmdReadDriveInfo");
        if (dataInVendorCmdReadDriveInfo(drive, info.data(), 2, debug.data(), 1, ctx) == kResultDone) {
            std::uint8_t mode = info[driveinfo::kRunMode];
            if (mode == kRunModeMpisp) {
                setLogInfo(ctx, "Drive MPISP mode");
                // The line logged just before names the mode byte as it was read, so the log can
                // say MPISP while the caller gets ROM.
                if (!TagAt(info, "MPISP")) mode = kRunModeRom;
            } else if (mode == kRunModeIsp) {
                setLogInfo(ctx, "Drive ISP mode");
                if (!TagAt(info, "ISP")) mode = kRunModeRom;
            } else {
                mode = kRunModeRom;
                setLogInfo(ctx, "Drive ROM mode");
            }
            if (runMode) *runMode = mode;
            result = 1;
            setLogInfo(ctx, "Done!");
        } else {
            SetFirstError(ctx, kRunModeErrorCode, 2);
            setLogInfo(ctx, FailLine(2));
        }
    } catch (...) {
        result = 0;
        setLogInfo(ctx, "Func:PtestCheckRunMode Exception Error");
    }
    setLogInfo(ctx, ExitLine("PtestCheckRunMode", result));
    return result;
}

// The command gets the caller's buffer directly, so it must have room for all the sectors asked
// for.
std::uint8_t PtestReadDriveInfo(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "Enter PtestReadDriveInfo:");
        setLogInfo(ctx, "rdVndrCmdReadDriveInfo");
        std::vector<std::uint8_t> debug(kSectorBytes);
        // The null test comes first: without a buffer no command is sent, and the step fails with
        // the same sub code as a failed read.
        result = buffer && dataInVendorCmdReadDriveInfo(drive, buffer, sectors, debug.data(), 1, ctx) == kResultDone;
        if (result) {
            setLogInfo(ctx, "Done!");
        } else {
            SetFirstError(ctx, kDriveInfoErrorCode, 1);
            setLogInfo(ctx, FailLine(1));
        }
    } catch (...) {
        // The exception gets no log line of its own; the exit line with status 0 still follows.
        result = 0;
    }
    setLogInfo(ctx, ExitLine("PtestReadDriveInfo", result));
    return result;
}

// The log lines call this step PtestResetDrive, so look for that name in a report.
std::uint8_t PtestDriveReset(DriveRef drive, std::uint8_t flags, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "Enter PtestResetDrive:");
        setLogInfo(ctx, "nonDataVendorCmdResetCpu");
        std::vector<std::uint8_t> debug(kSectorBytes);
        result = nonDataVendorCmdResetCpu(drive, flags, debug.data(), 1, ctx) == kResultDone;
        // The pause is taken whether or not the command succeeded, before the result is looked at,
        // so the settle time has passed when the caller sends its next command.
        const std::uint32_t waited = delayMs(kResetSettleMs);
        setLogInfo(ctx, "Delay 100ms");
        if (result) {
            setLogInfo(ctx, "Done!");
        } else {
            setLogInfo(ctx, "DriveReset Fail!! 0x" + getHexString(waited, 4) + "ms");
            SetFirstError(ctx, kResetErrorCode, 2);
            setLogInfo(ctx, FailLine(2));
        }
    } catch (...) {
        result = 0;
        showErrorBox("Func:PtestDriveReset Error");
    }
    setLogInfo(ctx, ExitLine("PtestResetDrive", result));
    return result;
}

// Sub code 3 means the run mode check failed, 4 the reset, 2 a chunk or a null image. image must
// hold all the sectors announced. With zero sectors no chunk is sent and the step ends as done.
std::uint8_t PtestDownloadMPISP(DriveRef drive, const std::uint8_t* image, std::uint32_t sectors, LogCtx* ctx) {
    std::uint8_t result = 0;
    std::uint8_t sub = 0;
    try {
        setLogInfo(ctx, "Enter PtestDownloadMPISP:");
        std::vector<std::uint8_t> chunk(kDownloadChunkSectors * kSectorBytes);
        std::uint8_t mode = kRunModeRom;
        setLogInfo(ctx, "PtestCheckRunMode");
        if (!PtestCheckRunMode(drive, &mode, ctx)) {
            setLogInfo(ctx, "PtestCheckRunMode fail");
            sub = 3;
        } else if ((mode == kRunModeIsp || mode == kRunModeMpisp) &&
                   (setLogInfo(ctx, "PtestDriveReset"), !PtestDriveReset(drive, resetflags::kShortWait, ctx))) {
            setLogInfo(ctx, "PtestDriveReset fail");
            sub = 4;
        } else {
            // A drive found in ROM mode comes here without a reset; for the others this wait adds
            // to the one the reset has already taken.
            const auto waitedSeconds = static_cast<std::uint16_t>(delayMs(kDownloadSettleMs) / 1000);
            setLogInfo(ctx, "Delay 4.444s");
            setLogInfo(ctx, "wrVndrCmdDownloadCode");
            // The final-chunk flag goes with the last chunk, a single one included, so the
            // drive knows the image is whole. The chunk index is as wide as the sector count,
            // so no chunk of a large image lands on an earlier one.
            std::uint8_t finalFlag = sectors <= kDownloadChunkSectors ? kFinalChunkFlag : 0;
            std::uint32_t index = 0;
            // A null image leaves nothing to send, so the loop never reads through the pointer.
            std::uint32_t remaining = image ? sectors : 0;
            if (!image && sectors > 0) sub = 2;
            while (remaining > 0 && sub == 0) {
                // An image of 150 sectors goes out at offsets 0, 64 and 128, carrying 64, 64 and
                // 22 sectors.
                const std::uint32_t offset = index * kDownloadChunkSectors;
                const std::uint32_t carried = std::min(remaining, kDownloadChunkSectors);
                remaining -= carried;
                // Each command sends a full 64 sectors, even when the last chunk carries fewer.
                // Clearing first makes the tail zeros instead of data left from the chunk before;
                // for 150 sectors that tail is 42 sectors.
                std::fill(chunk.begin(), chunk.end(), 0);
                std::memcpy(chunk.data(), image + static_cast<std::size_t>(offset) * kSectorBytes,
                            static_cast<std::size_t>(carried) * kSectorBytes);
                if (dataOutVendorCmdDownloadFirmware(drive, chunk.data(), kDownloadChunkSectors, kChunkFlag, offset,
                                                     finalFlag, ctx) == kResultDone) {
                    // Decides the flag for the next chunk. With 150 sectors, 86 remain after the
                    // first chunk and the flag stays 0; 22 remain after the second, so the third
                    // carries it. Equality counts because a remainder of exactly 64 is one last
                    // full chunk.
                    if (remaining <= kDownloadChunkSectors) finalFlag = kFinalChunkFlag;
                    ++index;
                } else {
                    // Also ends the loop, so nothing is sent after a failed chunk.
                    sub = 2;
                }
            }
            if (sub == 2) setLogInfo(ctx, "wrVndrCmdDownloadCode Fail!! 0x" + getHexString(waitedSeconds, 4) + "s");
        }
        result = sub == 0;
        if (result) {
            setLogInfo(ctx, "Done!");
        } else {
            // If the check or the reset failed, that step has already called SetFirstError with
            // its own code before this call follows with the download's.
            SetFirstError(ctx, kDownloadErrorCode, sub);
            setLogInfo(ctx, FailLine(sub));
        }
    } catch (...) {
        result = 0;
        showErrorBox("Func:PtestDownloadMPISP Error");
    }
    setLogInfo(ctx, ExitLine("PtestDownloadMPISP", result));
    return result;
}

// The unnamed third parameter is ignored. id may be null, and the step then just tells whether the
// read worked; otherwise it needs room for eight bytes and is written only on success.
std::uint8_t DriveInfoGetFlashID(DriveRef drive, std::uint8_t* id, std::uint8_t, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "Enter DriveInfoGetFlashID:");
        setLogInfo(ctx, "PtestCheckRunMode");
        std::uint8_t mode = kRunModeRom;
        std::vector<std::uint8_t> debug(kSectorBytes);
        if (!PtestCheckRunMode(drive, &mode, ctx)) {
            setLogInfo(ctx, "PtestCheckRunMode Fail");
            SetFirstError(ctx, kFlashIdErrorCode, 2);
        } else if (mode == kRunModeIsp) {
            // The ISP firmware has no id read; its drive information carries the id.
            std::vector<std::uint8_t> info(driveinfo::kBytes);
            result = dataInVendorCmdReadDriveInfo(drive, info.data(), 2, debug.data(), 1, ctx) == kResultDone;
            if (result && id) std::memcpy(id, info.data() + driveinfo::kFlashId, 8);
        } else {
            // ROM and MPISP both take this path.
            std::vector<std::uint8_t> ids(kFlashIdBlockBytes);
            setLogInfo(ctx, "dataInVendorCmdReadFlashId");
            result = dataInVendorCmdReadFlashId(drive, ids.data(), 4, debug.data(), 1, ctx, 0) == kResultDone;
            if (result) {
                if (id) std::memcpy(id, ids.data() + kFirstFlashIdSlot, 8);
            } else {
                setLogInfo(ctx, "dataInVendorCmdReadFlashId Fail");
                SetFirstError(ctx, kFlashIdErrorCode, 1);
            }
        }
    } catch (...) {
        result = 0;
    }
    setLogInfo(ctx, ExitLine("DriveInfoGetFlashID", result));
    return result;
}

}  // namespace fabprobe

using namespace fabprobe;

// HandlerKind::Log matches the step itself, whose own catch writes to the log and opens no box.
extern "C" FABPROBE_API uint8_t VtlPtestCheckRunMode(DriveRef drive, uint8_t* runMode, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestCheckRunMode Exception Error", HandlerKind::Log,
                         [&](LogCtx* ctx) { return PtestCheckRunMode(drive, runMode, ctx); });
}

extern "C" FABPROBE_API uint8_t VtlPtestReadDriveInfo(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                      uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestReadDriveInfo Error", HandlerKind::Box,
                         [&](LogCtx* ctx) { return PtestReadDriveInfo(drive, buffer, sectors, ctx); });
}

// image is not const in the exported signature, but the step takes it as const and does not write
// to it.
extern "C" FABPROBE_API uint8_t VtlPtestDownloadMpisp(DriveRef drive, uint8_t* image, uint32_t sectors,
                                                      uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestDownloadMpisp Error", HandlerKind::Box,
                         [&](LogCtx* ctx) { return PtestDownloadMPISP(drive, image, sectors, ctx); });
}

// flags goes to the reset command as given, whereas the download picks its own reset flags.
extern "C" FABPROBE_API uint8_t VtlPtestResetDrive(DriveRef drive, uint8_t flags, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestResetDrive Error", HandlerKind::Box,
                         [&](LogCtx* ctx) { return PtestDriveReset(drive, flags, ctx); });
}

// The 1 fills the parameter that DriveInfoGetFlashID ignores.
extern "C" FABPROBE_API uint8_t VtlPtestGetFlashId(DriveRef drive, uint8_t* id, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestGetFlashId Exception Error", HandlerKind::Log,
                         [&](LogCtx* ctx) { return DriveInfoGetFlashID(drive, id, 1, ctx); });
}
