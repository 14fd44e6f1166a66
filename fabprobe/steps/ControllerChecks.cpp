/*
 * Runs one controller check or setting at a time through vendor commands and turns the outcome
 * into 1 or 0 plus log lines. A typical step allocates a debug sector, sends its command, judges
 * the bytes that came back and, on failure, records an error code with a sub code in the log
 * context. The steps keep no state of their own: what one leaves for another travels in the
 * caller's version byte and ParamTable. The ROM version read therefore has to run before the ROM
 * code tag, and the RTC step before the program time check. The exported functions at the end put
 * the steps behind a C interface.
 */
#include "steps/ControllerChecks.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/VendorCommand.h"
#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/ErrorBox.h"
#include "frame/LittleEndian.h"
#include "frame/MemoryHelpers.h"
#include "frame/StepExport.h"
#include "steps/StepSupport.h"

namespace fabprobe {
namespace {

// First half of the pair given to SetFirstError; the sub code beside it says which check inside
// the step failed. Sub codes are local to a step, so 2 means a bad group in the SRAM step but a
// failed command in the RTC step. The ROM version, ROM code tag, PMIC and serial number steps have
// no code here and record no pair.
constexpr std::uint8_t kSramErrorCode = 0x07;
constexpr std::uint8_t kRtcErrorCode = 0x15;
constexpr std::uint8_t kCardModeErrorCode = 0x26;
constexpr std::uint8_t kGpioErrorCode = 0x37;
constexpr std::uint8_t kShallowEraseErrorCode = 0x38;
constexpr std::uint8_t kProgTimeErrorCode = 0x39;
constexpr std::uint8_t kGradeErrorCode = 0x3A;
constexpr std::uint8_t kChangeIdErrorCode = 0x3C;

// The RTC step's own sub codes: 1 a value above the limit, 2 the command failed.
constexpr std::uint8_t kRtcSubOverLimit = 1;
constexpr std::uint8_t kRtcSubCommand = 2;

// The tag is compared at the start of the memory read, bit is ORed into the caller's version byte,
// and line is logged on a match.
struct RomTag {
    std::string_view tag;
    std::uint8_t bit;
    std::string_view line;
};
// The tags share their text up to SVN, so only the digits after it decide. Each entry has a bit of
// its own because the version byte gathers bits by OR; a further entry needs an unused one.
constexpr RomTag kRomTags[] = {
    {"4810ROM:SVN00235", 0x01, "Rom Version is A1"},
    {"4810ROM:SVN00350", 0x02, "Rom Version is A2"},
    {"4810ROM:SVN02777", 0x04, "Rom Version is A3"},
    {"4810ROM:SVN09650", 0x08, "Rom Version is A4"},
};

// Shallow-erase answer: one flag byte per way at 512..639.
constexpr std::size_t kShallowFlagsAt = 512;
constexpr std::size_t kShallowFlags = 128;

// The one-line fail form of the steps that send a single command: "Fail!(ErrorCode= 0x01)".
std::string BlankFailLine(std::uint8_t sub) { return "Fail!(ErrorCode= 0x" + getHexString(sub, 2) + ")"; }

// A step that sends one data-in command into the caller's buffer and records (code, 1) when it
// fails; the grade and change-id steps.
template <class Send>
std::uint8_t OneCommandStep(std::string_view name, std::uint8_t code, LogCtx* ctx, Send&& send) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "Enter " + std::string(name) + ":");
        std::vector<std::uint8_t> debug(kSectorBytes);
        // The callback gets only the debug sector; the drive, the data buffer and the sector count
        // are captured by the caller's lambda. The data is handed back unjudged: the return code
        // alone decides the step.
        result = send(debug.data()) == kResultDone;
        if (!result) {
            SetFirstError(ctx, code, 1);
            setLogInfo(ctx, BlankFailLine(1));
        }
    } catch (...) {
        result = 0;
    }
    setLogInfo(ctx, ExitLine(name, result));
    return result;
}

}  // namespace

// Reads the ROM's tag into buffer and looks it up in kRomTags. Both the read and the lookup must
// succeed for a 1: a match does not raise a result that a failed read left at 0. The buffer must
// hold at least the 16 tag bytes. With a null version the match is only logged and returned.
std::uint8_t PtestReadRomVersion(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors, std::uint8_t* version,
                                 LogCtx* ctx) {
    try {
        setLogInfo(ctx, "\nEnter PtestReadRomVersion:");
        std::vector<std::uint8_t> debug(kSectorBytes);
        std::uint8_t result =
            dataInVendorCmdReadMemory(drive, buffer, sectors, kRomTagAddress, debug.data(), 1, ctx) == kResultDone;
        std::string tag;
        getMemString(buffer, tag, 0, 16);
        setLogInfo(ctx, "Rom Tag is " + tag);
        const RomTag* found = nullptr;
        for (const RomTag& rom : kRomTags)
            if (cmprBufString(buffer, rom.tag, 0)) {
                found = &rom;
                break;
            }
        if (found) {
            // OR keeps the bits already there, so the caller must clear the byte first if it wants
            // this ROM's bit alone: 0x01 left over plus a match on 0x04 gives 0x05.
            if (version) *version = static_cast<std::uint8_t>(*version | found->bit);
            setLogInfo(ctx, found->line);
        } else {
            result = 0;
            setLogInfo(ctx, "Not A1, A2 or A3 Rom version, please check your source of rom version.");
        }
        setLogInfo(ctx, "upRomVersion is " + getDecString(version ? *version : 0));
        return result;
    } catch (...) {
        showErrorBox("Func:PtestReadRomVersion Error");
        return 0;
    }
}

// Carries the version found by PtestReadRomVersion into the table as one bit, without talking to
// the drive. The lowest of 0x01, 0x02 and 0x04 wins, so 0x06 sets 0x02 alone. A version of 0 or
// 0x08 sets nothing and still returns 1 as long as there is a table.
std::uint8_t PtestRomCodeTag(DriveRef, const std::uint8_t* version, std::uint8_t* paramTable, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "Enter PtestRomCodeTag:");
        const std::uint8_t v = version ? *version : 0;
        for (std::uint8_t bit : {0x01, 0x02, 0x04})
            if (v & bit) {
                if (paramTable) ParamTableView(paramTable).OrU8(param::kRomCodeTag, bit);
                break;
            }
        // A tag with no table to hold it is not set.
        result = paramTable ? 1 : 0;
        setLogInfo(ctx, "PtestRomCodeTag is " + getDecString(v));
    } catch (...) {
        result = 0;
    }
    setLogInfo(ctx, ExitLine("PtestRomCodeTag", result));
    return result;
}

// Two commands in a fixed order: the first places the pmic sector at kPmicRamAddress, the second
// has the drive act on it. The unnamed parameter is not read.
std::uint8_t PtestSetPMIC(DriveRef drive, std::uint8_t*, std::uint8_t* pmic, LogCtx* ctx) {
    try {
        std::vector<std::uint8_t> debug(kSectorBytes);
        // The PMIC routine applies what sits in RAM: a setting that did not get there must not
        // be applied as if it had.
        if (dataOutVendorCmdWriteRam(drive, pmic, 1, kPmicRamAddress, debug.data(), 1, ctx) != kResultDone) return 0;
        return dataInVendorCmdSetPMIC(drive, pmic, 1, debug.data(), 1, ctx) == kResultDone;
    } catch (...) {
        showErrorBox("Func:PtestSetPMIC Error");
        return 0;
    }
}

// The verdict on the pins comes from the debug sector, not from buffer, which is only passed on to
// the command. Sub code 3 is a failed command, 1 and 2 are the two pin errors.
std::uint8_t PtestChkGPIOSetting(DriveRef drive, const std::uint8_t* driveSettingTable, std::uint8_t* buffer,
                                 std::uint32_t sectors, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "\nVtlPtestChkGPIOSetting:Enter.");
        std::vector<std::uint8_t> debug(kSectorBytes);
        std::uint8_t sub = 0;
        if (dataInVendorCmdChkGPIOSetting(drive, driveSettingTable, buffer, sectors, debug.data(), 1, ctx) != kResultDone) {
            sub = 3;
            setLogInfo(ctx, "dataInVendorCmdChkGPIOSetting: fail!");
        } else {
            setLogInfo(ctx, "dataOutVendorCmdChkGPIOSetting: Passed.");
            // Looked at only after the command succeeded; after a failed one, a zero here would
            // pass for pins in order.
            const std::uint8_t pins = debug[96];
            if (pins & 0x01) {
                setLogInfo(ctx, "GPIO Toggle Pin error");
                sub = 1;
            }
            // Independent of bit 0 and tested after it: with pins at 0x03 both lines are logged
            // and sub ends as 2.
            if (pins & 0x02) {
                setLogInfo(ctx, "GPIO Reliable Pin error");
                sub = 2;
            }
        }
        result = sub == 0;
        if (result) {
            setLogInfo(ctx, "Done!");
        } else {
            SetFirstError(ctx, kGpioErrorCode, sub);
            setLogInfo(ctx, FailLine(sub));
        }
    } catch (...) {
    }
    setLogInfo(ctx, "VtlPtestGPIOSetting:completed.");
    return result;
}

// The two unnamed numbers are not read: the command gets buffer and sectors alone.
std::uint8_t PtestChangeId(DriveRef drive, std::uint32_t, std::uint32_t, std::uint8_t* buffer, std::uint32_t sectors,
                           LogCtx* ctx) {
    return OneCommandStep("PtestChangeId", kChangeIdErrorCode, ctx, [&](std::uint8_t* debug) {
        return dataInVendorCmdChangeId(drive, buffer, sectors, debug, 1, ctx);
    });
}

// Takes the same path as PtestChangeId under its own error code. What the drive returned stays in
// buffer for the caller to interpret, and the unnamed number is not read.
std::uint8_t DistinguishGrade(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors, std::uint32_t,
                              LogCtx* ctx) {
    return OneCommandStep("DistinguishGrade", kGradeErrorCode, ctx, [&](std::uint8_t* debug) {
        return dataInVendorCmdDistinguishGrade(drive, buffer, sectors, debug, 1, ctx);
    });
}

// The answer has four groups 16 bytes apart, and the first two bytes of each must be 0. Sub code 1
// is a failed command, 2 at least one nonzero byte.
std::uint8_t PtestSramTest(DriveRef drive, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "\nEnter PtestSramTest:");
        std::vector<std::uint8_t> answer(kSectorBytes);
        std::vector<std::uint8_t> debug(kSectorBytes);
        setLogInfo(ctx, "dataInVendorCmdSramTest");
        std::uint8_t sub = 0;
        // Kept as the raw status rather than a yes or no, because the failure line prints it.
        const std::uint8_t sent = dataInVendorCmdSramTest(drive, answer.data(), 1, debug.data(), 1, ctx);
        if (sent != kResultDone) {
            setLogInfo(ctx, "VndrReadCMD Status Error!! uStatus = " + getHexString(sent, 8));
            sub = 1;
        } else {
            // The loop does not stop at the first bad byte, so each one gets its log line. For g =
            // 2 the bytes are 32 and 33, and an error in the second is logged with the 0x01+
            // prefix.
            for (std::uint32_t g = 0; g < 4; ++g) {
                if (answer[16 * g] != 0) {
                    setLogInfo(ctx, "SRAM Group Error!! ErrorIndex : 0x" + getHexString(g, 4));
                    sub = 2;
                }
                if (answer[16 * g + 1] != 0) {
                    setLogInfo(ctx, "SRAM Group Error!! ErrorIndex : 0x01+" + getHexString(g, 4));
                    sub = 2;
                }
            }
        }
        result = sub == 0;
        if (result) {
            setLogInfo(ctx, "PtestSramTest PASS!!");
        } else {
            setLogInfo(ctx, FailLine(sub));
            SetFirstError(ctx, kSramErrorCode, sub);
        }
    } catch (...) {
        showErrorBox("Func:PtestSramTest Error");
        result = 0;
    }
    setLogInfo(ctx, ExitLine("PtestSramTest", result));
    return result;
}

// Fetches the RTC value and stores it under param::kRtc, from where PtestChkProgTime later takes
// its command parameter. A null table fails without sending the command, because the test for it
// comes first in the condition.
std::uint8_t PtestTranRTC(DriveRef drive, std::uint8_t* paramTable, LogCtx* ctx) {
    try {
        std::vector<std::uint8_t> answer(kSectorBytes);
        std::vector<std::uint8_t> debug(kSectorBytes);
        std::uint8_t sub = 0;
        // Only a value the drive answered is judged and stored; after a failed command the
        // table keeps the value it had.
        // Without a table the value has nowhere to go: failed as an answer that did not come.
        if (!paramTable || dataInVendorCmdTranRTC(drive, answer.data(), 1, debug.data(), 1, ctx) != kResultDone) {
            sub = kRtcSubCommand;
        } else {
            // Low byte first: FF 01 gives 511, which equals kRtcLimit and is stored, while 00 02
            // gives 512 and fails with sub code 1, leaving the table as it was.
            const auto value = static_cast<std::uint16_t>(answer[0] | answer[1] << 8);
            if (value > kRtcLimit)
                sub = kRtcSubOverLimit;
            else
                ParamTableView(paramTable).SetU16(param::kRtc, value);
        }
        if (sub != 0) {
            SetFirstError(ctx, kRtcErrorCode, sub);
            setLogInfo(ctx, FailLine(sub));
            setLogInfo(ctx, "TranRTC fail.");
            return 0;
        }
        setLogInfo(ctx, "Done!");
        return 1;
    } catch (...) {
        showErrorBox("Func:PtestTranRTC Error");
        return 0;
    }
}

// Sends the command, then adds up the flag bytes. A sum equal to the table's interleaves stores
// state 0, a sum of 0 stores state 1, and other sums fail with sub code 2. A flag of 2 fails the
// step with sub code 3 whatever the sum. Sub code 1 is a failed command.
std::uint8_t PtestShallowEraseFix(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors, std::uint8_t* paramTable,
                                  LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "Enter PtestShallowEraseFix:");
        std::vector<std::uint8_t> debug(kSectorBytes);
        if (dataInVendorCmdShallowEraseFix(drive, buffer, sectors, debug.data(), 1, ctx) != kResultDone) {
            // Nothing of the drive's came back: the buffer holds what the caller put there and
            // says nothing about the ways, so the table's state stays as it was.
            SetFirstError(ctx, kShallowEraseErrorCode, 1);
            setLogInfo(ctx, BlankFailLine(1));
        } else if (paramTable && static_cast<std::size_t>(sectors) * kSectorBytes >= kShallowFlagsAt + kShallowFlags) {
            // From here on there is a table, and buffer reaches at least byte 640, the end of the
            // last flag.
            ParamTableView table(paramTable);
            // A wide sum: flags out of range must not add up past 255 to 0 or to the interleaves.
            std::uint32_t sum = 0;
            bool unfixable = false;
            // All 128 flags are added even when the drive has fewer ways, so the bytes past its
            // ways must be 0 for the sum to come out. With 8 interleaves, eight flags of 1 give 8
            // and state 0; seven of them give 7 and sub code 2.
            for (std::size_t w = 0; w < kShallowFlags; ++w) {
                const std::uint8_t flag = buffer[kShallowFlagsAt + w];
                sum += flag;
                if (flag == 2) unfixable = true;
            }
            result = 1;
            if (unfixable) {
                // Reported ahead of the sum check, so 3 comes before 2 when both checks fail.
                SetFirstError(ctx, kShallowEraseErrorCode, 3);
                result = 0;
            }
            // This runs after a flag of 2 as well, so the state can be written in a step that
            // returns 0. The result, not the state, tells whether the step passed.
            if (sum == table.Interleaves()) {
                table.SetU8(param::kShallowEraseState, 0);
            } else if (sum == 0) {
                table.SetU8(param::kShallowEraseState, 1);
            } else {
                SetFirstError(ctx, kShallowEraseErrorCode, 2);
                result = 0;
            }
        } else {
            // No table, or a buffer too short to contain the flags. It shares sub code 2 with a
            // sum that fits neither case, and the result stays 0.
            SetFirstError(ctx, kShallowEraseErrorCode, 2);
        }
    } catch (...) {
        result = 0;
    }
    setLogInfo(ctx, ExitLine("PtestShallowEraseFix", result));
    return result;
}

// Scales the drive's raw counters in place: each is multiplied by 31 and written back, so the same
// buffer must not be converted again without a fresh command. PtestTranRTC must have stored
// param::kRtc before, since that value goes out with the command.
std::uint8_t PtestChkProgTime(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors,
                              const std::uint8_t* paramTable, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "Enter PtestChkProgTime:");
        std::vector<std::uint8_t> debug(kSectorBytes);
        // The command's parameter is the table's RTC value: no table, no command.
        if (!paramTable || dataInVendorCmdChkProgTime(drive, buffer, sectors, ConstParamTableView(paramTable).U16(param::kRtc),
                                                      debug.data(), 1, ctx) != kResultDone) {
            SetFirstError(ctx, kProgTimeErrorCode, 1);
            setLogInfo(ctx, BlankFailLine(1));
        } else {
            // 4 channels x 4 CEs x 8 dies of 32-bit counters: the first sector.
            result = 1;
            // The sector count is tested in the loop condition, so a count of 0 touches nothing
            // and the step still returns 1.
            for (std::uint32_t c = 0; sectors > 0 && c < 4; ++c)
                for (std::uint32_t e = 0; e < 4; ++e)
                    for (std::uint32_t d = 0; d < 8; ++d) {
                        // The strides are 128 bytes per channel, 32 per CE and 4 per die: channel
                        // 1, CE 2, die 3 sits at 128 + 64 + 12 = 204. The last counter starts at
                        // 508, so the walk stays within 512 bytes.
                        std::uint8_t* counter = buffer + c * 128 + e * 32 + d * 4;
                        // The product is kept in 32 bits: counters up to 138547332 scale exactly,
                        // larger ones wrap around.
                        const std::uint32_t time = ReadLe32(counter) * 31u;
                        WriteLe32(counter, time);
                        if (time != 0)
                            setLogInfo(ctx, "Ch:" + getDecString(static_cast<std::int32_t>(c)) +
                                                " Ce:" + getDecString(static_cast<std::int32_t>(e)) +
                                                " Die:" + getDecString(static_cast<std::int32_t>(d)) +
                                                " ProgTime:" + std::to_string(time));
                    }
        }
    } catch (...) {
        result = 0;
    }
    setLogInfo(ctx, ExitLine("PtestChkProgTime", result));
    return result;
}

// This is a data-out command: buffer carries the setting to the drive and must be filled before
// the call.
std::uint8_t PtestSetCardMode(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors, LogCtx* ctx) {
    std::uint8_t result = 0;
    try {
        setLogInfo(ctx, "\nVtlPtestSetCardMode:Enter.");
        std::vector<std::uint8_t> debug(kSectorBytes);
        result = dataOutVendorCmdSetCardMode(drive, buffer, sectors, debug.data(), 1, ctx) == kResultDone;
        if (result) {
            setLogInfo(ctx, "PtestSetCardMode::dataOutVendorCmdSetCardMode: Passed.");
        } else {
            setLogInfo(ctx, "PtestSetCardMode::dataOutVendorCmdSetCardMode: fail!");
            SetFirstError(ctx, kCardModeErrorCode, 1);
            setLogInfo(ctx, FailLine(1));
        }
    } catch (...) {
    }
    setLogInfo(ctx, "VtlPtestSetCardMode:completed.");
    return result;
}

// Writes the serial into bytes 20 to 39 of identify, which are words 10 to 19 of the ATA identify
// data, and talks to no drive. The identify buffer must have at least 40 bytes; null returns 0. A
// null serial counts as empty and gives twenty blanks, and characters past the twentieth are
// dropped.
std::uint8_t PtestSetDriveSerialNumber(std::uint8_t* identify, const char* serial, std::uint8_t* report) {
    ReportContext context(report);
    LogCtx* ctx = context.get();
    try {
        setLogInfo(ctx, "Enter PtestSetDriveSerialNumber:");
        if (!identify) {
            setLogInfo(ctx, "Exception Fail on PtestSetDriveSerialNumber");
            return 0;
        }
        // Twenty characters, blank-padded as identify strings are: a shorter serial is never
        // read past its end.
        std::array<char, 20> text;
        text.fill(' ');
        const std::size_t length = serial ? strnlen(serial, text.size()) : 0;
        std::memcpy(text.data(), serial, length);
        // ATA strings keep the first character of each pair in the high byte of a little-endian
        // word, so the pairs are swapped: "AB12" is stored as B, A, 2, 1 in bytes 20 to 23.
        for (std::size_t i = 0; i < text.size(); i += 2) {
            identify[20 + i] = static_cast<std::uint8_t>(text[i + 1]);
            identify[21 + i] = static_cast<std::uint8_t>(text[i]);
        }
        // The log takes up to 1024 characters, more than the field holds, so a serial that fills
        // its own buffer still needs a terminator.
        setLogInfo(ctx, serial ? std::string_view(serial, strnlen(serial, 1024)) : std::string_view());
        setLogInfo(ctx, "Exit PtestSetDriveSerialNumber:");
        return 1;
    } catch (...) {
        setLogInfo(ctx, "Exception Fail on PtestSetDriveSerialNumber");
        return 0;
    }
}

}  // namespace fabprobe

using namespace fabprobe;

// The lambda captures the parameters by reference, which holds only while it runs inside this
// call; it must not be kept for later.
extern "C" FABPROBE_API uint8_t VtlPtestSetCardMode(DriveRef drive, uint8_t* buffer, uint32_t sectors, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestSetCardMode Exception Error", HandlerKind::Log,
                         [&](LogCtx* ctx) { return PtestSetCardMode(drive, buffer, sectors, ctx); });
}

extern "C" FABPROBE_API uint8_t VtlPtestReadRomVersion(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                       uint8_t* version, uint8_t* report) {
    return RunStepExport(report, "Func:VtlDataInVendorCmdReadRomVersion Error", HandlerKind::Log,
                         [&](LogCtx* ctx) { return PtestReadRomVersion(drive, buffer, sectors, version, ctx); });
}

extern "C" FABPROBE_API uint8_t VtlPtestRomCodeTag(DriveRef drive, uint8_t* version, uint8_t* paramTable,
                                                   uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestRomCodeTag Error", HandlerKind::Box,
                         [&](LogCtx* ctx) { return PtestRomCodeTag(drive, version, paramTable, ctx); });
}

extern "C" FABPROBE_API uint8_t VtlPtestSetPMIC(DriveRef drive, uint8_t* notRead, uint8_t* pmic, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestSetPMIC Error", HandlerKind::Box,
                         [&](LogCtx* ctx) { return PtestSetPMIC(drive, notRead, pmic, ctx); });
}

extern "C" FABPROBE_API uint8_t VtlPtestChkGPIOSetting(DriveRef drive, uint8_t* driveSettingTable, uint8_t* buffer,
                                                       uint32_t sectors, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestChkGPIOSetting Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestChkGPIOSetting(drive, driveSettingTable, buffer, sectors, ctx);
    });
}

extern "C" FABPROBE_API uint8_t VtlPtestChangeId(DriveRef drive, uint32_t notRead1, uint32_t notRead2, uint8_t* buffer,
                                                 uint32_t sectors, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestChangeId Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestChangeId(drive, notRead1, notRead2, buffer, sectors, ctx);
    });
}

extern "C" FABPROBE_API uint8_t VtlPtestSramTest(DriveRef drive, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestSramTest Error", HandlerKind::Box,
                         [&](LogCtx* ctx) { return PtestSramTest(drive, ctx); });
}

extern "C" FABPROBE_API uint8_t VtlPtestTranRTC(DriveRef drive, uint8_t* paramTable, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestTranRTC Error", HandlerKind::Box,
                         [&](LogCtx* ctx) { return PtestTranRTC(drive, paramTable, ctx); });
}

extern "C" FABPROBE_API uint8_t VtlPtestDistinguishGrade(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                         uint32_t notRead, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestDistinguishGrade Error", HandlerKind::Box,
                         [&](LogCtx* ctx) { return DistinguishGrade(drive, buffer, sectors, notRead, ctx); });
}

// The signature has no sector count: buffer must hold two sectors, because the count is fixed at 2
// here to cover the flags at bytes 512 to 639.
extern "C" FABPROBE_API uint8_t VTLPtestShallowEraseFix(DriveRef drive, uint8_t* buffer, uint8_t* paramTable,
                                                        uint8_t* report) {
    return RunStepExport(report, "Func:VTLPtestShallowEraseFix Error", HandlerKind::Box,
                         [&](LogCtx* ctx) { return PtestShallowEraseFix(drive, buffer, 2, paramTable, ctx); });
}

extern "C" FABPROBE_API uint8_t VtlPtestChkProgTime(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                    uint8_t* paramTable, uint8_t* report) {
    return RunStepExport(report, "Func:VtlPtestChkProgTime Error", HandlerKind::Box,
                         [&](LogCtx* ctx) { return PtestChkProgTime(drive, buffer, sectors, paramTable, ctx); });
}

// Does not go through RunStepExport, since PtestSetDriveSerialNumber builds its own log context
// from report. The handler here catches what is thrown outside that function's try block, such as
// while the context is built.
extern "C" FABPROBE_API uint8_t VTLPtestSetDriveSerialNumber(uint8_t* identify, const char* serial, uint8_t* report) {
    try {
        return PtestSetDriveSerialNumber(identify, serial, report);
    } catch (...) {
        showErrorBox("Func:VTLPtestSetDriveSerialNumber Error");
        return 0;
    }
}
