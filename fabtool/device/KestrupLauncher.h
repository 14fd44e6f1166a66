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
inline constexpr int kKestrupWaitRounds = 5;
inline constexpr std::uint32_t kKestrupWaitStepMs = 500;

std::filesystem::path KestrupProgramPath(const std::filesystem::path& toolFolder);
// The bridge ids a switch fixture's downstream ports are changed by: the PEX 8618 of a
// twelve-slot fixture, else the PEX 8748.
std::vector<std::string> KestrupChangeBridgeArguments(int fixtureSlotCount);

// Restarts every disk and waits for the program to end; its exit code (0 when every disk was
// restarted), or why it could not be run.
platform::Expected<int> KestrupRestartDisks(const std::filesystem::path& toolFolder);
// Re-enumerates the buses. With wait, gives the program up to 2.5 s (five 500 ms steps of the
// clock) to finish; without, returns at once. False when it could not be started.
bool KestrupRescan(const std::filesystem::path& toolFolder, bool wait);
// Sends a property change to the fixture's switch ports, then waits as KestrupRescan does.
bool KestrupChangeBridgeProperty(const std::filesystem::path& toolFolder, int fixtureSlotCount);

}  // namespace fabtool
