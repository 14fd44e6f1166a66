#pragma once
// The library steps the export set runs on the first ready drive: the parameter table the
// controller's flash gives and the drive's boot ROM, for the companion tool's files. The stage
// runs on the UI thread before any worker exists; its report block lives only for the call and
// no worker is created or registered for it, so nothing of it outlives the call.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "BoundExports.h"
#include "LibraryDrives.h"
#include "ReportBlock.h"

namespace fabtool::engine {

inline constexpr std::size_t kExportParamTableBytes = 1024;
inline constexpr std::size_t kExportDriveSettingBytes = 2048;

struct ExportDriveStageResult {
    std::vector<std::uint8_t> paramTable = std::vector<std::uint8_t>(kExportParamTableBytes, 0);
    // The last failed step's code and text (0 and empty when every step passed); the port's
    // RdtPortStatus takes the code in its byte 0 and the text from its byte 11.
    std::uint8_t stepCode = 0;
    std::string stepText;
    // From the boot ROM's version: -1 when it was not recognised.
    int romPackage = -1;
    int romPackageA1 = 0;
    std::uint8_t romCode = 0;   // the MP-information byte 4,113
    std::uint8_t subCode = 0;   // 0x23 with apiCode 4 when the ROM could not be told
    std::uint8_t apiCode = 0;
};

// Sends the MPISP to the drive through the port's device in 16 KB pieces; true on success.
using MpispDownload = std::function<bool(std::uint8_t* report)>;

// driveSettingTable: the built 2,048-byte table (a shorter one is refused: the library reads
// all of it). A step that fails, or whose export is not bound, is recorded and the next runs.
ExportDriveStageResult RunExportDriveSteps(const TestLibraryExports& exports, DriveRef drive,
                                           std::span<const std::uint8_t> driveSettingTable,
                                           const MpispDownload& downloadMpisp);

// The program's ports as the stage sees them (the port table's entries and their devices).
class ExportPorts {
public:
    virtual ~ExportPorts() = default;
    // The entry has a device and the device is attached to a drive.
    virtual bool IsAttached(int port) = 0;
    // The controller reports mode 10: no card behind it.
    virtual bool HasNoCard(int port) = 0;
    // The 2,048-byte flash ID block; nullopt when the read fails.
    virtual std::optional<std::vector<std::uint8_t>> ReadFlashId(int port) = 0;
    // The device's location id, as the library's location table holds it.
    virtual std::uint32_t LocationId(int port) = 0;
    // Sends the MPISP through the port's device in 16 KB pieces; true on success.
    virtual bool DownloadMpisp(int port, std::uint8_t* report) = 0;
};

inline constexpr int kExportPortCount = 12;

struct ExportDriveStageOutcome {
    bool foundDrive = false;                                // the library opened at least one drive
    std::optional<std::vector<std::uint8_t>> flashIdBlock;  // the last attached port's that read
    int port = -1;                                          // the ready port the steps ran on
    std::optional<ExportDriveStageResult> steps;            // absent when no port was ready
};

// Scans the library's drives, reads the flash ID blocks and runs the steps on the first ready
// port: attached, with a card, and with an open library drive at its location.
ExportDriveStageOutcome RunExportDriveStage(LibraryDrives& drives, const TestLibraryExports& exports,
                                            ExportPorts& ports, std::span<const std::uint8_t> driveSettingTable,
                                            const ScanOptions& scanOptions, RunReporter& reporter);

}  // namespace fabtool::engine
