/*
 * Turns one-byte error codes into report lines and into the short descriptions of a reference
 * list. Major steps, sub-codes and library-API codes are three separate numberings, each with its
 * own constant table, so a number means nothing without its list. A lookup goes through FindRow,
 * and FillCode then writes the code into the wording found. DllApiSection does more: a rule in the
 * row decides how the failure detail is worded and which data table is named beside the text. The
 * functions keep no state between calls and may be called in any order.
 */
#include "ErrorCodeTexts.h"

#include <array>
#include <cstdio>
#include <span>

namespace fabtool {
namespace {

// One major step with two independent wordings: MajorStepLine uses line, while
// ErrorCodeDescription uses reference. Changing one leaves the other as it was.
struct MajorRow {
    std::uint8_t code;
    const char* reference;  // null: the reference list leaves the row empty
    // Must never be null, because MajorStepLine hands it to FillCode without a check. It brings
    // its own line break and its own "0x" where one is shown: 0x50 prints as "(0x50)", but 0x51,
    // whose pattern lacks the prefix, prints as "(51)".
    const char* line;
};

// Rows may stand in any order, since the search compares codes one by one, but a code should
// appear once because the first match wins. The same number may mean something else in the other
// tables: 0x40 is "Download ISP" here and "Set Rom Code Tag Fail" among the sub-codes.
constexpr MajorRow kMajorRows[] = {
    {0x01, "Init Memory", "STEP : Init Memory Fail (0x%.2X)\r\n"},
    {0x02, nullptr, "STEP : Check SMART Fail (0x%.2X)\r\n"},
    {0x10, "Force Rom", "STEP : Force Rom Fail (0x%.2X)\r\n"},
    {0x20, "Download MPISP", "STEP : Download MPISP Fail (0x%.2X)\r\n"},
    {0x21, nullptr, "STEP : Download WD MPISP Fail (0x%.2X)\r\n"},
    {0x30, "Do Pretest", "STEP : Pretest Fail (0x%.2X)\r\n"},
    {0x31, "Check RDT", "STEP : Check RDT Result Fail (0x%.2X)\r\n"},
    {0x40, "Download ISP", "STEP : Download ISP Fail (0x%.2X)\r\n"},
    {0x50, "Write Info Block", "STEP : Write InfoBlock Fail (0x%.2X)\r\n"},
    {0x51, "Write MPInfo", "STEP : Write MPInfo Fail (%.2X)\r\n"},
    {0x52, "Download eFuse", "STEP : Download eFuse Fail(%.2X)\r\n"},
    {0x53, "Write eFuse", "STEP : Write eFuse Fail(%.2X)\r\n"},
    {0x54, "Write production flag", "STEP : Write production flag Fail(%.2X)\r\n"},
    {0x55, nullptr, "STEP : Compare MPInfo Data Fail(%.2X)\r\n"},
    {0x56, nullptr, "STEP : Compare Info/MPInfo Data Fail(%.2X)\r\n"},
    {0x60, "Reset CPU", "STEP : Reset CPU Fail (0x%.2X)\r\n"},
    {0x61, "Check ISP Mode", "STEP : ISP Mode Fail (0x%.2X)\r\n"},
    {0x62, "QC", "STEP : QC Fail (0x%.2X)\r\n"},
    {0x63, "Update Device Information", "STEP : Update Device Information Fail (0x%.2X)\r\n"},
    {0x64, "Copy Compare", "STEP : Copy Compare Fail (0x%.2X)\r\n"},
    {0x65, nullptr, "STEP : Check PCIe Lane Fail (0x%.2X)\r\n"},
    {0x66, "Set PSID/MSID", "STEP : PSID/MSID Set Fail (0x%.2X)\r\n"},
    {0x70, "Clear Smart", "STEP : Clear Smart (0x%.2X)\r\n"},
    {0x71, "Erase System Block", "STEP : Erase System Block (0x%.2X)\r\n"},
    {0x72, "Check B1x Same Grade", "STEP : Check B1x Same Grade (0x%.2X)\r\n"},
    {0xF0, "Fail Timeout", "STEP : TimeOut Fail (0x%.2X)\r\n"},
};

// The two texts can be missing independently of each other: 0x3C has a report line but no
// reference text, 0x41 has a reference text but no line here, and 0x42 to 0x44 have neither.
struct SubRow {
    std::uint8_t code;
    // Unlike the major lines, these patterns do not end in a line break, so whoever joins them to
    // other text has to supply one. Breaks inside a pattern, as in 0x29 and 0x2A, are part of the
    // wording.
    const char* line;       // null: no sub-code line at all
    const char* reference;  // null: the reference list leaves the row empty
};

// The report line and the reference text are not always the same sentence: 0x08 reports "Flash
// Connect Fail" but is listed as "DLL not Support the Nand Now or DataBase Mismatch". A new code
// needs both columns considered. Rows 0x42 to 0x44 look empty but matter: without them SubCodeLine
// would print its generic "ERROR : (0x42)" instead of nothing.
constexpr SubRow kSubRows[] = {
    {0x01, "ERROR : Malloc MEM Fail (0x%.2X)", "Memory Allocate Fail"},
    {0x02, "ERROR : Check Run Mode Fail (0x%.2X)", "Check Run Mode Fail"},
    {0x03, "ERROR : Read Global Erase Count Fail (0x%.2X)", "Read Global Erase Count Fail"},
    {0x04, "ERROR : Download MPISP Fail (0x%.2X)", "Download MPISP Fail"},
    {0x05, "ERROR : Not MPISP Fail (0x%.2X)", "Not MPISP Fail"},
    {0x06, "ERROR : GPIO Setting Fail (0x%.2X)", "GPIO Setting Fail"},
    {0x07, "ERROR : Sram Test Fail (0x%.2X)", "Sram Test Fail"},
    {0x08, "ERROR : Flash Connect Fail (0x%.2X)", "DLL not Support the Nand Now or DataBase Mismatch"},
    {0x09, "ERROR : Generate CH/CE Fail (0x%.2X)", "Generate CH/CE Fail"},
    {0x0A, "ERROR : Driving Setting to Parameter Fail (0x%.2X)", "Driving Setting to Parameter Fail"},
    {0x0B, "ERROR : Set Card Mode Fail (0x%.2X)", "Set Card Mode Fail"},
    {0x0C, "ERROR : Tran. Adj. Fail (0x%.2X)", "Tran. Adj. Fail"},
    {0x0D, "ERROR : Scan Erase Bad Block Fail (0x%.2X)", "Scan Erase Bad Block Fail"},
    {0x0E, "ERROR : Gen Erase Bad BitMap Fail (0x%.2X)", "Gen Erase Bad BitMap Fail"},
    {0x0F, "ERROR : Calculate Erase Bad Count Fail (0x%.2X)", "Calculate Erase Bad Count Fail"},
    {0x10, "ERROR : Scan Original Bad Fail (0x%.2X)", "Scan Original Bad Fail"},
    {0x11, "ERROR : Gen Original Bad BitMap Fail (0x%.2X)", "Gen Original Bad BitMap Fail"},
    {0x12, "ERROR : Calculate Original Bad Count Fail (0x%.2X)", "Calculate Original Bad Count Fail"},
    {0x13, "ERROR : Set System Block Fail (0x%.2X)", "Set System Block Fail"},
    {0x14, "ERROR : Gen Diff Addr Table Fail (0x%.2X)", "Gen Diff Addr Table Fail"},
    {0x15, "ERROR : Set Disk Size Fail (0x%.2X)", "Set Disk Size Fail"},
    {0x16, "ERROR : Download ISP Fail (0x%.2X)", "Download ISP Fail"},
    {0x17, "ERROR : Calculate InfoBlock Size Fail (0x%.2X)", "Calculate InfoBlock Size Fail"},
    {0x18, "ERROR : Alloc InfoBlock MEM Fail (0x%.2X)", "Alloc InfoBlock MEM Fail"},
    {0x19, "ERROR : Alloc Data Type MEM Fail (0x%.2X)", "Alloc Data Type MEM Fail"},
    {0x1A, "ERROR : Gen InfoBlock Fail (0x%.2X)", "Gen InfoBlock Fail"},
    {0x1B, "ERROR : Save InfoBlock Fail (0x%.2X)", "Save InfoBlock Fail"},
    {0x1C, "ERROR : Write MPInfo Fail (0x%.2X)", "Write MPInfo Fail"},
    {0x1D, "ERROR : Reset CPU Fail (0x%.2X)", "Reset CPU Fail"},
    {0x1E, "ERROR : Not ISP Mode Fail (0x%.2X)", "Not ISP Mode Fail"},
    {0x1F, "ERROR : Tran RTC Fail (0x%.2X)", "Tran RTC Fail"},
    {0x20, "ERROR : Cannot Find RDT Block (0x%.2X)", "Cannot Find RDT Block"},
    {0x21, "ERROR : RDT Result Fail (0x%.2X)", "Read RDT Result Fail"},
    {0x22, "ERROR : Set PMIC Fail (0x%.2X)", "Set PMIC Fail"},
    {0x23, "ERROR : Check IC Rom Fail (0x%.2X)", "Check IC Rom Fail"},
    {0x24, "ERROR : Identify Fail (0x%.2X)", "Identify Fail"},
    {0x25, "ERROR : Read Drive Info Fail (0x%.2X)", "Read Drive Info Fail"},
    {0x26, "ERROR : Dump System Block Fail (0x%.2X)", "Dump System Block Fail"},
    {0x27, "ERROR : Reference Last Bad Fail (0x%.2X)", "Ref Last Block Fail"},
    {0x28, "ERROR : Compare Info Block Checksum Fail (0x%.2X)", "Compare Info Checksum Fail"},
    {0x29,
     "ERROR : Device is Not 4CH Fail (0x%.2X)\r\nCurrent Only Support 4Ch 1Way/2Way/4Way Configuration!",
     "Device is Not 4CH Fail"},
    {0x2A,
     "ERROR : Device CE Configuration Fail (0x%.2X)\r\nCurrent Only Support 4Ch 1Way/2Way/4Way Configuration!",
     "Device CE Configuration Fail"},
    {0x2B, "ERROR : RDT Not Finish(0x%.2X)", "RDT Not Finish"},
    {0x2C, "ERROR : RDT Result no exist(No RDT Signature)(0x%.2X)", "RDT Result no exist"},
    {0x2D, "ERROR : Force Rom Fail(0x%.2X)", "Force Rom Fail"},
    {0x2E, "ERROR : Clear Smart Fail(0x%.2X)", "Clear Smart Fail"},
    {0x2F, "ERROR : FW Not Support(0x%.2X)", "FW Not Support"},
    {0x30, "ERROR : Read Flash ID(0x%.2X)", "Read FlashID Fail"},
    {0x31, "ERROR : Secure Erase(0x%.2X)", "Secure Erase Fail"},
    {0x32, "ERROR : Test Write Performance Command Fail(0x%.2X)", "Test Write Performance Command Fail"},
    {0x33, "ERROR : Test Write Performance Not Enough Fail(0x%.2X)", "Test Write Performance Not Enough"},
    {0x34, "ERROR : Shadow Erase Fix Fail(0x%.2X)", "Shadow Erase Fix Fail"},
    {0x35, "ERROR : Read LightSwitch Fail(0x%.2X)", "Read LightSwitch Fail"},
    {0x36, "ERROR : Read PCIe Config Fail(0x%.2X)", "Read PCIe Config Fail"},
    {0x37, "ERROR : Erase Physical Block Fail(0x%.2X)", "Erase Physical Block Fail"},
    {0x38, "ERROR : Distinguish B1x Grade Fail(0x%.2X)", "Distinguish B1x Grade Fail"},
    {0x39, "ERROR : B1x Mixed Different Grade Fail(0x%.2X)", "B1x Mixed Different Grade Fail"},
    {0x3A, "ERROR : Write Ram Fail(0x%.2X)", "Write Ram Fail"},
    {0x3B, "ERROR : Read Ram Fail(0x%.2X)", "Read Ram Fail"},
    {0x3C, "ERROR : WD MPISP Test Function Fail(0x%.2X)", nullptr},
    {0x40, "ERROR : Set Rom Code Tag Fail(0x%.2X)", "Set Rom Code Tag Fail"},
    {0x41, nullptr, "RDT check tProg Fail"},  // worded by the program-time flags
    {0x42, nullptr, nullptr},
    {0x43, nullptr, nullptr},
    {0x44, nullptr, nullptr},
    {0x45, "ERROR : Read Flash Page Fail(0x%.2X)", nullptr},
    {0x46, "ERROR : MPInfo Block Singature Mismatch(0x%.2X)", nullptr},
    {0x47, "ERROR : Info Block LS Singature Mismatch(0x%.2X)", nullptr},
    {0x48, "ERROR : Get Retry Table Fail(0x%.2X)", nullptr},
    {0x49, "ERROR : Set Retry Table Fail(0x%.2X)", nullptr},
    {0x4A, "ERROR : Check Retry Table Tag Fail(0x%.2X)", nullptr},
    {0x50, "ERROR : Model Name Fail(0x%.2X)", "QC Model Name Fail"},
    {0x51, "ERROR : SN Length Fail(0x%.2X)", "QC SN Length Fail"},
    {0x52, "ERROR : SN Fail(0x%.2X)", "QC SN Fail"},
    {0x53, "ERROR : FW Version Fail(0x%.2X)", "QC FW Version Fail"},
    {0x54, "ERROR : IEEE Fail(0x%.2X)", "QC IEEE Fail"},
    {0x55, "ERROR : Disk Size Fail(0x%.2X)", "QC Disk Size Fail"},
    {0x56, "ERROR : PCIe Speed Fail(0x%.2X)", "QC PCIe Speed Fail"},
    {0x57, "ERROR : PCIe Lane Fail(0x%.2X)", "QC PCIe Lane Fail"},
    {0x58, "ERROR : Spare Ratio Fail(0x%.2X)", "QC Spare Ratio Fail"},
    {0x59, "ERROR : Form Factor Fail(0x%.2X)", "QC Form Factor Fail"},
    {0x5A, "ERROR : Flash Clock Fail(0x%.2X)", "QC Flash Clock Fail"},
    {0x5B, "ERROR : PCI VID Fail(0x%.2X)", "QC PCI VID Fail"},
    {0x5C, "ERROR : PCI DID Fail(0x%.2X)", "QC PCI DID Fail"},
    {0x5D, "ERROR : PCI SSVID Fail(0x%.2X)", "QC PCI SSVID Fail"},
    {0x5E, "ERROR : PCI SSID Fail(0x%.2X)", "QC PCI SSID Fail"},
    {0x5F, "ERROR : Output UART Fail(0x%.2X)", "QC Output UART Fail"},
    {0x60, "ERROR : PreCR Fail(0x%.2X)", "QC PreCR Fail"},
    {0x61, "ERROR : ASPM Support Fail(0x%.2X)", "QC ASPM Support Fail"},
    {0x62, "ERROR : ASPM L1.1 Support Fail(0x%.2X)", "QC ASPM L1.1 Support Fail"},
    {0x63, "ERROR : ASPM L1.2 Support Fail(0x%.2X)", "QC ASPM L1.2 Support Fail"},
    {0x64, "ERROR : Thermal Throttling Fail(0x%.2X)", "QC Thermal Throttling Fail"},
    {0x65, "ERROR : PS0-Sys Clock Fail(0x%.2X)", "QC PS0-Sys Clock Fail"},
    {0x66, "ERROR : PS0-LDPC Clock Fail(0x%.2X)", "QC PS0-LDPC Clock Fail"},
    {0x67, "ERROR : PS0-Flash Clock Fail(0x%.2X)", "QC PS0-Flash Clock Fail"},
    {0x68, "ERROR : MT1 Fail(0x%.2X)", "QC MT1 Fail"},
    {0x69, "ERROR : MT2 Fail(0x%.2X)", "QC MT2 Fail"},
    {0x6A, "ERROR : MT3 Fail(0x%.2X)", "QC MT3 Fail"},
    {0x6B, "ERROR : Num of Power State Fail(0x%.2X)", "QC Num of Power State Fai"},
    {0x6C, "ERROR : EUI64 Fail(0x%.2X)", "QC EUI64 Fail"},
    {0x6D, "ERROR : Disable HMB Fail(0x%.2X)", "QC Disable HMB Fail"},
    {0x6E, "ERROR : Multi NameSpace Fail(0x%.2X)", "QC Multi NameSpace Fail"},
    {0x6F, "ERROR : NVMe VID Fail(0x%.2X)", "QC NVMe VID Fail"},
    {0x70, "ERROR : NVMe SSVID Fail(0x%.2X)", "QC NVMe SSVID Fail"},
    {0x71, "ERROR : Clock Power Management Fail(0x%.2X)", "QC Clock Power Management Fail"},
    {0x72, "ERROR : Smart Temperature Option Fail(0x%.2X)", "QC Smart Temperature Option Fail"},
    {0x73, "ERROR : Smart Temperature Value Fail(0x%.2X)", "QC Smart Temperature Value Fail"},
    {0x90, "ERROR : Time is Up (0x%.2X)", "Timer is Up"},
    {0xA0, "ERROR : Write Sector Fail(0x%.2X)", "Copy Compare Write Secotr Fail"},
    {0xA1, "ERROR : Read Secotr Fail(0x%.2X)", "Copy Compare Read Secotr Fail"},
    {0xA2, "ERROR : Compare Fail(0x%.2X)", "Copy Compare Compare Fail"},
    {0xA3, "ERROR : Clear Copy Compare Fail(0x%.2X)", "Copy Compare Clear Copy Compare Fail"},
    {0xB0, "ERROR : Lane Mismatch (0x%.2X)", nullptr},
    {0xE0, "ERROR : RDT SLC test loop over max value(0x%.2X)", nullptr},
    {0xE1, "ERROR : RDT TLC test loop over max value(0x%.2X)", nullptr},
};

// How a library-API code picks its detail line.
enum class DetailRule {
    // With this rule a detail missing from the row's list still shows its number: API 0x01 with
    // detail 0x09 gives "(0x09) : Unknown Fail" under the first line.
    Listed,       // the listed details; any other detail gives the "Unknown Fail" line
    // Hides the number of an unlisted detail, so the reader sees just the first line and an empty
    // one. API 0x0F is the row that uses it.
    ListedBlank,  // the listed details; any other detail gives a blank line
    // The failure detail is ignored altogether, so rows with this rule carry an empty details
    // list.
    Blank,        // always a blank line
    // Differs from Blank by the missing empty line: the text ends right after the first line's own
    // line break.
    NoDetail,     // the first line alone
    // Rows with this rule have a null firstLine, so DllApiSection must leave before it formats
    // anything. They exist for the reference list, which still shows their names.
    HeaderOnly,   // not even a first line
};

// One failure detail of one API. Detail numbers are local to their API: 0x27 means "It's not TLC
// Flash" under API 0x09 but a failed Option Rom plane count under API 0x17.
struct DetailRow {
    std::uint8_t detail;
    // The placeholder here receives the failure detail, not the API code. DllApiSection adds no
    // line break after a listed detail, so the text ends exactly as the string does.
    const char* line;
    // Names a data table to go with this one detail. It counts only when the API row's
    // everyDetailTable is None, since that field takes precedence.
    DllApiTable table = DllApiTable::None;
};

// Everything DllApiSection needs for one API code. The last two fields have defaults, so a row
// that wants a trailer but no table must spell out DllApiTable::None first, as 0x0B does.
struct ApiRow {
    std::uint8_t code;
    const char* reference;  // null: the reference list leaves the row empty
    // Its placeholder receives the API code. It may be null only together with HeaderOnly; under
    // any other rule a null would reach FillCode, whose string_view cannot be built from a null
    // pointer.
    const char* firstLine;
    DetailRule rule;
    // A view of one of the arrays below, not a copy. Those arrays have static storage, so the view
    // stays valid for the life of the program; a temporary list must not be put here.
    std::span<const DetailRow> details;
    DllApiTable everyDetailTable = DllApiTable::None;  // follows every detail line, fallback included
    const char* trailer = nullptr;                     // follows the detail line always
};

// Short names for the two table kinds that single details ask for, which keeps the rows below
// readable.
constexpr DllApiTable kDie = DllApiTable::DieMap;
constexpr DllApiTable kShallow = DllApiTable::ShallowErase;

// From here on, each array lists the details of one API, and the hex digits in its name are that
// API's code. Nothing enforces the match: the link is made solely by the row in kApiRows that
// names the array, so a new array has no effect until a row refers to it.
constexpr DetailRow k01[] = {{0x02, "(0x%.2X) : Issue Read Drive Info Vendor Command Fail\r\n"}};
constexpr DetailRow k03[] = {{0x02, "(0x%.2X) : Vendor Command Flow Fail when Download Code\r\n"},
                             {0x03, "(0x%.2X) : Vendor Command Flow Fail when Check Mode\r\n"},
                             {0x04, "(0x%.2X) : Vendor Command Flow Fail when CPU Reset\r\n"}};
constexpr DetailRow k05[] = {{0x01, "(0x%.2X) : GPIO Toggle Pin Error\r\n"},
                             {0x02, "(0x%.2X) : GPIO Reliable Pin Error\r\n"},
                             {0x03, "(0x%.2X) : Check GPIO Setting Vendor Command Fail\r\n"}};
constexpr DetailRow k06[] = {{0x01, "(0x%.2X) : Test SRAM Vendor Command Fail\r\n"},
                             {0x02, "(0x%.2X) : SRAM Test has Error\r\n"}};
// Only detail 0x12 asks for the die map here. The other three failures, and an unlisted detail,
// return DllApiTable::None because the row for API 0x07 sets no table of its own.
constexpr DetailRow k07[] = {
    {0x03, "(0x%.2X) : Dll Not Support the Nand Now, Please inform the DLL RD\r\n"},
    {0x0A, "(0x%.2X) : Read Flash ID Vendor Command Fail\r\n"},
    {0x0B, "(0x%.2X) : Vendor Command Flow Fail when Read Connectivity Test\r\n"},
    {0x12, "(0x%.2X) : Flash ID is Different with Flash Database\r\n", kDie}};
// The die map goes with the two mismatches that concern single dies or CE positions, 0x0C and
// 0x0D. The remaining three are reported by text alone.
constexpr DetailRow k08[] = {
    {0x0C, "(0x%.2X) : Die Numbers per CE is different with Flash Database\r\n", kDie},
    {0x0D, "(0x%.2X) :CE Location per CH is different\r\n", kDie},
    {0x0E, "(0x%.2X) : CE Map Mismatch Setting\r\n"},
    {0x0F, "(0x%.2X) : CH Map Mismatch Setting\r\n"},
    {0x10, "(0x%.2X) : The Number of CH or CE is Zero\r\nPlease Check Flash ID CH/CE Map"}};
// Zero is a real detail here, not a sign that no detail was given: it prints "SLC Block Over
// Bound". Details 0x01 and 0x02 share one wording, so the number in brackets is what tells them
// apart in a report.
constexpr DetailRow k09[] = {
    {0x00, "(0x%.2X) : SLC Block Over Bound\r\n"},
    {0x01, "(0x%.2X) : Calculate SLC Bank Error\r\n"},
    {0x02, "(0x%.2X) : Calculate SLC Bank Error\r\n"},
    {0x03, "(0x%.2X) : Get FlashType Error, FalshType is 0. Need to Add Support\r\n"},
    {0x27, "(0x%.2X) : It's not TLC Flash\r\n"},
    {0x28, "(0x%.2X) : Parameter Table is not Correctness\r\n"}};
constexpr DetailRow k0A[] = {{0x01, "(0x%.2X) : Set Card Mode Vendor Command Fail\r\n"}};
// No row here names a table, yet each of these failures returns the die map, because the row for
// API 0x0D sets it for every detail, unlisted ones included.
constexpr DetailRow k0D[] = {
    {0x01, "(0x%.2X) : No Good Window for Read\r\n"},
    {0x02, "(0x%.2X) : No Good Window for Program\r\n"},
    {0x03, "(0x%.2X) : Program All Fail in Training Read Procedure\r\n"},
    {0x04, "(0x%.2X) : Read All Fail in Training Read Procedure\r\n"},
    {0x05, "(0x%.2X) : Program All Fail in Training Program Procedure\r\n"},
    {0x06, "(0x%.2X) : Read All Fail in Training Program Procedure\r\n"},
    {0x07, "(0x%.2X) : High Program High Read Fail\r\n"}};
constexpr DetailRow k0E[] = {{0x01, "(0x%.2X) : Seed Table Error\r\n"},
                             {0x02, "(0x%.2X) : Cannot Find RDT Block\r\n"},
                             {0x03, "(0x%.2X) : Read RDT Result Vendor Command Fail\r\n"},
                             {0x04, "(0x%.2X) : Read Ram Fail in Step1\r\n"},
                             {0x05, "(0x%.2X) : Read Ram Fail in Step2\r\n"},
                             {0x06, "(0x%.2X) : Read Ram Fail in Step3\r\n"},
                             {0x07, "(0x%.2X) : Read Ram Fail in Step4\r\n"}};
// Used with ListedBlank, unlike the other detail arrays: a detail outside 0x01 to 0x06 gives an
// empty line instead of "Unknown Fail".
constexpr DetailRow k0F[] = {{0x01, "(0x%.2X) : Erase Nand Timeout\r\n"},
                             {0x02, "(0x%.2X) : Erase Block Erase Block Over\r\n"},
                             {0x03, "(0x%.2X) : Erase Block Address Error\r\n"},
                             {0x04, "(0x%.2X) : Nand Erase Command Fail\r\n"},
                             {0x05, "(0x%.2X) : Write Backup Error\r\n"},
                             {0x06, "(0x%.2X) : Write Last SLC Map Error\r\n"}};
constexpr DetailRow k11[] = {{0x01, "(0x%.2X) : Cann't Find Any Bad Block\r\n"}};
constexpr DetailRow k12[] = {
    {0x01, "(0x%.2X) : Nand Flash Time When Read\r\n"},
    {0x02, "(0x%.2X) : Block Address is Overflow\r\n"},
    {0x03, "(0x%.2X) : Block Address is Error\r\n"},
    {0x04, "(0x%.2X) : Maybe is SRAM problem, Please Check TSB SRAM\r\n"},
    {0x05, "(0x%.2X) : FBlock Number Per Die By Plane > Max FBlock Number\r\n"}};
constexpr DetailRow k13[] = {{0x01, "(0x%.2X) : System Block is Over Range\r\n"},
                             {0x02, "(0x%.2X) : First Block is Different\r\n"}};
constexpr DetailRow k14[] = {
    {0x01, "(0x%.2X) : Diff Address Table Error Number Over Bound\r\n"},
    {0x02, "(0x%.2X) : Different ReMapping Fail\r\n"},
    {0x03, "(0x%.2X) : Phy Block Over Bound Fail, > Total FBlock\r\n"},
    {0x04, "(0x%.2X) : Build Type2 Fail: Type2 is not Align\r\n"},
    {0x05, "(0x%.2X) : Build Type2 Fail: Remain Good Plane is Over FBlock\r\n"},
    {0x06, "(0x%.2X) : Type2 Number is Over Bound\r\n"},
    {0x07, "(0x%.2X) : Diffent Address Table Error Number of Bit Map is Over Bound\r\n"},
    {0x08, "(0x%.2X) : Type2 Bit Counts is Over Bound\r\n"},
    {0x09, "(0x%.2X) : Diffent Address Table Error Number of RT Pool is Over Bound\r\n"}};
// The table returned with these details comes from everyDetailTable in the row for API 0x15. The
// two literals of detail 0x02 join into one string with one placeholder; the spaces at the start
// of the second indent the continuation line.
constexpr DetailRow k15[] = {
    {0x01, "(0x%.2X) : Too much Bad Block\r\n"},
    {0x02, "(0x%.2X) : (Sector Per FBlock * MaxDataFBlock) < Total Data Sector\r\n"
           "         Disk Size is not Enough to Meet the Required Capacity"},
    {0x03, "(0x%.2X) : Total Good Block Counts < Minimum required Good Block Counts\r\n"},
    {0x04, "(0x%.2X) : Used FBlock != Total FBlock\r\n"},
    {0x05, "(0x%.2X) : Spare Ratio is Zero\r\n"}};
constexpr DetailRow k16[] = {{0x01, "(0x%.2X) : Erase Block Flow has Fail\r\n"},
                             {0x02, "(0x%.2X) : Program Block Flow has Fail\r\n"},
                             {0x03, "(0x%.2X) : ISP Check Sum Fail\r\n"}};
// The numbers jump from 0x19 to 0x20, so 0x1A to 0x1F are unlisted and get the "Unknown Fail" line
// with their number.
constexpr DetailRow k17[] = {
    {0x17, "(0x%.2X) : Get Total Plane of BootIspExt Fail\r\n"},
    {0x18, "(0x%.2X) : Get Total Plane of BootIsp Retry Fail\r\n"},
    {0x19, "(0x%.2X) : Get Total Plane of BootIsp Fail\r\n"},
    {0x20, "(0x%.2X) : Get Total Plane of SeedTable Fail\r\n"},
    {0x21, "(0x%.2X) : Get Total Plane of Parameter Table Fail\r\n"},
    {0x22, "(0x%.2X) : Get Total Plane of Org Bad Block Status Table Fail\r\n"},
    {0x23, "(0x%.2X) : Get Total Plane of Bad Block Bit Map Table Fail\r\n"},
    {0x24, "(0x%.2X) : Get Total Plane of Total Diff Address Table Fail\r\n"},
    {0x25, "(0x%.2X) : Get Total Plane of ISP Block Fail\r\n"},
    {0x26, "(0x%.2X) : Diffent Address Table Error Number of RT Pool is Over Bound\r\n"},
    {0x27, "(0x%.2X) : Get Total Plane of Option Rom Fail\r\n"},
    {0x28, "(0x%.2X) : Get Total Plane of RDT Result Fail\r\n"},
    {0x29, "(0x%.2X) : Data is Over Flow\r\n"}};
constexpr DetailRow k18[] = {
    {0x26, "(0x%.2X) : Parameter Table Doesn't Exist\r\n"},
    {0x27, "(0x%.2X) : Fill PS4 Info Bank Fail, it's Fabpretest.dll will not match ISP bin issue\r\n"}};
// Details 0x03 and 0x04 have the same words and differ in a report only by the number in front. As
// with API 0x09, zero is a listed detail.
constexpr DetailRow k19[] = {{0x00, "(0x%.2X) : Erase Block(Info) Fail\r\n"},
                             {0x01, "(0x%.2X) : Program Flash Page Fail\r\n"},
                             {0x02, "(0x%.2X) : Read Info Block and Compare Mismatch\r\n"},
                             {0x03, "(0x%.2X) : Erase Block(Index) Fail\r\n"},
                             {0x04, "(0x%.2X) : Erase Block(Index) Fail\r\n"},
                             {0x05, "(0x%.2X) : CompareISPCSErrNumForDifferent\r\n"},
                             {0x06, "(0x%.2X) : ECC Fail\r\n"},
                             {0x07, "(0x%.2X) : Vendor Command when Read Fail\r\n"},
                             {0x08, "(0x%.2X) : Get Checksum Vendor Command Fail\r\n"},
                             {0x09, "(0x%.2X) : Checksum is Mismatch\r\n"}};
constexpr DetailRow k1A[] = {{0x01, "(0x%.2X) : Erase Block Vendor Command Fail\r\n"},
                             {0x02, "(0x%.2X) : Program Flash Page Vendor Command Fail\r\n"},
                             {0x03, "(0x%.2X) : Read MpInfo Back and Compare is MisMatch\r\n"}};
constexpr DetailRow k1B[] = {{0x02, "(0x%.2X) : Issue Reset CPU Vendor Command Fail\r\n"}};
constexpr DetailRow k1D[] = {{0x01, "(0x%.2X) : Issue Read Drive Info Vendor Command Fail\r\n"}};
constexpr DetailRow k1F[] = {{0x02, "(0x%.2X) : Read Drive Info Vendor Command Fail\r\n"}};
constexpr DetailRow k20[] = {
    {0x01, "(0x%.2X) : Parameter Table is Lost but uDumpSysBlockSucsFlag bit0 is High\r\n"}};
constexpr DetailRow k21[] = {{0x08, "(0x%.2X) : Vendor Command Get Info Block Checksum Fail\r\n"},
                             {0x09, "(0x%.2X) : Info Block Checksum is Different\r\n"}};
// The shallow-erase table goes with the flash mix and page read failures. When the vendor command
// itself fails, detail 0x01, no table is named.
constexpr DetailRow k23[] = {{0x01, "(0x%.2X) : Shallow Erase Fix Vendor Command Fail\r\n"},
                             {0x02, "(0x%.2X) : Mixed Different Flash Fail\r\n", kShallow},
                             {0x03, "(0x%.2X) : Page Read Fail\r\n", kShallow}};
constexpr DetailRow k3A[] = {{0x01, "(0x%.2X) : Bad Blocks Per Plane Over Threshold\r\n"}};

using R = DetailRule;
// The heart of the API texts: each row ties a code to its reference name, first line, rule and
// details. Code, rule and list must fit together: Listed and ListedBlank need an array, Blank and
// NoDetail take an empty one, and HeaderOnly takes an empty one and a null first line. Row 0x3A is
// the reverse of the HeaderOnly rows, with report text but no reference name, so the reference
// list leaves it empty.
const ApiRow kApiRows[] = {
    {0x01, "Check Run Mode", "(0x%.2X) : _VtlPtestCheckRunMode Report Fail\r\n", R::Listed, k01},
    {0x02, "Read Global Erase Count", "(0x%.2X) : _VtlDataInVendorCmdReadGlobEraseCnt Report Fail\r\n", R::Blank, {}},
    {0x03, "Download MPISP", "(0x%.2X) : _VtlPtestDownloadMpisp Report Fail\r\n", R::Listed, k03},
    {0x04, "Read Rom Version", "(0x%.2X) : _VtlPtestReadRomVersion Report Fail\r\n", R::Blank, {}},
    {0x05, "Check GPIO Setting", "(0x%.2X) : _VtlPtestChkGPIOSetting Report Fail\r\n", R::Listed, k05},
    {0x06, "Sram Test", "(0x%.2X) : _VtlPtestSramTest Report Fail\r\n", R::Listed, k06},
    {0x07, "Flash Connectivity", "(0x%.2X) : _VtlPtestFlashConnectivityTest Report Fail\r\n", R::Listed, k07},
    {0x08, "Set Ch/Ce Map", "(0x%.2X) : _VtlPtestSetChCeMap Report Fail\r\n", R::Listed, k08},
    {0x09, "Tran Drive Table to Parameter Table",
     "(0x%.2X) : _VtlPtestTranDriveSettingTableToParamTable Report Fail\r\n", R::Listed, k09},
    {0x0A, "Set Card Mode", "(0x%.2X) : _VtlPtestSetCardMode Report Fail\r\n", R::Listed, k0A},
    {0x0B, "Tran RTC", "(0x%.2X) : _VtlPtestTranRTC Report Fail\r\n", R::Blank, {}, DllApiTable::None,
     "\r\nNotice:Controller issue, need to remount controller or send back to analyze\r\n"},
    {0x0C, "Set PMIC", "(0x%.2X) : _VtlPtestSetPMIC Report Fail\r\n", R::Blank, {}},
    {0x0D, "Tran Adj", "(0x%.2X) : _VtlPtestTranAdj Report Fail\r\n", R::Listed, k0D, kDie},
    {0x0E, "Read RDT", "(0x%.2X) : _VtlPtestCheckRDTReport Report Fail\r\n", R::Listed, k0E},
    {0x0F, "Scan Erase Bad Block", "(0x%.2X) : _VtlPtestScanEraseBadBlock Report Fail\r\n", R::ListedBlank, k0F},
    {0x10, "Gen Bad Block Bit Map", "(0x%.2X) : _VtlPtestGenBadBlockBitMap Report Fail\r\n", R::Blank, {}},
    {0x11, "Calculate Bad Block Count", "(0x%.2X) : _VtlPtestCalBadBlockCnt Report Fail\r\n", R::Listed, k11},
    {0x12, "Scan Original Bad Block", "(0x%.2X) : _VtlPtestScanOrgBadBlock Report Fail\r\n", R::Listed, k12},
    {0x13, "Set System Block", "(0x%.2X) : _VtlPtestSetSystemBlockAndBoundaryBlock Report Fail\r\n", R::Listed,
     k13},
    {0x14, "Gen Diff Addr Table", "(0x%.2X) : _VtlPtestGenDiffAddrTable Report Fail\r\n", R::Listed, k14},
    {0x15, "Set Disk Size", "(0x%.2X) : _VtlPtestSetDiskCapacity Report Fail\r\n", R::Listed, k15,
     DllApiTable::GoodBlocksAndBadTables},
    {0x16, "Download ISP", "(0x%.2X) : _VtlPtestDownloadIsp Report Fail\r\n", R::Listed, k16},
    {0x17, "Calculate Info Block Size", "(0x%.2X) : _VtlPtestCalculateInfoBlockBufSize Report Fail\r\n",
     R::Listed, k17},
    {0x18, "Gen Info Block", "(0x%.2X) : _VtlPtestGenInfoBlockBuf Report Fail\r\n", R::Listed, k18},
    {0x19, "Save InfoBlock", "(0x%.2X) : _VtlPtestSaveInfoBlock Report Fail\r\n", R::Listed, k19},
    {0x1A, "Write MPInfo", "(0x%.2X) : _VtlPtestWriteMpInfo Report Fail\r\n", R::Listed, k1A},
    {0x1B, "Reset Drive", "(0x%.2X) : _VtlPtestResetDrive Report Fail\r\n", R::Listed, k1B},
    {0x1C, "Identify", "(0x%.2X) : _VtlNVMeIdentifyDevice Report Fail\r\n", R::Blank, {}},
    {0x1D, "Reset Drive Info", "(0x%.2X) : _VtlPtestReadDriveInfo Report Fail\r\n", R::Listed, k1D},
    {0x1E, "Program SPI", "(0x%.2X) : _VtlDataOutVendorCmdProgSpiRom Report Fail\r\n", R::NoDetail, {}},
    {0x1F, "Dump System Block", "(0x%.2X) : _VtlPtestDumpSysBlock Report Fail\r\n", R::Listed, k1F},
    {0x20, "Reference Last Bad", "(0x%.2X) : _VtlPtestRefRTLastBad Report Fail\r\n", R::Listed, k20},
    {0x21, "Compare Info Checksum", "(0x%.2X) : _VtlPtestCompareInfoCheckSum Report Fail\r\n", R::Listed, k21},
    {0x22, "Check Program Time", nullptr, R::HeaderOnly, {}},
    {0x23, "Shallow Erase Fix", "(0x%.2X) : _VtlPtestShallowEraseFix Report Fail\r\n", R::Listed, k23},
    {0x24, "Write Sector", nullptr, R::HeaderOnly, {}},
    {0x25, "Read Sector", nullptr, R::HeaderOnly, {}},
    {0x26, "Erase Physical Block", nullptr, R::HeaderOnly, {}},
    {0x27, "Distinguish B1x Grade", nullptr, R::HeaderOnly, {}},
    {0x28, "Write Ram", nullptr, R::HeaderOnly, {}},
    {0x29, "Read Ram", nullptr, R::HeaderOnly, {}},
    {0x2A, "NVMe Passthrough", nullptr, R::HeaderOnly, {}},
    {0x3A, nullptr, "(0x%.2X) : _VtlPtestCalBadBlockCnt2 Report Fail\r\n", R::Listed, k3A},
};

// Works for any row type with a code member; taking the array by reference lets the compiler
// supply its size. The search is linear and the first match wins. The pointer refers into the
// table itself, so it stays valid and must not be freed.
template <class Row, std::size_t N>
const Row* FindRow(const Row (&rows)[N], std::uint8_t code) {
    for (const Row& row : rows)
        if (row.code == code) return &row;
    // Null means the code is not listed, so each caller has to test the result before using it and
    // choose its own fallback.
    return nullptr;
}

}  // namespace

// Puts a code into a pattern by plain text replacement instead of passing the pattern to printf. A
// percent sign elsewhere in a pattern is therefore harmless, and only the first placeholder is
// filled. Example: "QC Fail (0x%.2X)" with 0x05 becomes "QC Fail (0x05)".
std::string FillCode(std::string_view pattern, std::uint8_t code) {
    constexpr std::string_view kPlaceholder = "%.2X";
    std::string text(pattern);
    const auto at = text.find(kPlaceholder);
    // A pattern without the placeholder comes back unchanged, which is not treated as an error.
    if (at == std::string::npos) return text;
    // Two hex digits and the terminator. An eight-bit code never needs more, as its largest value
    // prints as "FF"; a wider code type would need a larger buffer.
    char digits[3];
    // The precision of two pads small codes with a zero, so 0x05 gives "05". The cast matches the
    // unsigned int that %X expects.
    std::snprintf(digits, sizeof digits, "%.2X", static_cast<unsigned>(code));
    text.replace(at, kPlaceholder.size(), digits);
    return text;
}

// An unlisted code still gives a line with its number, so a new step code is visible in the report
// before it gets a row: 0x99 ends in "(0x99)".
std::string MajorStepLine(std::uint8_t majorCode) {
    const MajorRow* row = FindRow(kMajorRows, majorCode);
    return FillCode(row ? row->line : "STEP : Unkown Fail (0x%.2X)\r\n", majorCode);
}

// The sub-code selects the wording, and tProgFlags matters for 0x41 alone. The result may be
// empty, which tells the caller there is no line to print.
std::string SubCodeLine(std::uint8_t subCode, std::uint8_t tProgFlags) {
    // Must come before the table lookup: the row for 0x41 has a null line, so reaching it would
    // return an empty string instead of the program-time message.
    if (subCode == 0x41) {
        // Bit 0 stands for SLC and bit 1 for TLC; higher bits are masked off. Flags of 5 give 5 &
        // 3 = 1, the SLC wording.
        switch (tProgFlags & 3) {
        case 1: return FillCode("/(%.2X)RDT Check SLC tProg Fail", subCode);
        case 2: return FillCode("/(%.2X)RDT Check TLC tProg Fail", subCode);
        // Taken when both bits are set, and also when neither is.
        default: return FillCode("/(%.2X)RDT Check TLC & SLC tProg Fail", subCode);
        }
    }
    const SubRow* row = FindRow(kSubRows, subCode);
    // An unlisted code is reported by number alone. This differs from a listed code with a null
    // line, which the next step turns into an empty string.
    if (!row) return FillCode("ERROR : (0x%.2X)", subCode);
    return row->line ? FillCode(row->line, subCode) : std::string();
}

// Builds the text in order: first line with the API code, then the detail line with the failure
// detail, then a trailer if the row has one. For API 0x07 and detail 0x12 that is "(0x07) :
// _VtlPtestFlashConnectivityTest Report Fail", then "(0x12) : Flash ID is Different with Flash
// Database", with the die map as table. The table is only named in the result; its contents are
// not produced here.
DllApiLines DllApiSection(std::uint8_t apiCode, std::uint8_t failureDetail) {
    DllApiLines lines;
    const ApiRow* row = FindRow(kApiRows, apiCode);
    // Both cases return before any text is added. The HeaderOnly test also protects the next step,
    // because those rows have no first line to format.
    if (!row || row->rule == DetailRule::HeaderOnly) return lines;
    lines.text = FillCode(row->firstLine, apiCode);
    // Stays null for an unlisted detail and for rows with an empty list; the rule and the table
    // choice below both depend on that.
    const DetailRow* detail = nullptr;
    // Runs to the end of the list, so if a detail were listed twice the last row would win, the
    // opposite of FindRow.
    for (const DetailRow& d : row->details)
        if (d.detail == failureDetail) detail = &d;
    switch (row->rule) {
    case DetailRule::Listed:
        // The fallback is filled with the same detail number, so an unknown detail can still be
        // looked up from the report.
        lines.text += FillCode(detail ? detail->line : "(0x%.2X) : Unknown Fail\r\n", failureDetail);
        break;
    case DetailRule::ListedBlank:
        lines.text += detail ? FillCode(detail->line, failureDetail) : std::string("\r\n");
        break;
    case DetailRule::Blank: lines.text += "\r\n"; break;
    case DetailRule::NoDetail:
    // Cannot be reached, as HeaderOnly returned above; it is listed so that the switch names every
    // rule.
    case DetailRule::HeaderOnly: break;
    }
    // Appended whatever the detail was. API 0x0B is the row that has one, and its text starts with
    // a line break of its own, in addition to the blank line from its rule.
    if (row->trailer) lines.text += row->trailer;
    // The row's table wins over the detail's, and applies even when the detail is unknown. API
    // 0x0D with detail 0x63 returns the die map beside "Unknown Fail", while API 0x07 with detail
    // 0x63 returns None.
    lines.table = row->everyDetailTable != DllApiTable::None ? row->everyDetailTable
                  : detail                                   ? detail->table
                                                             : DllApiTable::None;
    return lines;
}

// Gives the heading for a list. The view points at a string literal, so the caller may keep it
// without copying.
std::string_view ErrorCodeClassName(ErrorCodeList list) {
    switch (list) {
    case ErrorCodeList::Major: return "Major Procedure";
    case ErrorCodeList::Sub: return "Sub Error";
    case ErrorCodeList::DllApi: return "DLL API";
    }
    // Reached for a value that has no case above; the caller then gets an empty view.
    return {};
}

// Looks up the reference column, not the report line, and fills in no number. An empty result can
// mean either an unlisted code or a listed one without a reference text; the two cannot be told
// apart here. The view refers to static text and stays valid.
std::string_view ErrorCodeDescription(ErrorCodeList list, std::uint8_t code) {
    const char* text = nullptr;
    switch (list) {
    case ErrorCodeList::Major:
        if (const MajorRow* row = FindRow(kMajorRows, code)) text = row->reference;
        break;
    case ErrorCodeList::Sub:
        if (const SubRow* row = FindRow(kSubRows, code)) text = row->reference;
        break;
    case ErrorCodeList::DllApi:
        if (const ApiRow* row = FindRow(kApiRows, code)) text = row->reference;
        break;
    }
    // The test is needed because building a string_view from a null pointer is undefined
    // behaviour, and text is null for unlisted codes and for rows with an empty reference.
    return text ? std::string_view(text) : std::string_view();
}

// Returns 256 rows, one for each possible byte value, so a row's index equals its code. Codes
// without a description keep their row with an empty second text, as at 0x42 in the sub-code list.
std::vector<ErrorCodeRow> ErrorCodeReferenceRows(ErrorCodeList list) {
    std::vector<ErrorCodeRow> rows;
    rows.reserve(256);
    // The counter is an int on purpose: a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        // The description is copied into a string explicitly, as a string_view does not convert to
        // one by itself. The code column always carries the prefix, so 10 is shown as "0x0A".
        rows.push_back({FillCode("0x%.2X", c), std::string(ErrorCodeDescription(list, c))});
    }
    return rows;
}

}  // namespace fabtool
