/*
 * Finds which flash positions answer with the expected ID and turns them into the channel and CE
 * layout of the parameter table. PtestFlashConnectivityTest has the drive fill connectMap, a byte
 * of die bits per channel and CE, and clears positions whose ID does not fit. PtestSetChCeMap
 * sends no command: it checks that such a map is laid out evenly, applies the manual masks and
 * writes the result. The map links the two, so the test comes first. Both report failures as
 * sub-codes and flag positions in the report's result bytes.
 */
#include "steps/ChCeMap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "commands/VendorCommand.h"
#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/Addressing.h"
#include "frame/MemoryHelpers.h"
#include "frame/StepExport.h"
#include "steps/DriveSettingTable.h"
#include "steps/StepSupport.h"

namespace fabprobe {
namespace {

// DriveSettingTable words this step reads.
constexpr std::size_t kWordManualChMask = 9;
// The manual masks count only as a pair: if this one or the channel mask is 0, the detected maps
// are used as they are.
constexpr std::size_t kWordManualCeMask = 10;
constexpr std::size_t kWordFlashType = 29;
constexpr std::size_t kWordOptions48 = 48;
constexpr std::size_t kWordFlashId = 128;
constexpr std::size_t kWordDieAddressBase = 141;
constexpr std::size_t kWordDiesPerCe = 143;
constexpr std::size_t kWordOptions146 = 146;

constexpr std::uint8_t kTolerantIdFlashType = 5;
// A drive-setting table without a flash type is the parameter-table build's failure.
constexpr std::uint8_t kFlashTypeErrorCode = 0x12;
constexpr std::size_t kIdBlockBytes = 2048;
constexpr std::size_t kIdSlots = 48;
constexpr std::size_t kKeptSlotBytes = 160;   // slots 0..19 of the ONFI and JEDEC answers

// Slots are ordered by CE first, the reverse of connectMap: channel 1, CE 2 is slot 9 at offset
// 72, but index 6 in the map. Mixing the two would judge another position's ID.
std::size_t SlotOffset(int ch, int ce) { return static_cast<std::size_t>(ce * 4 + ch) * 8; }

std::string Hex2(std::uint32_t v) { return getHexString(v, 2); }

std::string Bytes8(const std::uint8_t* bytes) {
    std::string text;
    getMemIntToStr(bytes, text, 8);
    return text;
}

}  // namespace

std::uint8_t chkBitCount(std::uint8_t value, std::uint8_t count) {
    return std::popcount(static_cast<unsigned>(value)) == count ? 1 : 0;
}

// Accepts an ID whose 4-byte halves are in order, swapped or repeated. Only 6 bytes are compared,
// so the second half counts with its first two. For 11 22 33 44 55 66 00 00 the accepted forms are
// 11 22 33 44 55 66, 55 66 00 00 11 22, 11 22 33 44 11 22 and 55 66 00 00 55 66.
std::uint8_t cmprB16SpecialId(const std::uint8_t* expected, const std::uint8_t* judged, LogCtx* ctx) {
    const std::uint8_t* a = expected;
    const std::uint8_t* b = expected + 4;
    const std::uint8_t* halves[4][2] = {{a, b}, {b, a}, {a, a}, {b, b}};
    std::array<std::array<std::uint8_t, 8>, 4> cases{};
    for (int n = 0; n < 4; ++n) {
        std::memcpy(cases[n].data(), halves[n][0], 4);
        std::memcpy(cases[n].data() + 4, halves[n][1], 4);
    }
    setLogInfo(ctx, "Enter B16 Special Id Cmpr: ");
    setLogInfo(ctx, "JdgFlashId is " + Bytes8(judged));
    for (int n = 0; n < 4; ++n) setLogInfo(ctx, "Case " + getDecString(n) + ", Id :" + Bytes8(cases[n].data()));
    std::uint8_t result = 0;
    for (int n = 0; n < 4; ++n) {
        // Case 0 is the plain order, which PtestFlashConnectivityTest has already ruled out before
        // it calls here; the other three are the real tolerance.
        if (std::memcmp(cases[n].data(), judged, 6) == 0) {
            setLogInfo(ctx, "Case " + getDecString(n) + " Success");
            result = 1;
            break;
        }
        setLogInfo(ctx, "Case " + getDecString(n) + " different");
    }
    setLogInfo(ctx, "End B16 Special Id Cmpr: ");
    return result;
}

namespace {

// Names each bit that differs in either direction: 0x03 against 0x05 differs by 0x06, so locations
// 1 and 2 are logged.
void LogMapDiff(std::string_view name, std::string_view unit, std::uint8_t found, std::uint8_t manual, LogCtx* ctx) {
    setLogInfo(ctx, std::string(name) + ": 0x" + Hex2(found) + ", Default Drive " + std::string(name) + ": 0x" + Hex2(manual));
    for (int bit = 0; bit < 8; ++bit)
        if ((found ^ manual) >> bit & 1u) setLogInfo(ctx, "Fail Location: " + std::string(unit) + " " + getHexString(bit, 1));
}

}  // namespace

void logCeMapDiff(std::uint8_t found, std::uint8_t manual, LogCtx* ctx) { LogMapDiff("CeMap", "Ce", found, manual, ctx); }
void logChMapDiff(std::uint8_t found, std::uint8_t manual, LogCtx* ctx) { LogMapDiff("ChMap", "Ch", found, manual, ctx); }

// connectMap is filled by the drive and then edited: a position whose ID is not accepted is set to
// 0 in the caller's map. One such position fails the step with sub-code 0x12, but the remaining
// ones are still checked and reported.
std::uint8_t PtestFlashConnectivityTest(DriveRef drive, std::uint8_t* driveSettingTable, std::uint8_t* connectMap,
                                        std::uint32_t sectors, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "\nEnter PtestFlashConnectivityTest:");
        // Without a drive-setting table there is no flash type to probe for: the same failure
        // as a table whose flash type is 0.
        std::array<std::uint8_t, kDriveSettingBytes> noSetting{};
        const DriveSettingView setting(driveSettingTable ? driveSettingTable : noSetting.data());
        // The sum is reduced to 0 to 7. With option word 146 at 0x40 and getLog2 returning 3, it
        // is 6 + 2 + 3 = 11 and the shift is 3.
        const auto shift = static_cast<std::uint8_t>(
            (6 + (setting.Word(kWordOptions146) >> 5) + getLog2(setting.Word(kWordDieAddressBase))) % 8);
        std::vector<std::uint8_t> ids(kIdBlockBytes);
        std::vector<std::uint8_t> debug(kSectorBytes);
        std::array<std::uint8_t, 8> expected{};
        const std::uint8_t flashType = setting.Low(kWordFlashType);
        // Returns before any command, with connectMap untouched and without the exit line that the
        // other paths log.
        if (flashType == 0) {
            setLogInfo(ctx, "Get FlashType Error, FalshType is 0. Please Add Support Nand List");
            SetFirstError(ctx, kFlashTypeErrorCode, 3);
            setLogInfo(ctx, FailLine(3));
            return 0;
        }
        std::uint8_t sub = 0;
        // A command that failed leaves nothing of the drive's to judge: the map and ids keep
        // what they held, so the step ends there rather than dropping positions on stale data.
        if (!connectMap ||
            dataInVendorCmdFlashConnectivityTest(drive, connectMap, sectors, setting.Low(kWordDiesPerCe), shift,
                                                 debug.data(), 1, ctx) != kResultDone) {
            // A null connectMap also ends here, since the short-circuit keeps the command from
            // being sent.
            setLogInfo(ctx, "dataInVendorCmdReadFlashId Fail");
            sub = 0x0B;
        } else {
            setLogInfo(ctx, "dataInVendorCmdFlashConnectivityTest Success");
        }
        const bool tolerant = flashType == kTolerantIdFlashType && setting.Bit(kWordOptions48, 0);
        std::array<std::uint8_t, kKeptSlotBytes> onfi{};
        std::array<std::uint8_t, kKeptSlotBytes> jedec{};
        // The two extra answers are fetched only in tolerant mode. The first failure ends the
        // loop, and the sub-code it leaves holds back both the ordinary ID read and the
        // comparison.
        for (std::uint8_t index = 1; sub == 0 && tolerant && index <= 2; ++index) {
            std::fill(ids.begin(), ids.end(), 0);
            if (dataInVendorCmdReadFlashId(drive, ids.data(), 4, debug.data(), 1, ctx, index) != kResultDone) {
                setLogInfo(ctx, "dataInVendorCmdReadFlashId Fail");
                sub = 0x0A;
                break;
            }
            setLogInfo(ctx, "dataInVendorCmdReadFlashId Success");
            // Keeps 20 slots from the first one on; the comparison needs only the 16 for 4
            // channels by 4 CEs.
            std::memcpy(index == 1 ? onfi.data() : jedec.data(), ids.data() + kIdSlots, kKeptSlotBytes);
        }
        if (sub == 0) {
            // This must be the last read into ids, because the comparison takes its slots from
            // there. Clearing first keeps an earlier answer from passing as this one.
            std::fill(ids.begin(), ids.end(), 0);
            if (dataInVendorCmdReadFlashId(drive, ids.data(), 4, debug.data(), 1, ctx, 0) != kResultDone) {
                setLogInfo(ctx, "dataInVendorCmdReadFlashId Fail");
                sub = 0x0A;
            } else {
                setLogInfo(ctx, "dataInVendorCmdReadFlashId Success");
            }
        }
        // Bytes 6 and 7 stay 0, and cmprB16SpecialId does compare them when the second half is
        // placed first.
        for (std::size_t i = 0; i < 6; ++i) expected[i] = setting.Low(kWordFlashId + i);
        bool dropped = false;
        // sub does not change inside the loops, so a mismatch does not cut the walk short; dropped
        // carries the verdict out.
        for (int ch = 0; sub == 0 && ch < 4; ++ch)
            for (int ce = 0; ce < 4; ++ce) {
                std::uint8_t& dies = connectMap[ch * 4 + ce];
                if (dies == 0) continue;
                const std::uint8_t* slot = ids.data() + kIdSlots + SlotOffset(ch, ce);
                if (std::memcmp(slot, expected.data(), 6) == 0) continue;
                bool accepted = false;
                if (tolerant) {
                    setLogInfo(ctx, "Ch " + getDecString(ch) + ", Ce " + getDecString(ce) +
                                        ", ID different, Enter Special Jdg B16 ID");
                    static constexpr std::uint8_t kOnfi0[] = {0x4F, 0x4E, 0x46, 0x49, 0x00};
                    static constexpr std::uint8_t kOnfi1[] = {0x4F, 0x4E, 0x46, 0x49, 0x01};
                    static constexpr std::uint8_t kJedec[] = {0x4A, 0x45, 0x44, 0x45, 0x43, 0x19};
                    const std::size_t kept = SlotOffset(ch, ce);
                    // Any one match is enough: a rearranged ID, or a signature in the kept ONFI or
                    // JEDEC answer at the same slot. The highest slot starts at 120, so the bytes
                    // compared lie within the 160 kept.
                    accepted = cmprB16SpecialId(expected.data(), slot, ctx) ||
                               (kept + 6 <= kKeptSlotBytes &&
                                (std::memcmp(onfi.data() + kept, kOnfi0, 5) == 0 ||
                                 std::memcmp(onfi.data() + kept, kOnfi1, 5) == 0 ||
                                 std::memcmp(jedec.data() + kept, kJedec, 6) == 0));
                }
                if (accepted) continue;
                // The result byte follows the map's index, not the slot order: channel 2, CE 1
                // sets byte 9.
                SetStepResultByte(ctx, static_cast<std::size_t>(ch * 4 + ce), 1);
                dies = 0;
                dropped = true;
                setLogInfo(ctx, "FlashConnectivityTest: Flash ID is different with DB in Ch" + getDecString(ch) +
                                    ",Ce" + getDecString(ce));
                setLogInfo(ctx, "DB FlashId is " + Bytes8(expected.data()));
                setLogInfo(ctx, "Jdg FlashId is " + Bytes8(slot));
            }
        if (dropped) sub = 0x12;
        result = sub == 0;
        if (result) {
            setLogInfo(ctx, "Done!");
        } else {
            SetFirstError(ctx, kConnectivityErrorCode, sub);
            setLogInfo(ctx, FailLine(sub));
        }
    } catch (...) {
        result = 0;
    }
    setLogInfo(ctx, "Exit PtestFlashConnectivityTest, uStatus = " + getDecString(result));
    return result;
}

// Works in stages that run only while sub is 0: die count per CE, equal CEs on the populated
// channels, manual masks, then writing. paramTable therefore stays untouched for sub-codes 0x0C to
// 0x0F. The drive and the unnamed byte are not used.
std::uint8_t PtestSetChCeMap(DriveRef, std::uint8_t* driveSettingTable, const std::uint8_t* connectMap, std::uint8_t,
                             std::uint8_t* paramTable, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "Enter PtestSetChCeMap:");
        // A missing table or map has no layout to take: the empty-map failure, nothing written.
        if (!driveSettingTable || !connectMap || !paramTable) {
            SetFirstError(ctx, kChCeMapErrorCode, 0x10);
            setLogInfo(ctx, "Fail!(ErrorCode=0x" + Hex2(0x10) + ")");
            setLogInfo(ctx, "Exit PtestSetChCeMap, uStatus = " + getDecString(0));
            return 0;
        }
        const DriveSettingView setting(driveSettingTable);
        const std::uint8_t diesPerCe = setting.Low(kWordDiesPerCe);
        const std::uint8_t manualCe = setting.Low(kWordManualCeMask);
        const std::uint8_t manualCh = setting.Low(kWordManualChMask);
        std::array<std::uint8_t, 4> cesOf{};
        std::uint8_t sub = 0;
        for (int ch = 0; ch < 4; ++ch)
            for (int ce = 0; ce < 4; ++ce) {
                const std::uint8_t dies = connectMap[ch * 4 + ce];
                if (dies == 0) continue;
                // With 2 dies per CE, 0x03 and 0x05 both pass while 0x01 fails. The walk goes on
                // after a failure so that each deviating position gets its result byte.
                if (chkBitCount(dies, diesPerCe)) {
                    cesOf[ch] = static_cast<std::uint8_t>(cesOf[ch] | 1u << ce);
                } else {
                    SetStepResultByte(ctx, static_cast<std::size_t>(ch * 4 + ce), 1);
                    sub = 0x0C;
                    setLogInfo(ctx, "PtestSetChCeMap: Die Num per Ce are different with DataBase");
                }
            }
        std::uint8_t chMap = 0;
        std::uint8_t ceMap = 0;
        bool ceMapSet = false;
        bool layoutDiffers = false;
        // The first populated channel sets the pattern and the others must equal it. For CE sets
        // 3, 3, 0 and 1 the CE map is 0x03, channel 2 is skipped, and channel 3 fails the step
        // with 0x0D.
        for (int ch = 0; sub == 0 && ch < 4; ++ch) {
            if (cesOf[ch] == 0) continue;
            if (!ceMapSet) {
                ceMap = cesOf[ch];
                ceMapSet = true;
            }
            if (cesOf[ch] == ceMap) {
                chMap = static_cast<std::uint8_t>(chMap | 1u << ch);
            } else {
                layoutDiffers = true;
                SetStepResultByte(ctx, static_cast<std::size_t>(ch * 4), 1);
                setLogInfo(ctx, "PtestSetChCeMap: Ce location per Ch are different");
                setLogInfo(ctx, "uCeMap=0x" + Hex2(ceMap) + ",uarChCeMap[" + getDecString(ch) + "]=0x" + Hex2(cesOf[ch]));
            }
        }
        if (layoutDiffers) sub = 0x0D;
        if (sub == 0 && manualCe != 0 && manualCh != 0) {
            // Extra CEs are trimmed, missing ones are an error: 0x0F found with a manual 0x03
            // becomes 0x03 and passes, 0x01 found stays 0x01 and fails. Channels are treated the
            // same way below.
            ceMap &= manualCe;
            if (ceMap != manualCe) {
                sub = 0x0E;
                setLogInfo(ctx, "PtestSetChCeMap: CeMap not match ManualCeMap");
                logCeMapDiff(ceMap, manualCe, ctx);
            } else {
                chMap &= manualCh;
                if (chMap != manualCh) {
                    sub = 0x0F;
                    setLogInfo(ctx, "PtestSetChCeMap: ChMap not match ManualChMap");
                    logChMapDiff(chMap, manualCh, ctx);
                }
            }
        }
        if (sub == 0) {
            ParamTableView table(paramTable);
            const auto channels = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(chMap)));
            const auto ces = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(ceMap)));
            // Writing comes before the check for an empty layout, so a map without a connected
            // position stores zeros here and then fails with 0x10.
            table.SetChMap(chMap);
            table.SetCeMap(ceMap);
            table.SetTotalChNum(channels);
            table.SetTotalCeNum(ces);
            // The die layout comes from the first channel in the map, wherever it sits: a map
            // such as 0x0C (channels 2 and 3) is as valid as 0x03.
            std::uint8_t dieCount = 0;
            for (int ch = 0; ch < 4; ++ch) {
                if (!(chMap >> ch & 1u)) continue;
                std::uint8_t highest = 0;
                for (int ce = 0; ce < 4; ++ce) {
                    const std::uint8_t dies = connectMap[ch * 4 + ce];
                    table.SetU8(param::kCeDieMasks + static_cast<std::size_t>(ce), dies);
                    // Takes the highest die position plus one, not the number of dies: 0x03 gives
                    // 2, but 0x05 gives 3.
                    if (dies) highest = std::max<std::uint8_t>(highest, static_cast<std::uint8_t>(std::bit_width(dies)));
                }
                dieCount = std::max<std::uint8_t>(highest, 1);
                table.SetU8(param::kDieNumPerPkg, dieCount);
                break;
            }
            if (!(chMap && ceMap && channels && ces && dieCount)) sub = 0x10;
            setLogInfo(ctx, "uChMap: 0x" + Hex2(chMap) + ", uCeMap: 0x" + Hex2(ceMap) + ", uTotalChNum: " +
                                getDecString(channels) + ", uTotalCeNum: " + getDecString(ces) +
                                ", uDieNumPerPkg: " + getDecString(dieCount));
        }
        result = sub == 0;
        if (result) {
            setLogInfo(ctx, "Done!");
        } else {
            SetFirstError(ctx, kChCeMapErrorCode, sub);
            // Earlier failures leave the maps unfinished, so they are reported only from the mask
            // stage on, already trimmed by the manual masks.
            if (sub == 0x0E || sub == 0x0F || sub == 0x10) {
                setResultValue(ctx, 0, ceMap);
                setResultValue(ctx, 1, manualCe);
                setResultValue(ctx, 2, chMap);
                setResultValue(ctx, 3, manualCh);
            }
            setLogInfo(ctx, "Fail!(ErrorCode=0x" + Hex2(sub) + ")");
        }
    } catch (...) {
        // No error code is recorded here, and paramTable may hold part of the layout if the
        // exception came while writing.
        result = 0;
    }
    setLogInfo(ctx, "Exit PtestSetChCeMap, uStatus = " + getDecString(result));
    return result;
}

}  // namespace fabprobe

using namespace fabprobe;

extern "C" FABPROBE_API uint8_t VtlPtestFlashConnectivityTest(DriveRef drive, uint8_t* driveSettingTable,
                                                              uint8_t* connectMap, uint32_t sectors, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestFlashConnectivityTest Exception Error", HandlerKind::Log,
                         [&](LogCtx* ctx) {
                             return PtestFlashConnectivityTest(drive, driveSettingTable, connectMap, sectors, ctx);
                         });
}

// The constant 1 fills a parameter the step ignores, as it does drive; only paramTable and the
// report receive results.
extern "C" FABPROBE_API uint8_t VtlPtestSetChCeMap(DriveRef drive, uint8_t* driveSettingTable, uint8_t* connectMap,
                                                   uint8_t* paramTable, uint8_t* report) {
    return RunStepExport(report, "Func:VTLPtestGenerateChCeMap Exception Error", HandlerKind::Log, [&](LogCtx* ctx) {
        return PtestSetChCeMap(drive, driveSettingTable, connectMap, 1, paramTable, ctx);
    });
}
