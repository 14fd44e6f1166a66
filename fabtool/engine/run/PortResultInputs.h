#pragma once
// What the result writers read of a port's run record: the final result text, the daily run
// log and customer reports, and the customer station log each take a plain input, filled here
// from the one record so that no caller copies a field by hand (and none forgets one).
#include <cstdint>

#include "PortRunRecord.h"
#include "results/FinalResultText.h"
#include "results/PemuStationLog.h"
#include "results/RunLogEntry.h"

namespace fabtool::engine {

// The conditions the main form decides at the end of the flow, which the record does not hold.
struct RunEndConditions {
    std::int32_t pcieLaneIndex = 0;    // [TESTPROCEDURE] PCIeLaneIndex
    bool formatAfterRun = false;       // CB_Format checked and visible outside USB-bridge mode
    bool ispBringUpDeferred = false;   // MP-no-reset mode with DeferredIspPortMask not 0
};

FinalResultInput FinalResultInputOf(const PortRunRecord& record, const RunEndConditions& conditions = {});

// The record's result stamp and what the run left in it. The flash ID of the reports is the
// port's flash part name (CMB_FlashList), the only flash text the record keeps.
RunLogEntry RunLogEntryOf(const PortRunRecord& record);

// pretestOptionIndex: ComboBox_PretestOption at the end of the run. The RDT part reads the
// record's RDT result copy, which lives as long as the record.
PemuStationLogInput PemuStationLogInputOf(const PortRunRecord& record, std::int32_t pretestOptionIndex);

}  // namespace fabtool::engine
