#include "DeviceList.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "DeviceProbe.h"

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
        std::uint32_t id = 0;
        object.GetBridgeLocationId(id);
        return id;
    }
    return object.GetLocationId();
}

int EnumerateDevices(AspiLib& enumerator, std::span<VX4810QT> objects, bool useInboxDriver) {
    for (auto& object : objects) object.Detach();
    enumerator.ClearDevices();
    if (useInboxDriver) enumerator.ScanDevices(kScanFlagsInbox, 15);
    else enumerator.ScanDevices(kScanFlagsMakerDriver, 10);

    std::size_t next = 0;
    std::vector<std::uint32_t> keptIds;
    for (int i = 0; i < enumerator.GetDeviceCount() && next < objects.size(); ++i) {
        VX4810QT& object = objects[next];
        if (!object.AttachDevice(enumerator.GetListedDevice(i))) continue;
        const std::string name = object.CopyShortName();
        const bool systemLetter = name.size() >= 2 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' && name[1] == ':';
        const std::uint32_t id = PortLocationIdOf(object);
        const bool repeated = id != 0 && std::find(keptIds.begin(), keptIds.end(), id) != keptIds.end();
        if (systemLetter || repeated) {
            object.Detach();
            continue;
        }
        keptIds.push_back(id);
        object.SetCommandTimeout(kAttachedCommandTimeoutSeconds);
        ++next;
    }
    return static_cast<int>(next);
}

}  // namespace fabtool
