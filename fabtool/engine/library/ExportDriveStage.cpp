/*
 * Takes one drive through a fixed series of library calls and gathers a parameter table, the boot
 * ROM's identity and the last failure. RunExportDriveStage scans first, because a port is matched
 * to a drive through the locations of the drives the scan opened. It then collects a flash ID
 * block and hands the first usable port to RunExportDriveSteps. Failures are recorded rather than
 * ending the series, and one report block is passed through all its calls.
 */
#include "ExportDriveStage.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace fabtool::engine {
namespace {

// Overwrites an earlier failure, so the result names the last one. The format must hold exactly
// two integer conversions; report bytes 0x12 and 0x05 give "Download MPISP Fail(0x12/0x05)".
void RecordFailure(ExportDriveStageResult& result, std::uint8_t code, const char* format, const ReportBlock& report) {
    char text[96];
    std::snprintf(text, sizeof text, format, report.data()[0], report.data()[1]);
    result.stepCode = code;
    result.stepText = text;
}

struct RomTag {
    const char* tag;
    int package;
    int packageA1;
    std::uint8_t code;
};
// Tags must be at least 16 characters long, because the comparison reads 16 bytes of each.
constexpr std::array<RomTag, 3> kRomTags{{{"4810ROM:SVN00235", 0, 1, 0xAB},
                                          {"4810ROM:SVN00350", 1, 0, 0xAC},
                                          {"4810ROM:SVN02777", 2, 0, 0xAD}}};

void ReadRom(const TestLibraryExports& exports, DriveRef drive, ReportBlock& report, ExportDriveStageResult& result) {
    std::array<std::uint8_t, 512> buffer{};
    std::uint8_t flags = 0;
    const bool read = exports.dll_VtlPtestReadRomVersion &&
                      exports.dll_VtlPtestReadRomVersion(drive, buffer.data(), 1, &flags, report.data()) == 1;
    if (read) {
        for (const RomTag& rom : kRomTags) {
            if (std::memcmp(buffer.data(), rom.tag, 16) == 0) {
                result.romPackage = rom.package;
                result.romPackageA1 = rom.packageA1;
                result.romCode = rom.code;
                return;
            }
        }
        // The library sets bit 3 for the fourth ROM, whose tag it does not report as text.
        if (flags & 0x08) {
            result.romPackage = 3;
            result.romCode = 0xA4;
            return;
        }
    }
    // Reached both when the read fails and when the ROM is unknown; romPackage then keeps its -1.
    // The step code is left alone, so this failure shows only in subCode and apiCode.
    result.subCode = 0x23;
    result.apiCode = 4;
}

}  // namespace

ExportDriveStageResult RunExportDriveSteps(const TestLibraryExports& exports, DriveRef drive,
                                           std::span<const std::uint8_t> driveSettingTable,
                                           const MpispDownload& downloadMpisp) {
    ExportDriveStageResult result;
    ReportBlock report;
    // The empty function is tested first because calling one throws.
    if (!downloadMpisp || !downloadMpisp(report.data()))
        RecordFailure(result, 4, "Download MPISP Fail(0x%.2X/0x%.2X)", report);

    // The library takes non-const tables; it gets a copy of its own, of the full size it reads.
    std::vector<std::uint8_t> table(kExportDriveSettingBytes, 0);
    // A short table keeps the library out of the next three steps. Each still records its failure,
    // so a 1,000-byte table ends with step code 10.
    const bool tableWhole = driveSettingTable.size() >= kExportDriveSettingBytes;
    if (tableWhole) std::copy_n(driveSettingTable.begin(), kExportDriveSettingBytes, table.begin());
    // Shared by the next two steps: the connectivity test receives it first, then the CH/CE map
    // step.
    std::vector<std::uint8_t> connectivity(1024, 0);

    if (!tableWhole || !exports.dll_VtlPtestFlashConnectivityTest ||
        exports.dll_VtlPtestFlashConnectivityTest(drive, table.data(), connectivity.data(), 2, report.data()) != 1)
        RecordFailure(result, 8, "Check Flash Connectivity Fail(0x%.2X/0x%.2X)", report);
    if (!tableWhole || !exports.dll_VtlPtestSetChCeMap ||
        exports.dll_VtlPtestSetChCeMap(drive, table.data(), connectivity.data(), result.paramTable.data(),
                                       report.data()) != 1)
        RecordFailure(result, 9, "Gen CH/CE Map Fail(0x%.2X/0x%.2X)", report);
    if (!tableWhole || !exports.dll_VtlPtestTranDriveSettingTableToParamTable ||
        exports.dll_VtlPtestTranDriveSettingTableToParamTable(drive, table.data(), result.paramTable.data(),
                                                              report.data()) != 1)
        RecordFailure(result, 10, "Gen Database to Parameter Fail(0x%.2X/0x%.2X)", report);

    ReadRom(exports, drive, report, result);
    // The reset comes last and its result is ignored, so it can't change what was recorded.
    if (exports.dll_VtlPtestResetDrive) exports.dll_VtlPtestResetDrive(drive, 0, report.data());
    return result;
}

ExportDriveStageOutcome RunExportDriveStage(LibraryDrives& drives, const TestLibraryExports& exports,
                                            ExportPorts& ports, std::span<const std::uint8_t> driveSettingTable,
                                            const ScanOptions& scanOptions, RunReporter& reporter) {
    ExportDriveStageOutcome outcome;
    outcome.foundDrive = drives.ScanLibraryDrives(true, scanOptions, reporter) != 0;
    if (!outcome.foundDrive) return outcome;
    for (int port = 0; port < kExportPortCount; ++port) {
        if (!ports.IsAttached(port)) continue;
        // A later port replaces an earlier one's block, while a failed read keeps it: if ports 2
        // and 5 both read, the block of port 5 remains. Ports without a card take part here,
        // unlike in the next loop.
        if (auto block = ports.ReadFlashId(port)) outcome.flashIdBlock = std::move(block);
    }
    for (int port = 0; port < kExportPortCount; ++port) {
        if (!ports.IsAttached(port) || ports.HasNoCard(port)) continue;
        // A port whose location holds no open library drive would hand the library no drive
        // at all: the next port is tried instead.
        const DriveRef drive = drives.DriveRefOf(drives.DriveIndexOfLocation(ports.LocationId(port)));
        if (drive == nullptr) continue;
        outcome.port = port;
        outcome.steps = RunExportDriveSteps(exports, drive, driveSettingTable,
                                            [&](std::uint8_t* report) { return ports.DownloadMpisp(port, report); });
        // One port is enough, even when its steps failed; no other port is tried after it.
        break;
    }
    return outcome;
}

}  // namespace fabtool::engine
