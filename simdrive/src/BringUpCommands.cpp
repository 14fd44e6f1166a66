// The test firmware's routines that bring a drive up: flash ids and the connectivity probe,
// the controller checks (SRAM, GPIO, RTC, PMIC, grade, identification, shallow erase, program
// time, card mode), the OTP read-retry table and the flash-interface training. Each answers
// from the drive's flash and from its [DriveN] bring-up settings, so a simulation file can
// place a fault where a step must find it.
#include <algorithm>
#include <bit>
#include <cstring>

#include "VendorCommands.h"
#include "simdrive/BringUp.h"

namespace simdrive {
namespace {

constexpr std::uint8_t R = opcode::kVendorRead;
constexpr std::uint8_t W = opcode::kVendorWrite;
constexpr std::uint8_t kFlashModes = kInMpisp | kInRdt;
// Where the PMIC routine takes the setting the host wrote into controller RAM.
constexpr std::uint32_t kPmicAddress = 0x40040000;

bool Contains(const std::vector<ChannelCe>& list, int channel, int ce) {
    return std::any_of(list.begin(), list.end(), [&](const ChannelCe& p) { return p.channel == channel && p.ce == ce; });
}

bool Answers(const FlashArray& flash, int channel, int ce) {
    return flash.Populated(channel, ce) && !flash.Silent(channel, ce);
}

int DiesPerCe(const FlashArray& flash) { return std::min(flash.geometry().diesPerCe, kMaxDiesPerCe); }

void PutLe(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        if (at + static_cast<std::size_t>(i) < out.size())
            out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

const BringUpSettings& Settings(const VendorContext& ctx) { return ctx.drive.settings.bringUp; }

// The channel and CE maps the firmware works with: those of the card-mode table once the host
// sent one, else the channels with flash and the CEs with flash on the first of them.
std::pair<std::uint8_t, std::uint8_t> Maps(const DriveCore& drive) {
    const auto& table = drive.cardModeTable;
    if (table.size() > 17 && table[16] != 0 && table[17] != 0) return {table[16], table[17]};
    std::uint8_t chMap = 0;
    std::uint8_t ceMap = 0;
    for (int ch = kMaxChannels - 1; ch >= 0; --ch) {
        std::uint8_t ces = 0;
        for (int ce = 0; ce < kMaxCesPerChannel; ++ce)
            if (drive.flash.Populated(ch, ce)) ces = static_cast<std::uint8_t>(ces | 1u << ce);
        if (ces == 0) continue;
        chMap = static_cast<std::uint8_t>(chMap | 1u << ch);
        ceMap = ces;   // ends as the first populated channel's
    }
    return {chMap, ceMap};
}

// The n-th set bit of a 4-bit map; n itself when the map has fewer.
int NthOfMap(std::uint8_t map, int n) {
    int seen = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (map >> bit & 1u && seen++ == n) return bit;
    return n;
}

std::uint32_t ReadFlashIdPerCe(VendorContext& ctx) {
    const std::uint32_t idIndex = ctx.command.Cdw13();
    if (idIndex > 2) return status::kInvalidField;
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    const auto& flash = ctx.drive.flash;
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        for (int ce = 0; ce < kMaxCesPerChannel; ++ce) {
            const std::size_t at = flashidblock::SlotOffset(ch, ce);
            // An empty position and a CE that does not answer both leave their slot zero.
            if (at + 8 > ctx.data.size() || !Answers(flash, ch, ce)) continue;
            std::array<std::uint8_t, 8> answer = flash.part().flashId;
            if (idIndex == 0 && Contains(Settings(ctx).flashIdMismatchCes, ch, ce)) answer[5] ^= 0x01;
            if (idIndex == 1) answer = {'O', 'N', 'F', 'I', 0x01, 0, 0, 0};
            if (idIndex == 2) answer = {'J', 'E', 'D', 'E', 'C', 0x19, 0, 0};
            std::memcpy(ctx.data.data() + at, answer.data(), answer.size());
        }
    }
    FillFlashIdTrailer(ctx);
    ctx.busyMicros = ctx.drive.timing.settings().readUs;
    return status::kSuccess;
}

// Byte channel x 4 + CE: a bit per die that answered, probing as many dies per CE as the host
// asked for (CDW13 bits 0..7; bits 8..15 carry the die-address shift).
std::uint32_t FlashConnectivityProbe(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    const auto& flash = ctx.drive.flash;
    const int probed = std::min(static_cast<int>(ctx.command.Cdw13() & 0xFF), DiesPerCe(flash));
    const auto dieBits = static_cast<std::uint8_t>((1u << probed) - 1u);
    for (int ch = 0; ch < kMaxChannels; ++ch)
        for (int ce = 0; ce < kMaxCesPerChannel; ++ce) {
            const std::size_t at = static_cast<std::size_t>(ch * 4 + ce);
            if (at < ctx.data.size() && Answers(flash, ch, ce)) ctx.data[at] = dieBits;
        }
    ctx.busyMicros = ctx.drive.timing.settings().readUs;
    return status::kSuccess;
}

// Group g: byte 16 x g is its first error flag, the byte after it the second.
std::uint32_t SramTest(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    for (int g : Settings(ctx).sramFailGroups) {
        const std::size_t at = g < 4 ? static_cast<std::size_t>(16 * g) : static_cast<std::size_t>(16 * (g - 4) + 1);
        if (at < ctx.data.size()) ctx.data[at] = 1;
    }
    return status::kSuccess;
}

std::uint32_t ChkGpioSetting(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    ctx.debugDetail[96 - debuginfo::kDetailAt] = Settings(ctx).gpioErrorBits;
    return status::kSuccess;
}

std::uint32_t TranRtc(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    PutLe(ctx.data, 0, Settings(ctx).rtcValue, 2);
    return status::kSuccess;
}

// The PMIC routine applies the setting the host wrote into RAM and answers it back.
std::uint32_t SetPmic(VendorContext& ctx) {
    ctx.drive.memory.Read(kPmicAddress, ctx.data);
    return status::kSuccess;
}

// Bytes 512..639 of the answer: one flag per way of the card-mode table's interleaves (1 = the
// way needs no fix, 2 = it cannot be fixed).
std::uint32_t ShallowEraseFix(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    const auto& table = ctx.drive.cardModeTable;
    int ways = table.size() > 22 ? table[22] : std::popcount(static_cast<unsigned>(Maps(ctx.drive).first));
    ways = std::min(ways, 128);
    for (int w = 0; w < ways; ++w) {
        const std::size_t at = 512 + static_cast<std::size_t>(w);
        if (at < ctx.data.size()) ctx.data[at] = Settings(ctx).shallowEraseFlag;
    }
    return status::kSuccess;
}

// A 32-bit counter per channel, CE and die at channel x 128 + CE x 32 + die x 4.
std::uint32_t ChkProgTime(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    const auto& flash = ctx.drive.flash;
    for (int ch = 0; ch < kMaxChannels; ++ch)
        for (int ce = 0; ce < kMaxCesPerChannel; ++ce) {
            if (!Answers(flash, ch, ce)) continue;
            for (int die = 0; die < DiesPerCe(flash); ++die)
                PutLe(ctx.data, static_cast<std::size_t>(ch * 128 + ce * 32 + die * 4), Settings(ctx).progTimeCount, 4);
        }
    ctx.busyMicros = ctx.drive.timing.settings().programUs;
    return status::kSuccess;
}

std::uint32_t DistinguishGrade(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    ctx.data[0] = Settings(ctx).grade;
    return status::kSuccess;
}

std::uint32_t ChangeId(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    const auto& id = ctx.drive.flash.part().flashId;
    std::copy_n(id.begin(), std::min(id.size(), ctx.data.size()), ctx.data.begin());
    return status::kSuccess;
}

std::uint32_t SetCardMode(VendorContext& ctx) {
    const std::size_t bytes = std::min<std::size_t>(ctx.data.size(), kParamTableBytes);
    ctx.drive.cardModeTable.assign(ctx.data.begin(), ctx.data.begin() + static_cast<std::ptrdiff_t>(bytes));
    return status::kSuccess;
}

// CDW13: logical channel, logical CE, die and the read parameter, a byte each.
std::uint32_t ReadRetryOtp(VendorContext& ctx) {
    using namespace bringup;
    const std::uint32_t cdw13 = ctx.command.Cdw13();
    const auto [chMap, ceMap] = Maps(ctx.drive);
    const int ch = NthOfMap(chMap, static_cast<int>(cdw13 & 0xFF));
    const int ce = NthOfMap(ceMap, static_cast<int>(cdw13 >> 8 & 0xFF));
    const int die = static_cast<int>(cdw13 >> 16 & 0xFF);
    const auto parameter = static_cast<std::uint8_t>(cdw13 >> 24);
    auto& flash = ctx.drive.flash;
    ctx.busyMicros = ctx.drive.timing.settings().readUs;
    // Nothing drives the bus where there is no die: the read comes back as all ones, a header
    // without a single vote.
    if (ch >= kMaxChannels || ce >= kMaxCesPerChannel || die >= DiesPerCe(flash) || !flash.Populated(ch, ce)) {
        std::fill(ctx.data.begin(), ctx.data.end(), 0xFF);
        return status::kSuccess;
    }
    if (flash.Silent(ch, ce)) {
        ctx.debugStatus = debuginfo::kStatusTimeout;
        return status::kInternalError;
    }
    std::array<std::uint8_t, kOtpBytes> otp{};
    constexpr int kTableBytes = kRetrySets * kRetryRegisters;
    for (int k = 0; k < kRetryCopies; ++k) {
        otp[static_cast<std::size_t>(k)] = kRetrySets;
        otp[8 + static_cast<std::size_t>(k)] = kRetryRegisters;
    }
    otp[5] = 0xFF;                     // an unreadable copy of the set count
    otp[8 + 3] = kRetryRegisters + 1;  // and a stray copy of the register count
    if (Contains(Settings(ctx).retryOtpBadCes, ch, ce))
        for (int k = 4; k < 8; ++k) otp[static_cast<std::size_t>(k)] = 3;   // no majority
    // A header whose copies would run past the 12 sectors of the read.
    if (Settings(ctx).retryOtpOversizeParameter == parameter)
        for (int k = 0; k < kRetryCopies; ++k) {
            otp[static_cast<std::size_t>(k)] = 8;
            otp[8 + static_cast<std::size_t>(k)] = 48;
        }
    for (int k = 0; k < kRetryCopies; ++k)
        for (int s = 0; s < kRetrySets; ++s)
            for (int r = 0; r < kRetryRegisters; ++r) {
                std::uint8_t value = RetryOtpValue(ch, ce, die, parameter, s, r);
                if (k == kOddRetryCopy && s == 0 && r == 0) value ^= 0x5A;
                auto complement = static_cast<std::uint8_t>(0xFF - value);
                if (k == kBrokenRetryCopy && s == kRetrySets - 1 && r == kRetryRegisters - 1) complement ^= 0x01;
                const int at = s * kRetryRegisters + r;
                otp[static_cast<std::size_t>(16 + 2 * k * kTableBytes + at)] = value;
                otp[static_cast<std::size_t>(16 + (2 * k + 1) * kTableBytes + at)] = complement;
            }
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    std::copy_n(otp.begin(), std::min(otp.size(), ctx.data.size()), ctx.data.begin());
    return status::kSuccess;
}

// Window buffer byte channel x 512 + CE x 128 + die x 16 + position: the error bits the
// position's DLL setting gave. CDW12 bits 8..15: 1 read pass, 2 program pass.
std::uint32_t TranAdj(VendorContext& ctx) {
    using namespace bringup;
    // Mode 2 sweeps the program DLL; the read DLL otherwise.
    const std::uint8_t pass = ctx.command.ModeByte() == 2 ? 2 : 1;
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    const auto& settings = Settings(ctx);
    const auto& flash = ctx.drive.flash;
    const int first = pass == 1 ? kReadWindowFirst : kProgramWindowFirst;
    const int last = pass == 1 ? kReadWindowLast : kProgramWindowLast;
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        const bool failing = std::find(settings.trainFailChannels.begin(), settings.trainFailChannels.end(), ch) !=
                             settings.trainFailChannels.end();
        for (int ce = 0; ce < kMaxCesPerChannel; ++ce) {
            if (!flash.Populated(ch, ce)) continue;
            for (int die = 0; die < DiesPerCe(flash); ++die)
                for (int p = 0; p < 16; ++p) {
                    const std::size_t at = static_cast<std::size_t>(ch * 512 + ce * 128 + die * 16 + p);
                    if (at >= ctx.data.size()) continue;
                    const int distance = p < first ? first - p : p > last ? p - last : 0;
                    int count = failing ? kFailingChannelFloor + distance : distance;
                    if (flash.Silent(ch, ce)) count = 0xFF;
                    ctx.data[at] = static_cast<std::uint8_t>(std::min(count, 0xFF));
                }
        }
    }
    // Flags: program-all, read-all and the third one, 1 = good.
    auto& detail = ctx.debugDetail;
    detail[0] = detail[1] = detail[3] = 1;
    if (settings.trainFaultPass == pass) {
        std::size_t table = 0;
        if (settings.trainFault == "ProgAll") {
            detail[0] = 0;
            table = 80;
        } else if (settings.trainFault == "ReadAll") {
            detail[1] = 0;
            table = 96;
        } else {
            detail[3] = 0;
            ctx.debugStatus = settings.trainFault == "SyncReset" ? debuginfo::kStatusSyncResetFail
                                                                  : debuginfo::kStatusInterfaceFail;
            table = 112;
        }
        const auto dieBits = static_cast<std::uint8_t>((1u << DiesPerCe(flash)) - 1u);
        for (const auto& p : settings.trainFaultCes)
            detail[table - debuginfo::kDetailAt + static_cast<std::size_t>(p.channel * 4 + p.ce)] = dieBits;
    }
    ctx.busyMicros = static_cast<std::uint64_t>(ctx.drive.timing.settings().readUs) * 16;
    return status::kSuccess;
}

constexpr VendorCommandRow kRows[] = {
    // opcode, sub-op, run modes, min and max sectors, described, name, handler
    {R, 0x40, kInRom | kInMpisp | kInRdt, 1, 16, true, "ReadFlashId", ReadFlashIdPerCe},
    {R, 0x80, kFlashModes, 1, 16, true, "FlashConnectivityTest", FlashConnectivityProbe},
    {R, 0x86, kFlashModes, 1, 16, true, "SramTest", SramTest},
    {R, 0x89, kFlashModes, 1, 16, true, "ChkGPIOSetting", ChkGpioSetting},
    {R, 0x8B, kFlashModes, 1, 16, true, "TranRTC", TranRtc},
    {R, 0x8C, kFlashModes, 1, 16, true, "SetPMIC", SetPmic},
    {R, 0x8F, kFlashModes, 1, 16, true, "ShallowEraseFix", ShallowEraseFix},
    {R, 0x8E, kFlashModes, 1, 16, true, "ChkProgTime", ChkProgTime},
    {R, 0x7F, kFlashModes, 1, 16, true, "DistinguishGrade", DistinguishGrade},
    {R, 0x30, kFlashModes, 1, 16, true, "ChangeId", ChangeId},
    {R, 0x68, kFlashModes, 1, 16, true, "IdReadRetryTab", ReadRetryOtp},
    {R, 0x81, kFlashModes, 1, 16, true, "TranAdj", TranAdj},
    {W, 0x90, kFlashModes, 1, 64, true, "SetCardMode", SetCardMode},
};

}  // namespace

std::span<const VendorCommandRow> BringUpCommandTable() { return kRows; }

namespace bringup {

std::uint8_t RetryOtpValue(int channel, int ce, int die, std::uint8_t parameter, int set, int reg) {
    return static_cast<std::uint8_t>((0x40 * channel + 0x10 * ce + 0x05 * die + 0x11 * set + 0x03 * reg) ^ parameter);
}

}  // namespace bringup
}  // namespace simdrive
