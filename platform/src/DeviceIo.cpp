/*
 * Turns Windows-style device names into a kind and a number or letter, and opens them through the
 * installed backend. OpenDevice parses the name first, so a backend sees only well-formed names.
 * The ValidateRequest overloads check a request's sizes and buffer without touching a device.
 * SetDeviceBackend may swap the backend while other threads open devices, since those read one
 * atomic pointer instead of taking the lock.
 */
#include "platform/DeviceIo.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "platform/LinuxDeviceIo.h"

namespace platform {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The casts matter: tolower is undefined for a negative char, which a byte above 127 can
        // be.
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// 1..3 decimal digits filling the whole text.
std::optional<int> ParseSmallNumber(std::string_view digits) {
    // Three digits cap the value at 999, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Opening a device is on every command's path, so finding the backend takes no lock: readers
// load a plain atomic pointer. The owning pointers are only touched when a backend is installed
// (start-up and tests), under the slot's mutex.
struct BackendSlot {
    std::mutex installLock;
    std::shared_ptr<DeviceBackend> owner = std::make_shared<LinuxDeviceBackend>();
    // Must stay declared after owner: members initialise in that order, and this one copies
    // owner's pointer.
    std::atomic<DeviceBackend*> current{owner.get()};
};

BackendSlot& Slot() {
    static BackendSlot slot;
    return slot;
}

// Zero bytes pass with any direction and need no buffer; a non-zero size needs both a direction
// and a buffer.
DeviceStatus CheckData(std::size_t size, DataDirection direction, bool dataPointerSet) {
    if (size > kMaxDeviceTransferBytes)
        return DeviceStatus::Error(DeviceErrorKind::InvalidRequest,
                                   "transfer of " + std::to_string(size) + " bytes is too large");
    if (direction == DataDirection::None && size != 0)
        return DeviceStatus::Error(DeviceErrorKind::InvalidRequest, "data given without a direction");
    if (size != 0 && !dataPointerSet)
        return DeviceStatus::Error(DeviceErrorKind::InvalidRequest, "data length without a buffer");
    return DeviceStatus::Ok();
}

}  // namespace

std::optional<DeviceName> ParseDeviceName(std::string_view name) {
    constexpr std::string_view kPrefix = "\\\\.\\";
    if (!StartsWithNoCase(name, kPrefix)) return std::nullopt;
    std::string_view rest = name.substr(kPrefix.size());
    if (StartsWithNoCase(rest, "PhysicalDrive")) {
        // 13 is the length of "PhysicalDrive"; the digits must fill the rest, so "PhysicalDrive1x"
        // is refused.
        auto number = ParseSmallNumber(rest.substr(13));
        if (!number) return std::nullopt;
        return DeviceName{DeviceNameKind::PhysicalDrive, *number, 0};
    }
    // More than 5 characters means at least one lies between "Scsi" and the colon. "Scsi12:" has
    // 7, so substr(4, 2) yields "12".
    if (StartsWithNoCase(rest, "Scsi") && rest.size() > 5 && rest.back() == ':') {
        auto number = ParseSmallNumber(rest.substr(4, rest.size() - 5));
        if (!number) return std::nullopt;
        return DeviceName{DeviceNameKind::ScsiPort, *number, 0};
    }
    if (rest.size() == 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        return DeviceName{DeviceNameKind::Volume, 0, letter};
    }
    return std::nullopt;
}

// Writes the spellings ParseDeviceName accepts; it ignores case, so PHYSICALDRIVE reads back as
// the same drive.
std::string FormatDeviceName(const DeviceName& name) {
    // Large enough for the longest case: 17 characters of prefix, up to 11 for an int and the
    // final zero make 29.
    char text[32];
    switch (name.kind) {
    case DeviceNameKind::PhysicalDrive:
        std::snprintf(text, sizeof text, "\\\\.\\PHYSICALDRIVE%d", name.number);
        break;
    case DeviceNameKind::ScsiPort:
        std::snprintf(text, sizeof text, "\\\\.\\Scsi%d:", name.number);
        break;
    case DeviceNameKind::Volume:
        std::snprintf(text, sizeof text, "\\\\.\\%c:", name.letter);
        break;
    }
    return text;
}

std::shared_ptr<DeviceBackend> CurrentDeviceBackend() {
    std::lock_guard lock(Slot().installLock);
    return Slot().owner;
}

std::shared_ptr<DeviceBackend> SetDeviceBackend(std::shared_ptr<DeviceBackend> backend) {
    if (!backend) backend = std::make_shared<LinuxDeviceBackend>();
    std::lock_guard lock(Slot().installLock);
    // Redirects new opens while owner still holds the old backend. An open that loaded the old
    // pointer just before holds no reference, so the caller must keep the returned backend until
    // such calls have ended.
    Slot().current.store(backend.get());
    std::swap(Slot().owner, backend);
    return backend;
}

DeviceStatus OpenDevice(std::string_view name, std::unique_ptr<DeviceHandle>& out) {
    // Cleared first, so a name that does not parse leaves out empty and not holding an earlier
    // device.
    out.reset();
    auto parsed = ParseDeviceName(name);
    if (!parsed)
        return DeviceStatus::Error(DeviceErrorKind::NoDevice,
                                   "not a device name: " + std::string(name.substr(0, 64)));
    // The acquire pairs with the store in SetDeviceBackend: a thread that sees the new pointer
    // also sees the backend fully built.
    return Slot().current.load(std::memory_order_acquire)->Open(*parsed, out);
}

DeviceStatus ValidateRequest(const ScsiRequest& request) {
    // Only the length is checked here, 6 to 16 bytes inclusive; the command bytes are left to the
    // backend.
    if (request.cdbLength < 6 || request.cdbLength > 16)
        return DeviceStatus::Error(DeviceErrorKind::InvalidRequest,
                                   "CDB length " + std::to_string(request.cdbLength));
    return CheckData(request.data.size(), request.direction, request.data.data() != nullptr);
}

DeviceStatus ValidateRequest(const AtaRequest& request) {
    return CheckData(request.data.size(), request.direction, request.data.data() != nullptr);
}

DeviceStatus ValidateRequest(const NvmeRequest& request) {
    return CheckData(request.data.size(), request.direction, request.data.data() != nullptr);
}

// Has no direction or buffer rule, only the size limit.
DeviceStatus ValidateRequest(const DriverControlRequest& request) {
    if (request.data.size() > kMaxDeviceTransferBytes)
        return DeviceStatus::Error(DeviceErrorKind::InvalidRequest, "driver control data too large");
    return DeviceStatus::Ok();
}

}  // namespace platform
