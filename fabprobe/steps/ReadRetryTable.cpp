/*
 * Reads the flash's retry data die by die and fills the caller's retry table from the first die
 * whose second pass is usable. Every read carries its counts eight times and its values in eight
 * copies, each with a complement; voting settles the counts, and the intact copy that agrees best
 * with the others supplies the values. Two passes per die fill different parts of the table, so
 * they must run in order. Failed positions gather in a mask per channel that ends up in the
 * report.
 */
#include "steps/ReadRetryTable.h"

#include <algorithm>
#include <array>
#include <cstring>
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

constexpr std::size_t kWordFlashType = 29;
// Flash types whose table keeps the registers, and those whose read parameter is the pass.
constexpr std::uint8_t kFlashType6 = 6;
constexpr std::uint8_t kFlashType17 = 17;
// Belongs to both groups: its register values are kept and its read parameter is the bare pass
// number.
constexpr std::uint8_t kFlashType22 = 22;
constexpr std::uint16_t kType17LargeFBlocks = 722;
constexpr std::size_t kCopies = 8;
// Eight votes for the set count, then eight for the register count; the copies start right after.
constexpr std::size_t kHeaderBytes = 16;
// Sub code when no position could be read at all (a layout without channels, CEs or dies).
constexpr std::uint8_t kSubNothingRead = 0x01;
constexpr std::uint8_t kSubReadFailed = 0x12;

// Type 17 with 800 FBlocks gets 0x10 and 0x11 for passes 0 and 1, with 722 or fewer 0 and 1. Types
// other than 6, 17 and 22 get 0xB5, then 0x35.
std::uint8_t ReadParameter(std::uint8_t flashType, std::uint16_t fblocks, std::uint8_t pass) {
    if (flashType == kFlashType6 || flashType == kFlashType22) return pass;
    if (flashType == kFlashType17) return static_cast<std::uint8_t>(fblocks > kType17LargeFBlocks ? pass | 0x10 : pass);
    return pass == 0 ? 0xB5 : 0x35;
}

}  // namespace

// Five equal votes are needed, so at most one value can win: 7,7,7,7,7,1,2,3 gives 7, while a
// four-four split gives 0. A majority of 0xFF also gives 0, so callers cannot tell it from no
// majority.
std::uint8_t MajorityOfEight(std::span<const std::uint8_t, 8> votes) {
    for (std::uint8_t candidate : votes) {
        if (candidate == 0xFF) continue;
        if (std::count(votes.begin(), votes.end(), candidate) >= 5) return candidate;
    }
    return 0;
}

// Returns the choice untouched when the counts are unusable. When the counts are good but every
// copy is damaged, they are filled in and copy stays negative, so a caller must test both.
OtpChoice ChooseOtpCopy(std::span<const std::uint8_t, kOtpReadBytes> otp) {
    OtpChoice choice;
    const std::uint32_t sets = MajorityOfEight(otp.subspan<0, 8>());
    const std::uint32_t registers = MajorityOfEight(otp.subspan<8, 8>());
    // Counts beyond what the 512-byte table holds are as unusable as a header without majority.
    // No vote on the register count is no register, not an unusable read: the set count
    // alone fills the table's header.
    if (sets == 0 || sets > kMaxRetrySets || registers > kMaxRetryRegisters ||
        kHeaderBytes + 16 * sets * registers > kOtpReadBytes)
        return choice;
    // Bytes in one value block; its complement has the same length. With 4 sets of 4 registers
    // this is 16, so copy 1 has its values at byte 48 and its complement at 64.
    const std::size_t half = sets * registers;
    auto value = [&](std::size_t k) { return otp.data() + kHeaderBytes + 2 * k * half; };
    auto complement = [&](std::size_t k) { return otp.data() + kHeaderBytes + (2 * k + 1) * half; };
    std::array<bool, kCopies> valid{};
    for (std::size_t k = 0; k < kCopies; ++k) {
        // With zero registers there is nothing to compare and every copy stays valid, so copy 0 is
        // chosen and the set count remains usable.
        valid[k] = true;
        for (std::size_t i = 0; i < half && valid[k]; ++i)
            valid[k] = static_cast<unsigned>(value(k)[i]) + complement(k)[i] == 0xFF;
    }
    std::uint32_t best = 0;
    for (std::size_t k = 0; k < kCopies; ++k) {
        if (!valid[k]) continue;
        // Sums the length of the matching prefix against all eight copies, damaged ones included.
        // A copy that first differs at byte 5 adds 5; comparing a copy with itself adds the full
        // length to each candidate alike.
        std::uint32_t agreement = 0;
        for (std::size_t m = 0; m < kCopies; ++m) {
            std::size_t same = 0;
            while (same < half && value(m)[same] == value(k)[same]) ++same;
            agreement += static_cast<std::uint32_t>(same);
        }
        // Equal scores keep the lower copy number.
        if (choice.copy < 0 || agreement > best) {
            best = agreement;
            choice.copy = static_cast<int>(k);
        }
    }
    choice.sets = sets;
    choice.registers = registers;
    return choice;
}

// Logs and records errors through its own context on the report; the ctx passed in serves the read
// command. A missing table pointer ends in the same failure as an empty layout.
std::uint8_t PtestRdRetryTab(DriveRef drive, std::uint8_t* retryTable, std::uint8_t* driveSettingTable,
                             std::uint8_t* paramTable, std::uint8_t* report, LogCtx* ctx) {
    ReportContext own(report);
    LogCtx* log = own.get();
    std::uint8_t result = 0;
    try {
        if (log) std::fill_n(log->status + status::kStepResultArea, std::min(status::kStepResultAreaSize, log->size - status::kStepResultArea), 0);
        setLogInfo(log, "Enter PtestRdRetryTab:");
        std::array<std::uint8_t, 4> failMask{};
        // Without its tables the step reads nothing: the failure of a layout with no position.
        static constexpr std::array<std::uint8_t, param::kSize> kNoLayout{};
        const bool haveTables = retryTable && driveSettingTable && paramTable;
        const ConstParamTableView table(haveTables ? paramTable : kNoLayout.data());
        const std::uint8_t flashType = haveTables ? DriveSettingView(driveSettingTable).Low(kWordFlashType) : 0;
        const bool keepsRegisters = flashType == kFlashType17 || flashType == kFlashType22;
        // Commands carry channel and CE in four bits and the masks have four channels.
        const std::uint8_t channels = std::min<std::uint8_t>(table.TotalChNum(), 4);
        const std::uint8_t ces = std::min<std::uint8_t>(table.TotalCeNum(), 4);
        const std::uint8_t dies = table.DiesPerCe();
        std::vector<std::uint8_t> otp(kOtpReadBytes);
        std::vector<std::uint8_t> debug(kSectorBytes);
        // Checked by all three position loops, because a break would leave just the innermost one.
        bool done = false;
        for (std::uint8_t ch = 0; ch < channels && !done; ++ch)
            for (std::uint8_t ce = 0; ce < ces && !done; ++ce)
                for (std::uint8_t die = 0; die < dies && !done; ++die) {
                    // The physical numbers are used for the fail mask; the read command receives
                    // the loop's own channel and CE.
                    const std::uint8_t phyCh = getPhyChannel(paramTable, ch);
                    const std::uint8_t phyCe = getPhyCe(paramTable, ce);
                    auto markFailed = [&] {
                        // One byte per channel, one bit per CE: channel 1, CE 2 sets bit 0x04 in
                        // byte 1. Bits are not cleared when a later die succeeds.
                        failMask[phyCh & 3] = static_cast<std::uint8_t>(failMask[phyCh & 3] | 1u << (phyCe & 3));
                        result = 0;
                    };
                    std::uint32_t firstSets = 0;
                    // A failed first pass does not skip the second, which alone can finish the
                    // search. A failed second pass resets the result, and the next die is tried.
                    for (std::uint8_t pass = 0; pass < 2; ++pass) {
                        std::fill(otp.begin(), otp.end(), 0);
                        const std::uint8_t parameter = ReadParameter(flashType, table.TotalFBlock(), pass);
                        if (DataInVendorCmdIdReadRetryTab(drive, otp.data(), kOtpReadSectors, debug.data(), 1, ctx, ch,
                                                          ce, die, parameter) != kResultDone) {
                            markFailed();
                            continue;
                        }
                        const OtpChoice choice = ChooseOtpCopy(std::span<const std::uint8_t, kOtpReadBytes>(otp.data(), kOtpReadBytes));
                        // The second pass records the first one's set count as its header voted,
                        // whether or not that read could be used.
                        if (pass == 0) firstSets = MajorityOfEight(std::span<const std::uint8_t, 8>(otp.data(), 8));
                        // A read without a copy that passes its complement check has no table
                        // to trust.
                        if (choice.sets == 0 || choice.copy < 0) {
                            markFailed();
                            continue;
                        }
                        std::fill_n(retryTable, 8, static_cast<std::uint8_t>(choice.sets - 1));
                        // Must follow the fill, which covers byte 3 too. With 8 sets in the first
                        // pass and 7 in the second, the header is 6 except for a 7 here; a first
                        // pass without a count leaves 0xFF.
                        if (pass == 1) retryTable[3] = static_cast<std::uint8_t>(firstSets - 1);
                        const std::uint8_t* values =
                            otp.data() + kHeaderBytes + 2 * static_cast<std::size_t>(choice.copy) * choice.sets * choice.registers;
                        // For other flash types the eight header bytes are the whole update.
                        if (keepsRegisters) {
                            for (std::uint32_t s = 0; s < choice.sets; ++s) {
                                if (pass == 0) {
                                    // Each set has eight bytes from byte 8 on. The first pass
                                    // fills the last of them, so set 2 lands at byte 31.
                                    retryTable[8 + 8 * s + 7] = values[s];
                                } else {
                                    // The second pass fills an entry from its start: set 2,
                                    // register 1 goes to byte 25.
                                    for (std::uint32_t r = 0; r < choice.registers; ++r)
                                        retryTable[8 + 8 * s + r] = values[s * choice.registers + r];
                                }
                            }
                        }
                        result = 1;
                        if (pass == 1) done = true;
                    }
                }
        std::uint8_t sub = kSubNothingRead;
        if (!result && std::any_of(failMask.begin(), failMask.end(), [](std::uint8_t m) { return m != 0; }))
            sub = kSubReadFailed;
        // Written on success as well, so the report still shows positions that failed before a
        // usable die was found.
        for (std::size_t ch = 0; ch < 4; ++ch) SetStepResultByte(log, ch, failMask[ch]);
        if (result) {
            setLogInfo(log, "update HYV4 retry table Done!");
        } else {
            SetFirstError(log, kRetryTableErrorCode, sub);
            setLogInfo(log, FailLine(sub));
        }
    } catch (...) {
        result = 0;
    }
    setLogInfo(log, ExitLine("PtestRdRetryTab", result));
    return result;
}

}  // namespace fabprobe

using namespace fabprobe;

// C entry point; the report goes both to RunStepExport and to the step, which opens its own
// context on it.
extern "C" FABPROBE_API uint8_t VTLPtestRdRetryTab(DriveRef drive, uint8_t* retryTable, uint8_t* driveSettingTable,
                                                   uint8_t* paramTable, uint8_t* report) {
    return RunStepExport(report, "Func:VTLPtestRdRetryTab Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestRdRetryTab(drive, retryTable, driveSettingTable, paramTable, report, ctx);
    });
}
