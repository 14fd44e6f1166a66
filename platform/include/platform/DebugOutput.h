#pragma once
// The debugger output of the design (progress of power sequences, probe misses, binding misses):
// lines meant for a developer with a debugger attached, never for the operator. On Linux they
// reach standard error only when the environment variable FAB_DEBUG_OUTPUT is set to a value
// other than "0", so a normal start of the program is quiet; tests install a sink to read them.
#include <functional>
#include <string_view>

namespace platform {

using DebugOutputSink = std::function<void(std::string_view text)>;

void DebugOutput(std::string_view text);

// Installs sink (empty restores the default); returns the previous one.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

}  // namespace platform
