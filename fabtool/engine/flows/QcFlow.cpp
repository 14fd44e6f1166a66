/*
 * Compares what a drive reports and stores with the settings of its port and stops at the first
 * difference with a sub code. QcRun reads the identify data, the drive information and the
 * MP-information page into its own buffers, then checks identity, revision, capacity and clock,
 * and last, when the settings ask for it, a table of stored fields. The read-back has to come
 * first, because the comparisons work on those buffers; only the capacity check identifies
 * namespace 1 again. QcOnlyFlow wraps this with a run-mode test and records the port's outcome.
 * DoRdtQc is a separate, shorter check of two loop counts.
 */
#include "QcFlow.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FlowSteps.h"
#include "GenericHelpers.h"
#include "MpInfo.h"
#include "NvmeController.h"

namespace fabtool::engine {
namespace {

namespace mp = images;
using settings::TestProcedureStruct;

constexpr std::size_t kIdentifyBytes = 4096;
constexpr std::size_t kDriveInfoBytes = 1024;
constexpr std::size_t kFlashIdBytes = 2048;
constexpr std::size_t kFlashMakerAt = 240;

// The conversion tables the record writer uses. An index outside its table was never written
// from the setting (the field keeps the template's value), so QC has nothing to compare it with.
constexpr std::array<std::uint32_t, 6> kPowerStates{0, 1, 2, 3, 4, 4};
// The position in the table is the setting's index and the entry is the value stored on the drive:
// PS0SysClock 3 expects 500.
constexpr std::array<std::uint32_t, 13> kSysClocks{575, 550, 525, 500, 475, 450, 400, 350, 325, 250, 100, 50, 25};
constexpr std::array<std::uint32_t, 11> kLdpcFlashClocks{400, 325, 266, 200, 166, 133, 100, 83, 66, 40, 33};
// Entry 0 is not reached from FlashClockMatches, which takes setting 0 as a request for the
// default by flash type. The entries are not in rising order: index 8 stands for 133.
constexpr std::array<std::uint32_t, 9> kFlashClocks{65535, 50, 100, 200, 266, 325, 333, 400, 133};
constexpr std::array<std::uint32_t, 6> kFormFactors{0, 1, 5, 6, 7, 4};
constexpr std::array<std::uint32_t, 6> kSpareRatios{4, 8, 16, 32, 64, 96};

// A negative index or one past the end gives nullopt, and the caller decides what that means: Same
// lets the field pass, while SpareRatioMatches expects 0.
template <std::size_t N>
std::optional<std::uint32_t> Lookup(const std::array<std::uint32_t, N>& table, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= N) return std::nullopt;
    return table[static_cast<std::size_t>(index)];
}

// The view ends at the first zero, or at the field's full size when no zero is there. It points
// into the field, so it must not outlive the settings.
template <std::size_t N>
std::string_view Text(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

// The hex-text identifier as the writer stores it: four hex digits, first pair the high byte.
std::uint32_t HexId16(std::string_view text) { return static_cast<std::uint32_t>(mp::HexIdValue(text.substr(0, 4))); }

// Identify text against what is expected: a character passes when equal or when the drive's is
// a space (the drive pads what the configuration leaves short).
bool SameText(const std::uint8_t* drive, std::string_view expected, std::size_t width) {
    // Past the end of the expected text the drive must hold a zero or a space. With "AB" expected
    // over a width of 4, "AB" and two spaces pass, while "ABC" fails at the third character.
    // Expected text beyond the width is not looked at.
    for (std::size_t i = 0; i < width; ++i) {
        const char want = i < expected.size() ? expected[i] : '\0';
        if (drive[i] != static_cast<std::uint8_t>(want) && drive[i] != ' ') return false;
    }
    return true;
}

// The length of a text up to its first space or zero, at most most characters.
std::size_t LengthToSpace(std::string_view text, std::size_t most) {
    std::size_t n = 0;
    while (n < text.size() && n < most && text[n] != ' ' && text[n] != '\0') ++n;
    return n;
}

// The namespace-size check (CheckDiskSize): namespace 1 holds at least the sectors the capacity
// settings ask for; nothing when namespace 1 cannot be identified.
std::optional<bool> DiskSizeMatches(FlowContext& context);

// One QC pass over one port. It keeps references into the context, which must outlive it.
class QcRun {
public:
    explicit QcRun(FlowContext& context)
        : c_(context), r_(context.record), t_(context.settings.procedure), s_(context.settings.system),
          steps_(context.Steps()) {}

    bool Run() {
        if (!r_.device) return steps_.FailWithText(0x24, "QC:IdentifyController fail");
        // This has to come before CheckIdentity, which compares against the model and serial
        // settled here.
        ApplyIdentityRow();
        if (!ReadBack()) return false;
        // With any other indicator mode the model and serial are not compared at all, but the
        // revision still is.
        if (s_.ENSNINDICATOR == 0 || s_.ENSNINDICATOR == 2) {
            if (!CheckIdentity()) return false;
        }
        if (!CheckRevision()) return false;
        // The capacity check looks at namespace 1 alone, so it is left out when the drive is set
        // up for several namespaces.
        if (!t_.MultiNameSpace) {
            const std::optional<bool> size = DiskSizeMatches(c_);
            if (!size) return steps_.FailWithText(0x24, "QC:IdentifyNamespace fail");
            if (!*size) return steps_.FailWithText(0x55, "QC:disk size not match");
        }
        // A setting of 0 turns this check off. It reads the same stored clock as
        // FlashClockMatches, but it also runs when the light-switch table below is skipped.
        if (s_.PS0FlashClockChk != 0 && U32(5120) != static_cast<std::uint32_t>(s_.PS0FlashClockChk))
            return steps_.FailWithText(0x74, "QC:PS0 Flash clock check fail");
        // Unless both flags are set, QC passes here and none of the stored configuration fields
        // are compared.
        if (!(t_.ModifyISPCID && s_.ShowModifyISPCID)) return true;
        return CheckLightSwitch();
    }

private:
    // These four read the MP-information page by byte offset, without a bounds check, and see only
    // zeros until ReadBack has filled it.
    std::uint8_t B(std::size_t at) const { return mpInfo_[at]; }
    bool Bit(std::size_t at, int bit) const { return (mpInfo_[at] >> bit & 1) != 0; }
    std::uint32_t U16(std::size_t at) const { return mp::GetU16(mpInfo_, at); }
    std::uint32_t U32(std::size_t at) const { return mp::GetU32(mpInfo_, at); }

    // SN-indicator mode 2: the port's row of Setting.set names its serial and model (the same
    // rows the run gave the drive).
    void ApplyIdentityRow() {
        // The configured model stays in force unless mode 2 applies, the port index is valid and
        // the row names a model of its own.
        expectedModel_ = std::string(Text(t_.ModelName));
        if (s_.ENSNINDICATOR != 2 || r_.portIndex < 0 || r_.portIndex >= kPortCount) return;
        const settings::SnIndicatorRow& row = c_.settings.snIndicatorTable[static_cast<std::size_t>(r_.portIndex)];
        const std::string_view serial(row.serialNumber, strnlen(row.serialNumber, 20));
        // A row serial that starts with DEFAULT is a placeholder: the serial already in the port
        // record stays the expected one.
        if (!serial.starts_with("DEFAULT")) CopyText(r_.portSerial, serial);
        if (row.modelName[0] != 0) expectedModel_.assign(row.modelName, strnlen(row.modelName, 40));
    }

    bool ReadBack() {
        VX4810QT& device = *r_.device;
        steps_.Trace("       <1>IdnefityController()\r\n");
        // The fixed-size span needs a buffer of exactly 4,096 bytes. IdentifyNvme reports success
        // as nonzero, whereas the two reads further down report it as 0, so the tests are
        // opposite.
        if (!device.IdentifyNvme(std::span<std::uint8_t, kIdentifyBytes>(controller_), 0, true))
            return steps_.FailWithText(0x24, "QC:IdentifyController fail");
        steps_.Trace("       <2>IdnefityNamespace()\r\n");
        if (!device.IdentifyNvme(std::span<std::uint8_t, kIdentifyBytes>(namespace_), 1, false))
            return steps_.FailWithText(0x24, "QC:IdentifyNamespace fail");
        steps_.Trace("       <3>ReadDriveInfo()\r\n");
        if (device.ReadDriveInfo(driveInfo_) != 0) return steps_.FailWithText(0x25, "QC:ReadDriveInfo(Parameter table) fail");
        steps_.Trace("       <4>ReadLightSwitch()\r\n");
        if (device.ReadMpInfo(mpInfo_) != 0) return steps_.FailWithText(0x35, "QC:ReadLightSwitch fail");
        return true;
    }

    bool CheckIdentity() {
        if (!SameText(controller_.data() + 24, expectedModel_, 40)) return steps_.FailWithText(0x50, "QC:Model Name not match");
        const std::string_view serial = TextOf(r_.portSerial);
        if (!SameText(controller_.data() + 4, serial, 20)) return steps_.FailWithText(0x52, "QC:Serial Number not match");
        const std::string_view drive(reinterpret_cast<const char*>(controller_.data() + 4), 20);
        const std::size_t port = static_cast<std::size_t>(std::clamp(r_.portIndex, 0, kPortCount - 1));
        // SameText accepts spaces on the drive, so a blank or shortened serial could pass it; the
        // length test catches that. Without barcodes the length is SNINDEX + 4, so 0 asks for 4
        // characters and 16 for the full 20. A negative sum counts as 0.
        const std::size_t expected = c_.settings.barcodeReady
                                         ? LengthToSpace(c_.settings.barcodeSerials[port], 20)
                                         : static_cast<std::size_t>(std::max(t_.SNINDEX + 4, 0));
        if (LengthToSpace(drive, 20) != expected) return steps_.FailWithText(0x51, "QC:Serial Number length wrong");
        return true;
    }

    // An empty configured revision means the drive should still carry the one in the port record.
    // Both cases fail with 0x53, and only the text tells them apart.
    bool CheckRevision() {
        const std::string_view configured = Text(t_.FWRevision);
        const bool original = configured.empty();
        const std::string_view expected = original ? TextOf(r_.fwRevisionText) : configured;
        if (SameText(controller_.data() + 64, expected, 8)) return true;
        return steps_.FailWithText(0x53, original ? "QC:Fw Revision not match(original)" : "QC:Fw Revision not match");
    }

    // Compares the identifier in namespace bytes 120..127 with the stored one, either byte for
    // byte or, depending on the settings, with its first three and last five bytes each reversed.
    // Stored 01 02 03 04 05 06 07 08 then has to read 03 02 01 08 07 06 05 04 on the drive.
    bool Eui64Matches() const {
        const std::uint8_t* id = namespace_.data() + 120;
        const std::uint8_t* m = mpInfo_.data() + mp::mpinfo::kDriveIdentifier;
        const bool reversed = (s_.Eui64ByNvme && s_.UseEui64Ver1) || !s_.ChannelFW2;
        if (!reversed) return std::equal(m, m + 8, id);
        return id[2] == m[0] && id[1] == m[1] && id[0] == m[2] && id[7] == m[3] && id[6] == m[4] && id[5] == m[5] &&
               id[4] == m[6] && id[3] == m[7];
    }

    // The stored value is the manual ratio, a table entry or the bare index, depending on the
    // settings. Index 2 therefore expects 16 in the Ravenx case and 2 in the last one. The failure
    // text is set even when the ratio matches.
    bool SpareRatioMatches(std::string_view& text) const {
        text = "QC:Spare ratio not match";
        if (s_.ManualSpareRatio) return U32(5148) == static_cast<std::uint32_t>(t_.SpareRatio);
        if (s_.Vornick && s_.Ravenx && !s_.TypeFolderFound) {
            text = "QC:Spare ratio not match(Ravenx)";
            return U32(5148) == Lookup(kSpareRatios, t_.SpareRatioIndex).value_or(0);
        }
        return U32(5148) == static_cast<std::uint32_t>(t_.SpareRatioIndex);
    }

    std::string_view PartName() const {
        const char* name = reinterpret_cast<const char*>(mpInfo_.data() + mp::mpinfo::kFlashPartName);
        return {name, strnlen(name, 128)};
    }

    bool FlashClockMatches(std::string_view& text) const {
        const std::uint32_t clock = U32(5120);
        // An explicit setting wins over the flash type. An index outside the table passes, as
        // there is nothing to compare with.
        if (t_.FlashClock != 0) {
            text = "QC:Flash clock set wrong";
            const auto expected = Lookup(kFlashClocks, t_.FlashClock);
            return !expected || clock == *expected;
        }
        const std::string_view name = PartName();
        const auto has = [&](std::string_view what) { return name.find(what) != std::string_view::npos; };
        // This stays the expected clock when the maker byte matches none of the cases.
        std::uint32_t expected = 200;
        text = "QC:default Flash clock set wrong";
        switch (driveInfo_[kFlashMakerAt]) {
            case 0x89:
            case 0x2C:
                // The order decides when a part name holds more than one mark: "1V8" is tested
                // first, so a name with both "1V8" and "B27" expects 266. A name with none of the
                // marks expects 325.
                if (has("1V8")) expected = 266, text = "QC:B16 Flash clock set wrong";
                else if (has("B27")) expected = 325, text = "QC:B27 Flash clock set wrong";
                else if (has("B17")) expected = 333, text = "QC:B17 Flash clock set wrong";
                else expected = 325, text = "QC:B16 Flash clock set wrong";
                break;
            case 0x98:
            case 0x45:
                // The edition flag alone is enough for 333, whatever the part name says.
                if (r_.ravenxEdition || has("bics4")) expected = 333, text = "QC:BiCS4 Flash clock set wrong";
                else expected = 266, text = "QC:BiCS3 Flash clock set wrong";
                break;
            case 0xAD: expected = 266, text = "QC:Hynix Flash clock set wrong"; break;
            case 0xEC:
            case 0x9B: expected = 266, text = "QC:Samsung Flash clock set wrong"; break;
            default: break;
        }
        return clock == expected;
    }

    // One comparison of the light-switch table: its result, and the sub code and text to report if
    // it failed.
    struct Row {
        bool matches;
        std::uint8_t sub;
        std::string_view text;
    };

    // No expected value counts as a match, which is how fields with an index outside their table
    // are passed over.
    static bool Same(std::uint32_t stored, std::optional<std::uint32_t> expected) {
        return !expected || stored == *expected;
    }

    // The PS0 LDPC and flash clocks: the writer replaces both with [FUNCTION] ForcePS0Clock when
    // it is set and the power/clock panel was shown at Start. QC does not see that panel, so the
    // forced clock passes as well as the configured one.
    bool SamePs0Clock(std::size_t at, std::int32_t index) const {
        // The stored field is 16 bits wide, so the forced clock is cut to 16 bits before the
        // comparison.
        if (s_.ForcePS0Clock > 0 && U16(at) == (static_cast<std::uint32_t>(s_.ForcePS0Clock) & 0xFFFF)) return true;
        return Same(U16(at), Lookup(kLdpcFlashClocks, index));
    }

    bool CheckLightSwitch() {
        if (!Eui64Matches()) return steps_.FailWithText(0x6C, "QC:EUI64 not match");
        // The stored speed is the index plus one in four bits, so index 2 expects 3.
        const std::uint32_t speed = (static_cast<std::uint32_t>(t_.PCIeSpeedIndex) + 1) & 0x0F;
        // The writer keeps only three bits of the lane index's power of two in bits 4..6.
        const std::uint32_t lanes = (1u << (static_cast<std::uint32_t>(t_.PCIeLaneIndex) & 0x7)) & 0x7;
        std::string_view spareText, clockText;
        // Both calls must run before the table is built, because a row copies its text when it is
        // created.
        const bool spare = SpareRatioMatches(spareText);
        const bool flashClock = FlashClockMatches(clockText);
        // When one of these flags is false, its rows count as matching whatever the drive holds.
        const bool mtChecked = (!s_.Vornick || s_.Ravenx || s_.TypeFolderFound) && c_.settings.form.thermalThrottleInForce;
        const bool smartChecked = r_.showSmartTemperature && !r_.vornickEdition;
        // All comparisons are evaluated while the table is built, and its order settles which
        // failure is reported when several fields differ. Byte 532 serves two rows: speed in bits
        // 0..3, lanes in bits 4..6. Lane index 2 expects 4 there, while index 3 gives 8, which the
        // mask turns into 0.
        const Row rows[] = {
            {(B(532) & 0x0F) == speed, 0x56, "QC:PCIe Speed set wrong"},
            {(B(532) >> 4 & 0x7) == lanes, 0x57, "QC:PCIe lane set wrong"},
            {spare, 0x58, spareText},
            {Same(U32(5128), Lookup(kFormFactors, t_.FormFactor)), 0x59, "QC:Formfactor not match"},
            {flashClock, 0x5A, clockText},
            {U16(512) == HexId16(Text(t_.PCIVendorID)), 0x5B, "QC:PCI VID not match"},
            {U16(514) == HexId16(Text(t_.PCIDeviceID)), 0x5C, "QC:PCI DID not match"},
            {U16(560) == HexId16(Text(t_.PCISubsystemVendorID)), 0x5D, "QC:PCI SSVID not match"},
            {U16(562) == HexId16(Text(t_.PCISubSystemID)), 0x5E, "QC:PCI SSID not match"},
            {Bit(386, 0) == (t_.EnOutputUART != 0), 0x5F, "QC:UART enable fail"},
            {Bit(694, 0) == (t_.EnPreCR != 0), 0x60, "QC:PerCR was wrong"},
            {(B(533) & 0x0C) == ((static_cast<std::uint32_t>(t_.ASPMSupport) << 2) & 0x0C), 0x61, "QC:ASPM was wrong"},
            {Bit(544, 3) == (t_.ASPM_L1_1 != 0), 0x62, "QC:L1_1 was wrong"},
            {Bit(544, 2) == (t_.ASPM_L1_2 != 0), 0x63, "QC:L1_2 was wrong"},
            {Bit(912, 0) == (t_.EnThermalThrottle != 0), 0x64, "QC:Thermal throttle set fail"},
            {Same(U16(928), Lookup(kSysClocks, t_.PS0SysClock)), 0x65, "QC:PS0 system clock set fail"},
            {SamePs0Clock(930, t_.PS0LDPCClock), 0x66, "QC:PS0 LDPC clock set fail"},
            {SamePs0Clock(932, t_.PS0FlashClock), 0x67, "QC:PS0 Flash clock set fail"},
            {!mtChecked || B(915) == (static_cast<std::uint32_t>(t_.MT1Value) & 0xFF), 0x68, "QC:MT1 set fail"},
            {!mtChecked || B(917) == (static_cast<std::uint32_t>(t_.MT2Value) & 0xFF), 0x69, "QC:MT2 set fail"},
            {!mtChecked || B(919) == (static_cast<std::uint32_t>(t_.MT3Value) & 0xFF), 0x6A, "QC:MT3 set fail"},
            {Same(B(583), Lookup(kPowerStates, t_.NPSS)), 0x6B, "QC:NPSS set fail"},
            {Bit(695, 0) == (t_.DisableHMB != 0), 0x6D, "QC:HMB set fail"},
            {Bit(695, 1) == (t_.MultiNameSpace != 0), 0x6E, "QC:Enable multi namespace fail"},
            {U16(618) == HexId16(Text(t_.NVMeVendorID)), 0x6F, "QC:NVMe VID not match"},
            {U16(620) == HexId16(Text(t_.NVMeSSVID)), 0x70, "QC:NVMe SSVID not match"},
            {Bit(534, 2) == (t_.ClockPowerManagement != 0), 0x71, "QC:Power management set fail"},
            {!smartChecked || B(972) == (static_cast<std::uint32_t>(t_.SmartTemperatureOption) & 0xFF), 0x72,
             "QC:Smart temperature option set fail"},
            {!smartChecked || B(973) == (static_cast<std::uint32_t>(
                                            ParseSignedDec(Text(t_.SmartTemperatureValue), 3)) & 0xFF),
             0x73, "QC:Smart temperature value set fail"},
        };
        for (const Row& row : rows)
            if (!row.matches) return steps_.FailWithText(row.sub, row.text);
        return true;
    }

    FlowContext& c_;
    PortRunRecord& r_;
    const TestProcedureStruct& t_;
    const settings::SYSTEM_INI& s_;
    StepRunner steps_;
    std::string expectedModel_;
    // The buffers have their full size from construction, since ReadBack passes them on as they
    // are and does not resize them.
    std::vector<std::uint8_t> controller_ = std::vector<std::uint8_t>(kIdentifyBytes, 0);
    std::vector<std::uint8_t> namespace_ = std::vector<std::uint8_t>(kIdentifyBytes, 0);
    std::vector<std::uint8_t> driveInfo_ = std::vector<std::uint8_t>(kDriveInfoBytes, 0);
    std::vector<std::uint8_t> mpInfo_ = std::vector<std::uint8_t>(mp::kMpInfoBytes, 0);
};

constexpr std::uint64_t kIdemaBase = 97696368;
constexpr std::uint64_t kIdemaPerGb = 1953504;

// The IDEMA count of a size in GB; below the formula's start it gives what the formula gives,
// never less than 0.
std::uint64_t Idema(std::uint64_t gb) {
    // The two branches keep the unsigned subtraction from wrapping below 50 GB. 480 GB gives
    // 1,953,504 x 430 + 97,696,368 = 937,703,088 sectors, and 10 GB gives 19,556,208. A size of 0
    // still gives 21,168.
    if (gb >= 50) return kIdemaPerGb * (gb - 50) + kIdemaBase;
    const std::uint64_t less = kIdemaPerGb * (50 - gb);
    return less < kIdemaBase ? kIdemaBase - less : 0;
}

// The leading decimal number of text, at most digits characters.
std::uint64_t LeadingNumber(std::string_view text, std::size_t digits) {
    std::uint64_t n = 0;
    // Reading stops at the first character that is not a digit, so "512GB" gives 512 and a text
    // without a leading digit gives 0. The callers' limit of 18 digits keeps the value within 64
    // bits.
    for (std::size_t i = 0; i < text.size() && i < digits && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return n;
}

std::optional<bool> DiskSizeMatches(FlowContext& context) {
    PortRunRecord& record = context.record;
    std::vector<std::uint8_t> identify(kIdentifyBytes, 0);
    if (!record.device || !record.device->IdentifyNvme(std::span<std::uint8_t, kIdentifyBytes>(identify), 1, false))
        return std::nullopt;
    std::uint64_t size = 0;
    // The namespace size is little-endian in bytes 0..7, so the loop starts with the highest byte.
    for (int i = 7; i >= 0; --i) size = size << 8 | identify[static_cast<std::size_t>(i)];
    // A larger namespace passes too. An expected count of 0, which stands for no usable capacity
    // setting, lets any size pass.
    return ExpectedDiskSectors(context.settings.procedure, context.settings.form.diskSizeIndex) <= size;
}

}  // namespace

// The sector count the capacity settings ask for, by CapacityMethod: the listed size text, a typed
// sector count, a typed size in GB, or a step picked from a fixed list. An unknown method gives 0.
std::uint64_t ExpectedDiskSectors(const TestProcedureStruct& t, int diskSizeIndex) {
    const std::string_view manual = Text(t.ManualSize);
    switch (t.CapacityMethod) {
        case 1:
            // A terabyte counts as 1,024 GB here: "1TB" gives Idema(1024), which is 2,000,409,264
            // sectors.
            if (t.DiskSize.find("TB") != std::string::npos) return Idema(1024 * LeadingNumber(t.DiskSize, 3));
            if (t.DiskSize.find("GB") != std::string::npos) return Idema(LeadingNumber(t.DiskSize, 5));
            return 0;
        case 2: return LeadingNumber(manual, 18);
        case 3: return Idema(LeadingNumber(manual, 18));
        case 4: {
            // Half steps of the list are whole in sectors: 1,953,504 is even.
            constexpr std::uint64_t kHalfGbSteps[] = {63, 225, 550, 1200};
            if (diskSizeIndex < 0 || diskSizeIndex > 3) return 0;
            // Multiplying before halving keeps the odd steps exact. Index 1 gives 1,953,504 x 225
            // / 2 = 219,769,200, plus the base 317,465,568 sectors.
            return kIdemaPerGb * kHalfGbSteps[diskSizeIndex] / 2 + kIdemaBase;
        }
        default: return 0;
    }
}

bool DoQc(FlowContext& context) { return QcRun(context).Run(); }

// Reads the drive information and one raw physical page, then tests the two loop counts in that
// page. On failure it sets only the sub code, so the major code is left to the caller. A missing
// device shares 0x25 with a failed drive-information read.
bool DoRdtQc(FlowContext& context) {
    PortRunRecord& record = context.record;
    const auto fail = [&](std::uint8_t sub) {
        record.subCode = sub;
        return false;
    };
    if (!record.device) return fail(0x25);
    context.Trace("       <1>ReadDriveInfoForRDT()\r\n");
    std::vector<std::uint8_t> info(kDriveInfoBytes, 0);
    if (record.device->ReadDriveInfo(info) != 0) return fail(0x25);
    context.Trace("       <2>ReadLightSwitchForRDT()\r\n");
    std::vector<std::uint8_t> page(mp::kMpInfoBytes, 0);
    if (record.device->ReadPhysicalPageRaw(page, 0, 0, 2, 0, 0, 0, 0x81) != 0) return fail(0x35);
    // The RDT firmware's loop counts: a set top bit means the light switch was never filled in.
    if (page[mp::mpinfo::kRdtSlcLoop] & 0x80) return fail(0xE0);
    // This is the same top-bit test written as a comparison: 127 passes and 128 fails.
    if (page[mp::mpinfo::kRdtTlcLoop] >= 128) return fail(0xE1);
    return true;
}

// Runs QC as a flow of its own. The major code is set before the first check, so every failure
// below is reported under it. A missing device and a failed flash-ID read share 0x30, and a drive
// that is not in the ISP run mode gets 0x1E without QC being started.
bool QcOnlyFlow(FlowContext& context) {
    PortRunRecord& record = context.record;
    ClearPortResult(record);
    record.majorCode = kQcMajor;
    bool passed = false;
    std::vector<std::uint8_t> flashId(kFlashIdBytes, 0);
    if (!record.device || record.device->ReadFlashId(flashId, 0) != 0)
        record.subCode = 0x30;
    else if (flashId[flashid::kRunModeAt] != kRunModeIsp)
        record.subCode = 0x1E;
    else
        passed = DoQc(context);
    record.flowOutcome = passed ? FlowOutcome::Passed : FlowOutcome::Failed;
    return passed;
}

}  // namespace fabtool::engine
