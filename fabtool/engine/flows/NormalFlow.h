#pragma once
// The normal MP run of one port through the production-test library: the drive brought up on
// the MPISP test firmware, the pretest, the ISP package, the information block and the MP
// information, the reset into the ISP and its check, the optional steps (eFuse key, PSID/MSID,
// production flag, QC, PCIe lane, copy compare, SLC namespace, formatting), the final
// device-information update and the port's final text. Each phase sets the record's major code
// before it starts, so a failure carries the step it happened in; the phases set the sub and
// library-API codes.
#include "FlowContext.h"

namespace fabtool::engine {

// The whole flow; nonzero for pass. Sets record.flowOutcome as it ends.
bool DllInitialFlow(FlowContext& context);

// The phases, each on the flow's record and library; false with the codes set.
bool DllDownloadMpisp(FlowContext& context);
bool DllDownloadIsp(FlowContext& context);
bool DllWriteInfoBlock(FlowContext& context);
bool DllWriteMpInfo(FlowContext& context);
// The capacity step's two counts (and their difference) into the MP information.
bool StoreCapacityResult(FlowContext& context);
bool DllResetDrive(FlowContext& context);
bool DllCheckIspMode(FlowContext& context);

// The package file of the export set that the ISP phase sends, by the run's options and the
// drive's ROM package.
const char* IspPackageFileName(const FlowContext& context);

// The port's final text through the final-result text rules, shown and stored in the record.
void ShowFinalResult(FlowContext& context);

}  // namespace fabtool::engine
