/*
 * Holds the device enumerator that scans use, the Linux one until another is installed, and
 * recognises certain USB hub chips by their ID texts. Callers get shared ownership, so a scan
 * under way keeps its enumerator when another takes its place.
 */
#include "platform/DeviceEnumerator.h"

#include <cstdlib>
#include <mutex>

#include "platform/LinuxDeviceEnumerator.h"

namespace platform {
namespace {

// A scan reads the enumerator once per rescan, never on a command path; a mutex is enough.
struct EnumeratorSlot {
    std::mutex lock;
    std::shared_ptr<DeviceEnumerator> current = std::make_shared<LinuxDeviceEnumerator>();
};

EnumeratorSlot& Slot() {
    static EnumeratorSlot slot;
    return slot;
}

unsigned HexValue(std::string_view text) {
    if (text.size() != 4) return 0x10000;   // never matches a 16-bit mask below
    unsigned value = 0;
    for (char c : text) {
        value <<= 4;
        if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
        else return 0x10000;
    }
    return value;
}

}  // namespace

// Vendors must match exactly, products by mask. 05E3 accepts 0610 to 061F, as the last digit is
// free; for 2109 and 174C the first digit is free, so 2109 with 2817 gives 0817 and matches.
bool IsKnownHubChip(std::string_view vendorId, std::string_view productId) {
    const unsigned vendor = HexValue(vendorId);
    const unsigned product = HexValue(productId);
    if (product > 0xFFFF) return false;
    return (vendor == 0x05E3 && (product & 0xFFF0) == 0x0610) ||
           (vendor == 0x2109 && (product & 0x0FFF) == 0x0817) ||
           (vendor == 0x174C && (product & 0x0FFF) == 0x0074);
}

std::shared_ptr<DeviceEnumerator> CurrentDeviceEnumerator() {
    std::lock_guard guard(Slot().lock);
    return Slot().current;
}

std::shared_ptr<DeviceEnumerator> SetDeviceEnumerator(std::shared_ptr<DeviceEnumerator> enumerator) {
    if (!enumerator) enumerator = std::make_shared<LinuxDeviceEnumerator>();
    std::lock_guard guard(Slot().lock);
    // After the swap the parameter holds the former enumerator, which goes back to the caller.
    std::swap(Slot().current, enumerator);
    return enumerator;
}

}  // namespace platform
