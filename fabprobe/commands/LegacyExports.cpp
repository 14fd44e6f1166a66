// The legacy-handle exports: the mailbox protocol on a drive the caller opened itself as a
// physical drive. Each takes the address of the caller's handle, catches whatever its work
// throws (box with its own text, result 0) and reports into the caller's block where it takes
// one; a null report drops the lines and codes.
#include <cstring>

#include "commands/LegacyCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "frame/ErrorBox.h"
#include "frame/LittleEndian.h"
#include "platform/Clock.h"
#include "steps/BadBlockTables.h"
#include "steps/LegacySteps.h"

namespace fabprobe {
namespace {

// Indices of 32-bit words in the drive setting table, not byte offsets: word 14 starts at byte 56
// and word 18 at byte 72.
constexpr std::size_t kBlockNumPreCmdWord = 14;
constexpr std::size_t kProgramAllModeWord = 18;
// The same length told twice, in sectors for the read and in bytes for the offsets: 32 * 512 =
// 16384. Change both together, or the slots overlap or leave gaps.
constexpr std::uint16_t kReadPhyPageSlotSectors = 32;
constexpr std::uint32_t kReadPhyPageSlotBytes = 16384;

// Runs the body and hands its result on unchanged; an exception becomes the box and 0. The exports
// are called through a C interface, so no exception may pass this point, and noexcept would end
// the process if one did.
template <class Body>
std::uint8_t Guarded(const char* boxText, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        // Showing the box may throw as well. Inside a noexcept function that would terminate the
        // process, so a second exception is dropped and the result is still 0.
        try {
            showErrorBox(boxText);
        } catch (...) {
        }
        return 0;
    }
}

// The handle the caller holds, as the protocol functions take it: by address.
class HeldHandle {
public:
    // A null address gives a null handle instead of a dereference here; sendSCSICmd later answers
    // a null handle with 0. The handle is only borrowed: nothing in this class closes it, so it
    // stays the caller's.
    explicit HeldHandle(const LegacyDriveHandle* drive)
        : handle_(drive ? static_cast<platform::DeviceHandle*>(*drive) : nullptr) {}
    // The pointer leads into this object and is valid only while the object lives. That is why
    // each export keeps its HeldHandle as a local for the whole body.
    DriveHandle* get() { return &handle_; }

private:
    DriveHandle handle_;
};

// Local wall-clock time as seconds since midnight, 0 to 86399: 01:02:03 gives 3600 + 120 + 3 =
// 3723.
std::uint32_t SecondsOfDay() {
    const platform::LocalTime now = platform::CurrentClock().Now();
    return static_cast<std::uint32_t>(now.hour * 3600 + now.minute * 60 + now.second);
}

}  // namespace
}  // namespace fabprobe

using namespace fabprobe;

extern "C" {

// Works in two stages: the page command brings one sector into data and fills the header, then the
// header tells where in the drive's memory the planes lie, and these are read in 16384-byte slots
// behind that first sector. The caller's buffer must hold 512 + 16384 * b5 bytes, with b5 as
// adjusted below; for b5 = 4 that is 66048.
FABPROBE_API uint8_t VTL_Read_Phy_Page(const LegacyDriveHandle* drive, uint8_t* data, uint16_t notUsed, uint16_t w1,
                                       uint16_t w2, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                                       uint8_t b6, uint8_t b7, uint8_t* header, uint16_t headerSectors) {
    (void)notUsed;
    return Guarded("Func:VTL_Read_Phy_Page Error", [&]() -> std::uint8_t {
        HeldHandle handle(drive);
        // This test must see the caller's b5, before the next line changes it. With b5 = 3, b4 is
        // cleared and b5 then becomes 1; with b5 = 0, b5 also becomes 1 but b4 is kept.
        if (b5 > 1) b4 = 0;
        // From here on b5 is 1, 2 or 4. It goes to the drive in the command and is also the number
        // of slots read below, so both always agree.
        if (b5 != 1 && b5 != 2 && b5 != 4) b5 = 1;
        const std::uint8_t page = rdVndrCmdReadPhyPage(handle.get(), data, 1, w1, w2, {b1, b2, b3, b4, b5, b6, b7},
                                                       header, headerSectors);
        // Without a header there is no page-buffer address to read the planes from.
        const bool haveHeader = header && headerSectors > 0;
        // A header whose first byte is 1 suppresses this box even if the page command did not
        // return 1. The box does not end the call; the plane reads still follow when there is a
        // header.
        if ((!haveHeader || header[0] != 1) && page != 1) showErrorBox("Func:VTL_Read_Phy_Page Error-1");
        std::uint8_t result = page;
        if (haveHeader) {
            // Bytes 16 to 19 of the header, lowest byte first: 00 40 00 00 is address 0x4000. At
            // least one header sector is present here, so these bytes lie inside the caller's
            // buffer.
            const std::uint32_t address = ReadLe32(header + 16);
            for (std::uint32_t slot = 0; slot < b5; ++slot) {
                // Source and target advance by the same step. Slot 0 goes to data + 512, slot 1
                // comes from address + 16384 and goes to data + 16896, leaving the sector of the
                // page command untouched.
                result |= rdVndrCmdReadMemory(handle.get(), data + 512 + kReadPhyPageSlotBytes * slot,
                                              address + kReadPhyPageSlotBytes * slot, kReadPhyPageSlotSectors);
            }
        }
        if (result != 1) showErrorBox("Func:VTL_Read_Phy_Page Error-2");
        return result;
    });
}

// All parameters go through as given; b4 and b5 are not adjusted here as they are in
// VTL_Read_Phy_Page.
FABPROBE_API uint8_t VTL_Program_Phy_Page(const LegacyDriveHandle* drive, uint8_t* data, uint16_t dataSectors,
                                          uint16_t w1, uint16_t w2, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                          uint8_t b5, uint8_t b6, uint8_t b7, uint8_t* header,
                                          uint16_t headerSectors) {
    return Guarded("Func:VTL_Program_Phy_Page Error", [&] {
        HeldHandle handle(drive);
        return rdVndrCmdProgramPhyPage(handle.get(), data, dataSectors, w1, w2, {b1, b2, b3, b4, b5, b6, b7}, header,
                                       headerSectors);
    });
}

FABPROBE_API uint8_t VTL_Erase_Phy_block(const LegacyDriveHandle* drive, uint8_t* data, uint16_t dataSectors,
                                         uint16_t w1, uint16_t w2, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                         uint8_t b5, uint8_t b6, uint8_t b7, uint8_t* header,
                                         uint16_t headerSectors) {
    return Guarded("Func:Erase_Phy_block Error", [&] {
        HeldHandle handle(drive);
        return rdVndrCmdErasePhyBlock(handle.get(), data, dataSectors, w1, w2, {b1, b2, b3, b4, b5, b6, b7}, header,
                                      headerSectors);
    });
}

FABPROBE_API uint8_t VTLReadRunBadBlock(const LegacyDriveHandle* drive, uint8_t* out, uint8_t* report) {
    return Guarded("Func:VTLReadRunBadBlock Error", [&] {
        HeldHandle handle(drive);
        // Local to the body, so the context is gone before Guarded returns or, after an exception,
        // before it shows the box. No step may keep the pointer from get() beyond its own call.
        ReportContext context(report);
        return rdVndrCmdReadRunBadBlock(handle.get(), out, context.get());
    });
}

// The sector count is a single byte, so one call can announce at most 255 sectors of image.
FABPROBE_API uint8_t VTLPtestLoadDgISP(const LegacyDriveHandle* drive, const uint8_t* image, uint8_t imageSectors,
                                       uint8_t* report) {
    return Guarded("Func:VTLPtestLoadDgISP Error", [&] {
        HeldHandle handle(drive);
        ReportContext context(report);
        return PtestLoadDgISP(handle.get(), image, imageSectors, context.get());
    });
}

// paramTable is not const here, unlike in VTLReadMPInfo, so the step is free to change the
// caller's table.
FABPROBE_API uint8_t VTLPtestRebuildSysIndex(const LegacyDriveHandle* drive, uint8_t* paramTable, uint8_t* report) {
    return Guarded("Func:VTLPtestRebuildSysIndex Error", [&] {
        HeldHandle handle(drive);
        ReportContext context(report);
        return PtestRebuildSysIndex(handle.get(), paramTable, context.get());
    });
}

// Takes no drive handle: it works from the two tables passed in, and the report block goes to the
// step directly instead of through a ReportContext.
FABPROBE_API uint8_t VTLPtestAnalysisBadBlock(const uint8_t* paramTable, const uint8_t* ceMaskStatus, uint8_t* report) {
    return Guarded("Func:VTLPtestAnalysisBadBlock Error",
                   [&] { return PtestAnalysisBadBlock(paramTable, ceMaskStatus, report); });
}

// Takes its two settings from the drive setting table, which must therefore hold at least 73
// bytes, and brackets the programming with log lines for the settings and the elapsed time.
FABPROBE_API uint8_t VTLPtestProgramDummyAll(const LegacyDriveHandle* drive, const uint8_t* mode3Buffer,
                                             const uint8_t* paramTable, const uint8_t* totalStatus, uint8_t* out,
                                             const uint8_t* driveSettingTable, uint8_t* report) {
    // The return type is spelled out because the body returns both the int 1 and a std::uint8_t,
    // from which a lambda cannot deduce one type.
    return Guarded("Func: VTLPtestProgramDummyAll Error", [&]() -> std::uint8_t {
        const std::uint32_t started = SecondsOfDay();
        // Only the low 16 bits of the word count: 0x00010010 gives 0x0010.
        const std::uint16_t perPart = static_cast<std::uint16_t>(ReadLe32(driveSettingTable + 4 * kBlockNumPreCmdWord));
        const std::uint8_t mode = driveSettingTable[4 * kProgramAllModeWord];
        // Zero blocks means there is nothing to do and counts as success. The call ends before the
        // handle and the report are touched, so no log line appears either.
        if (perPart == 0) return 1;
        HeldHandle handle(drive);
        ReportContext context(report);
        setLogInfo(context.get(), "\nProgramDummyAll Mode :\n  BlockNum_PreCMD = 0x" + getHexString(perPart, 4) +
                                      "\n  Mode = 0x" + getHexString(mode, 4));
        const std::uint8_t result = PtestProgramDummyAll(handle.get(), paramTable, mode3Buffer, totalStatus, out, 0, 0,
                                                         mode, context.get(), perPart);
        const std::uint32_t seconds = (SecondsOfDay() - started) & 0xFFFF;
        setLogInfo(context.get(), "ProgramDummyAll Total Time = 0x" + getHexString(seconds, 8) + " sec \n");
        return result;
    });
}

FABPROBE_API uint8_t VTLReadMPInfo(const LegacyDriveHandle* drive, uint8_t* out, const uint8_t* paramTable,
                                   uint8_t* report) {
    // The Done line is written only for result 1. A report with Enter but no Done therefore marks
    // a call that failed or threw.
    return Guarded("Func:VTLReadMPInfo Error", [&] {
        HeldHandle handle(drive);
        ReportContext context(report);
        setLogInfo(context.get(), "\nVTLReadMPInfo:Enter.");
        const std::uint8_t result = PtestReadMPInfo(handle.get(), out, paramTable, context.get());
        if (result == 1) setLogInfo(context.get(), "\nVTLReadMPInfo:Done.");
        return result;
    });
}

FABPROBE_API uint8_t VTLWriteMPInfoEx(const LegacyDriveHandle* drive, const uint8_t* readImage,
                                      const uint8_t* writeImage, const uint8_t* record, const uint8_t* paramTable,
                                      uint8_t* report) {
    return Guarded("Func:nVTLWriteMPInfoEx Error", [&] {
        HeldHandle handle(drive);
        ReportContext context(report);
        return WriteMPInfoEx(handle.get(), readImage, writeImage, record, paramTable, context.get());
    });
}

}  // extern "C"
