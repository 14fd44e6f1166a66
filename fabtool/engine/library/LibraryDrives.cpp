/*
 * Closes and reopens the library's drives and notes where each one sits, under the same index as
 * its number in table_. A scan stores the bridge mode, opens the drives, then fills either
 * locations_ or portIds_; the count check may later reopen them and refills the same array by the
 * stored mode. The lookups turn an id back into an index, and DriveRefOf turns that index into an
 * entry's address. They search only up to table_.driveCount, so their answers belong to the latest
 * opening.
 */
#include "LibraryDrives.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "GenericHelpers.h"
#include "ReportBlock.h"

namespace fabtool::engine {

namespace {

constexpr int kExtraOpens = 5;
constexpr int kCountRetries = 3;
constexpr std::uint32_t kReopenPauseMs = 100;
constexpr int kDefaultFailTimeOut = 15;
constexpr int kLeastTimeOut = 10;

// The unused tail stays zero, so whole 20-character records can be compared: 0x1A2B gives
// "00001A2B" and twelve zeros.
std::array<char, 20> PortIdText(std::uint32_t id) {
    std::array<char, 20> text{};
    std::snprintf(text.data(), text.size(), "%08X", id);
    return text;
}

// Only the upper 16 bits decide: 0x80A61234 passes, 0x80A80000 does not.
bool TesterCodedBridgeId(std::uint32_t id) {
    const std::uint32_t high = id >> 16;
    return high >= 0x80A5 && high <= 0x80A7;
}

// Zero or negative becomes 15 seconds. A parsed 5 passes here and is raised to 10 by
// SetAllDeviceTimeouts.
int DeviceTimeOut(std::string_view failTimeOut) {
    const std::int32_t seconds = ParseSignedDec(failTimeOut, static_cast<int>(failTimeOut.size()));
    return seconds > 0 ? seconds : kDefaultFailTimeOut;
}

}  // namespace

std::uint8_t LibraryDrives::OpenDrives(std::uint8_t* report) {
    std::array<std::int32_t, 256> numbers{};
    std::copy(std::begin(table_.driveNumbers), std::end(table_.driveNumbers), numbers.begin());
    std::uint8_t count = 0;
    table_.driveCount = 0;
    const std::uint8_t result = exports_.dll_VtlNVMeOpenPCIeDrive(numbers.data(), &count, report);
    // A reported count of 25 keeps 20. With a smaller count, later entries keep their old numbers,
    // and only driveCount marks them as not open.
    const int kept = std::min<int>(count, kLibraryDriveLimit);
    std::copy_n(numbers.begin(), kept, std::begin(table_.driveNumbers));
    table_.driveCount = static_cast<std::uint8_t>(kept);
    return result;
}

void LibraryDrives::ReadWhereabouts(int count, const ScanOptions& options) {
    if (options.usbBridgeMode) {
        ReadPortIds(count);
        SetAllDeviceTimeouts(count, DeviceTimeOut(options.failTimeOut));
    } else {
        ReadLibraryDriveLocations(count);
    }
}

std::uint8_t LibraryDrives::ScanLibraryDrives(bool showErrors, const ScanOptions& options, RunReporter& reporter) {
    usbBridgeMode_ = options.usbBridgeMode;
    try {
        ReportBlock block;
        exports_.dll_VtlNVMeClosePCIeDrive();
        block.Clear();
        std::uint8_t result = OpenDrives(block.data());
        if (result == 0) {
            MsgError(reporter, "VtlNVMeOpenPCIeDrive Scan Device Fail");
            return 0;
        }
        // Only an empty table is retried, up to five more opens; a first open answering 0 has
        // already ended the scan.
        for (int retry = 0; retry < kExtraOpens && table_.driveCount == 0; ++retry) {
            block.Clear();
            result = OpenDrives(block.data());
        }
        if (table_.driveCount == 0) {
            if (showErrors) MsgError(reporter, "DLL Scan No Device Fail");
            return 0;
        }
        ReadWhereabouts(table_.driveCount, options);
        return result;
    } catch (const std::bad_alloc&) {
        MsgError(reporter, "VtlNVMeOpenPCIeDrive Scan Device Fail");
        return 0;
    }
}

std::int32_t LibraryDrives::ReadLibraryDriveLocations(int count) {
    locations_.fill(0);
    std::int32_t result = 0;
    const int drives = std::clamp(count, 0, kLibraryDriveLimit);
    for (int i = 0; i < drives; ++i) {
        std::uint32_t word = 0;
        result = passThrough_.dll_NVMEPASSTHRUVENDORIOCTL(i, &word, 4, kLocationControlCode);
        // Drives from the failing one on keep location 0.
        if (result == -1) break;
        // For example, word 0x00030005 gives 0x0305: byte 2 moves down to bits 8-15, and byte 1 is
        // dropped.
        const auto id = static_cast<std::int32_t>(LocationIdOfWord(word));
        const bool held = std::find(locations_.begin(), locations_.end(), id) != locations_.end();
        // The first drive at a location keeps it and a repeat stays 0, so a lookup cannot land on
        // the later drive.
        if (i == 0 || !held) locations_[static_cast<std::size_t>(i)] = id;
    }
    return result;
}

bool LibraryDrives::ReadPortIds(int count) {
    for (auto& row : portIds_) row.fill('\0');
    const int drives = std::clamp(count, 0, kLibraryDriveLimit);
    for (int i = 0; i < drives; ++i) {
        std::uint32_t id = 0;
        // A failed port query, or an id outside the accepted range, falls back to the control
        // call, whose raw word then replaces id.
        if (passThrough_.dll_readPortInfo2(i, &id) != 0 || !TesterCodedBridgeId(id)) {
            if (passThrough_.dll_NVMEPASSTHRUVENDORIOCTL(i, &id, 4, kLocationControlCode) == -1) return false;
        }
        const auto text = PortIdText(id);
        const auto end = portIds_.begin() + i;
        // A repeated id leaves its row blank, which no lookup matches because PortIdText always
        // writes at least eight digits.
        if (i == 0 || std::find(portIds_.begin(), end, text) == end) portIds_[static_cast<std::size_t>(i)] = text;
    }
    return true;
}

void LibraryDrives::SetAllDeviceTimeouts(int count, int seconds) {
    // Clamping comes before the narrowing to 16 bits; otherwise 70000 would wrap to 4464.
    const auto timeOut = static_cast<std::uint16_t>(std::clamp(seconds, kLeastTimeOut, 0xFFFF));
    const int drives = std::clamp(count, 0, kLibraryDriveLimit);
    for (int i = 0; i < drives; ++i) passThrough_.dll_SETDEVICETIMEOUTNVME(i, timeOut);
}

// The side that sees fewer drives is refreshed: the tool rescans its devices, or the library is
// reopened. A remaining mismatch alone still returns 1. The result becomes 0 when a reopen finds
// no drive, and only a later reopen with equal counts sets it back to 1.
int LibraryDrives::CheckDLLScanCountSameAsFabTool(int libraryCount, ToolDevices& devices, RunReporter& reporter) {
    int result = 1;
    int toolCount = devices.CountAttachedDevices();
    ReportBlock block;
    if (toolCount < libraryCount) {
        for (int retry = 0; retry < kCountRetries && toolCount != libraryCount; ++retry) {
            devices.RescanDevices();
            toolCount = devices.CountAttachedDevices();
        }
    } else if (toolCount > libraryCount) {
        for (int retry = 0; retry < kCountRetries; ++retry) {
            exports_.dll_VtlNVMeClosePCIeDrive();
            WaitWithMessages(kReopenPauseMs);
            block.Clear();
            OpenDrives(block.data());
            // The parameter takes the new count, so the final comparison and the caption show the
            // last opening.
            libraryCount = table_.driveCount;
            // A reopen may number the drives differently: the ports find their drives by the
            // locations of this opening, not of the one before.
            if (libraryCount > 0 && usbBridgeMode_) ReadPortIds(libraryCount);
            if (libraryCount > 0 && !usbBridgeMode_) ReadLibraryDriveLocations(libraryCount);
            if (libraryCount == 0) {
                result = 0;
            } else if (libraryCount == toolCount) {
                result = 1;
                break;
            }
        }
    }
    if (libraryCount != toolCount) {
        char caption[64];
        std::snprintf(caption, sizeof caption, "Count Mismatch(%d:%d)", toolCount, libraryCount);
        reporter.ShowDriveCountMismatch(caption);
    }
    return result;
}

void LibraryDrives::CloseLibraryDrives(RunReporter& reporter) {
    if (table_.driveCount == 0) return;
    if (exports_.dll_VtlNVMeClosePCIeDrive() == 0)
        reporter.ShowMessage({"VtlNVMeClosePCIeDrive Fail", "VtlNVMeClosePCIeDrive Error", platform::MessageButtons::Ok,
                              platform::MessageIcon::Error});
}

int LibraryDrives::DriveIndexOfLocation(std::uint32_t locationId) const {
    // Only the entries of the drives open now count, and an entry left 0 (a repeated
    // location) is no location: a port whose device reports none must not land there.
    const auto id = static_cast<std::int32_t>(locationId);
    const int found = FindIntIndex(locations_.data(), table_.driveCount, id);
    // Index 0 may pass with id 0, because drive 0's id is stored without the duplicate test.
    if (id == 0 && found > 0) return -1;
    return found;
}

int LibraryDrives::DriveIndexOfPortId(std::uint32_t portId) const {
    const auto text = PortIdText(portId);
    return FindRecordIndex(portIds_.data(), table_.driveCount, text.data(), static_cast<int>(text.size()));
}

// The address points into table_ itself, so a reopen changes the number behind a DriveRef already
// handed out. A number of 0 counts as no drive.
DriveRef LibraryDrives::DriveRefOf(int index) const {
    if (index < 0 || index >= table_.driveCount || table_.driveNumbers[index] == 0) return nullptr;
    return &table_.driveNumbers[index];
}

}  // namespace fabtool::engine
