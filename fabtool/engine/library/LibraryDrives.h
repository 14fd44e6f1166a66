#pragma once
// The one table of the test library's drives and where each of them sits. Before every run,
// before the export set is written and before an RDT read-out, the program closes and reopens
// the library's drives into the table and records each drive's location id (its PCI location,
// or its USB port id behind a USB bridge); the Start handler then hands every port the address
// of its drive's entry (its DriveRef), found by the port device's own location id. A check
// compares the number of drives the library sees with the number of ports holding a device.
// All of it runs on the UI thread while no worker runs; workers only read their entry.
#include <array>
#include <cstdint>
#include <string_view>

#include "BoundExports.h"
#include "RunReporter.h"
#include "fabprobe/FabprobeLayout.h"

namespace fabtool::engine {

inline constexpr int kLibraryDriveLimit = FABPROBE_MAX_DRIVES;   // 20
inline constexpr int kLocationTableSize = 24;
inline constexpr std::uint32_t kLocationControlCode = 0xE0001C00;

// The program's side of a device rescan, for the count check.
class ToolDevices {
public:
    virtual ~ToolDevices() = default;
    // Ports whose device object is attached to a drive.
    virtual int CountAttachedDevices() = 0;
    // The main form's device rescan ("Init System HDD").
    virtual void RescanDevices() = 0;
};

struct ScanOptions {
    bool usbBridgeMode = false;       // the device scan found drives behind USB-to-NVMe bridges
    std::string_view failTimeOut;     // [TESTPROCEDURE] FailTimeOut, the bridge drives' time-out
};

// The location id of a driver location word: byte 0 low, byte 2 high.
constexpr std::uint32_t LocationIdOfWord(std::uint32_t word) { return (word & 0xFF) | ((word >> 8) & 0xFF00); }

class LibraryDrives {
public:
    LibraryDrives(const TestLibraryExports& exports, const PassThroughExports& passThrough)
        : exports_(exports), passThrough_(passThrough) {}

    // Closes and reopens the drives; 1 when at least one drive opened, 0 when none did or the
    // open export failed (with a message; "DLL Scan No Device Fail" only with showErrors).
    std::uint8_t ScanLibraryDrives(bool showErrors, const ScanOptions& options, RunReporter& reporter);
    // The location ids of drives 0..count-1; the last control-call result (-1 = failed).
    std::int32_t ReadLibraryDriveLocations(int count);
    // The USB-bridge form: "%08X" port ids of drives 0..count-1; false when one can't be read.
    bool ReadPortIds(int count);
    // Every drive's command time-out, at least 10 seconds.
    void SetAllDeviceTimeouts(int count, int seconds);
    // 1 = go on with the run, 0 = stop. Shows "Count Mismatch(%d:%d)" (tool count first) when
    // the counts still differ after the retries.
    int CheckDLLScanCountSameAsFabTool(int libraryCount, ToolDevices& devices, RunReporter& reporter);
    // At the end of a run.
    void CloseLibraryDrives(RunReporter& reporter);

    // The library drive at a port device's location id (or, in USB-bridge mode, its port id);
    // -1 when no open drive is there.
    int DriveIndexOfLocation(std::uint32_t locationId) const;
    int DriveIndexOfPortId(std::uint32_t portId) const;
    // The DriveRef of a library drive: nullptr when no drive is open there (a lost port).
    DriveRef DriveRefOf(int index) const;

    int driveCount() const { return table_.driveCount; }
    const DriveHandleInfo& table() const { return table_; }
    const std::array<std::int32_t, kLocationTableSize>& locations() const { return locations_; }
    bool usbBridgeMode() const { return usbBridgeMode_; }

private:
    // Opens into the table; the count is cut to the table's 20 entries whatever the library
    // reports, and the library writes into a scratch table large enough for any count a byte
    // can hold, so no count can write past the program's table.
    std::uint8_t OpenDrives(std::uint8_t* report);
    void ReadWhereabouts(int count, const ScanOptions& options);

    const TestLibraryExports& exports_;
    const PassThroughExports& passThrough_;
    DriveHandleInfo table_{};
    std::array<std::int32_t, kLocationTableSize> locations_{};
    std::array<std::array<char, 20>, kLocationTableSize> portIds_{};
    bool usbBridgeMode_ = false;
};

}  // namespace fabtool::engine
