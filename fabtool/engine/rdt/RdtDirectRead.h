#pragma once
// The RDT page's direct read of one port through the production-test library, on the UI thread
// while the RDT-read way is off: it brings the drive into the test firmware, sets it up from the
// drive-setting table, asks the library for the RDT record and leaves the debug files in
// "RDT File\DBG". Every failure is one red text for the page.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fabprobe/FabprobeApi.h"
#include "platform/Module.h"

namespace fabtool {

// The library exports the read calls, as the program's binding hands them (null = missing).
struct RdtLibraryExports {
    decltype(&VtlDataInVendorCmdReadDriveInfo) readDriveInfo = nullptr;
    decltype(&VtlPtestDownloadMpisp) downloadMpisp = nullptr;
    decltype(&VtlPtestCheckRunMode) checkRunMode = nullptr;
    decltype(&VtlPtestChkGPIOSetting) checkGpio = nullptr;
    decltype(&VtlPtestFlashConnectivityTest) connectivity = nullptr;
    decltype(&VtlPtestSetChCeMap) setChCeMap = nullptr;
    decltype(&VtlPtestTranDriveSettingTableToParamTable) buildParamTable = nullptr;
    decltype(&VtlPtestSetCardMode) setCardMode = nullptr;
    decltype(&VtlPtestTranAdj) tranAdj = nullptr;
    decltype(&VtlPtestCheckRDTReport) checkRdtReport = nullptr;
    decltype(&VtlPtestResetDrive) resetDrive = nullptr;
    decltype(&VtlNVMeClosePCIeDrive) closeDrives = nullptr;

    static RdtLibraryExports Bind(const platform::Module& library);
    bool complete() const;
};

// The library drive of a port: its location id among the library drives' locations (the first
// 24 entries). Empty for an id no library drive has; the read must then stop, never use the
// entry before the table.
std::optional<int> LibraryDriveOfLocation(std::span<const std::int32_t> locations, std::int32_t locationId);
// The page's red text when the port's drive is not among the library's drives (no drive given).
inline constexpr const char* kRdtNoLibraryDriveText = "Library Drive not Found, please rescan again";

struct RdtDirectReadInput {
    DriveRef drive = nullptr;
    std::span<const std::uint8_t> mpispImage;
    std::span<const std::uint8_t> seedTable;        // at most 8,192 bytes are used
    std::vector<std::uint8_t> driveSettingTable;    // built for the port (2,048 bytes used)
    std::filesystem::path toolFolder;
    std::string serial;                             // from the port's label
    std::function<void()> pumpMessages;             // lets the UI run between steps
};

struct RdtDirectReadResult {
    bool ok = false;
    std::string errorText;          // red on the page; empty when ok
    std::string firmwareVersion;    // the 8 characters at byte 512 of the drive information
    std::vector<std::uint8_t> record;  // the read record (0x28030 bytes, thresholds zero)
};

RdtDirectReadResult ReadRdtResultByDll(const RdtLibraryExports& library, const RdtDirectReadInput& input);

}  // namespace fabtool
