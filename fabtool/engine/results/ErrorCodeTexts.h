#pragma once
// The texts of a port's three failure codes: the major step code, the sub code and the library
// API code with the library's own detail byte. The report-status dialog and the error-code
// reference form read them from here; stations and logs get the raw codes, never these texts.
// Every text is kept byte for byte as operators and line documents know it, typos included.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fabtool {

// "STEP : ... (0x%.2X)\r\n"; an unknown code gives "STEP : Unkown Fail (0x%.2X)\r\n".
std::string MajorStepLine(std::uint8_t majorCode);

// The sub-code line, without a line break of its own. Sub code 0x41 is worded by the
// program-time flags (bit 0 SLC, bit 1 TLC; 0 reads as both); 0x42..0x44 have no line at all.
std::string SubCodeLine(std::uint8_t subCode, std::uint8_t tProgFlags);

// What the report adds after the library section's detail line.
enum class DllApiTable { None, DieMap, GoodBlocksAndBadTables, ShallowErase };

struct DllApiLines {
    std::string text;  // the first line and the detail line(s); empty for a header-only code
    DllApiTable table = DllApiTable::None;
};

// The lines under "DLL Error Description" for a nonzero library-API code.
DllApiLines DllApiSection(std::uint8_t apiCode, std::uint8_t failureDetail);

// ---- the reference lists of the error-code form ----
enum class ErrorCodeList { Major, Sub, DllApi };

// "Major Procedure", "Sub Error", "DLL API".
std::string_view ErrorCodeClassName(ErrorCodeList list);
// The list's description of a code; empty for a code the list does not name.
std::string_view ErrorCodeDescription(ErrorCodeList list, std::uint8_t code);

struct ErrorCodeRow {
    std::string code;         // "0x%.2X"
    std::string description;  // empty when the list does not name the code
};
// All 256 rows, codes 0 to 255 in order.
std::vector<ErrorCodeRow> ErrorCodeReferenceRows(ErrorCodeList list);

// "%.2X" of the first placeholder in pattern replaced by the code (two upper-case hex digits).
std::string FillCode(std::string_view pattern, std::uint8_t code);

}  // namespace fabtool
