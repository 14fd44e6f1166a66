// The vendor-command exports: each hands the caller's arguments to one command function with
// a debug buffer of its own and the caller's report as the log, and returns the command's byte.
#include <array>
#include <cstring>
#include <string>

#include "commands/ResetCpu.h"
#include "commands/VendorCommand.h"
#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"

namespace fabprobe {
namespace {

using DebugBuffer = std::array<std::uint8_t, debuginfo::kSize>;

// The wrapper of the exports that take a report: the command runs with the report as its log;
// an exception reaching here is logged under the export's name.
template <class Command>
std::uint8_t WithReport(const char* exportName, std::uint8_t* report, Command&& command) noexcept {
    // Two nested handlers are needed because the log lives inside the outer block. The inner one
    // can still write to the report; the outer one catches what fails before the log exists or
    // while it is being written. Together with noexcept they keep C++ exceptions from crossing
    // into a C caller.
    try {
        // Declared outside the inner try so that it is still alive in the inner handler. Moved
        // inside, it would be destroyed by unwinding before the error line could be logged.
        ReportContext context(report);
        try {
            // The result byte is taken before the context is destroyed. The command runs here and
            // now, which is why the exports may capture their parameters by reference.
            return command(context.get());
        } catch (...) {
            // For the RAM read the line is "Func:VtlDataInVendorCmdReadRam Error". Building the
            // string can itself throw when memory runs out; that exception leaves this handler and
            // ends in the outer one.
            setLogInfo(context.get(), std::string("Func:") + exportName + " Error");
            return kResultFailed;
        }
    } catch (...) {
        // Nothing is logged on this path, so the failure byte is the only sign the caller gets. It
        // is the same byte a command returns when it fails normally.
        return kResultFailed;
    }
}

// For exports whose C signature has no report. The command gets no log argument, and an exception
// becomes the plain failure byte, with no record of which export raised it.
template <class Command>
std::uint8_t WithoutReport(Command&& command) noexcept {
    try {
        return command();
    } catch (...) {
        return kResultFailed;
    }
}

}  // namespace
}  // namespace fabprobe

using namespace fabprobe;

extern "C" {

// buffer must hold sectors * 512 bytes, so 8 sectors need 4096. The pointer goes straight to the
// command and no copy is made here. The same holds for the other exports that take a sector count.
FABPROBE_API uint8_t VtlDataInVendorCmdReadDriveInfo(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                     uint8_t* report) {
    // The name is written out by hand in each export and ends up in the error line, so a copied
    // export needs its string changed too, or its exceptions are logged under the wrong name.
    return WithReport("VtlDataInVendorCmdReadDriveInfo", report, [&](LogCtx* ctx) {
        // The braces zero the whole array, so bytes the command leaves alone read as 0 and not as
        // stack leftovers. The buffer lives inside the lambda and is gone when the call returns;
        // the caller sees none of it directly.
        DebugBuffer debug{};
        // The 1 is the debug length in sectors, not bytes, and has to agree with the size of
        // DebugBuffer: one sector is 512 bytes. Raising it without enlarging the array would let
        // the command write past its end.
        return dataInVendorCmdReadDriveInfo(drive, buffer, sectors, debug.data(), 1, ctx);
    });
}

FABPROBE_API uint8_t VtlDataInVendorCmdReadWproPage(DriveRef drive, uint8_t* buffer, uint32_t sectors, uint8_t p1,
                                                    uint8_t p2, uint8_t* report) {
    return WithReport("VtlDataInVendorCmdReadWproPage", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return dataInVendorCmdReadWproPage(drive, buffer, sectors, p1, p2, debug.data(), 1, ctx);
    });
}

FABPROBE_API uint8_t VtlDataInVendorCmdReadFlashId(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                   uint8_t* report) {
    return WithReport("VtlDataInVendorCmdReadFlashId", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        // The last argument is the flash index, fixed at 0 because the C signature offers no way
        // to choose one.
        return dataInVendorCmdReadFlashId(drive, buffer, sectors, debug.data(), 1, ctx, 0);
    });
}

// The export says Ram where the command behind it says Memory; a search for the command under the
// export's name finds nothing. The write side uses Ram in both names.
FABPROBE_API uint8_t VtlDataInVendorCmdReadRam(DriveRef drive, uint8_t* buffer, uint32_t sectors, uint32_t address,
                                               uint8_t* report) {
    return WithReport("VtlDataInVendorCmdReadRam", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return dataInVendorCmdReadMemory(drive, buffer, sectors, address, debug.data(), 1, ctx);
    });
}

FABPROBE_API uint8_t VtlDataInVendorCmdFlashConnectivityTest(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                             uint8_t p1, uint8_t p2, uint8_t* report) {
    return WithReport("VtlDataInVendorCmdFlashConnectivityTest", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return dataInVendorCmdFlashConnectivityTest(drive, buffer, sectors, p1, p2, debug.data(), 1, ctx);
    });
}

// The C parameter order differs from the command's: here the coordinates follow the sector count
// directly, while the command wants the debug pair between them. Keep that reordering when copying
// the call, since the debug length and block are both integers.
FABPROBE_API uint8_t VtlDataInVendorCmdReadPhysicalPage(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                        uint16_t block, uint16_t page, uint8_t channel, uint8_t ce,
                                                        uint8_t die, uint8_t plane, uint8_t extra, uint8_t mode,
                                                        uint8_t* report) {
    return WithReport("VtlDataInVendorCmdReadPhysicalPage", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return dataInVendorCmdReadPhysicalPage(drive, buffer, sectors, debug.data(), 1, block, page, channel, ce, die,
                                               plane, extra, mode, ctx);
    });
}

FABPROBE_API uint8_t VtlDataInVendorCmdReadDistribution(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                        uint16_t block, uint16_t page, uint8_t channel, uint8_t ce,
                                                        uint8_t die, uint8_t plane, uint8_t mode, uint8_t* report) {
    return WithReport("VtlDataInVendorCmdReadDistribution", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return dataInVendorCmdReadDistribution(drive, buffer, sectors, debug.data(), 1, block, page, channel, ce, die,
                                               plane, mode, ctx);
    });
}

FABPROBE_API uint8_t VtlDataInVendorCmdLba2Pba(DriveRef drive, uint32_t lba, uint8_t* buffer, uint32_t sectors,
                                               uint8_t* report) {
    return WithReport("VtlDataInVendorCmdLba2Pba", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return dataInVendorCmdLba2Pba(drive, lba, buffer, sectors, debug.data(), 1, ctx);
    });
}

// out points to a single 32-bit value, not to a sector buffer. A successful call can still store
// 0xFFFFFFFF, meaning that the page maps to no sector, so check both the result byte and the
// value.
FABPROBE_API uint8_t VtlDataInVendorCmdPba2Lba(DriveRef drive, uint32_t* out, uint16_t block, uint16_t page,
                                               uint8_t channel, uint8_t ce, uint8_t die, uint8_t plane, uint8_t index,
                                               uint8_t* report) {
    // The command takes no log, so the context goes unused and the report gets a line from here
    // only if an exception is thrown. There is no debug buffer either, because the command has no
    // parameter for one.
    return WithReport("VtlDataInVendorCmdPba2Lba", report, [&](LogCtx*) {
        return dataInVendorCmdPba2Lba(drive, out, block, page, channel, ce, die, plane, index);
    });
}

FABPROBE_API uint8_t VtlDataInVendorCmdReadGlobEraseCnt(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                        uint8_t* report) {
    return WithReport("VtlDataInVendorCmdReadGlobEraseCnt", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return dataInVendorCmdReadGlobEraseCnt(drive, buffer, sectors, debug.data(), 1, ctx);
    });
}

FABPROBE_API uint8_t VtlDataInVendorCmdReadPhysicalPageForRDT(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                              uint16_t block, uint16_t page, uint8_t channel,
                                                              uint8_t ce, uint8_t die, uint8_t plane, uint8_t extra,
                                                              uint8_t mode, uint8_t* report) {
    return WithReport("VtlDataInVendorCmdReadPhysicalPageForRDT", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return dataInVendorCmdReadPhysicalPageForRDT(drive, buffer, sectors, debug.data(), 1, block, page, channel, ce,
                                                     die, plane, extra, mode, ctx);
    });
}

FABPROBE_API uint8_t VtlDataInVendorCmdReadGlobReadCnt(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                       uint8_t* report) {
    return WithReport("VtlDataInVendorCmdReadGlobReadCnt", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return dataInVendorCmdReadGlobReadCnt(drive, buffer, sectors, debug.data(), 1, ctx);
    });
}

// report comes before block here, whereas the other exports that take a report have it last. The
// order is part of the C interface, so moving it would break existing callers.
FABPROBE_API uint8_t VtlDataInVendorCmdBlkGetDiffAddr(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                      uint8_t* report, uint16_t block) {
    return WithReport("VtlDataInVendorCmdBlkGetDiffAddr", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return dataInVendorCmdBlkGetDiffAddr(drive, buffer, sectors, debug.data(), 1, ctx, block);
    });
}

// The caller cannot state a buffer size: 7168 bytes must be available at buffer, as
// kHmbInfoSectors sets.
FABPROBE_API uint8_t VtlDataInVendorCmdReadHmbInfo(DriveRef drive, uint8_t* buffer) {
    return WithoutReport([&] { return dataInVendorCmdReadHmbInfo(drive, buffer); });
}

FABPROBE_API uint8_t VtlDataOutVendorCmdDownloadFirmware(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                         uint8_t chunkFlag, uint32_t offset, uint8_t lastFlag,
                                                         uint8_t* report) {
    return WithReport("VtlDataOutVendorCmdDownloadFirmware", report, [&](LogCtx* ctx) {
        // offset is passed on unchanged, so the command's limit binds callers of this export too.
        // It counts sectors: byte position 65536 of an image is offset 128, and the highest offset
        // allowed is 0xFFFFFF. No debug buffer is made, as the command takes none.
        return dataOutVendorCmdDownloadFirmware(drive, buffer, sectors, chunkFlag, offset, lastFlag, ctx);
    });
}

FABPROBE_API uint8_t VtlDataOutVendorCmdWriteRam(DriveRef drive, uint8_t* buffer, uint32_t sectors, uint32_t address,
                                                 uint8_t* report) {
    return WithReport("VtlDataOutVendorCmdWriteRam", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return dataOutVendorCmdWriteRam(drive, buffer, sectors, address, debug.data(), 1, ctx);
    });
}

FABPROBE_API uint8_t VtlDataOutVendorCmdWritePhysicalPage(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                          uint16_t block, uint16_t page, uint8_t channel, uint8_t ce,
                                                          uint8_t die, uint8_t plane, uint8_t extra, uint8_t mode,
                                                          uint8_t* report) {
    return WithReport("VtlDataOutVendorCmdWritePhysicalPage", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        // extra is handed over to match the command's signature but does not reach the drive, so
        // changing it does not change what is written.
        return dataOutVendorCmdWritePhysicalPage(drive, buffer, sectors, debug.data(), 1, block, page, channel, ce,
                                                 die, plane, extra, mode, ctx);
    });
}

FABPROBE_API uint8_t VtlDataOutVendorCmdProgSpiRom(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                   uint8_t* report) {
    // The return type is spelled out because the two returns disagree: the literal 0 is an int and
    // the debug byte is a uint8_t, so the compiler could not deduce one type for the lambda.
    return WithReport("VtlDataOutVendorCmdProgSpiRom", report, [&](LogCtx* ctx) -> std::uint8_t {
        DebugBuffer debug{};
        // The completion flag is what the program judges; a command that failed, or whose debug
        // read failed, leaves it 0.
        if (dataOutVendorCmdProgSpiRom(drive, buffer, sectors, debug.data(), 1, ctx) != kResultDone) return 0;
        // Unlike the other exports, this one does not return the command's own byte. A result of
        // 2, no transfer buffer, has already become 0 above, so the caller cannot tell it from a
        // failed command. After a done result the flag is returned as it stands in the debug data.
        return debug[debuginfo::kCompletion];
    });
}

// The C caller passes no length, so buffer must always be 4096 bytes, with the parameter bytes
// filled in before the call. The same goes for the other GreyBox exports that take a buffer.
FABPROBE_API uint8_t VtlDataInVendorCmdGreyBoxPre(DriveRef drive, uint8_t* buffer) {
    return WithoutReport([&] { return dataInVendorCmdGreyBoxPre(drive, buffer, kGreyBoxSectors); });
}

FABPROBE_API uint8_t VtlDataInVendorCmdGreyBoxTrig(DriveRef drive, uint8_t* buffer) {
    return WithoutReport([&] { return dataInVendorCmdGreyBoxTrig(drive, buffer, kGreyBoxSectors); });
}

FABPROBE_API uint8_t VtlDataInVendorCmdGreyBoxDone(DriveRef drive, uint8_t* buffer) {
    return WithoutReport([&] { return dataInVendorCmdGreyBoxDone(drive, buffer, kGreyBoxSectors); });
}

FABPROBE_API uint8_t VtlDataOutVendorCmdGreyBoxTrig(DriveRef drive, uint8_t* buffer) {
    return WithoutReport([&] { return dataOutVendorCmdGreyBoxTrig(drive, buffer, kGreyBoxSectors); });
}

FABPROBE_API uint8_t VtlDataInVendorCmdGreyBoxInit(DriveRef drive, uint8_t param) {
    return WithoutReport([&] { return dataInVendorCmdGreyBoxInit(drive, param); });
}

FABPROBE_API uint8_t VtlDataInVendorCmdGreyBoxDeepErase(DriveRef drive) {
    return WithoutReport([&] { return dataInVendorCmdGreyBoxDeepErase(drive); });
}

// Takes no page, as the erase works on a block. With no data buffer involved, the debug pair moves
// to the front of the command's arguments, ahead of block.
FABPROBE_API uint8_t VtlNonDataVendorCmdErasePhysicalBlock(DriveRef drive, uint16_t block, uint8_t channel,
                                                           uint8_t ce, uint8_t die, uint8_t plane, uint8_t mode,
                                                           uint8_t* report) {
    return WithReport("VtlNonDataVendorCmdErasePhysicalBlock", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return nonDataVendorCmdErasePhysicalBlock(drive, debug.data(), 1, block, channel, ce, die, plane, mode, ctx);
    });
}

// The command comes from ResetCpu.h and not from the list in VendorCommands.h, but it is wrapped
// in the same way, with its own debug buffer and the report as log.
FABPROBE_API uint8_t VtlNonDataVendorCmdResetCpu(DriveRef drive, uint8_t flags, uint8_t* report) {
    return WithReport("VtlNonDataVendorCmdResetCpu", report, [&](LogCtx* ctx) {
        DebugBuffer debug{};
        return nonDataVendorCmdResetCpu(drive, flags, debug.data(), 1, ctx);
    });
}

FABPROBE_API uint8_t VtlNonDataVendorCmdJumpCode(DriveRef drive, uint32_t address, uint8_t* report) {
    // The command accepts neither a log nor a debug buffer, so the report is used only to record
    // an exception. An ordinary failure shows in the returned byte alone.
    return WithReport("VtlNonDataVendorCmdJumpCode", report,
                      [&](LogCtx*) { return nonDataVendorCmdJumpCode(drive, address); });
}

}  // extern "C"
