// Steps whose modules are not in this build yet. Each fails its port with a text that says so,
// never a silent pass; a module that provides a step removes it from here.
#include <string>

#include "FlowSteps.h"

namespace fabtool::engine {

namespace {
bool Missing(FlowContext& context, const char* step) {
    context.worker.flowErrorText = std::string(step) + " not available";
    return false;
}
}  // namespace

void OpenPortTraceLog(FlowContext&) {}

bool RequestDeviceInfoUpdate(FlowContext& context) { return Missing(context, "RequestDeviceInfoUpdate"); }

bool RereadDriveInfo(FlowContext& context) { return Missing(context, "RereadDriveInfo"); }

void ShowZovResult(FlowContext&) {}

bool CheckPcieLaneWidth(FlowContext& context) { return Missing(context, "CheckPcieLaneWidth"); }

bool ReadMpInfoFromFlash(FlowContext& context, std::uint8_t*, std::size_t) {
    return Missing(context, "ReadMpInfoFromFlash");
}

bool CompareMPInfoData(FlowContext& context) { return Missing(context, "CompareMPInfoData"); }

bool CompareMpInfoAndInfoBlock(FlowContext& context) { return Missing(context, "CompareMpInfoAndInfoBlock"); }

bool CheckPsidByTcg(FlowContext& context, std::string_view) { return Missing(context, "CheckPsidByTcg"); }

bool DoQc(FlowContext& context) { return Missing(context, "DoQc"); }

bool DoRdtQc(FlowContext& context) { return Missing(context, "DoRdtQc"); }

bool CopyCompare(FlowContext& context) { return Missing(context, "CopyCompare"); }

bool CleanCopyCompare(FlowContext& context) { return Missing(context, "CleanCopyCompare"); }

}  // namespace fabtool::engine
