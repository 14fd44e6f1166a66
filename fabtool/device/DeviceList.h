#pragma once
// The program's device list and its twelve controller objects, one per tool port. Both live
// for the program's life. EnumerateDevices rescans and attaches the objects; it runs on the UI
// thread, and a worker still holding a device of the previous scan keeps it alive until its
// command returns.
#include <array>
#include <cstdint>

#include "AspiLib.h"
#include "NvmeController.h"

namespace fabtool {

inline constexpr int kPortCount = 12;
inline constexpr std::uint32_t kAttachedCommandTimeoutSeconds = 10;

AspiLib& PortDeviceEnumerator();
std::array<VX4810QT, kPortCount>& NvmeDevices();

// Detaches the twelve objects, rescans (flags 512 and 15 s with the inbox driver, else 1280 and
// 10 s) and offers the listed devices in order to the next free object. A drive letter C: and
// a location id already kept are skipped. Returns the number of objects attached.
int EnumerateDevices(bool useInboxDriver);
// The same over any enumerator and objects (tests, the benchmark).
int EnumerateDevices(AspiLib& enumerator, std::span<VX4810QT> objects, bool useInboxDriver);

// The id a port is placed by: the bridge's port id (or its location) for a bridge drive, the
// driver's location id otherwise.
std::uint32_t PortLocationIdOf(VX4810QT& object);

}  // namespace fabtool
