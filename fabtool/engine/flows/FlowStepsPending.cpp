// Steps whose modules are not in this build yet. Each fails its port with a text that says so,
// never a silent pass; a module that provides a step removes it from here.
#include <string>

#include "FlowSteps.h"

namespace fabtool::engine {

namespace {
[[maybe_unused]] bool Missing(FlowContext& context, const char* step) {
    context.worker.flowErrorText = std::string(step) + " not available";
    return false;
}
}  // namespace

}  // namespace fabtool::engine
