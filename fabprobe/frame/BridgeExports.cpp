// The NVMe bridge exports: thin shells that give the program the maker library's drive
// functions and the library's own pass-through road.
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "commands/VendorCommand.h"
#include "fabprobe/FabprobeApi.h"
#include "frame/DriverLibrary.h"
#include "frame/Drives.h"
#include "frame/ErrorBox.h"
#include "frame/Report.h"

namespace {

using namespace fabprobe;

// Opcodes of the NVMe admin command set; they go into byte 0 of the command.
constexpr std::uint8_t kOpcodeSetFeatures = 0x09;
constexpr std::uint8_t kOpcodeFormatNvm = 0x80;
constexpr std::uint32_t kSetFeatureDataBytes = 4096;

// The driver functions are judged in different ways. For an answer of 0x100, WholeIsZero gives 0
// because a high bit is set, LowByteIsZero gives 1, and LowByte hands on the raw value 0. Swapping
// one helper for another changes which answers count as success.
std::uint8_t WholeIsZero(std::int32_t answer) { return answer == 0 ? 1 : 0; }
std::uint8_t LowByteIsZero(std::int32_t answer) { return (answer & 0xFF) == 0 ? 1 : 0; }
std::uint8_t LowByte(std::int32_t answer) { return static_cast<std::uint8_t>(answer & 0xFF); }

// Runs call(index) for a valid drive; 0 for a drive that is not open. Anything thrown (a
// maker-library function that init did not bind included) shows handlerText and answers 0.
template <class Call>
std::uint8_t OnDrive(DriveRef drive, const char* handlerText, Call&& call) {
    // The drive lookup and the call both sit inside the try, so no exception leaves through the
    // extern "C" functions that use this helper.
    try {
        const auto index = DriveIndexOf(drive);
        // No box is shown here, so a 0 with no message can mean a drive that is not open, a
        // refused argument or a failure reported by the driver.
        if (!index) return 0;
        return call(*index);
    } catch (...) {
        showErrorBox(handlerText);
        return 0;
    }
}

// For driver functions that take nothing but the drive index. F is fixed at compile time, so the
// lambda needs no capture, and only an answer that is zero in full counts as success.
template <DriverFunction F>
std::uint8_t DriveControl(DriveRef drive, const char* handlerText) {
    return OnDrive(drive, handlerText, [](std::int32_t index) {
        return WholeIsZero(BoundDriverFunction<F>()(index));
    });
}

}  // namespace

extern "C" {

// Has the library open its drives and hands the caller their numbers. Success means that the call
// completed: a count of 0 drives still answers 1. A null output pointer answers 0 without calling
// the driver.
FABPROBE_API uint8_t VtlNVMeOpenPCIeDrive(int32_t* driveNumbers, uint8_t* driveCount,
                                          uint8_t* report) {
    ReportContext context(report);
    LogCtx* ctx = context.get();
    // Stays 0 unless the whole open sequence finishes, so the null-pointer path needs no branch of
    // its own.
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "Enter VtlNVMeOpenVtlPCIeDrive");
        if (driveNumbers && driveCount) {
            setLogInfo(ctx, "Call NVMeOpenVtlPCIeDrive Func from Driver");
            // Here the low byte of the answer is a drive count, not a status.
            const std::uint8_t reported = LowByte(BoundDriverFunction<DriverFunction::OpenLib>()());
            // The program's table has room for FABPROBE_MAX_DRIVES entries; a larger count
            // would be written past it.
            const std::uint8_t count = reported > FABPROBE_MAX_DRIVES ? FABPROBE_MAX_DRIVES : reported;
            *driveCount = count;
            setLogInfo(ctx, "End Call NVMeOpenVtlPCIeDrive Func, the VtlDrive count is " +
                                getDecString(count));
            // Logged only when drives were dropped, so that the log shows why fewer are listed
            // than the driver found.
            if (count != reported) {
                setLogInfo(ctx, "The driver reported " + getDecString(reported) +
                                    " drives; the drive table holds " + getDecString(count));
            }
            // Drive numbers start at 1, while the driver functions take an index from 0: three
            // drives are listed as 1, 2, 3.
            for (std::uint8_t i = 0; i < count; ++i) driveNumbers[i] = i + 1;
            // The capped count is stored, in agreement with the numbers handed out. If something
            // throws before this point, the previous count stays in force.
            gOpenDriveCount.store(count, std::memory_order_relaxed);
            result = 1;
        }
    } catch (...) {
        showErrorBox("Func:VtlNVMeOpenVtlPCIeDrive Exception Error");
        setLogInfo(ctx, "VtlNVMeOpenVtlPCIeDrive Exception Error");
        result = 0;
    }
    setLogInfo(ctx, "End VtlNVMeOpenVtlPCIeDrive");
    return result;
}

FABPROBE_API uint8_t VtlNVMeClosePCIeDrive(void) {
    try {
        // Cleared before the driver is called, so the count is 0 even when CloseLib is unbound and
        // throws.
        gOpenDriveCount.store(0, std::memory_order_relaxed);
        BoundDriverFunction<DriverFunction::CloseLib>()();
        return 1;
    } catch (...) {
        showErrorBox("Func:VtlNVMeCloseVTLPCIeDrive Exception Error");
        return 0;
    }
}

// Sends a command with a caller-chosen opcode. CDW10 is not a parameter because it is derived from
// sectors, and success is judged by the low byte of the answer.
FABPROBE_API uint8_t VtlNVMePassThrough(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                        uint8_t opcode, uint32_t cdw12, uint32_t cdw13,
                                        uint32_t cdw14, uint32_t cdw15) {
    return OnDrive(drive, "Func:VtlNVMePassThrough Exception Error", [&](std::int32_t index) -> std::uint8_t {
        // Keeps the byte length within 32 bits; without it a huge sector count would wrap to a
        // small transfer length.
        if (sectors > std::numeric_limits<std::uint32_t>::max() / kSectorBytes) return 0;
        // A null buffer is accepted only for a command that moves no data.
        if (sectors != 0 && !buffer) return 0;
        NvmeVendorCommand command;
        command.bytes[0] = opcode;
        // The same transfer is stated twice: in dwords inside the command, and in bytes to
        // NvmePassThrough below. Both must come from the same sector count.
        command.SetDword(NvmeVendorCommand::kCdw10, sectors * kDwordsPerSector);
        command.SetDword(NvmeVendorCommand::kCdw12, cdw12);
        command.SetDword(NvmeVendorCommand::kCdw13, cdw13);
        command.SetDword(NvmeVendorCommand::kCdw14, cdw14);
        command.SetDword(NvmeVendorCommand::kCdw15, cdw15);
        return LowByteIsZero(NvmePassThrough(index, buffer, sectors * kSectorBytes, &command));
    });
}

// The buffer must have room for all the requested sectors, since only null is checked.
FABPROBE_API uint8_t VtlNVMeReadSector(DriveRef drive, uint32_t lba, uint32_t sectors, uint8_t* buffer) {
    return OnDrive(drive, "Func:VtlNVMeReadSector Exception Error", [&](std::int32_t index) -> std::uint8_t {
        if (!buffer) return 0;
        return LowByteIsZero(BoundDriverFunction<DriverFunction::ReadSector>()(index, lba, sectors, buffer));
    });
}

FABPROBE_API uint8_t VtlNVMeWriteSector(DriveRef drive, uint32_t lba, uint32_t sectors, uint8_t* buffer) {
    return OnDrive(drive, "Func:VtlNVMeWriteSector Exception Error", [&](std::int32_t index) -> std::uint8_t {
        // A buffer is demanded even for 0 sectors, unlike in VtlNVMePassThrough.
        if (!buffer) return 0;
        return LowByteIsZero(
            BoundDriverFunction<DriverFunction::WriteDiskSector>()(index, lba, sectors, buffer));
    });
}

// Written out instead of using OnDrive because its steps and its exception also go to the log. A
// drive that is not open or a null buffer leaves only the Enter and End lines and answers 0.
FABPROBE_API uint8_t VtlNVMeIdentifyDevice(DriveRef drive, uint8_t* buffer, uint32_t /*notRead*/,
                                           uint32_t namespaceId, uint8_t controller,
                                           uint8_t* report) {
    ReportContext context(report);
    LogCtx* ctx = context.get();
    setLogInfo(ctx, "Enter VtlNVMeIdentifyDevice");
    std::uint8_t result = 0;
    try {
        const auto index = DriveIndexOf(drive);
        if (index && buffer) {
            // Adds 1 to the index so that the log shows the drive number the caller knows.
            setLogInfo(ctx, "Call VtlNVMeIdentifyDevice from Driver, uhndlpDrive " +
                                getDecString(*index + 1) + " u32NameSpaceId=" +
                                std::to_string(namespaceId) + " uIdentifyController=" +
                                getDecString(controller));
            // The driver's low byte is returned as it is, with no test for zero, so here a 0 from
            // the driver reads the same as a failed call. Any nonzero controller value is passed
            // on as 1, though the log above shows the original.
            result = LowByte(BoundDriverFunction<DriverFunction::IdentifyDeviceNVMe>()(
                *index, buffer, namespaceId, controller != 0 ? 1 : 0));
            setLogInfo(ctx, "End VtlNVMeIdentifyDevice from Driver, uStatus = " + getDecString(result));
        }
    } catch (...) {
        showErrorBox("Func:VtlNVMeIdentifyDevice Exception Error");
        setLogInfo(ctx, "VtlNVMeIdentifyDevice Exception Error");
        result = 0;
    }
    setLogInfo(ctx, "End VtlNVMeIdentifyDevice");
    return result;
}

// This and the other DriveControl exports differ only in the bound function and the box text.
FABPROBE_API uint8_t VtlNVMeStopDevDriver(DriveRef drive) {
    return DriveControl<DriverFunction::StopDeviceDriverNVMe>(drive, "Func:VtlNVMeStopDevDriver Exception Error");
}

FABPROBE_API uint8_t VtlNVMeRecoveryDevDriver(DriveRef drive) {
    return DriveControl<DriverFunction::RecoveryDeviceDriverNVMe>(
        drive, "Func:VtlNVMeRecoveryDevDriver Exception Error");
}

// The driver takes the time-out as 16 bits, so the usable range is 0 to 65535; 70000 would arrive
// as 4464.
FABPROBE_API uint8_t VtlNVMeSetDevTimeOut(DriveRef drive, uint32_t timeOut) {
    return OnDrive(drive, "Func:VtlNVMeSetDevTimeOut Exception Error", [&](std::int32_t index) {
        return WholeIsZero(BoundDriverFunction<DriverFunction::SetDeviceTimeOutNVMe>()(
            index, static_cast<std::uint16_t>(timeOut)));
    });
}

FABPROBE_API uint8_t VtlNVMeBusChange(DriveRef drive) {
    return DriveControl<DriverFunction::BusChangedNVMe>(drive, "Func:NVMeBusChange Exception Error");
}

FABPROBE_API uint8_t VtlNVMeSCSICdbPassthru(DriveRef drive, uint8_t value1, uint32_t value2,
                                            uint8_t value3, uint32_t value4, uint32_t value5) {
    return OnDrive(drive, "Func:VtlNVMeSCSICdbPassthru Exception Error", [&](std::int32_t index) {
        // Returns the driver's low byte unchanged, so the caller interprets it; 0 is also the
        // answer for a drive that is not open.
        return LowByte(BoundDriverFunction<DriverFunction::SCSICDBPassThru>()(index, value1, value2,
                                                                             value3, value4, value5));
    });
}

// CDW10 to CDW15 go out exactly as given. CDW10 is not computed from a length here, because Set
// Features uses it to select the feature.
FABPROBE_API uint8_t VtlNVMeSetFeature(DriveRef drive, uint32_t cdw10, uint32_t cdw11, uint32_t cdw12,
                                       uint32_t cdw13, uint32_t cdw14, uint32_t cdw15) {
    return OnDrive(drive, "Func:VtlNVMeSetFeature Exception Error", [&](std::int32_t index) -> std::uint8_t {
        // Zero-filled by the trailing parentheses, so features that carry a data structure receive
        // zeros and not leftover memory. The buffer is local, so nothing placed in it reaches the
        // caller.
        std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[kSetFeatureDataBytes]());
        // The nothrow form turns a failed allocation into a plain 0 without the exception box.
        if (!data) return 0;
        NvmeVendorCommand command;
        command.bytes[0] = kOpcodeSetFeatures;
        command.SetDword(NvmeVendorCommand::kCdw10, cdw10);
        command.SetDword(NvmeVendorCommand::kCdw11, cdw11);
        command.SetDword(NvmeVendorCommand::kCdw12, cdw12);
        command.SetDword(NvmeVendorCommand::kCdw13, cdw13);
        command.SetDword(NvmeVendorCommand::kCdw14, cdw14);
        command.SetDword(NvmeVendorCommand::kCdw15, cdw15);
        return LowByteIsZero(NvmePassThrough(index, data.get(), kSetFeatureDataBytes, &command));
    });
}

FABPROBE_API uint8_t VtlNVMePowerManageDisable(DriveRef drive) {
    return DriveControl<DriverFunction::PowerManagementDisableNVMe>(
        drive, "Func:VtlNVMePowerManageDisable Exception Error");
}

FABPROBE_API uint8_t VtlNVMePowerManageEnable(DriveRef drive) {
    return DriveControl<DriverFunction::PowerManagementEnableNVMe>(
        drive, "Func:VtlNVMePowerManageEnable Exception Error");
}

FABPROBE_API uint8_t VtlNVMeIssueShutDownNotification(DriveRef drive) {
    return DriveControl<DriverFunction::IssueShutdownNotificationNVMe>(
        drive, "Func:VtlNVMeIssueShutDownNotification Exception Error");
}

// The three values go to the driver in the order given, unexamined. Success needs the whole answer
// to be zero, whereas VtlNVMeReadLba looks only at the low byte.
FABPROBE_API uint8_t VtlNVMeWriteLba(DriveRef drive, uint8_t* buffer, uint32_t value1, uint32_t value2,
                                     uint32_t value3) {
    return OnDrive(drive, "Func:VtlNVMeWriteLba Exception Error", [&](std::int32_t index) -> std::uint8_t {
        if (!buffer) return 0;
        return WholeIsZero(
            BoundDriverFunction<DriverFunction::NVMeWriteLba>()(index, buffer, value1, value2, value3));
    });
}

FABPROBE_API uint8_t VtlNVMeReadLba(DriveRef drive, uint8_t* buffer, uint32_t value1, uint32_t value2,
                                    uint32_t value3) {
    return OnDrive(drive, "Func:VtlNVMeReadLba Exception Error", [&](std::int32_t index) -> std::uint8_t {
        if (!buffer) return 0;
        return LowByteIsZero(
            BoundDriverFunction<DriverFunction::NVMeReadLba>()(index, buffer, value1, value2, value3));
    });
}

// Format NVM destroys the data in the namespace, and nothing here asks for confirmation, so that
// is up to the caller.
FABPROBE_API uint8_t VtlNVMeFormat(DriveRef drive) {
    return OnDrive(drive, "Func:VtlNVMeFormat Exception Error", [](std::int32_t index) {
        NvmeVendorCommand command;
        command.bytes[0] = kOpcodeFormatNvm;
        // The target is fixed at namespace 1, and the command carries no data, hence the null
        // buffer and zero length.
        command.SetDword(NvmeVendorCommand::kNsid, 1);
        return LowByteIsZero(NvmePassThrough(index, nullptr, 0, &command));
    });
}

// The driver is given no length, so the caller must know how much it writes and size the buffer
// for it.
FABPROBE_API uint8_t VtlNVMeReadPfaInfo(DriveRef drive, uint8_t* buffer) {
    return OnDrive(drive, "Func:VtlNVMeReadPfaInfo Exception Error", [&](std::int32_t index) -> std::uint8_t {
        if (!buffer) return 0;
        return WholeIsZero(BoundDriverFunction<DriverFunction::READPFAINFO>()(index, buffer));
    });
}

}  // extern "C"
