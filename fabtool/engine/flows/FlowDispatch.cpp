#include "FlowDispatch.h"

#include <string>

#include "DeviceCommandFlows.h"
#include "NormalFlow.h"
#include "QcFlow.h"
#include "RdtReadBack.h"
#include "SystemBlockFlows.h"

namespace fabtool::engine {

namespace {

// A flow this build does not carry fails the port with its name, never a silent pass.
bool Unavailable(FlowContext& context, InitFlow flow) {
    context.worker.flowErrorText = std::string(InitFlowName(flow)) + " not available";
    context.record.flowOutcome = FlowOutcome::Failed;
    return false;
}

}  // namespace

bool RunInitFlow(FlowContext& context, InitFlow flow) {
    switch (flow) {
    case InitFlow::Nothing:
        context.record.flowOutcome = FlowOutcome::Passed;
        return true;
    case InitFlow::DllInitialFlow:
        return DllInitialFlow(context);
    case InitFlow::FwReadRdtResult: return FwReadRdtResult(context);
    case InitFlow::DllCheckRdtResult: return DllCheckRdtResult(context);
    case InitFlow::QcOnlyFlow: return QcOnlyFlow(context);
    case InitFlow::SnChangerFlow: return SnChangerFlow(context);
    case InitFlow::FwPretestInitialFlow: return FwPretestInitialFlow(context);
    case InitFlow::FwDownloadSpi: return FwDownloadSpi(context);
    case InitFlow::DllDownloadSpi: return DllDownloadSpi(context);
    case InitFlow::FfuFlow: return FfuFlow(context);
    case InitFlow::ClearSmartFlow: return ClearSmartFlow(context);
    case InitFlow::FwEraseSystemBlock: return FwEraseSystemBlock(context);
    case InitFlow::DllEraseSystemBlock: return DllEraseSystemBlock(context);
    case InitFlow::FwDumpSystemBlock: return FwDumpSystemBlock(context);
    default:
        return Unavailable(context, flow);
    }
}

}  // namespace fabtool::engine
