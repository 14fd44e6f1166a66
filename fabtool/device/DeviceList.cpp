/*
 * Fills the tool ports from a fresh scan: it lets go of the old devices, scans, then walks the
 * list once and gives each port object the next device that attaches and passes the system-drive
 * and location checks. The scanner and the port objects are function-local statics that the short
 * EnumerateDevices hands to the long one. Ports fill from index 0 without gaps, so the returned
 * count also tells which ports are in use.
 */
#include "DeviceList.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "DeviceProbe.h"
#include "platform/DebugOutput.h"

namespace fabtool {

AspiLib& PortDeviceEnumerator() {
    static AspiLib enumerator;
    return enumerator;
}

std::array<VX4810QT, kPortCount>& NvmeDevices() {
    static std::array<VX4810QT, kPortCount> devices;
    return devices;
}

int EnumerateDevices(bool useInboxDriver) { return EnumerateDevices(PortDeviceEnumerator(), NvmeDevices(), useInboxDriver); }

std::uint32_t PortLocationIdOf(VX4810QT& object) {
    if (object.GetDeviceKindFlags() & kKindBridgeBuffer) {
        if (object.GetBridgePortIdCached() != 0) return object.GetBridgePortIdCached();
        // Stays 0 when the bridge call leaves it alone; EnumerateDevices takes 0 as an unknown
        // location.
        std::uint32_t id = 0;
        object.GetBridgeLocationId(id);
        return id;
    }
    return object.GetLocationId();
}

int EnumerateDevices(AspiLib& enumerator, std::span<VX4810QT> objects, bool useInboxDriver) {
    // Detaching comes first so that clearing the list can release devices that nothing else holds.
    for (auto& object : objects) object.Detach();
    enumerator.ClearDevices();
    if (useInboxDriver) enumerator.ScanDevices(kScanFlagsInbox, 15);
    else enumerator.ScanDevices(kScanFlagsMakerDriver, 10);

    // What the scan saw and where each device went, for a developer (platform::DebugOutput): a
    // station whose drives all stay off the ports shows why.
    const int listed = enumerator.GetDeviceCount();
    platform::DebugOutput("[FabTool]<EnumerateDevices> : the scan listed " + std::to_string(listed) + " device(s)\n");
    auto placed = [&](int i, const std::string& where) {
        auto device = enumerator.GetListedDevice(i);
        platform::DebugOutput("[FabTool]<EnumerateDevices> : device " + std::to_string(i) + " (" +
                              (device ? device->FormatShortName() : std::string()) + ", disk " +
                              std::to_string(device ? device->GetDiskNumber() : -1) + "): " + where + "\n");
    };
    // Moves on only when a device is kept, so a refused device leaves its port object free for the
    // next one. With devices 0, 1 and 2 and device 1 refused, port 0 gets device 0 and port 1 gets
    // device 2.
    std::size_t next = 0;
    std::vector<std::uint32_t> keptIds;
    // Declared outside the loop because the closing loop goes on from here to report the devices
    // left over once the ports ran out.
    int i = 0;
    for (; i < listed && next < objects.size(); ++i) {
        VX4810QT& object = objects[next];
        if (!object.AttachDevice(enumerator.GetListedDevice(i))) {
            placed(i, "on no port: " + object.AttachMiss());
            continue;
        }
        const std::string name = object.CopyShortName();
        const bool systemLetter = name.size() >= 2 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' && name[1] == ':';
        const std::uint32_t id = PortLocationIdOf(object);
        // An id of 0 is not compared, so several devices without a known location can each have a
        // port.
        const bool repeated = id != 0 && std::find(keptIds.begin(), keptIds.end(), id) != keptIds.end();
        if (systemLetter || repeated) {
            object.Detach();
            placed(i, systemLetter ? "on no port: it is the system drive" : "on no port: its location is another device's");
            continue;
        }
        keptIds.push_back(id);
        object.SetCommandTimeout(kAttachedCommandTimeoutSeconds);
        placed(i, "port " + std::to_string(next));
        ++next;
    }
    for (; i < listed; ++i) placed(i, "on no port: every port is taken");
    return static_cast<int>(next);
}

}  // namespace fabtool
