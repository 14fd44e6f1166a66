/*
 * Fills an RDT page from one port's stored tables and re-sorts its detail afterwards. Showing goes
 * from the port's read status to its display buffer and the decoded record; sorting reorders a
 * private copy of the bytes and decodes that again, so the stored tables keep their order.
 */
#include "RdtPageFlow.h"

#include <cstdlib>

#include "RdtRecordView.h"
#include "RdtResult.h"
#include "RdtTexts.h"

namespace fabtool {

void ShowStoredPortRdtResult(RdtPageView& page, const RdtPortTables& tables, int port,
                             const RdtDetailOptions& options) {
    ClearRdtPage(page);
    const std::vector<std::uint8_t> buffer = tables.DisplayBuffer(port, options.cellThresholds);
    const RdtPortStatus status = DecodeRdtPortStatus(tables.Status(port));
    if (status.errorCode != 0) {
        // Code 32 takes its text from the library code; the other codes show the message the
        // status carries.
        ShowRdtError(page, status.errorCode == 32 ? RdtReadErrorText(status.libraryCode) : status.message);
        return;
    }
    const RdtRecordView record = DecodeRdtRecord(buffer);
    if (record.hasSignature && record.finished) page.firmwareVersion = status.firmwareVersion;
    ShowRdtRecordOnPage(page, record, options, true);
}

bool SortStoredPortRdtDetail(RdtPageView& page, const RdtPortTables& tables, int port, int sortItem,
                             const RdtDetailOptions& options) {
    return SortRdtDetail(page, tables.DisplayBuffer(port, options.cellThresholds), sortItem, options);
}

bool SortRdtDetail(RdtPageView& page, std::span<const std::uint8_t> displayBuffer, int sortItem,
                   const RdtDetailOptions& options) {
    // The count is the text the last detail left on the page, so a record must have been shown
    // first; atoi gives 0 for empty text.
    const int count = std::atoi(page.entryCountText.c_str());
    if (count == 0) return false;
    std::vector<std::uint8_t> buffer(displayBuffer.begin(), displayBuffer.end());
    if (sortItem >= 1) SortRdtBadEntries(buffer, count, sortItem - 1);
    ShowRdtDetail(page, DecodeRdtRecord(buffer), options);
    return true;
}

}  // namespace fabtool
