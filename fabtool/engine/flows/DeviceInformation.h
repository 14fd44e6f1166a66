#pragma once
// The worker's small services around a run: the port's trace log, the final device-information
// update of its panel and the Zov page's result. The steps shared with other flows are declared
// in FlowSteps.h; this header adds what their tests and callers need besides.
#include <string>

#include "FlowContext.h"
#include "PanelViews.h"
#include "platform/Clock.h"

namespace fabtool::engine {

inline constexpr const char* kTraceLogHeader = "============ Log MP initial card flow to File ============\r\n";

// "<tool>/Log File/Trace/<yyyymmdd>_Port<n>_Trace.txt", n the 0-based port.
std::string PortTraceLogPath(const std::string& toolFolder, const platform::LocalTime& day, int portIndex);

// What the drive now reports, read through the library (or the record's configured texts when
// the library does not answer its version) and the device object. False with the record's
// codes set when a library read failed; view is then left as far as it was built.
bool UpdateDeviceInformation(FlowContext& context, DeviceInformationView& view);

ZovResultView MakeZovResultView(const PortRunRecord& record);

}  // namespace fabtool::engine
