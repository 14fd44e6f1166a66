#pragma once
// The RDT pages' reading of an RDT record, handed to a port's flow: the product-level grade
// (with the drive's WPRO count read through the port's device), the program-time check with the
// port's limits, and the worker's RDT report. The run controller wires these into the flow's
// services at Start; the run engine itself has no view of the record's layout.
#include <filesystem>

#include "FlowContext.h"
#include "RdtReportFiles.h"

namespace fabtool {

// record outlives the services (the main form's records live for the program's life).
void WireRdtJudgements(engine::FlowServices& services, engine::PortRunRecord& record,
                       const std::filesystem::path& toolFolder, const RdtWorkerReportOptions& options);

}  // namespace fabtool
