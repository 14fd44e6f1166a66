/*
 * Turns the codes of an ended flow into the text and style the port shows. BuildFinalResult first
 * splits failed from passed ports. A failure text is the major half from MajorFailText followed
 * directly by the sub half from SubFailText, which words some codes in its switch and takes the
 * others from two tables. A pass goes through the short texts, the format and deferred bring-up
 * conditions, and last the full firmware line. Nothing is kept between calls: the result depends
 * on the input alone.
 */
#include "results/FinalResultText.h"

#include <algorithm>
#include <string_view>

#include "results/TextFormat.h"

namespace fabtool::engine {
namespace {

struct CodeText {
    std::uint8_t code;
    // In the major table this is a format pattern whose %.2X takes the code. In the two sub-code
    // tables it is plain text, appended behind a head that is already formatted, so a placeholder
    // there would be printed as it stands.
    const char* text;
};

// Texts as operators and the station server know them, misspellings included.
constexpr CodeText kMajorTexts[] = {
    {0x01, "Init Memory Fail(%.2X)"},
    {0x02, "Check SMART Fail(%.2X)"},
    {0x10, "Force Rom Fail(%.2X)"},
    {0x20, "Download MPISP Fail(%.2X)"},
    {0x21, "Download WD MPISP Fail(%.2X)"},
    {0x30, "Pretest Fail(%.2X)"},
    {0x31, "CheckRDT Fail(%.2X)"},
    {0x40, "Download ISP Fail(%.2X)"},
    {0x50, "Write InfoBlock Fail(%.2X)"},
    {0x51, "Write MPInfo Fail(%.2X)"},
    {0x52, "Download eFuse Fail(%.2X)"},
    {0x53, "Write eFuse Fail(%.2X)"},
    {0x54, "Write production flag Fail(%.2X)"},
    {0x55, "Compare MPInfo Data Fail(%.2X)"},
    {0x56, "Compare Info/MPInfo Data Fail(%.2X)"},
    {0x60, "Reset CPU Fail(%.2X)"},
    {0x61, "ISP Mode Fail(%.2X)"},
    {0x62, "QC Fail(%.2X)"},
    {0x63, "Update Device Information Fail(%.2X)"},
    {0x64, "Copy Compare Fail(%.2X)"},
    {0x65, "Check PCIe Lane Fail(%.2X)"},
    {0x66, "Set PSID/MSID Fail(%.2X)"},
    {0x67, "Format Fail(%.2X)"},
    {0x70, "Clear Smart Fail(%.2X)"},
    {0x71, "Erase System Block Fail(%.2X)"},
    {0x72, "Check B1x Same Grade Fail(%.2X)"},
    {0xF0, "TimeOut Fail(%.2X)"},
};

// Failures after a library call: the sub code, the library-API code and the library's own
// error code in front of the text.
constexpr CodeText kLongFormSubTexts[] = {
    {0x02, "Check Run Mode Fail"},
    {0x03, "Read Global Erase Count Fail"},
    {0x04, "Download MPISP Fail"},
    {0x05, "Not MPISP Fail"},
    {0x06, "GPIO Setting Fail"},
    {0x07, "Sram Test Fail"},
    {0x09, "Generate CH/CE Fail"},
    {0x0A, "Driving Setting to Parameter Fail"},
    {0x0B, "Set Card Mode Fail"},
    {0x0C, "Tran. Adj. Fail"},
    {0x0D, "Scan Erase Bad Block Fail"},
    {0x0E, "Gen Erase Bad BitMap Fail"},
    {0x0F, "Calculate Erase Bad Count Fail"},
    {0x10, "Scan Original Bad Fail"},
    {0x11, "Gen Original Bad BitMap Fail"},
    {0x12, "Calculate Original Bad Count Fail"},
    {0x13, "Set System Block Fail"},
    {0x14, "Gen Diff Addr Table Fail"},
    {0x15, "Set Disk Size Fail"},
    {0x16, "Download ISP Fail"},
    {0x17, "Calculate InfoBlock Size Fail"},
    {0x18, "Alloc InfoBlock MEM Fail"},
    {0x19, "Alloc Data Type MEM Fail"},
    {0x1A, "Gen InfoBlock Fail"},
    {0x1B, "Save InfoBlock Fail"},
    {0x1C, "Write MPInfo Fail"},
    {0x1D, "Reset CPU Fail"},
    {0x1E, "Not ISP Mode Fail"},
    {0x1F, "Tran RTC Fail"},
    {0x20, "Cannot Find RDT Block"},
    {0x22, "Set PMIC Fail"},
    {0x23, "Check IC Rom Fail"},
    {0x24, "Identify Fail"},
    {0x25, "Read Drive Info Fail"},
    {0x26, "Dump System Block Fail"},
    {0x27, "Ref Last Block Fail"},
    {0x28, "Compare Info Checksum Fail"},
    {0x48, "Get Retry Table Fail"},
};

// Failures of the program's own checks: the sub code alone in front of the text.
constexpr CodeText kShortFormSubTexts[] = {
    {0x01, " Malloc MEM Fail"},
    {0x21, "RDT Result Fail"},
    {0x2B, "RDT Not Finish"},
    {0x2C, "RDT Result no exist"},
    {0x2D, "Force Rom Fail"},
    {0x2E, "Clear Smart Fail"},
    {0x2F, "FW Not Support"},
    {0x30, "Read FlashID Fail"},
    {0x31, "Secure Erase Fail"},
    {0x32, "Test Write Performance Command Fail"},
    {0x33, "Test Write Performance Not Enough"},
    {0x34, "Shadow Erase Fix Fail"},
    {0x35, "Read LightSwitch Fail"},
    {0x36, "Read PCIe Config Fail"},
    {0x37, "Erase Physical Block Fail"},
    {0x38, "Distinguish B1x Grade Fail"},
    {0x39, "B1x Mixed Different Grade Fail"},
    {0x3A, "Write Ram Fail"},
    {0x3B, "Read Ram Fail"},
    {0x3C, "WD MPISP Function Test Fail"},
    {0x40, "Set Rom Code Tag Fail"},
    {0x45, "Read Flash Page Fail"},
    {0x46, "MPInfo Block Singature Mismatch"},
    {0x47, "Info LS Singature Mismatch"},
    {0x49, "Set Retry Table Fail"},
    {0x4A, "Check Retry Table Tag Fail"},
    {0x50, "Model Name Fail"},
    {0x51, "SN Length Fail"},
    {0x52, "SN Fail"},
    {0x53, "FW Version Fail"},
    {0x54, "IEEE Fail"},
    {0x55, "Disk Size Fail"},
    {0x56, "PCIe Speed Fail"},
    {0x57, "PCIe Lane Fail"},
    {0x58, "Spare Ratio Fail"},
    {0x59, "Form Factor Fail"},
    {0x5A, "Flash Clock Fail"},
    {0x5B, "PCI VID Fail"},
    {0x5C, "PCI DID Fail"},
    {0x5D, "PCI SSVID Fail"},
    {0x5E, "PCI SSID Fail"},
    {0x5F, "Output UART Fail"},
    {0x60, "PreCR Fail"},
    {0x61, "ASPM Support Fail"},
    {0x62, "ASPM L1.1 Support Fail"},
    {0x63, "ASPM L1.2 Support Fail"},
    {0x64, "Thermal Throttling Fail"},
    {0x65, "PS0-Sys Clock Fail"},
    {0x66, "PS0-LDPC Clock Fail"},
    {0x67, "PS0-Flash Clock Fail"},
    {0x68, "MT1 Fail"},
    {0x69, "MT2 Fail"},
    {0x6A, "MT3 Fail"},
    {0x6B, "Num of Power State Fail"},
    {0x6C, "EUI64 Fail"},
    {0x6D, "Disable HMB Fail"},
    {0x6E, "Multi NameSpace Fail"},
    {0x6F, "NVMe VID Fail"},
    {0x70, "NVMe SSVID Fail"},
    {0x71, "Clock Power Management Fail"},
    {0x72, "Smart Temperature Option Fail"},
    {0x73, "Smart Temperature Value Fail"},
    {0x74, "PS0 Flash clock check fail"},
    {0x90, "Timer is Up"},
    {0xA0, "Write Secotr Fail"},
    {0xA1, "Read Secotr Fail"},
    {0xA2, "Compare Fail"},
    {0xA3, "Clear Copy Compare Fail"},
};

// The array is taken by reference so that its length is deduced and a table can grow without a
// count to maintain. The first row with the code wins, and a code without a row gives nullptr,
// which callers must test before using the text.
template <std::size_t N>
const char* Lookup(const CodeText (&table)[N], std::uint8_t code) {
    auto found = std::find_if(std::begin(table), std::end(table), [code](const CodeText& row) { return row.code == code; });
    return found == std::end(table) ? nullptr : found->text;
}

// "Ch0_Ce1, Ch2_Ce3, " for every channel and CE whose failure byte is set.
std::string FailedChannelList(const std::array<std::uint8_t, 16>& stepResult) {
    std::string list;
    for (int channel = 0; channel < 4; ++channel) {
        for (int ce = 0; ce < 4; ++ce) {
            // The bytes lie channel by channel, four CEs each: byte 11 is 2 * 4 + 3 and prints as
            // "Ch2_Ce3, ". The separator stays behind the last entry too.
            if (stepResult[static_cast<std::size_t>(channel * 4 + ce)] != 0) list += FormatText("Ch%d_Ce%d, ", channel, ce);
        }
    }
    // Empty when no failure byte is set; the caller's text then ends with its line break.
    return list;
}

// 2^index lanes; an index the configuration cannot hold prints 0 instead of shifting out of
// range.
int LanesOfIndex(std::int32_t index) { return index >= 0 && index <= 30 ? 1 << index : 0; }

}  // namespace

std::string MajorFailText(std::uint8_t majorCode) {
    const char* text = Lookup(kMajorTexts, majorCode);
    // A code without a row still shows its number: 0x03 gives "Unkown Fail(03)", while 0x30 gives
    // "Pretest Fail(30)".
    if (!text) return FormatText("Unkown Fail(%.2X)", majorCode);
    return FormatText(text, majorCode);
}

std::string SubFailText(const FinalResultInput& in) {
    const std::uint8_t sub = in.SubCode;
    // Sub code 0x16 with API code 0x05 and library code 0x02 gives "/(16/05.02)". The slash parts
    // it from the major text that BuildFinalResult puts in front.
    const std::string longHead = FormatText("/(%.2X/%.2X.%.2X)", sub, in.ApiCode, in.LibFailSubCode);
    // The switch is asked before the tables, so a code that has both a case and a table row, such
    // as 0x09 or 0x1D, gets the wording given here.
    switch (sub) {
        case 0x08:
            // Library code 3 gets its own text and no channel list; with any other library code
            // the failing channels follow on a second line.
            if (in.LibFailSubCode == 3) return longHead + "DLL not Support the Nand Now";
            return longHead + "Flash Connect(DataBase Mismatch) Fail\r\n" + FailedChannelList(in.StepResult);
        case 0x09: {
            std::string text = longHead + "Generate CH/CE Fail";
            // Only library codes 12 and 13 list channels and only 16 adds the hint; with other
            // values the text stays on one line.
            if (in.LibFailSubCode == 12 || in.LibFailSubCode == 13) text += "\r\n" + FailedChannelList(in.StepResult);
            else if (in.LibFailSubCode == 16) text += "\r\nPlease Check Flash ID CH/CE Map";
            return text;
        }
        case 0x0A:
            return longHead + "Driving Setting to Parameter Fail" +
                   "\r\nPlease Check Flash ID CH/CE, Maybe Someone is not good welding";
        case 0x0C:
            return longHead + "Tran. Adj. Fail\r\n" + FailedChannelList(in.StepResult);
        case 0x1D:
            // ProgramRdt tells which firmware the controller was to start after the reset, so the
            // second line names the step that failed.
            return longHead + "Reset CPU Fail\r\n" + (in.ProgramRdt ? "<MPISP -> RDT run fail>" : "<MPISP -> ISP run fail>");
        case 0x1F:
            return longHead + "Tran RTC Fail" + "\r\nController issue, need to remount controller or send back to anlyze";
        case 0x29:
            return FormatText("/(0x%.2X)Device is Not 4CH Fail", sub);
        case 0x2A:
            return FormatText("/(0x%.2X)Device CE Configuration Fail", sub);
        case 0x41:
            // The flags are compared as whole values, not bit by bit: 1 is SLC, 2 is TLC, and 0, 3
            // or anything else falls through to the text for both.
            if (in.TProgFlags == 1) return FormatText("/(%.2X)RDT Check SLC tProg Fail", sub);
            if (in.TProgFlags == 2) return FormatText("/(%.2X)RDT Check TLC tProg Fail", sub);
            return FormatText("/(%.2X)RDT Check TLC & SLC tProg Fail", sub);
        case 0x42:
        case 0x43:
        case 0x44:
            // These codes add nothing, so the major text stands alone: major 0x31 with sub 0x43
            // shows just "CheckRDT Fail(31)".
            return {};
        case 0x80:
            return FormatText("/(%.02X)PSID Validate Fail", sub);
        case 0xB0:
            // The found width is printed as it is, the wanted one as a power of two: lane code 2
            // with index 2 gives "Current:X2, Q:X4".
            return FormatText("/(%.2X)Lane Mismatch(Current:X%d, Q:X%d)", sub, in.PcieLaneCode & 0xFF,
                              LanesOfIndex(in.PCIeLaneIndex));
        case 0xE0:
            // This text and the next start without a slash and run straight on from the major
            // text, as in "Pretest Fail(30)ERROR : RDT SLC test loop over max value(0xE0)".
            return FormatText("ERROR : RDT SLC test loop over max value(0x%.2X)", sub);
        case 0xE1:
            return FormatText("ERROR : RDT TLC test loop over max value(0x%.2X)", sub);
        default:
            break;
    }
    // No code stands in both tables, so the order of the two lookups does not matter. A code added
    // to both would take the long form.
    if (const char* text = Lookup(kLongFormSubTexts, sub)) return longHead + text;
    if (const char* text = Lookup(kShortFormSubTexts, sub)) return FormatText("/(%.2X)", sub) + text;
    // A code with neither case nor row shows numbers only, without slash or text: 0xC5 with zero
    // library codes gives "(C5/00.00)".
    return FormatText("(%.2X/%.2X.%.2X)", sub, in.ApiCode, in.LibFailSubCode);
}

FinalResult BuildFinalResult(const FinalResultInput& in) {
    FinalResult result;
    // Failure is decided before any pass text is looked at, so a major code such as 0x62 cannot
    // show "QC Pass!" for a failed port.
    if (!PortPassed(in.Outcome, in.SubCode)) {
        result.style = FinalResultStyle::Fail;
        result.text = MajorFailText(in.MajorCode) + SubFailText(in);
        result.storeText = true;
        return result;
    }
    // These major codes end with a short text of their own. They return before the format and
    // bring-up conditions are asked, and leave storeText false.
    const char* shortPass = nullptr;
    switch (in.MajorCode) {
        case 0x70: shortPass = "Clear Smart Pass!"; break;
        case 0x62: shortPass = "QC Pass!"; break;
        case 0x71: shortPass = "Erase System Block Pass!"; break;
        case 0x72: shortPass = "Check B1x Same Grade Pass!"; break;
        default: break;
    }
    if (shortPass) {
        result.style = FinalResultStyle::Pass;
        result.text = shortPass;
        return result;
    }
    // With a format to follow, only major code 0x67 shows a text here. Any other code returns the
    // default result, style None with empty text, so that the format's own result is the one seen.
    if (in.FormatAfterRun) {
        if (in.MajorCode == 0x67) {
            result.style = FinalResultStyle::Pass;
            result.text = "Format Done!";
        }
        return result;
    }
    if (in.IspBringUpDeferred) return result;
    result.style = FinalResultStyle::Pass;
    // FieldText returns a temporary string; its c_str() stays valid because the temporary lives
    // until the whole statement ends. Taking the pointer in an earlier statement would leave it
    // dangling.
    result.text = FormatText("Pass! Firmware : %.8s \r\nPretest Total FBlock Bad:%d, Spare FBlock:%d",
                             FieldText(in.FwRevision, 8).c_str(), in.PretestBad, in.PretestSpare);
    // Besides a failure, this full pass line is the only text marked for storing.
    result.storeText = true;
    return result;
}

}  // namespace fabtool::engine
