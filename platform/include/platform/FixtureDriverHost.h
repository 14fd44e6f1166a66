#pragma once
// The service control manager and the device of the fixture driver, as the program uses them.
// The driver is an in-process component: creating, starting, stopping and deleting its service
// keep their order and results, but no driver image is written or loaded. Opening the device
// works only while the service runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform {

inline constexpr std::uint32_t kServiceSystemStart = 1;
inline constexpr std::uint32_t kServiceDemandStart = 3;

// Windows-style status of a device control request: 0 success, the top bit set for errors.
struct DeviceControlReply {
    std::uint32_t status = 0;
    std::uint32_t bytesReturned = 0;
    bool ok() const { return status < 0x80000000u; }
};

class FixtureDriverHandle {
public:
    virtual ~FixtureDriverHandle() = default;
    // One device control request. The request may read the input and write the output, which
    // it fills up to bytesReturned.
    virtual DeviceControlReply DeviceControl(std::uint32_t code, std::span<const std::uint8_t> input,
                                             std::span<std::uint8_t> output) = 0;
};

class FixtureDriverHost {
public:
    virtual ~FixtureDriverHost() = default;
    // False when a service of that name exists already.
    virtual bool CreateService(const std::string& name, const std::string& binaryPath, std::uint32_t startType) = 0;
    // True when the service runs now (started, or already running).
    virtual bool StartService(const std::string& name) = 0;
    // False when the service is unknown or not running.
    virtual bool StopService(const std::string& name) = 0;
    // The start type of an existing service.
    virtual std::optional<std::uint32_t> ServiceStartType(const std::string& name) = 0;
    // False when the service is unknown or still running.
    virtual bool DeleteService(const std::string& name) = 0;
    // A handle on the driver's device ("\??\MornelDev"); null while no driver serves it.
    virtual std::unique_ptr<FixtureDriverHandle> OpenDevice(const std::string& deviceName) = 0;
};

}  // namespace platform
