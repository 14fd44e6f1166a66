#pragma once
// The program's side of the device-management console program: it is installed in the tool
// folder and started there by its absolute path with an argument vector, its output hidden.
// Nothing is written at run time. Runs on the UI thread.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Expected.h"

namespace fabtool {

inline constexpr const char* kKestrupFileName = "Kestrup";

std::filesystem::path KestrupProgramPath(const std::filesystem::path& toolFolder);
// The bridge ids a switch fixture's downstream ports are changed by: the PEX 8618 of a
// twelve-slot fixture, else the PEX 8748.
std::vector<std::string> KestrupChangeBridgeArguments(int fixtureSlotCount);

// Restarts every disk and waits for the program to end; its exit code (0 when every disk was
// restarted), or why it could not be run.
platform::Expected<int> KestrupRestartDisks(const std::filesystem::path& toolFolder);
// Re-enumerates the buses and returns once the program is started; it counts down on its own
// (the callers' waits for the drives to come or go follow). False when it could not be started.
bool KestrupRescan(const std::filesystem::path& toolFolder);
// Sends a property change to the fixture's switch ports; returns as KestrupRescan does.
bool KestrupChangeBridgeProperty(const std::filesystem::path& toolFolder, int fixtureSlotCount);
// The device tree re-enumerated as one synchronous call: the program's rescan without its
// countdown, waited for. False when it could not be started.
bool RescanDeviceTree(const std::filesystem::path& toolFolder);

}  // namespace fabtool
