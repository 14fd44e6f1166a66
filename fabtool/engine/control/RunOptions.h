#pragma once
// The small rules around one run that need no thread and no window: the option copy into a
// port's record, the settings snapshot handed to the run-data builder, the result stamp, the
// time-outs of a run, the run-time text and which volumes Start may wipe.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "BuildPortMpInfo.h"
#include "FirmwareImageSet.h"
#include "PortRunRecord.h"
#include "SystemIni.h"
#include "TestProcedureStruct.h"
#include "platform/Expected.h"

namespace fabtool::engine::control {

// The main form's part of a port's run options, read at Start on the UI thread.
struct PortFormOptions {
    bool vendorIdVisible = false;   // GB_VendorID
    bool eraseWholeCard = false;    // CB_EraseWholeCard
    bool qcOnlyRun = false;         // the QC button's mode
    bool ffuRun = false;            // the FFU button's mode
    std::int32_t fixtureSlotCount = 0;
    std::string flashPartName;      // CMB_FlashList
};

// FillPortRunOptions: the configuration's and System.ini's run options into the record.
void FillPortRunOptions(PortRunRecord& record, const settings::TestProcedureStruct& procedure,
                        const settings::SYSTEM_INI& system, const PortFormOptions& form);

// SnapshotPortSettings: the builder works on copies of the two settings records, so nothing it
// changes (the advanced begin serial, for one) leaks into the settings the workers read.
images::PortBuildResult SnapshotPortSettings(PortRunRecord& record, images::FirmwareImageSet& images,
                                             const settings::TestProcedureStruct& procedure,
                                             const settings::SYSTEM_INI& system,
                                             const images::PortBuildControls& controls,
                                             const images::PortBuildServices& services);

// The run logs' stamp of a port at Start: the start time, the serial the logs name the drive
// by, the tool's version text (the reports' "FabToolVer:"), and the log fields of an earlier run
// cleared.
void StampPortResult(PortRunRecord& record, const platform::LocalTime& now, std::string_view toolVersion = {});

// [TESTPROCEDURE] FailTimeOut as seconds; text that is no number counts as 0 (no time-out).
std::int32_t FailTimeOutSeconds(const settings::TestProcedureStruct& procedure);
// The fail time-out's interval: seconds x 1000 + 2000 ms; 0 when off.
std::uint32_t FailTimeOutIntervalMs(std::int32_t seconds);
// A nonzero forced cut-off below the fail time-out is raised to it; 0 stays 0.
std::int32_t ClampForceCutOffTimeout(std::int32_t forceCutOff, std::int32_t failTimeOutSeconds);
// "%.2d hrs, %.2d mins, %.2d secs".
std::string RunTimeText(std::int32_t seconds);

// A device Start may wipe at LBA 0 before a pretest that programs the ISP or compares copies.
struct VolumeCandidate {
    std::string shortName;            // the device's short name
    bool recognisedController = false;  // the device answered as the controller under test
    bool systemDisk = false;
};
bool ShouldWipeVolume(const VolumeCandidate& candidate, const settings::TestProcedureStruct& procedure);

// Writes text whole (temp + rename), readable and writable by its owner only: the PSID file
// carries the drives' physical security ids.
platform::Expected<void> WriteOwnerOnlyFile(const std::filesystem::path& path, std::string_view text);

}  // namespace fabtool::engine::control
