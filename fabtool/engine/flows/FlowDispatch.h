#pragma once
// Runs the flow a port's worker selected on its context; nonzero for pass. Every flow leaves
// its codes in the record and sets the record's flow outcome.
#include "FlowContext.h"
#include "FlowSelection.h"

namespace fabtool::engine {

bool RunInitFlow(FlowContext& context, InitFlow flow);

}  // namespace fabtool::engine
