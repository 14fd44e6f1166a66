#pragma once
// The judgements of an RDT record a port's flow asks for: the product-level grade (with the
// drive's WPRO count read through the port's device), the program-time check with the port's
// limits, and the worker's RDT report. The run controller wires these into every port's flow
// services at Start.
#include <filesystem>

#include "FlowContext.h"
#include "RdtReportFiles.h"

namespace fabtool {

// Where the run's settings put the worker's report.
RdtWorkerReportOptions RdtWorkerReportOptionsOf(const engine::FlowSettings& settings);

// record outlives the services (the main form's records live for the program's life).
void WireRdtJudgements(engine::FlowServices& services, engine::PortRunRecord& record,
                       const std::filesystem::path& toolFolder, const RdtWorkerReportOptions& options);

}  // namespace fabtool
