#pragma once
// The texts of the report-status dialog: what a port's result row says about why it failed, or
// how its flash looked when it passed. Built from the row alone; nothing here changes it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fabtool {

// The fields of a port's result row that the report reads, as the run's end copies them.
struct PortResultView {
    std::int32_t resultState = 0;  // 0 not run, 1 passed, 2 failed
    std::uint8_t majorCode = 0;
    std::uint8_t subCode = 0;
    std::uint8_t apiCode = 0;
    std::uint8_t librarySubCode = 0;  // byte 1 of the report block after the failing call
    std::uint8_t tProgFlags = 0;
    // Die-map flags at CH x 4 + CE, or three 16-bit counts at 0, 2 and 4 (good, required, later bad).
    std::array<std::uint8_t, 64> chCeResult{};
    std::array<std::uint8_t, 512> parameterTable{};  // 16 CH map, 17 CE map, 240 maker id
    std::array<std::uint8_t, 512> shallowErase{};    // CH x 32 + CE x 8
    std::array<std::uint8_t, 256> grade{};           // five bytes at CH x 64 + CE x 16
    std::uint16_t rdtErrorWord = 0;
    std::uint16_t totalFBlockBad = 0;
    std::uint16_t spareFBlock = 0;
    std::array<std::int32_t, 16> badBlocksPerChCe{};     // CH x 4 + CE
    std::array<std::int32_t, 64> badBlocksPerPlane{};    // plane x 16 + CH x 4 + CE
    std::array<std::int32_t, 128> writePerfTable{};      // CH x 32 + CE x 8 + die
    std::int32_t planeCount = 0;
    std::int32_t speedRequirement = 0;
};

struct ReportStatusView {
    std::string caption;      // "[ Port - %d ]" with the 0-based index
    bool boxesTouched = false;  // false for a result state the dialog does not know
    std::string status;       // Edit_Status
    std::string information;  // Memo_Information, one text
};

// Everything the dialog shows for a port. statusCaption is the port's status label text.
ReportStatusView BuildReportStatus(int portIndex, const PortResultView& row, std::string_view statusCaption,
                                   bool showBadBlockByPlane);

std::string PassReportText(const PortResultView& row, bool showBadBlockByPlane);
std::string FailReportText(const PortResultView& row, bool showBadBlockByPlane);

// The names of the set RDT error bits joined by "," in the order every error list uses
// (bits 1, 15, 4, 5, 6, 7, 14); unnamed bits add nothing.
std::string RdtErrorNamesJoined(std::uint16_t rdtErrorWord);

// The pieces, each exactly as it sits in the report.
std::string DieMapText(const PortResultView& row);
std::string RdtFailDescriptionText(std::uint16_t rdtErrorWord);
std::string SpeedTableText(const PortResultView& row);
std::string GradeTableText(const PortResultView& row);
std::string ShallowEraseTableText(const PortResultView& row);
std::string GoodBlockLinesText(const PortResultView& row);
std::string BadBlockTablesText(const PortResultView& row, bool byPlane);

}  // namespace fabtool
