/*
 * Stands in for the device layer so that code under test can open devices and send requests
 * without hardware. A test adds a device, sets the answers it needs and runs the code; Open then
 * finds the device by its formatted name and returns a Handle. The Handle records a request in the
 * backend's public logs before it asks the device for a status. Handles refer back to the backend
 * and its devices, so the backend must outlive them.
 */
#pragma once
// A DeviceIo backend for tests: devices by name, each answering through functions the test
// sets, and a log of every open and request so a test can check what went out.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceIo.h"

namespace fabtool::test {

struct SentScsi {
    std::string device;
    std::vector<std::uint8_t> cdb;
    platform::DataDirection direction;
    // Filled only for requests that send data, and copied before the device function runs, so it
    // keeps the bytes as sent.
    std::vector<std::uint8_t> dataOut;   // what the device received
    std::size_t length;
    // The caller's own address, kept so that a test can compare buffers. It is not owned and may
    // dangle once the request is over, so do not read through it.
    const std::uint8_t* buffer;
    std::uint32_t timeout;
};

struct SentNvme {
    std::string device;
    std::array<std::uint8_t, 64> submission;
    platform::NvmeQueue queue;
    platform::DataDirection direction;
    std::size_t length;
    std::uint32_t timeout;
};

struct FakeDevice {
    // Each returns the status of the request; the default answers succeed with nothing.
    std::function<platform::DeviceStatus(platform::ScsiRequest&)> scsi;
    std::function<platform::DeviceStatus(platform::NvmeRequest&)> nvme;
    std::function<platform::DeviceStatus(platform::AtaRequest&)> ata;
    std::function<platform::DeviceStatus(platform::DriverControlRequest&)> control;
    std::function<platform::DeviceStatus(platform::VolumeOperation)> volume;
    int failOpens = 0;   // the next so many opens fail
};

class FakeDeviceIo final : public platform::DeviceBackend {
public:
    // Adding a name twice returns the same device with its settings kept. The reference stays good
    // while more devices are added, since map entries do not move.
    FakeDevice& Add(const std::string& name) { return devices_[Key(name)]; }

    platform::DeviceStatus Open(const platform::DeviceName& name,
                                std::unique_ptr<platform::DeviceHandle>& out) override;

    // Includes opens that failed, so it can hold more entries than closes ever counts.
    std::vector<std::string> opens;
    int closes = 0;
    std::vector<SentScsi> scsi;
    std::vector<SentNvme> nvme;
    std::vector<platform::AtaRequest> ata;
    std::vector<std::uint32_t> controls;
    std::vector<platform::VolumeOperation> volumeOps;
    // Leaves out opens and volume operations, which have their own logs.
    int Requests() const {
        return static_cast<int>(scsi.size() + nvme.size() + ata.size() + controls.size());
    }

private:
    class Handle;
    // Brings a name into the form that Open looks up, so different spellings of one device share
    // an entry. A name that does not parse is kept as it is.
    static std::string Key(const std::string& name) {
        auto parsed = platform::ParseDeviceName(name);
        return parsed ? platform::FormatDeviceName(*parsed) : name;
    }
    std::map<std::string, FakeDevice> devices_;
};

class FakeDeviceIo::Handle final : public platform::DeviceHandle {
public:
    Handle(FakeDeviceIo& io, std::string name, FakeDevice& device) : io_(io), name_(std::move(name)), device_(device) {}
    ~Handle() override { ++io_.closes; }

    platform::DeviceStatus QueryProperties(platform::DeviceProperties& out) override {
        out = {};
        return {};
    }
    platform::DeviceStatus ScsiPassThrough(platform::ScsiRequest& request) override {
        // An invalid request is turned away before it is logged, so the log holds only requests
        // that reached the device.
        if (auto check = platform::ValidateRequest(request); !check) return check;
        SentScsi sent{name_, {request.cdb.begin(), request.cdb.begin() + request.cdbLength}, request.direction,
                      {}, request.data.size(), request.data.data(), request.timeoutSeconds};
        if (request.direction == platform::DataDirection::Out) sent.dataOut.assign(request.data.begin(), request.data.end());
        // Logged before the answer is known, so requests that the device fails are recorded too.
        io_.scsi.push_back(std::move(sent));
        return device_.scsi ? device_.scsi(request) : platform::DeviceStatus{};
    }
    platform::DeviceStatus AtaPassThrough(platform::AtaRequest& request) override {
        if (auto check = platform::ValidateRequest(request); !check) return check;
        io_.ata.push_back(request);
        return device_.ata ? device_.ata(request) : platform::DeviceStatus{};
    }
    platform::DeviceStatus NvmeCommand(platform::NvmeRequest& request) override {
        if (auto check = platform::ValidateRequest(request); !check) return check;
        io_.nvme.push_back({name_, request.submission, request.queue, request.direction, request.data.size(),
                            request.timeoutSeconds});
        return device_.nvme ? device_.nvme(request) : platform::DeviceStatus{};
    }
    platform::DeviceStatus DriverControl(platform::DriverControlRequest& request) override {
        // Unlike the pass-through calls, this one validates nothing, and it logs only the code.
        io_.controls.push_back(request.code);
        return device_.control ? device_.control(request) : platform::DeviceStatus{};
    }
    platform::DeviceStatus VolumeControl(platform::VolumeOperation operation) override {
        io_.volumeOps.push_back(operation);
        return device_.volume ? device_.volume(operation) : platform::DeviceStatus{};
    }

private:
    FakeDeviceIo& io_;
    std::string name_;
    FakeDevice& device_;
};

inline platform::DeviceStatus FakeDeviceIo::Open(const platform::DeviceName& name,
                                                 std::unique_ptr<platform::DeviceHandle>& out) {
    const std::string key = platform::FormatDeviceName(name);
    // Recorded before the lookup, so a test also sees attempts on unknown or busy devices.
    opens.push_back(key);
    auto it = devices_.find(key);
    if (it == devices_.end())
        return platform::DeviceStatus::Error(platform::DeviceErrorKind::NoDevice, "no " + key);
    // With failOpens = 2 the first two opens report busy and the third succeeds. A failed open
    // leaves out untouched.
    if (it->second.failOpens > 0) {
        --it->second.failOpens;
        return platform::DeviceStatus::Error(platform::DeviceErrorKind::Failed, "busy");
    }
    out = std::make_unique<Handle>(*this, key, it->second);
    return {};
}

// A ready answer for device functions that simulate a drive vanishing in the middle of its work.
// It has the same error kind as opening an unknown device.
inline platform::DeviceStatus Gone() {
    return platform::DeviceStatus::Error(platform::DeviceErrorKind::NoDevice, "device went away");
}

}  // namespace fabtool::test
