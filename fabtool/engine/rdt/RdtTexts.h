#pragma once
// Every text made from an RDT record: the RDT page's controls, the page report and the worker's
// report files, and the 8-port page's memos. All of them format from one RdtRecordView; the page
// report is written from the page's texts (RdtPageView), exactly as the page shows them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RdtRecordView.h"

namespace fabtool {

// The small circle the line's documents have always used as the degree mark (two bytes of the
// Chinese code page there), carried over as the same character in UTF-8.
inline constexpr std::string_view kRdtDegreeMark = "\xE3\x80\x82";

enum class RdtTextColour { Unchanged, WindowText, Red, Green };

struct RdtSettingRow {
    std::string caption;
    std::string value;
};

struct RdtCell {
    std::string text;
    RdtTextColour colour = RdtTextColour::Unchanged;
    std::string hint;  // DieBadCountHint of a judged cell
};

// The texts of the RDT page's controls.
struct RdtPageView {
    std::string result;  // Edit_RDTResult
    RdtTextColour resultColour = RdtTextColour::Green;
    std::string errorCode;  // Edit_RDTErrorCode
    std::string totalFailCount, eraseFailCount, programFailCount, readFailCount;
    std::string runTime;
    std::string maxTemperature;
    std::string firmwareVersion;                 // Edit_RDTFWVer
    std::vector<RdtSettingRow> settingRows;      // ListView_RDTSetting
    std::vector<std::string> badInfoLines;       // MM_RdtBadInfo
    std::array<RdtCell, 16> cells;               // Edit_RDTCH%dCE%dBadCount at CH x 4 + CE
    std::string entryCountText = "0";            // Edit1: the entry count of the last detail
};

struct RdtDetailOptions {
    std::uint8_t channelMap = 0x0F;  // drive information bytes 16 and 17; 0x0F when unreadable
    std::uint8_t ceMap = 0x0F;
    bool cellThresholds = false;     // [OPTION] EnRDTCHCETH
    bool showProgramTimes = false;   // [OPTION] EnableReadTProgInRDT
    // The port's flash unique ids (16 entries of 32 bytes at CE x 4 + CH), shown only when the
    // library reads them and [OPTION] EnableReadFlashUidInRDT is on.
    const std::array<std::uint8_t, 16 * 32>* flashUniqueIds = nullptr;
};

// ---- the RDT page ----
void ClearRdtPage(RdtPageView& page);
void ShowRdtSettingList(RdtPageView& page, const RdtRecordView& record);
void ShowRdtSummary(RdtPageView& page, const RdtRecordView& record);
void ShowRdtDetail(RdtPageView& page, const RdtRecordView& record, const RdtDetailOptions& options);
// The verdict of a read record: no signature, not finished, or the setting list, the summary
// and (when asked) the detail.
void ShowRdtRecordOnPage(RdtPageView& page, const RdtRecordView& record, const RdtDetailOptions& options,
                         bool withDetail);
void ShowRdtError(RdtPageView& page, std::string text);

// "CE%d:CH%d:Cnt:%03d,%03d,%03d,die0:%04d,%04d,%04d,..."
std::string DieBadCountHint(int ce, int ch, const std::array<int, 3>& thresholds,
                            const std::array<std::array<int, 3>, 4>& dieCounts);

// ---- report files ----
std::string RdtPageReportText(const RdtPageView& page);
std::string RdtWorkerReportText(const RdtRecordView& record, std::optional<std::string_view> flashPartName,
                                bool pemuLog);

// ---- the 8-port page ----
struct RdtMemoText {
    std::vector<std::string> lines;
    RdtTextColour colour = RdtTextColour::Unchanged;
};
RdtMemoText RdtResultMemoLines(const RdtRecordView& record);
std::vector<std::string> RdtSettingMemoLines(const RdtRecordView& record);
// A port's whole memo after "All Port Detail"; green or red by the record's verdict.
RdtMemoText EightPortMemo(const RdtRecordView& record, std::string_view serial);

// ---- shared pieces ----
enum class RdtTimeOutStyle { Page, Worker };  // "  No" / "  No " for a zero time-out byte
std::string RdtBadEntryLine(const RdtBadEntry& entry, int index, int typeOrdinal, RdtTimeOutStyle style);
std::string RdtRunTimeText(const RdtRecordView& record);  // "%d:%02d:%02d"

// The red text of the RDT page and of the direct read for a library RDT-check code.
std::string RdtReadErrorText(std::uint8_t libraryCode);

}  // namespace fabtool
