/*
 * Text is built top to bottom by appending to one string, with cells read from the row at fixed
 * offsets. BuildReportStatus picks the pass or the fail report by result state; in the fail report
 * the sub code, the major code and the library's answer choose which tables follow. The row stores
 * CH as the outer index but the tables print one line per CE, so their loops run CE first.
 * chCeResult holds either die flags or three counts, and the chosen table decides how it is read.
 */
#include "ReportStatusText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "ErrorCodeTexts.h"

namespace fabtool {
namespace {

__attribute__((format(printf, 2, 3))) void Append(std::string& text, const char* format, ...) {
    char piece[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would need, even when it was cut. A
    // 300-character result leaves 255 in piece, so the length is capped there; without the cap
    // append would read past the buffer. A negative length, a format error, adds nothing.
    if (length > 0) text.append(piece, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof piece - 1));
}

// Low byte first: bytes E8 03 give 1000.
int U16(const std::uint8_t* bytes) { return bytes[0] | bytes[1] << 8; }

}  // namespace

std::string RdtErrorNamesJoined(std::uint16_t rdtErrorWord) {
    struct Bit { int bit; const char* name; };
    // Table order is output order, so the entries must not be sorted by bit. Word 0x8012 has bits
    // 1, 4 and 15 set and gives "Flash TimeOut,VDT Error,Total Fail Count Over TH".
    static constexpr Bit kBits[] = {{1, "Flash TimeOut"},
                                    {15, "VDT Error"},
                                    {4, "Total Fail Count Over TH"},
                                    {5, "Erase Fail Count Over TH"},
                                    {6, "Program Fail Count Over TH"},
                                    {7, "Read Fail Count Over TH"},
                                    {14, "Temperature Over TH"}};
    std::string text;
    for (const Bit& b : kBits) {
        if (!(rdtErrorWord >> b.bit & 1)) continue;
        if (!text.empty()) text += ',';
        text += b.name;
    }
    return text;
}

// Shows the same 16 flags twice, first as a list running through the CEs of one CH at a time, then
// as a grid. A flag at index 6 is listed as "Ch1_Ce2, " and puts an X in line CE2 under CH1.
std::string DieMapText(const PortResultView& row) {
    std::string text = "\r\nThe Below Dies are Different: ";
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 4; ++ce)
            if (row.chCeResult[ch * 4 + ce]) Append(text, "Ch%d_Ce%d, ", ch, ce);
    text += "\r\n\r\nCH/CE Die Map :\r\n";
    text += "    CH0    CH1    CH2    CH3\r\n";
    for (int ce = 0; ce < 4; ++ce) {
        Append(text, "CE%d  ", ce);
        // Both cell texts are seven characters wide, which keeps the marks under their headings.
        for (int ch = 0; ch < 4; ++ch) text += row.chCeResult[ch * 4 + ce] ? "X      " : "       ";
        text += "\r\n";
    }
    return text;
}

std::string RdtFailDescriptionText(std::uint16_t rdtErrorWord) {
    return "\r\nRDT Fail Description:" + RdtErrorNamesJoined(rdtErrorWord);
}

std::string SpeedTableText(const PortResultView& row) {
    std::string text = "\r\n\r\nProgram one SLC Block Speed for each CH/CE: \r\n";
    Append(text, "Test Speed Requirement: %d MB/S\r\n\r\n", row.speedRequirement);
    text += "     CH0   CH1   CH2   CH3\r\n";
    for (int ce = 0; ce < 4; ++ce) {
        Append(text, "CE%d  ", ce);
        for (int ch = 0; ch < 4; ++ch) {
            // Adds no die number, so the first of the eight entries for this CH and CE is shown;
            // CH2 CE1 reads entry 72.
            const std::int32_t speed = row.writePerfTable[ch * 32 + ce * 8];
            if (speed == 0)
                text += "---   ";
            else
                Append(text, "%03d   ", speed);
        }
        text += "\r\n";
    }
    return text;
}

std::string GradeTableText(const PortResultView& row) {
    // The maker id selects the cell form, one decimal number or five hex bytes, and the heading
    // has to be chosen by the same flag to line up.
    const bool compact = row.parameterTable[240] == 0x89;
    std::string text = "\r\n\r\nDifferent Grade Die: \r\n";
    text += compact ? "     CH0  CH1  CH2  CH3\r\n" : "     CH0           CH1           CH2           CH3\r\n";
    for (int ce = 0; ce < 4; ++ce) {
        Append(text, "CE%d  ", ce);
        for (int ch = 0; ch < 4; ++ch) {
            const std::uint8_t* b = &row.grade[ch * 64 + ce * 16];
            // Tested before either number form: 'X' is 88, so the compact form would otherwise
            // print this marker as 134.
            if (b[0] == 'X' && b[1] == 'X')
                text += compact ? "--   " : "--            ";
            else if (compact)
                Append(text, "%02d   ", b[0] + 46);
            else
                Append(text, "%.2X%.2X%.2X%.2X%.2X    ", b[0], b[1], b[2], b[3], b[4]);
        }
        text += "\r\n";
    }
    return text;
}

std::string ShallowEraseTableText(const PortResultView& row) {
    const std::uint8_t channelMap = row.parameterTable[16];
    const std::uint8_t ceMap = row.parameterTable[17];
    std::string text = "\r\n\r\nShallow Erase Fixed for each CH/CE: \r\n";
    text += "     CH0   CH1   CH2   CH3\r\n";
    for (int ce = 0; ce < 4; ++ce) {
        Append(text, "CE%d  ", ce);
        for (int ch = 0; ch < 4; ++ch) {
            // A cell needs both its CH bit and its CE bit. With maps 0x03 and 0x01 just CH0 and
            // CH1 of CE0 show a result, and the others get a dash whatever shallowErase holds.
            if (!(channelMap >> ch & 1) || !(ceMap >> ce & 1)) {
                text += " -    ";
                continue;
            }
            const std::uint8_t result = row.shallowErase[ch * 32 + ce * 8];
            // Any value other than 1 or 2, zero included, counts as not fixed.
            text += result == 2 ? " N    " : result == 1 ? " O    " : " X    ";
        }
        text += "\r\n";
    }
    text += "\r\nN : Read Fail\r\nO : Fixed\r\nX : Not Fixed\r\n";
    return text;
}

// Reads the first six bytes of chCeResult as three counts. Call it only when the row was filled
// that way, since die flags in the same bytes would print as meaningless numbers.
std::string GoodBlockLinesText(const PortResultView& row) {
    std::string text;
    Append(text, "\r\nCurrent Device Good Block      : %d\r\n", U16(&row.chCeResult[0]));
    Append(text, "FW Min. Require Good Block     : %d\r\n", U16(&row.chCeResult[2]));
    Append(text, "Current Device Later Bad Block : %d\r\n", U16(&row.chCeResult[4]));
    return text;
}

namespace {

// counts must point at 16 entries or more. %03d is a minimum width, so a count of 1000 or above
// pushes the rest of its line to the right.
void AppendChCeTable(std::string& text, const std::int32_t* counts) {
    text += "     CH0     CH1     CH2     CH3\r\n";
    for (int ce = 0; ce < 4; ++ce) {
        Append(text, "CE%d  ", ce);
        for (int ch = 0; ch < 4; ++ch) Append(text, "%03d     ", counts[ch * 4 + ce]);
        text += "\r\n";
    }
}

}  // namespace

std::string BadBlockTablesText(const PortResultView& row, bool byPlane) {
    std::string text = "\r\nEach CH/CE Total Physical Bad Block:\r\n";
    AppendChCeTable(text, row.badBlocksPerChCe.data());
    text += "\r\n";
    if (!byPlane) return text;
    // The heading prints the reported plane count unclamped, so a row with 6 planes says (6) above
    // four tables.
    Append(text, "Each CH/CE Total Physical Bad Block by Plane:(%d)\r\n", row.planeCount);
    // The row keeps four planes; a drive that reports more shows the four it has, never
    // counts read from past the table.
    const int planes = std::clamp(row.planeCount, 0, 4);
    for (int plane = 0; plane < planes; ++plane) {
        Append(text, "Plane%d\r\n", plane);
        // Each plane takes 16 entries, so plane 2 starts at entry 32.
        AppendChCeTable(text, &row.badBlocksPerPlane[static_cast<std::size_t>(plane) * 16]);
        text += "\r\n";
    }
    return text;
}

std::string PassReportText(const PortResultView& row, bool showBadBlockByPlane) {
    std::string text;
    Append(text, "Total Pretest Bad (FBlock) : %d\r\n", row.totalFBlockBad);
    Append(text, "Total Spare FBlock         : %d\r\n\r\n", row.spareFBlock);
    text += GoodBlockLinesText(row);
    text += BadBlockTablesText(row, showBadBlockByPlane);
    return text;
}

// The order is fixed: step line, sub code line, the tables these codes call for, then the DLL
// section if a library call left a code.
std::string FailReportText(const PortResultView& row, bool showBadBlockByPlane) {
    std::string text = MajorStepLine(row.majorCode);
    text += SubCodeLine(row.subCode, row.tProgFlags);
    switch (row.subCode) {
    case 0x13:
    case 0x28: text += DieMapText(row); break;
    case 0x21: text += RdtFailDescriptionText(row.rdtErrorWord); break;
    case 0x33: text += SpeedTableText(row); break;
    case 0x39: text += GradeTableText(row); break;
    default: break;
    }
    // Independent of the switch above, so the grade table follows whatever the sub code already
    // added.
    if (row.majorCode == 0x72) text += GradeTableText(row);
    if (row.apiCode == 0) return text;
    text += "\r\n\r\n========   DLL Error Description   ========\r\n";
    const DllApiLines api = DllApiSection(row.apiCode, row.librarySubCode);
    text += api.text;
    // The library section names its own table, apart from the sub code's choice. DieMap and
    // GoodBlocksAndBadTables read the same chCeResult bytes in different ways, so a wrong pairing
    // prints nonsense without any error.
    switch (api.table) {
    case DllApiTable::DieMap: text += DieMapText(row); break;
    case DllApiTable::GoodBlocksAndBadTables:
        text += GoodBlockLinesText(row);
        text += BadBlockTablesText(row, showBadBlockByPlane);
        break;
    case DllApiTable::ShallowErase: text += ShallowEraseTableText(row); break;
    case DllApiTable::None: break;
    }
    return text;
}

ReportStatusView BuildReportStatus(int portIndex, const PortResultView& row, std::string_view statusCaption,
                                   bool showBadBlockByPlane) {
    ReportStatusView view;
    Append(view.caption, "[ Port - %d ]", portIndex);
    // An unknown state leaves boxesTouched false and both texts empty, but the caption is already
    // set. State 0 shows "Ready" and ignores statusCaption.
    switch (row.resultState) {
    case 0:
        view.boxesTouched = true;
        view.status = "Ready";
        break;
    case 1:
        view.boxesTouched = true;
        view.status = std::string(statusCaption);
        view.information = PassReportText(row, showBadBlockByPlane);
        break;
    case 2:
        view.boxesTouched = true;
        view.status = std::string(statusCaption);
        view.information = FailReportText(row, showBadBlockByPlane);
        break;
    default: break;
    }
    return view;
}

}  // namespace fabtool
