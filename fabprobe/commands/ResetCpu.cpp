/*
 * Sends the reset command and brings the drive back to where its debug information can be read.
 * nonDataVendorCmdResetCpu sends the flags byte; once that is accepted, RestartAndReadDebugInfo
 * uses the device attribute to decide whether the driver is stopped and recovered. PowerCycleSlot
 * runs only between the stop and the recovery, and only on request. Progress and failures go to
 * the log context.
 */
#include "commands/ResetCpu.h"

#include <string>

#include "commands/PowerBoard.h"
#include "commands/VendorCommand.h"
#include "commands/VendorCommandRows.h"
#include "frame/Addressing.h"
#include "frame/DriverLibrary.h"
#include "frame/Drives.h"
#include "frame/ErrorBox.h"

namespace fabprobe {
namespace {

// Power-cycles the drive's own slot. The board is looked for by the slot the maker library
// reports for the drive; a board of another slot is never switched (PowerBoard.h).
void PowerCycleSlot(std::int32_t index, LogCtx* ctx) {
    const std::optional<int> slot = PhysicalSlotOf(index);
    std::unique_ptr<platform::DeviceHandle> board;
    if (slot) board = openPowerBoard(*slot);
    // This wait takes place even when no board was found, so a missing board shortens the flow by
    // one wait, not by both.
    delayMs(kPowerBoardWaitMs);
    if (!board) {
        if (!slot) setLogInfo(ctx, "Slot of the drive unknown: no power cycle");
        return;
    }
    DriveHandle handle = board.get();
    setLogInfo(ctx, "Device power off.");
    powerBoardOff(&handle);
    delayMs(kPowerBoardWaitMs);
    setLogInfo(ctx, "Device power on.");
    powerBoardOn(&handle);
}

// After the reset was accepted: the restart the device needs, then the debug read. 1 or 0.
std::uint8_t RestartAndReadDebugInfo(DriveRef drive, std::int32_t index, std::uint8_t flags, std::uint8_t* dbg,
                                     std::uint32_t dn, LogCtx* ctx) {
    const std::uint32_t attribute = BoundDriverFunction<DriverFunction::GetDeviceAttribute>()(index);
    // Either of these bits skips the restart, whatever kRestartDriver says: 0x60000000 goes
    // straight to the debug read, 0x40000000 restarts, and 0 fails below because no bit is set.
    const bool restart = !(attribute & resetattribute::kNoRestart) && !(attribute & resetattribute::kSelfRecovering);
    if (restart) {
        if (!(attribute & resetattribute::kRestartDriver)) {
            setLogInfo(ctx, "ResetCPU GetDeviceAttribute Fail");
            return kResultFailed;
        }
        // A failed stop is only logged. The recovery and the bus change below, by contrast, end
        // the flow with a failure.
        const bool stopped = BoundDriverFunction<DriverFunction::StopDeviceDriverNVMe>()(index) == 0;
        setLogInfo(ctx, stopped ? "Stop Device Driver Success" : "Stop Device Driver Fail");
        if (flags & resetflags::kPowerCycle) PowerCycleSlot(index, ctx);
        // Comes on top of the waits of the power cycle: flags 0x04 with a board found wait 2000 +
        // 2000 + 6000 ms in all, without a board 2000 + 6000 ms.
        delayMs(ResetRestartWaitMs(flags));
        if (BoundDriverFunction<DriverFunction::RecoveryDeviceDriverNVMe>()(index) != 0) {
            setLogInfo(ctx, "Recovery Device Driver Fail");
            return kResultFailed;
        }
        setLogInfo(ctx, "Recovery Device Driver Success");
        if (BoundDriverFunction<DriverFunction::BusChangedNVMe>()(index) != 0) {
            setLogInfo(ctx, "Bus Change Fail");
            return kResultFailed;
        }
        setLogInfo(ctx, "Bus Change Success");
    }
    if (dataInVendorCmdReadVendorCmdDebugInfo(drive, dbg, dn, ctx) != kResultDone) {
        setLogInfo(ctx, "dataInVendorCmdReadVendorCmdDebugInfo Fail in nonDataVendorCmdResetCpu");
        return kResultFailed;
    }
    return kResultDone;
}

}  // namespace

// The long wait is tested first: flags 0x03 give 30000, 0x01 gives 3000, and 0x00 or 0x04 give
// 6000.
std::uint32_t ResetRestartWaitMs(std::uint8_t flags) {
    if (flags & resetflags::kLongWait) return 30000;
    return (flags & resetflags::kShortWait) ? 3000 : 6000;
}

std::uint8_t nonDataVendorCmdResetCpu(DriveRef drive, std::uint8_t flags, std::uint8_t* dbg, std::uint32_t dn,
                                      LogCtx* ctx) {
    try {
        const auto index = DriveIndexOf(drive);
        if (!index) {
            setLogInfo(ctx, "Bad drive or buffer in nonDataVendorCmdResetCpu");
            return kResultFailed;
        }
        VendorParams params;
        params.cdw13 = flags;
        NvmeVendorCommand command = BuildVendorCommand(kOpcodeNonData, rows::kResetCpu.subOp, 0, params);
        // Only the low byte of the result decides; a value such as 0x100 counts as sent.
        const bool sent = (NvmePassThrough(*index, nullptr, 0, &command) & 0xFF) == 0;
        // Logged whether or not the command was accepted, and also when the device later needs no
        // restart and the time is not waited.
        setLogInfo(ctx, "DelayTime: " + std::to_string(ResetRestartWaitMs(flags)));
        if (!sent) {
            setLogInfo(ctx, "ResetCPU NvmePassThrough Fail");
            return kResultFailed;
        }
        setLogInfo(ctx, "ResetCPU NvmePassThrough Success");
        return RestartAndReadDebugInfo(drive, *index, flags, dbg, dn, ctx);
    } catch (...) {
        showErrorBox("Func:nonDataVendorCmdResetCpu Error");
        return kResultFailed;
    }
}

}  // namespace fabprobe
