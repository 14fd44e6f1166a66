/*
 * Runs a read pass and then a program pass of a sweep on the drive and picks, for each of four
 * channels, the middle of a window among 16 positions. PtestTranAdj sends the command, regroups
 * the returned error counts with tranAdjUnpackResult, and lets FindTranAdjWindow raise the
 * tolerated count until a window appears or the limit from the drive settings is passed. The first
 * failure ends the step with a sub code, after DiagnosePass or LogWindow has put details into the
 * report. The parameter table is written only when both passes have succeeded.
 */
#include "steps/TranAdj.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/VendorCommand.h"
#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/Addressing.h"
#include "frame/StepExport.h"
#include "steps/DriveSettingTable.h"
#include "steps/StepSupport.h"

namespace fabprobe {
namespace {

constexpr std::size_t kWindowBytes = 2048;        // 4 channels x 512 of the 2,560-byte buffer
constexpr std::size_t kLimitByte = 44;            // DriveSettingTable word 11, low byte
// A word index, not a byte offset like kLimitByte; words are four bytes wide, as word 11 starts at
// byte 44.
constexpr std::size_t kWordManualInterface = 22;
constexpr std::uint8_t kReadPass = 1;
constexpr std::uint8_t kProgramPass = 2;
constexpr std::uint8_t kTrainingConstant = 0x77;
// A pass that failed for none of the diagnosed causes: the command itself failed, or only the
// third flag says so.
constexpr std::uint8_t kSubOtherFailure = 7;

// Debug information of the training command.
constexpr std::size_t kStatusByte = 18;
constexpr std::size_t kProgAllFlag = 64;
constexpr std::size_t kReadAllFlag = 65;
constexpr std::size_t kThirdFlag = 67;
// Each location block is read as 16 bytes, one per channel x 4 + CE with a bit per die, so the
// three blocks fill bytes 80 to 127 without a gap.
constexpr std::size_t kProgAllLocations = 80;
constexpr std::size_t kReadAllLocations = 96;
constexpr std::size_t kInterfaceLocations = 112;
constexpr std::uint8_t kSyncResetFail = 0xE0;
constexpr std::uint8_t kInterfaceFail = 0xE1;

std::string Hex2(std::uint32_t v) { return getHexString(v, 2); }
std::string Dec(std::uint32_t v) { return std::to_string(v); }

struct Way {
    std::uint8_t ce;   // physical
    std::uint8_t die;
};

// The channel's ways: (CE, die) of each way below the ways per channel, CEs through the map.
std::vector<Way> WaysOf(const std::uint8_t* paramTable) {
    std::vector<Way> ways;
    const std::uint8_t count = ConstParamTableView(paramTable).Ways();
    for (std::uint8_t w = 0; w < count; ++w) {
        std::uint8_t ce = 0;
        std::uint8_t die = 0;
        // A way that cannot be split ends the list, while one whose CE or die is out of range is
        // only skipped.
        if (!splitCeDie(paramTable, w, &ce, &die)) break;
        const std::uint8_t phyCe = getPhyCe(paramTable, ce);
        // Entry multiplies these into a table index: a CE of 4 would land in the next channel's
        // bytes and a die of 8 in the next CE's.
        if (phyCe < 4 && die < 8) ways.push_back({phyCe, die});
    }
    return ways;
}

// The table is laid out by position, channel, CE and die. Position 2, channel 1, CE 1, die 3 is
// byte 256 + 32 + 8 + 3 = 299; the largest index is 2047.
std::uint8_t Entry(const TranAdjChannel& c, std::uint8_t position, const Way& way) {
    return c.table[position * 128u + (c.channel & 3u) * 32u + way.ce * 8u + way.die];
}

void LogInterfaceSetting(const std::uint8_t* paramTable, const std::uint8_t* driveSettingTable, LogCtx* ctx) {
    const ConstParamTableView table(paramTable);
    setLogInfo(ctx, "Form Factor: " + Dec(table.U8(param::kFormFactor)));
    setLogInfo(ctx, "Flash Clock: " + Dec(table.U16(param::kFlashClockMhz)) + "Mhz");
    // The cast only satisfies the view's constructor; the settings are just read here.
    const bool manual = DriveSettingView(const_cast<std::uint8_t*>(driveSettingTable)).Word(kWordManualInterface) != 0;
    setLogInfo(ctx, manual ? "Manual Flash Interface: " : "DataBase Flash Interface: ");
    static constexpr const char* kFields[] = {"FshODTAndDrv", "CtrlIODrv", "DataDQSDrv", "SchmtWindAndODT"};
    for (std::uint32_t c = 0; c < 4; ++c)
        for (std::uint32_t f = 0; f < 4; ++f)
            setLogInfo(ctx, "gCh" + Dec(c) + kFields[f] + ": 0x" +
                                Hex2(table.U8(param::kInterfaceRecords + param::kInterfaceRecordSize * c + f)));
}

// Expects 16 bytes, one per channel x 4 + CE, with a bit per die. A value of 0x05 in byte 6 logs
// channel 1, CE 2, dies 0 and 2, and sets result byte 6 to 1.
void LogLocation(const std::uint8_t* locations, LogCtx* ctx) {
    for (std::uint32_t ch = 0; ch < 4; ++ch)
        for (std::uint32_t ce = 0; ce < 4; ++ce)
            for (std::uint32_t die = 0; die < 8; ++die)
                if (locations[ch * 4 + ce] >> die & 1u) {
                    setLogInfo(ctx, "Ch: " + Hex2(ch) + ", Ce: " + Hex2(ce) + ", Die: " + Hex2(die));
                    SetStepResultByte(ctx, ch * 4 + ce, 1);
                }
}

// The sweep of a failed pass into the report (from byte 512 + offset, 16 bytes per channel and
// way) with a line per position that counted error bits, and the dies without any clean
// position as a mask per channel x 4 + CE in bytes 512..527.
void LogWindow(const std::uint8_t* window, const std::uint8_t* paramTable, std::size_t offset, LogCtx* ctx) {
    const ConstParamTableView table(paramTable);
    const std::uint8_t waysPerChannel = table.Ways();
    std::array<std::uint8_t, 16> masks{};
    for (std::uint8_t c = 0; c < std::min<std::uint8_t>(table.TotalChNum(), 4); ++c) {
        const std::uint8_t phyCh = getPhyChannel(paramTable, c);
        for (std::uint8_t w = 0; w < waysPerChannel; ++w) {
            std::uint8_t ce = 0;
            std::uint8_t die = 0;
            if (!splitCeDie(paramTable, w, &ce, &die)) break;
            const std::uint8_t phyCe = getPhyCe(paramTable, ce);
            if (phyCh > 3 || phyCe > 3 || die > 7) continue;
            // Stays true only if all 16 positions of this die counted errors; a single zero clears
            // it and keeps the die out of the masks.
            bool allCount = true;
            for (std::uint32_t p = 0; p < 16; ++p) {
                const std::uint8_t count = window[phyCh * 512u + phyCe * 128u + die * 16u + p];
                // The report is ordered by logical channel and way, the sweep by physical channel,
                // CE and die. With 4 ways, channel 1, way 2, position 5 goes to offset + (1 x 4 +
                // 2) x 16 + 5 = offset + 101.
                SetStepResultByte(ctx, offset + (static_cast<std::size_t>(c) * waysPerChannel + w) * 16 + p, count);
                if (count == 0) {
                    allCount = false;
                    continue;
                }
                setLogInfo(ctx, "Ecc bit>0 Location: Ch 0x0" + Dec(phyCh) + " ,Ce 0x0" + Dec(phyCe) + " ,Die 0x0" +
                                    Dec(die) + " ,Dll " + Dec(p) + ":" + Dec(count));
            }
            if (allCount) {
                masks[phyCh * 4u + phyCe] = static_cast<std::uint8_t>(masks[phyCh * 4u + phyCe] | 1u << die);
                setLogInfo(ctx, "Fail Location: Ch 0x0" + Dec(phyCh) + " ,Ce 0x0" + Dec(phyCe) + " ,Die 0x0" + Dec(die));
            }
        }
    }
    for (std::size_t i = 0; i < masks.size(); ++i) SetStepResultByte(ctx, i, masks[i]);
}

// The cause of a failed pass from its debug information; its sub code.
std::uint8_t DiagnosePass(std::uint8_t pass, bool commandDone, const std::uint8_t* debug, LogCtx* ctx) {
    setLogInfo(ctx, pass == kReadPass ? "Tran Read Dll Fail:  " : "Tran Prog Dll Fail:  ");
    // Without the command the debug information describes nothing of this pass.
    if (!commandDone) return kSubOtherFailure;
    struct Cause {
        bool applies;
        std::uint8_t sub;
        const char* line;
        std::size_t locations;
    };
    const std::uint8_t status = debug[kStatusByte];
    // Only a flag of 0 names a cause. PtestTranAdj fails the pass for any value other than 1, so a
    // flag of 2, with nothing else wrong, ends as kSubOtherFailure.
    const bool progAllFailed = debug[kProgAllFlag] == 0;
    const bool readAllFailed = debug[kReadAllFlag] == 0;
    // The first cause that applies wins, so the order matters: in the read pass a sync-reset or
    // interface status hides both flags, whereas the program pass looks at the flags first.
    const std::array<Cause, 4> readCauses = {{
        {status == kSyncResetFail, 8, "SyncReset Fail in Physical Location: ", kInterfaceLocations},
        {status == kInterfaceFail, 8, "Activating Interface Fail in Physical Location: ", kInterfaceLocations},
        {progAllFailed, 3, "ProgAll Fail in Physical Location: ", kProgAllLocations},
        {readAllFailed, 4, "ReadAll Fail in Physical Location: ", kReadAllLocations},
    }};
    // The last entry never applies. It pads the array to four, because the conditional in the loop
    // below needs both arrays to have the same type.
    const std::array<Cause, 4> programCauses = {{
        {progAllFailed, 5, "ProgAll Fail in Physical Location: ", kProgAllLocations},
        {readAllFailed, 6, "ReadAll Fail in Physical Location: ", kReadAllLocations},
        {status == kSyncResetFail, 8, "SyncReset Fail Fail in Physical Location: ", kInterfaceLocations},
        {false, 0, "", 0},
    }};
    for (const Cause& cause : pass == kReadPass ? readCauses : programCauses) {
        if (!cause.applies) continue;
        setLogInfo(ctx, cause.line);
        LogLocation(debug + cause.locations, ctx);
        // LogLocation has just written 1 at these same indices for the failing positions. Copying
        // afterwards leaves the die masks there instead, so the two steps must keep this order.
        for (std::size_t i = 0; i < 16; ++i) SetStepResultByte(ctx, i, debug[cause.locations + i]);
        return cause.sub;
    }
    return kSubOtherFailure;
}

}  // namespace

// Both buffers must hold 2048 bytes. The sweep keeps the 16 positions of one die together, while
// the table keeps all dies of one position together, as Entry expects. Channel 1, CE 1, die 3,
// position 2 moves from window byte 690 to table byte 299.
void tranAdjUnpackResult(const std::uint8_t* window, std::uint8_t* table) {
    for (std::uint32_t ch = 0; ch < 4; ++ch)
        for (std::uint32_t ce = 0; ce < 4; ++ce)
            for (std::uint32_t die = 0; die < 8; ++die)
                for (std::uint32_t p = 0; p < 16; ++p)
                    table[p * 128 + ch * 32 + ce * 8 + die] = window[ch * 512 + ce * 128 + die * 16 + p];
}

// Returns the smallest count above level among the channel's ways, or level itself if there is
// none. With counts 0, 3 and 5, the first call gives 0, and later calls give 3, then 5, then 5
// again. Zero needs the first flag, since a search strictly above level could not return it.
std::uint8_t tranAdjFindNextLevel(const TranAdjChannel& c, std::uint8_t level, bool first) {
    const auto ways = WaysOf(c.paramTable);
    std::uint32_t next = 0x100;
    bool anyZero = false;
    for (std::uint8_t p = 0; p < 16; ++p)
        for (const Way& way : ways) {
            const std::uint8_t entry = Entry(c, p, way);
            anyZero = anyZero || entry == 0;
            if (entry > level) next = std::min<std::uint32_t>(next, entry);
        }
    if (first && anyZero) return 0;
    return next == 0x100 ? level : static_cast<std::uint8_t>(next);
}

// Zero means that every listed way tolerates this position at the given level. At level 2, counts
// of 0, 3 and 5 give 0 + 1 + 3 = 4, so the position is rejected.
std::uint32_t tranAdjSumExcess(const TranAdjChannel& c, std::uint8_t level, std::uint8_t position) {
    std::uint32_t sum = 0;
    for (const Way& way : WaysOf(c.paramTable)) {
        const std::uint8_t entry = Entry(c, position, way);
        if (entry > level) sum += static_cast<std::uint32_t>(entry - level);
    }
    return sum;
}

// Tries the lowest count first, so the window returned belongs to the smallest tolerated count
// that yields one. If positions 4 to 9 count 1 and the others 6, level 1 gives the window 4..9,
// provided the limit is at least 1.
TranAdjWindow FindTranAdjWindow(const TranAdjChannel& c, std::uint8_t limit) {
    std::uint8_t level = 0;
    bool first = true;
    // Each round either finds a window or moves to a higher level, so 256 rounds end it.
    for (int round = 0; round < 257; ++round) {
        if (level == kNoLevel) break;
        level = tranAdjFindNextLevel(c, level, first);
        // The limit itself is still accepted: with a limit of 2, level 2 is tried and level 3 ends
        // the search.
        if (level > limit) level = kNoLevel;
        if (level == kNoLevel) break;
        TranAdjWindow window;
        window.level = level;
        for (std::uint8_t p = 0; p < 16; ++p) {
            if (tranAdjSumExcess(c, level, p) == 0) {
                window.min = std::min(window.min, p);
                window.max = std::max(window.max, p);
            } else if (window.max != 0 && window.min != 0xFF) {
                // Once max has moved above 0, the first rejected position ends the scan. With 3 to
                // 9 and 12 accepted, the window stays 3..9 and does not stretch over the gap.
                break;
            }
        }
        if (window.max >= window.min) return window;
        // With the flag still set, a zero anywhere in the channel would bring back level 0 in
        // every round and the search would not advance.
        first = false;
    }
    return {};
}

// Returns 1 only if both passes found a window for all four channels. A diagnosed failure returns
// 0 with a sub code in the report; an exception returns 0 without setting one here.
std::uint8_t PtestTranAdj(DriveRef drive, std::uint8_t* window, std::uint32_t sectors, std::uint8_t* paramTable,
                          std::uint8_t* driveSettingTable, std::uint8_t* report) {
    // Declared outside the try block so that the context is still alive for the exit line after an
    // exception.
    ReportContext own(report);
    LogCtx* ctx = own.get();
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "Enter PtestTranAdj:");
        // A buffer the caller did not pass ends the step like any other fault inside it.
        if (!window || !paramTable || !driveSettingTable) throw std::invalid_argument("PtestTranAdj: missing buffer");
        LogInterfaceSetting(paramTable, driveSettingTable, ctx);
        const std::uint8_t limit = driveSettingTable[kLimitByte];
        // Starts at zero because each pass ORs its own half into the channel bytes.
        std::array<std::uint8_t, 5> record{};
        std::vector<std::uint8_t> table(kTrainingTableBytes);
        std::vector<std::uint8_t> debug(kSectorBytes);
        std::uint8_t sub = 0;
        // The sweep covers four channels of 512 bytes: a smaller buffer cannot hold it.
        if (static_cast<std::size_t>(sectors) * kSectorBytes < kWindowBytes) sub = kSubOtherFailure;
        for (std::uint8_t pass : {kReadPass, kProgramPass}) {
            // Besides a failure, this catches a buffer that is too small before any command is
            // sent.
            if (sub != 0) break;
            const bool read = pass == kReadPass;
            // Clearing keeps the read pass's flags from being taken for the program pass's: a flag
            // left unwritten then reads 0 and fails the check.
            std::fill(debug.begin(), debug.end(), 0);
            const bool done = dataInVendorCmdTranAdj(drive, window, sectors, kTranAdjClock, kTrainingConstant,
                                                     kTrainingConstant, debug.data(), 1, pass, record.data(),
                                                     ctx) == kResultDone;
            // The window itself stays as the drive returned it, which LogWindow relies on when it
            // reports the raw sweep.
            if (done) tranAdjUnpackResult(window, table.data());
            if (!done || debug[kProgAllFlag] != 1 || debug[kReadAllFlag] != 1 || debug[kThirdFlag] != 1) {
                sub = DiagnosePass(pass, done, debug.data(), ctx);
                break;
            }
            std::array<TranAdjWindow, 4> windows;
            for (std::uint8_t c = 0; c < 4; ++c)
                windows[c] = FindTranAdjWindow(TranAdjChannel{table.data(), paramTable, c}, limit);
            for (std::uint8_t c = 0; c < 4 && sub == 0; ++c) {
                const TranAdjWindow& w = windows[c];
                if (w.level == kNoLevel) {
                    setLogInfo(ctx, read ? "Tran Read Dll Fail: no accepted windows" : "Tran Prog Dll Fail: no accepted windows");
                    LogWindow(window, paramTable, read ? 0 : 512, ctx);
                    sub = read ? 1 : 2;
                    break;
                }
                // Takes the middle, rounded up: window 3..9 gives position 6 and 3..8 also gives
                // 6. The position is then translated through kDllOfPosition, so the stored value
                // need not equal it.
                const std::uint8_t dll = kDllOfPosition[(w.min + w.max + 1) / 2];
                // The read value goes into the low four bits and the program value into the high
                // four. A read value of 5 and a program value of 9 make 0x95.
                record[c] = static_cast<std::uint8_t>(record[c] | (read ? dll : dll << 4));
                setLogInfo(ctx, std::string(read ? "Get the read dll in ch" : "Get the write dll in ch") + Dec(c) +
                                    " :MaxDll is " + Dec(w.max) + " MinDll is " + Dec(w.min) + " Dll is " + Dec(dll));
            }
            if (sub != 0) break;
            setLogInfo(ctx, std::string(read ? "Tran Read Dll Success. Flash Clock: 0x" : "Tran Prog Dll Success. Flash Clock: 0x") +
                                Dec(kTranAdjClock) + "  MHz");
        }
        if (sub == 0) {
            // Copied only after both passes, so a failed run leaves the caller's earlier training
            // record untouched.
            std::memcpy(paramTable + param::kTrainingRecord, record.data(), record.size());
            result = 1;
            setLogInfo(ctx, "Done!");
        } else {
            SetFirstError(ctx, kTranAdjErrorCode, sub);
            setLogInfo(ctx, FailLine(sub));
        }
    } catch (...) {
        result = 0;
    }
    setLogInfo(ctx, ExitLine("PtestTranAdj", result));
    return result;
}

}  // namespace fabprobe

using namespace fabprobe;

// Takes no sector count from the caller, so window must hold kTranAdjWindowSectors sectors.
// PtestTranAdj catches faults of the training itself; this handler covers what is thrown outside
// that block, such as while setting up the report or logging the exit line.
extern "C" FABPROBE_API uint8_t VtlPtestTranAdj(DriveRef drive, uint8_t* window, uint8_t* paramTable,
                                                uint8_t* driveSettingTable, uint8_t* report) {
    try {
        return PtestTranAdj(drive, window, kTranAdjWindowSectors, paramTable, driveSettingTable, report);
    } catch (...) {
        showErrorBox("Func:VtlPtestTranAdj Error");
        return 0;
    }
}
