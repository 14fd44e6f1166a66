#include "FlowDispatch.h"

#include <string>

#include "NormalFlow.h"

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
    default:
        return Unavailable(context, flow);
    }
}

}  // namespace fabtool::engine
