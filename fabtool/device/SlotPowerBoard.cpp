/*
 * Recognises the power board among the physical drives and switches its slot. FindPowerBoard opens
 * a drive, compares its INQUIRY text and stores the path in a record; the on and off calls later
 * reopen the board from that record alone. Both kinds of command end in ScsiPassThrough, which
 * turns the platform's result into 1 or 0 plus an error record. A drive that cannot be opened is
 * mentioned only in the debugger output.
 */
#include "SlotPowerBoard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"

namespace fabtool {
namespace {

using platform::DeviceErrorKind;

// The board's lines are debugger output: the probe misses every drive number that holds no
// disk, at every start, and the operator must not see that.
void DebugLine(const std::string& text) { platform::DebugOutput(text); }

std::unique_ptr<platform::DeviceHandle> OpenBoard(const std::string& path) {
    std::unique_ptr<platform::DeviceHandle> handle;
    if (!platform::OpenDevice(path, handle).ok()) return nullptr;
    return handle;
}

void SwitchRecord(const PowerBoardRecord& record, bool on) {
    // The length is bounded because a path that fills all 64 bytes has no terminator.
    const std::string path(record.path, strnlen(record.path, sizeof record.path));
    auto handle = OpenBoard(path);
    if (!handle) {
        DebugLine(on ? "[FabTool]<DoPowerOnOneSlot582Tester> : " + path + ", Get handle fail\n"
                     : "[FabTool]<DoPowerOffOneSlot582Tester> : " + path + ", Get handle fail\n");
        return;
    }
    PowerBoardSwitch(handle.get(), on);
}

}  // namespace

std::array<std::uint8_t, 12> PowerBoardSwitchCdb(bool on) {
    return {0xC0, 0x52, static_cast<std::uint8_t>(on ? 1 : 0), 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x08};
}

int ScsiPassThrough(PassThroughError& error, std::span<const std::uint8_t> cdb, std::uint32_t dataLength,
                    std::uint8_t* data, std::uint32_t timeoutSeconds, platform::DeviceHandle* handle) {
    // Cleared first so that a reused record shows no earlier failure. Arguments refused on the
    // next line return 0 with errorKind still 0, which tells them apart from a request that was
    // sent and failed.
    error = {};
    if (!handle || cdb.empty() || cdb.size() > 16 || (dataLength && !data)) return 0;
    // Short data travels through a buffer of its own, as the buffered form of the request does.
    constexpr std::uint32_t kDirectFrom = 8;
    // An empty vector later means that the caller's buffer is used directly: a 36-byte INQUIRY
    // goes direct, while 4 bytes would use the first 4 of these 512.
    std::vector<std::uint8_t> bounce(dataLength < kDirectFrom ? 512 : 0);
    platform::ScsiRequest request;
    std::copy(cdb.begin(), cdb.end(), request.cdb.begin());
    request.cdbLength = static_cast<std::uint8_t>(cdb.size());
    request.direction = dataLength ? platform::DataDirection::In : platform::DataDirection::None;
    if (dataLength) request.data = bounce.empty() ? std::span(data, dataLength) : std::span(bounce).first(dataLength);
    request.timeoutSeconds = timeoutSeconds;
    const platform::DeviceStatus status = handle->ScsiPassThrough(request);
    // This runs before the status check, so a failed short read still overwrites the caller's
    // bytes, with zeros where nothing arrived.
    if (!bounce.empty() && dataLength) std::copy_n(bounce.begin(), dataLength, data);
    if (status.ok() && request.scsiStatus == 0) return 1;
    error.callResult = status.ok() ? 1 : 0;
    error.scsiStatus = request.scsiStatus;
    // The key is the low four bits of sense byte 2 and is read only when at least three bytes came
    // back: 0x65 gives 5.
    error.senseKey = request.senseLength > 2 ? static_cast<std::uint8_t>(request.sense[2] & 0x0F) : 0;
    if (!status.ok()) {
        // errorKind is derived from the code set here, so this line must stay first. A time-out
        // gives 0x79 and then kind 2.
        error.windowsError = status.kind == DeviceErrorKind::TimedOut ? 0x79 : status.kind == DeviceErrorKind::NoDevice ? 0x37 : 0x1F;
        error.errorKind = error.windowsError == 0x79 ? 2 : error.windowsError == 0x37 ? 3 : 4;
    } else {
        // The device answered with a bad SCSI status. windowsError stays 0, and scsiStatus and
        // senseKey hold the detail.
        error.errorKind = 4;
    }
    return 0;
}

int PowerBoardInquiry(platform::DeviceHandle* handle, std::span<std::uint8_t, 36> out) {
    const std::array<std::uint8_t, 6> cdb{0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
    // A local buffer keeps the caller's output untouched on failure. Its 36 bytes must match the
    // length 0x24 in the CDB.
    std::array<std::uint8_t, 36> answer{};
    PassThroughError error;
    if (!ScsiPassThrough(error, cdb, static_cast<std::uint32_t>(answer.size()), answer.data(), kPowerBoardInquirySeconds,
                         handle))
        return 0;
    std::copy(answer.begin(), answer.end(), out.begin());
    return 1;
}

int PowerBoardSwitch(platform::DeviceHandle* handle, bool on) {
    std::array<std::uint8_t, 36> answer{};   // the board answers 36 bytes nobody reads
    PassThroughError error;
    return ScsiPassThrough(error, PowerBoardSwitchCdb(on), static_cast<std::uint32_t>(answer.size()), answer.data(),
                           kPowerBoardSwitchSeconds, handle);
}

int FindPowerBoard(int physicalDrive, PowerBoardRecord& record) {
    char path[64] = {};
    std::snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", physicalDrive);
    auto handle = OpenBoard(path);
    if (!handle) {
        DebugLine("[FabTool] : PhysicalDrive" + std::to_string(physicalDrive) + ", Get handle fail\n");
        return 0;
    }
    std::array<std::uint8_t, 36> inquiry{};
    if (!PowerBoardInquiry(handle.get(), inquiry)) return 0;
    // Vendor text starts at byte 8 and product text at byte 16. Only 3 and 8 characters are
    // compared, so trailing padding does not matter. The record is written only after both match.
    if (std::memcmp(inquiry.data() + 8, "VTL", 3) != 0 || std::memcmp(inquiry.data() + 16, "VXPWR582", 8) != 0) return 0;
    record.found = 1;
    // Both arrays are 64 bytes long and the source was zeroed, so the copy includes the
    // terminator.
    std::memcpy(record.path, path, sizeof record.path);
    return 1;
}

void DoPowerOnOneSlot582Tester(const PowerBoardRecord& record) { SwitchRecord(record, true); }
void DoPowerOffOneSlot582Tester(const PowerBoardRecord& record) { SwitchRecord(record, false); }

}  // namespace fabtool
