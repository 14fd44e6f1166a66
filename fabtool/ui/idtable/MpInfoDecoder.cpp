/*
 * Decodes a window of the MP-information record into list rows: single options, identity and
 * version texts, then two table dumps. Offsets are written as positions in the whole record and
 * pass through At before the window is read. The row count is the same for every record, since
 * empty texts still get their row. The row exchange at the end works on any filled list.
 */
#include "MpInfoDecoder.h"

#include <cstdio>

namespace fabtool::idtable {
namespace {

// Record offsets, as the record's builder lays them out.
constexpr std::size_t kKeepRdtResult = 0x1010, kChipVersion = 0x1011, kCheckB1xMixed = 0x1012,
                      kFlashPartName = 0x10C0, kEppid = 0x1290, kGuid = 0x12B0, kMpispVersion = 0x1300,
                      kBootIspA1Version = 0x1310, kBootIspA2Version = 0x1320, kLibraryVersion = 0x1330,
                      kToolVersion = 0x1340, kPsidKey = 0x1378, kMsid = 0x13D0, kPsid = 0x13E0,
                      kDriveSettingTable = 0x1400, kFlashDatabase = 0x1600;
// Free-length texts are cut where a 128-byte row buffer would end.
constexpr std::size_t kRowTextMax = 127;

// The offset must not lie below kMpInfoShownFrom, or the unsigned subtraction wraps. 0x1600
// becomes 1536, so that 512-byte table ends at byte 2047 of the window.
std::size_t At(std::size_t recordOffset) { return recordOffset - kMpInfoShownFrom; }

void AddTableDump(std::span<const std::uint8_t> d, const char* caption, std::size_t recordOffset, IdTableRows& rows) {
    const std::size_t base = At(recordOffset);
    for (std::size_t line = 0; line < 32; ++line) {
        char text[128];
        // n is the length so far and marks where the next byte is appended. A line takes 6 + 16 *
        // 3 = 54 characters, well within the buffer.
        int n = std::snprintf(text, sizeof text, "0x%.3zX:", line * 16);
        for (std::size_t i = 0; i < 16; ++i)
            n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %.2X", d[base + line * 16 + i]);
        rows.push_back({line == 0 ? caption : "", text});
    }
}

}  // namespace

void MPInfoDataPrint(std::span<const std::uint8_t, kMpInfoShownBytes> d, IdTableRows& rows) {
    auto yesNo = [&](std::size_t offset) { return std::string(d[At(offset)] ? "Yes" : "No"); };
    rows.push_back({"Keep RDT Result(FabTool R0312A start support)", yesNo(kKeepRdtResult)});
    char chip[16];
    std::snprintf(chip, sizeof chip, "%.2X", d[At(kChipVersion)]);
    rows.push_back({"Chip Version(FabTool R0409A start support)", chip});
    rows.push_back({"Check B1x Mixed(FabTool R0411A start support)", yesNo(kCheckB1xMixed)});
    rows.push_back({"Flash Part Name", TextField(d, At(kFlashPartName), kRowTextMax)});
    rows.push_back({"ePPID", TextField(d, At(kEppid), 32)});
    std::string guid;
    // Unlike HexField, this keeps the bytes in stored order and adds no prefix or blanks.
    for (std::size_t i = 0; i < 16; ++i) {
        char pair[8];
        std::snprintf(pair, sizeof pair, "%02X", d[At(kGuid) + i]);
        guid += pair;
    }
    rows.push_back({"GUID", guid});
    rows.push_back({"MPISP Version", TextField(d, At(kMpispVersion), 16)});
    rows.push_back({"BootISP A1 Version", TextField(d, At(kBootIspA1Version), 16)});
    rows.push_back({"BootISP A2 Version", TextField(d, At(kBootIspA2Version), 16)});
    rows.push_back({"Fabpretest DLL Version", TextField(d, At(kLibraryVersion), kRowTextMax)});
    rows.push_back({"FabTool Version", TextField(d, At(kToolVersion), kRowTextMax)});
    rows.push_back({"MSID", TextField(d, At(kMsid), 16)});
    // The builder scrambles the PSID with the record's own key; a zero byte adds nothing.
    std::string psid;
    for (std::size_t i = 0; i < 32; ++i) {
        // The eight key bytes repeat, so byte 9 is combined with key byte 1. A zero result is
        // skipped without ending the text.
        const auto c = static_cast<char>(d[At(kPsid) + i] ^ d[At(kPsidKey) + i % 8]);
        if (c != 0) psid += c;
    }
    rows.push_back({"PSID", psid});
    AddTableDump(d, "Driving Setting Table", kDriveSettingTable, rows);
    AddTableDump(d, "Flash Database", kFlashDatabase, rows);
}

void ListViewSwap(IdTableRows& rows, std::size_t first, std::size_t second, std::size_t spare) {
    // All three indexes are checked before anything is written. spare must differ from first and
    // second, or one row's contents are lost.
    if (first >= rows.size() || second >= rows.size() || spare >= rows.size()) return;
    rows[spare] = rows[first];
    rows[first] = rows[second];
    rows[second] = rows[spare];
}

}  // namespace fabtool::idtable
