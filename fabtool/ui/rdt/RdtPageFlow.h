#pragma once
// The RDT page showing a port from the tables an RDT-read run left, and re-sorting its detail.
#include "RdtPortTables.h"
#include "RdtTexts.h"

namespace fabtool {

// ShowPortRdtResult: the port's read status first (a failed read shows only its red text), then
// the record with the firmware version the worker read.
void ShowStoredPortRdtResult(RdtPageView& page, const RdtPortTables& tables, int port,
                             const RdtDetailOptions& options);

// CMB_RdtSortTypeChange: sorts a copy of the port's stored record by the list's item (1..13 sort
// by key item - 1; 0 shows the stored order) and shows the detail again. False when the last
// detail showed no entries (Edit1 is 0), which leaves the page as it is.
bool SortStoredPortRdtDetail(RdtPageView& page, const RdtPortTables& tables, int port, int sortItem,
                             const RdtDetailOptions& options);
// The same over a display buffer the page keeps itself: after a direct read the tables hold
// nothing, so the page sorts the copy it read.
bool SortRdtDetail(RdtPageView& page, std::span<const std::uint8_t> displayBuffer, int sortItem,
                   const RdtDetailOptions& options);

}  // namespace fabtool
