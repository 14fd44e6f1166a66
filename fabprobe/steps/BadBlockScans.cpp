/*
 * Scans one die's FBlocks in parts and collects their status entries in the caller's table. Each
 * export calls a Ptest step, which reads the settings, has PlanScan cut the die into parts and
 * refuses a die too large for the table. The part loops then go upwards through the die: a set-up
 * command, a data-in command, JudgePart on the debug buffer both commands share, and CopyPart for
 * a valid part. The first part that fails ends the loop with result 0, while the entries of
 * earlier parts stay in the table. Messages and error codes go out through the LogCtx pointer.
 */
#include "steps/BadBlockScans.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/VendorCommand.h"
#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "frame/Addressing.h"
#include "frame/ErrorBox.h"
#include "frame/LittleEndian.h"
#include "frame/StepExport.h"
#include "platform/Clock.h"
#include "steps/BadBlockTables.h"
#include "steps/DriveSettingTable.h"

namespace fabprobe {
namespace {

// DriveSettingTable words the scans read.
constexpr std::size_t kEraseFBlocksPerPart = 13;
constexpr std::size_t kOrgFBlocksPerPart = 15;
constexpr std::size_t kEraseMode = 16;
constexpr std::size_t kOrgMode = 17;
constexpr std::size_t kPageKb = 135;
constexpr std::size_t kPagesPerBlock = 138;
constexpr std::size_t kBlocksPerDie = 139;
constexpr std::size_t kPlanesPerDie = 142;
// Bits 0 and 1 choose pages 0 and 1; bits 2 and 3 choose the last two pages of the block.
constexpr std::size_t kPageSelect = 163;
// Bits 4, 5 and 6 choose columns 0, 6 and 12; bits 0 and 1 choose the columns 0 and 6 bytes past
// the page size.
constexpr std::size_t kColumnSelect = 164;
constexpr std::size_t kReadOptionA = 165;
constexpr std::size_t kReadOptionB = 166;

// ScanOrgBadBlockParam, the set-up sector of one part of the original scan.
namespace orgparam {
constexpr std::size_t kFirstFBlock = 0;
constexpr std::size_t kLastFBlock = 2;
constexpr std::size_t kMode = 4;
constexpr std::size_t kOptionA = 5;
constexpr std::size_t kOptionB = 6;
constexpr std::size_t kOptionC = 7;
// The page list takes bytes 8 to 17 and the column list 18 to 31. FillOrgParameters presets both
// with a single 24-byte fill, so they must stay adjacent and in this order.
constexpr std::size_t kPageList = 8;     // five u16
constexpr std::size_t kPageListEntries = 5;
constexpr std::size_t kColumnList = 18;  // seven u16
constexpr std::size_t kColumnListEntries = 7;
constexpr std::size_t kFBlocksPerPart = 32;
}  // namespace orgparam

std::string Hex(std::uint32_t value, std::uint8_t digits) { return getHexString(value, digits); }
std::string Dec(std::uint32_t value) { return std::to_string(value); }

// How a scan cuts one die's FBlocks into parts. A part's transfer covers every one of its
// FBlocks: a part size that is not a multiple of eight FBlocks (one sector of entries) is
// rounded up, so every entry lands at its own FBlock and none is cut off. The erase scan never
// transfers more than the die holds; the original scan transfers whole parts, also the last,
// shorter one, because the firmware sizes its scan by the transfer it is asked for.
enum class PartTransfer : std::uint8_t { CappedAtDie, WholePart };

// A default plan has no parts, so the loops send nothing. First and Last are meaningful only for
// part < partCount; with fblocksPerDie at 0 the subtraction in Last would wrap.
struct ScanPlan {
    std::uint32_t fblocksPerDie = 0;
    std::uint16_t fblocksPerPart = 0;
    std::uint32_t partCount = 0;
    std::uint32_t sectorsPerPart = 0;
    // The transfer holds more than the part's own entries (a part size not a multiple of
    // eight): only the part's own entries are taken from it.
    bool ownEntriesOnly = false;

    // The 16-bit result is enough because TooManyFBlocks turns away dies of more than 4096 FBlocks
    // before a loop asks for a part.
    std::uint16_t First(std::uint32_t part) const { return static_cast<std::uint16_t>(part * fblocksPerPart); }
    // Inclusive, and cut at the end of the die: with 1000 FBlocks in parts of 300, part 3 starts
    // at 900 and ends at 999, not 1199.
    std::uint16_t Last(std::uint32_t part) const {
        const std::uint32_t last = (part + 1) * fblocksPerPart - 1;
        return static_cast<std::uint16_t>(std::min(last, fblocksPerDie - 1));
    }
    std::size_t PartBytes() const { return static_cast<std::size_t>(sectorsPerPart) * kSectorBytes; }
};

ScanPlan PlanScan(const DriveSettingView& settings, std::uint16_t fblocksPerPart,
                  PartTransfer transfer = PartTransfer::CappedAtDie) {
    ScanPlan plan;
    // Set before the early return below, so the original scan can check the die size even when its
    // part size is 0.
    plan.fblocksPerDie = calQuotient(settings.Word(kBlocksPerDie), settings.Word(kPlanesPerDie));
    plan.fblocksPerPart = fblocksPerPart;
    if (fblocksPerPart == 0 || plan.fblocksPerDie == 0) return plan;
    // Rounds up so that the remainder gets a part of its own: 1000 FBlocks in parts of 300 give
    // 1299 / 300 = 4 parts.
    plan.partCount = (plan.fblocksPerDie + fblocksPerPart - 1) / fblocksPerPart;
    // The cap matters when one part is larger than the die: for 96 FBlocks and a part size of 256,
    // a capped transfer is 12 sectors and a whole part 32.
    const std::uint32_t span = transfer == PartTransfer::WholePart
                                   ? std::uint32_t{fblocksPerPart}
                                   : std::min<std::uint32_t>(fblocksPerPart, plan.fblocksPerDie);
    // Rounds up to whole sectors: 300 entries of 64 bytes are 19200 bytes, or 37.5 sectors, so 38
    // are transferred and hold 304 entries.
    plan.sectorsPerPart = (span * kStatusEntryBytes + kSectorBytes - 1) / kSectorBytes;
    plan.ownEntriesOnly = transfer == PartTransfer::WholePart && span * kStatusEntryBytes % kSectorBytes != 0;
    return plan;
}

// Takes a valid part into the caller's table at its first FBlock; nothing past the table.
void CopyPart(std::uint8_t* table, const ScanPlan& plan, std::uint32_t part, const std::vector<std::uint8_t>& entries) {
    const std::size_t at = static_cast<std::size_t>(plan.First(part)) * kStatusEntryBytes;
    if (at >= kStatusTableBytes) return;
    std::size_t bytes = entries.size();
    // With parts of 300 the transfer holds 304 entries, and the last 4 belong to no FBlock of this
    // part. Without the flag the whole transfer is copied, and the next part overwrites what
    // reached into its range.
    if (plan.ownEntriesOnly)
        bytes = std::min(bytes, (static_cast<std::size_t>(plan.Last(part)) - plan.First(part) + 1) * kStatusEntryBytes);
    // The second bound stops the copy at the table's end, which a whole-part transfer can pass
    // when the last part is a short one.
    std::memcpy(table + at, entries.data(), std::min(bytes, kStatusTableBytes - at));
}

// The unsigned difference stays right if the drive's counter wraps once between start and end. The
// loops log it as microseconds.
std::uint32_t Elapsed(const std::array<std::uint8_t, debuginfo::kSize>& debug) {
    return ReadLe32(debug.data() + debuginfo::kEndTime) - ReadLe32(debug.data() + debuginfo::kStartTime);
}

// The error code and log texts that differ between the scans, so JudgePart can serve both. The sub
// codes are shared; the code, 0x30 or 0x32, tells which scan recorded them.
struct JudgeTexts {
    std::uint8_t code;
    const char* timeout;
    const char* addressOver;
    const char* addressError;
};
constexpr JudgeTexts kOrgTexts{kOrgScanError, " This Scan part has TimeOut Case", " Scan BLk Address Over",
                               " Scan BLk Address Error"};
constexpr JudgeTexts kEraseTexts{kEraseScanError, " This Erase part has TimeOut Case", "Erase BLk Address Over",
                                 " Erase Block Address Error"};

void PartNotValid(const JudgeTexts& texts, LogCtx* ctx) {
    setLogInfo(ctx, "Plz check TSB SRAM!!");
    SetFirstError(ctx, texts.code, scansub::kPartNotValid);
}

// Whether a part's entries may be taken. A time-out or address error is recorded and the part
// still counts when the drive marks it valid. Debug information without the firmware's tag is
// not the firmware's account of this part, so the part is not valid whatever its bytes say.
bool JudgePart(const JudgeTexts& texts, const std::array<std::uint8_t, debuginfo::kSize>& debug, LogCtx* ctx) {
    // Checked first, because the status and completion bytes mean nothing in a buffer the firmware
    // did not fill.
    if (std::memcmp(debug.data() + debuginfo::kTag, debuginfo::kTagText.data(), debuginfo::kTagText.size()) != 0) {
        PartNotValid(texts, ctx);
        return false;
    }
    switch (debug[debuginfo::kStatus]) {
        case 0xE0:
            setLogInfo(ctx, texts.timeout);
            SetFirstError(ctx, texts.code, scansub::kTimeout);
            break;
        case 0xFE:
            setLogInfo(ctx, texts.addressOver);
            SetFirstError(ctx, texts.code, scansub::kAddressOver);
            break;
        case 0xFF:
            setLogInfo(ctx, texts.addressError);
            SetFirstError(ctx, texts.code, scansub::kAddressError);
            break;
        default:
            break;
    }
    // This byte alone decides about a tagged part. Status 0xE0 with completion 1 records a
    // time-out and still returns true, so the step can return 1 with an error code recorded.
    if (debug[debuginfo::kCompletion] != 1) {
        PartNotValid(texts, ctx);
        return false;
    }
    return true;
}

// A command of the part failed: its debug buffer holds nothing about this part, so neither the
// part nor the step may pass.
void PartCommandFailed(const JudgeTexts& texts, std::uint32_t part, LogCtx* ctx) {
    setLogInfo(ctx, "Part 0x" + Hex(part, 2) + " not taken: its command failed");
    SetFirstError(ctx, texts.code, scansub::kPartNotValid);
}

// Must run before the part loops: the tables and the 16-bit FBlock numbers are laid out for at
// most 4096 FBlocks. Exactly 4096 is accepted.
bool TooManyFBlocks(const ScanPlan& plan, const JudgeTexts& texts, LogCtx* ctx) {
    if (plan.fblocksPerDie <= kStatusTableFBlocks) return false;
    setLogInfo(ctx, "Error: u32FBlockNumPerDieByPlane(0x" + Hex(plan.fblocksPerDie, 4) + ") > cMaxFBlockNum(0x" +
                        "1000" + ")");
    SetFirstError(ctx, texts.code, scansub::kTooManyFBlocks);
    return true;
}

// Appends to a list of 16-bit values and moves the caller's counter on. Values beyond the capacity
// are dropped, so the page list cannot run into the column list behind it.
void PushList(std::uint8_t* sector, std::size_t at, std::size_t capacity, std::size_t& used, std::uint16_t value) {
    if (used < capacity) WriteLe16(sector + at + 2 * used++, value);
}

// The parameter sector of one part: the part, the mode and, in read-page mode, the pages and
// columns whose marks the firmware reads.
void FillOrgParameters(std::uint8_t* sector, const DriveSettingView& s, std::uint16_t first, std::uint16_t last) {
    std::memset(sector, 0, kSectorBytes);
    // Presets all 12 list entries to 0xFFFF; slots that no selection fills keep that value, since
    // page 0 and column 0 are real choices and zero could not mark an empty slot.
    std::memset(sector + orgparam::kPageList, 0xFF, 2 * (orgparam::kPageListEntries + orgparam::kColumnListEntries));
    WriteLe16(sector + orgparam::kFirstFBlock, first);
    WriteLe16(sector + orgparam::kLastFBlock, last);
    const std::uint8_t mode = s.Low(kOrgMode);
    sector[orgparam::kMode] = mode;
    sector[orgparam::kOptionC] = s.Bit(kReadOptionB, 2) ? 1 : 0;
    // The configured part size, also for a shorter last part; the true range is in the first and
    // last fields above.
    WriteLe16(sector + orgparam::kFBlocksPerPart, s.Low16(kOrgFBlocksPerPart));
    std::size_t pages = 0;
    std::size_t columns = 0;
    const auto page = [&](std::uint16_t value) { PushList(sector, orgparam::kPageList, orgparam::kPageListEntries, pages, value); };
    const auto column = [&](std::uint16_t value) {
        PushList(sector, orgparam::kColumnList, orgparam::kColumnListEntries, columns, value);
    };
    // Mode 0 lists page 0 alone and leaves the columns at 0xFFFF and options A and B at 0. Option
    // C and the part size are already set, as they apply to both modes.
    if (mode == 0) {
        page(0);
        return;
    }
    sector[orgparam::kOptionA] = s.Bit(kReadOptionA, 7) ? 1 : 0;
    // Needs all four low bits: 0x1F gives 0xFF, while 0x07 gives 0.
    sector[orgparam::kOptionB] = (s.Word(kReadOptionA) & 0x0F) == 0x0F ? 0xFF : 0;
    const std::uint16_t pagesPerBlock = s.Low16(kPagesPerBlock);
    if (s.Bit(kPageSelect, 0)) page(0);
    if (s.Bit(kPageSelect, 1)) page(1);
    // Counted from the end of the block: with 256 pages, bit 2 adds page 254 and bit 3 page 255.
    if (s.Bit(kPageSelect, 2)) page(static_cast<std::uint16_t>(pagesPerBlock - 2));
    if (s.Bit(kPageSelect, 3)) page(static_cast<std::uint16_t>(pagesPerBlock - 1));
    const std::uint16_t pageBytes = static_cast<std::uint16_t>(s.Word(kPageKb) * 1024);
    if (s.Bit(kColumnSelect, 4)) column(0);
    if (s.Bit(kColumnSelect, 5)) column(6);
    if (s.Bit(kColumnSelect, 6)) column(12);
    // The first column behind the page's data size: a 16 KB page gives 16384 here and 16390 for
    // the next choice.
    if (s.Bit(kColumnSelect, 0)) column(pageBytes);
    if (s.Bit(kColumnSelect, 1)) column(static_cast<std::uint16_t>(pageBytes + 6));
}

std::uint8_t ScanOrgParts(DriveRef drive, const DriveSettingView& settings, const ScanPlan& plan, std::uint8_t* org,
                          LogCtx* ctx) {
    setLogInfo(ctx, "Scan All Start : \n{");
    setLogInfo(ctx, settings.Low(kOrgMode) == 0 ? "Mode 0 : Program Mode" : "Mode 1 : Read Page Mode ");
    std::array<std::uint8_t, kSectorBytes> parameters{};
    std::array<std::uint8_t, debuginfo::kSize> debug{};
    // One buffer sized for a full transfer serves all the parts, including a shorter last one.
    std::vector<std::uint8_t> entries(plan.PartBytes());
    std::uint8_t result = 0;
    for (std::uint32_t part = 0; part < plan.partCount; ++part) {
        // Entries and debug information are cleared for each part, so nothing left from the
        // previous part can be judged or copied as this one's.
        std::fill(entries.begin(), entries.end(), 0);
        debug.fill(0);
        FillOrgParameters(parameters.data(), settings, plan.First(part), plan.Last(part));
        setLogInfo(ctx, "Part " + Dec(part) + " : FirstFBlock:0x" + Hex(plan.First(part), 4) + " EndFBlock:0x" +
                            Hex(plan.Last(part), 4));
        // Without its own set-up the firmware would scan the previous part again.
        if (dataOutVendorCmdSetScanOrgBadBlParam(drive, parameters.data(), 1, debug.data(), 1, ctx) != kResultDone ||
            dataInVendorCmdScanOrgBadBlock(drive, entries.data(), plan.sectorsPerPart, debug.data(), 1, ctx) !=
                kResultDone) {
            PartCommandFailed(kOrgTexts, part, ctx);
            result = 0;
            break;
        }
        // Provisional: a rejected part sets it back to 0. With no parts at all the initial 0 is
        // returned.
        result = 1;
        if (!JudgePart(kOrgTexts, debug, ctx)) {
            result = 0;
            break;
        }
        // Copied only after JudgePart agrees, so a rejected part leaves its range of the caller's
        // table untouched.
        CopyPart(org, plan, part, entries);
        setLogInfo(ctx, "Scan Pass!! Part: 0x" + Hex(part, 2) + " ScanOrgBadBlockTime : " + Dec(Elapsed(debug)) + " us");
    }
    setLogInfo(ctx, "}\n--->Scan All END");
    return result;
}

std::uint8_t EraseParts(DriveRef drive, const DriveSettingView& settings, const ScanPlan& plan, std::uint8_t* erase,
                        const std::uint8_t* reference, std::uint32_t referenceSectors, LogCtx* ctx) {
    const std::uint8_t mode = settings.Low(kEraseMode);
    // The reference buffer holds one part whatever the caller's reference size; the caller's
    // table is read only as far as that size says it reaches.
    std::vector<std::uint8_t> referencePart(plan.PartBytes());
    const std::size_t referenceBytes = std::min<std::size_t>(static_cast<std::size_t>(referenceSectors) * kSectorBytes,
                                                             kStatusTableBytes);
    if (mode == 0) setLogInfo(ctx, "Mode 0 : Force Erase All block");
    if (mode == 1) setLogInfo(ctx, "Mode 1 : Ref block status");
    if (mode == 2) setLogInfo(ctx, "Mode 2 : Ref block status and Don't Erase Sysblk");
    std::array<std::uint8_t, debuginfo::kSize> debug{};
    std::vector<std::uint8_t> entries(plan.PartBytes());
    std::uint8_t result = 0;
    for (std::uint32_t part = 0; part < plan.partCount; ++part) {
        // All three buffers start from zero for each part. For the reference this also means that
        // FBlocks beyond the caller's table are sent as zero entries, not as the previous part's.
        std::fill(entries.begin(), entries.end(), 0);
        std::fill(referencePart.begin(), referencePart.end(), 0);
        debug.fill(0);
        const std::size_t from = static_cast<std::size_t>(plan.First(part)) * kStatusEntryBytes;
        // With 100 reference sectors (51200 bytes) and parts of 300, part 2 starts at byte 38400,
        // so 12800 bytes, or 200 entries, are copied and the rest stays zero. If referenceSectors
        // is 0 the pointer is never read, which is why it may be null then.
        if (from < referenceBytes)
            std::memcpy(referencePart.data(), reference + from, std::min(referencePart.size(), referenceBytes - from));
        // The reference goes out before the erase command of the same part, and in each mode, also
        // mode 0. If it fails, no erase command is sent for this part.
        if (dataOutVendorCmdSetRefBadBlock(drive, referencePart.data(), plan.sectorsPerPart, debug.data(), 1, ctx) !=
            kResultDone) {
            // Has its own sub code, so a lost reference can be told from a failed erase command.
            // This return also leaves out the closing log line.
            SetFirstError(ctx, kEraseScanError, scansub::kReferenceFailed);
            return 0;
        }
        if (dataInVendorCmdScanEraseBadBlock(drive, entries.data(), plan.sectorsPerPart, plan.First(part),
                                             plan.Last(part), mode, plan.fblocksPerPart, debug.data(), 1,
                                             ctx) != kResultDone) {
            PartCommandFailed(kEraseTexts, part, ctx);
            result = 0;
            break;
        }
        // As in ScanOrgParts, 1 survives only if the last part run was valid, and a failure stops
        // the loop.
        result = 1;
        if (!JudgePart(kEraseTexts, debug, ctx)) {
            result = 0;
            break;
        }
        CopyPart(erase, plan, part, entries);
        setLogInfo(ctx, "Erase Pass!! Part: 0x" + Hex(part, 2) + " Erase Time : " + Dec(Elapsed(debug)) + " us");
    }
    setLogInfo(ctx, "}\n--->Erase All END");
    return result;
}

std::string TotalSeconds(std::uint32_t startTick) {
    // Dividing by 1000 takes the ticks as milliseconds. The seconds are printed in hexadecimal,
    // matching the 0x in the callers' log lines, and only their low 16 bits are kept.
    const std::uint32_t seconds = (platform::CurrentClock().TickCount() - startTick) / 1000;
    return Hex(seconds & 0xFFFF, 8);
}

}  // namespace

void FillScanOrgBadBlockParam(std::uint8_t* sector, std::uint8_t* driveSetting, std::uint16_t first,
                              std::uint16_t last) {
    FillOrgParameters(sector, DriveSettingView(driveSetting), first, last);
}

std::uint8_t PtestGetBlockStatus(DriveRef drive, std::uint8_t* driveSetting, std::uint8_t* org, std::uint32_t,
                                 LogCtx* ctx) {
    // Taken outside the try block so that the total time can still be logged after an exception.
    const std::uint32_t start = platform::CurrentClock().TickCount();
    std::uint8_t result = 0;
    try {
        // A table the caller did not pass ends the step like any other fault inside it.
        if (!driveSetting || !org) throw std::invalid_argument("PtestGetBlockStatus: missing table");
        const DriveSettingView settings(driveSetting);
        // Whole parts are requested here; the plan then marks odd part sizes so that CopyPart
        // drops the surplus entries.
        const ScanPlan plan = PlanScan(settings, settings.Low16(kOrgFBlocksPerPart), PartTransfer::WholePart);
        setLogInfo(ctx, "ScanOrgBadBlock Mode :\n  BlockNumPerScanOrgBad = 0x" + Hex(plan.fblocksPerPart, 4) +
                            "\n  Mode = 0x" + Hex(settings.Low(kOrgMode), 4));
        // This return also skips the total-time line, which PtestEraseAll still writes in the same
        // case.
        if (TooManyFBlocks(plan, kOrgTexts, ctx)) return 0;
        // A part size of 0 counts as done: no command is sent, the table stays as it was and the
        // step returns 1.
        result = plan.fblocksPerPart == 0 ? 1 : ScanOrgParts(drive, settings, plan, org, ctx);
    } catch (...) {
        showErrorBox("Func:PtestGetBlockStatus Error");
        result = 0;
    }
    setLogInfo(ctx, "ScanAll Total Time = 0x" + TotalSeconds(start) + " sec \n");
    return result;
}

// Returns 1 only when the parts were run and each was valid. Unlike the original scan, a part size
// of 0 returns 0 here.
std::uint8_t PtestEraseAll(DriveRef drive, std::uint8_t* erase, std::uint32_t, const std::uint8_t* reference,
                           std::uint32_t referenceSectors, std::uint8_t* driveSetting, LogCtx* ctx) {
    const std::uint32_t start = platform::CurrentClock().TickCount();
    std::uint8_t result = 0;
    try {
        // A null reference is accepted only together with a sector count of 0; EraseParts then
        // sends zero entries for all FBlocks.
        if (!driveSetting || !erase || (!reference && referenceSectors != 0))
            throw std::invalid_argument("PtestEraseAll: missing table");
        const DriveSettingView settings(driveSetting);
        // Uses the default transfer, capped at the die, with the erase scan's own part size.
        const ScanPlan plan = PlanScan(settings, settings.Low16(kEraseFBlocksPerPart));
        if (plan.fblocksPerPart != 0) {
            setLogInfo(ctx, "\nEraseAll Mode :\n  u32BlockNumPerScanEraseBadBlock = 0x" + Hex(plan.fblocksPerPart, 4) +
                                "\n  Mode = 0x" + Hex(settings.Low(kEraseMode), 4));
            // The erase table holds 4096 FBlocks, as the original one does.
            if (!TooManyFBlocks(plan, kEraseTexts, ctx)) {
                setLogInfo(ctx, "EraseAll Start : \n{");
                result = EraseParts(drive, settings, plan, erase, reference, referenceSectors, ctx);
            }
        }
    } catch (...) {
        // Catches the missing-table exception above as well as faults inside the loop, such as a
        // failed buffer allocation; either way the step returns 0 and still logs its time.
        showErrorBox("Func:PtestEraseAll Error");
        result = 0;
    }
    setLogInfo(ctx, "EraseAll Total Time = 0x" + TotalSeconds(start) + " sec \n");
    return result;
}

}  // namespace fabprobe

extern "C" {

// The table arguments come in another order than in PtestGetBlockStatus, which takes the settings
// first. orgSectors is passed on but not read, so orgTable must have room for all 4096 entries
// whatever it says.
FABPROBE_API uint8_t VtlPtestScanOrgBadBlock(DriveRef drive, uint8_t* orgTable, uint32_t orgSectors,
                                             uint8_t* driveSettingTable, uint8_t* report) {
    using namespace fabprobe;
    return RunStepExport(report, "Func:VTLPtestGetBlockStatus Exception Error", HandlerKind::Log, [&](LogCtx* ctx) {
        return PtestGetBlockStatus(drive, driveSettingTable, orgTable, orgSectors, ctx);
    });
}

// eraseSectors is not read either, whereas referenceSectors does limit how far referenceTable is
// read. PtestEraseAll catches its own exceptions, so the text and handler given here concern what
// escapes it.
FABPROBE_API uint8_t VtlPtestScanEraseBadBlock(DriveRef drive, uint8_t* eraseTable, uint32_t eraseSectors,
                                               uint8_t* referenceTable, uint32_t referenceSectors,
                                               uint8_t* driveSettingTable, uint8_t* report) {
    using namespace fabprobe;
    return RunStepExport(report, "Func: VTLPtestEraseAll Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestEraseAll(drive, eraseTable, eraseSectors, referenceTable, referenceSectors, driveSettingTable, ctx);
    });
}

}  // extern "C"
