/*
 * Turns the loaded settings and form choices into one port's run record, and holds small helpers
 * for result stamps, time limits, the volume wipe decision and an owner-only file write.
 * FillPortRunOptions copies the options in, and SnapshotPortSettings then hands a record and
 * private copies of the settings to the image build. Apart from the file writer and that build,
 * the functions work only on their arguments. The time-limit helpers chain: the seconds parsed
 * from the settings feed both the interval and the cut-off clamp.
 */
#include "RunOptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/IniFile.h"

namespace fabtool::engine::control {

namespace {

// Tests against zero instead of casting, because a cast to eight bits would turn 256 into 0 and
// lose the option.
std::uint8_t Flag(std::int32_t value) { return value != 0 ? 1 : 0; }

}  // namespace

// On/off options are reduced to 0 or 1 through Flag, while limits, percentages, sizes and
// selectors are copied with their values intact. Later edits to the settings or form do not reach
// the record until this runs again.
void FillPortRunOptions(PortRunRecord& record, const settings::TestProcedureStruct& procedure,
                        const settings::SYSTEM_INI& system, const PortFormOptions& form) {
    // The record outlives its run: what the last run (or the last drive on the port) read back
    // must not reach this drive.
    record.lastDriveInfo.fill(0);
    record.mpInfoReadBack.fill(0);
    // Cleared together with the bytes, so a zeroed buffer cannot pass for a successful read-back.
    record.mpInfoReadBackValid = false;
    record.mpInfoIdText.fill(0);
    record.wwnOptionShown = Flag(form.vendorIdVisible);
    record.doPretest = Flag(procedure.DoPretest);
    record.programIsp = Flag(procedure.ProgramISP);
    record.downloadSpi = Flag(procedure.DownloadSPI);
    record.checkRdtResult = Flag(procedure.CheckRDTResult);
    record.checkFlashId = Flag(procedure.CheckFlashId);
    record.checkTProg = Flag(procedure.CheckTProg);
    record.slcTProgSorting = Flag(procedure.SlcTProgSorting);
    record.tlcTProgSorting = Flag(procedure.TlcTProgSorting);
    record.slcTProgLimit = procedure.SLCTProgTime;
    record.tlcTProgLimit = procedure.TLCTProgTime;
    record.slcNsPercentageCheck = Flag(procedure.SlcNsPercentageCheck);
    record.slcNsPercentage = procedure.SlcNsPercentage;
    record.pretestOption = procedure.PretestOption;
    record.testWritePerformance = Flag(procedure.TestWritePerformance);
    record.doQc = Flag(procedure.DoQC);
    record.doCopyCompare = Flag(procedure.DoCopyCompare);
    record.clearCopyCompare = procedure.ClearCopyCompare;
    record.copyComparePattern = procedure.Pattern;
    record.copyCompareRangeType = procedure.RangeType;
    record.copyComparePercentage = procedure.Percentage;
    record.copyCompareMb = procedure.MB;
    record.programRdt = Flag(procedure.ProgramRDT);
    record.checkPcieLane = Flag(procedure.CheckPCIeLane);
    record.keepRdtResult = Flag(procedure.KeepRDTResult);
    record.autoSaveRdtResult = Flag(procedure.AutoSaveRDTResult);
    record.downloadWdMpisp = Flag(procedure.DownloadWDMPISP);
    record.capLevel1 = procedure.CapLevel1;
    record.capLevel2 = procedure.CapLevel2;
    record.readRdtRun = Flag(procedure.RdtReadRun);

    record.setPmic = Flag(system.SetPMIC);
    record.skipFlashConfigCheck = Flag(system.DoNotCheckFlashConfiguration);
    record.clearSmartRun = Flag(system.DoClearSmart);
    record.shallowEraseCheck = Flag(system.EnShallowEraseChk);
    // The QEN report appends the port's trace log, so that log is on whenever the report is.
    record.traceLog = Flag(system.EnableDebugLog != 0 || system.SaveQENLog != 0);
    record.rdtResultSizeKb = system.RDTResultSize;
    record.eraseSysBlockRun = Flag(system.DoEraseSysBlock);
    record.dumpSysBlockRun = Flag(system.DoDumpSysBlock);
    record.onlyCheckB1xSameGrade = Flag(system.OnlyCheckB1xSameGrade);
    record.checkB1xMix = Flag(system.CheckB1xMix);
    record.zovMode = Flag(system.ZovMPMode);
    record.vornickEdition = Flag(system.Vornick);
    record.ravenxEdition = Flag(system.Ravenx);
    record.fwAuthentication = Flag(system.FWAuthentication);
    record.loadA2 = Flag(system.LoadA2);
    record.showSmartTemperature = Flag(system.ShowSmartTemperature);
    record.romCodeTagBound = Flag(system.RomCodeTagBound);

    record.eraseWholeCard = Flag(form.eraseWholeCard);
    record.qcOnlyRun = Flag(form.qcOnlyRun);
    record.ffuRun = Flag(form.ffuRun);
    record.fixtureSlotCount = form.fixtureSlotCount;
    CopyText(record.flashPartName, form.flashPartName);
}

images::PortBuildResult SnapshotPortSettings(PortRunRecord& record, images::FirmwareImageSet& images,
                                             const settings::TestProcedureStruct& procedure,
                                             const settings::SYSTEM_INI& system,
                                             const images::PortBuildControls& controls,
                                             const images::PortBuildServices& services) {
    // The build gets local copies, so anything it changes in the settings ends with this call and
    // cannot leak into another port's run.
    settings::TestProcedureStruct procedureCopy = procedure;
    settings::SYSTEM_INI systemCopy = system;
    return images::BuildPortMpInfo(record, images, procedureCopy, systemCopy, controls, services);
}

// Reads portIndex and portSerial, so both must be set beforehand. The end time and final text are
// blanked, which keeps an earlier result from showing under the new start time.
void StampPortResult(PortRunRecord& record, const platform::LocalTime& now, std::string_view toolVersion) {
    record.runNumber = 0;
    record.logPortIndex = record.portIndex;
    record.startTime = now;
    record.endTime = platform::LocalTime{};
    // At most 20 characters of the serial are used; a shorter or empty one is taken whole.
    CopyText(record.logName, TextOf(record.portSerial).substr(0, 20));
    CopyText(record.finalText, "");
    CopyText(record.toolVersionText, toolVersion);
}

// Returns 0 for text that does not parse, for zero and for negatives, so callers have a single
// value meaning no limit.
std::int32_t FailTimeOutSeconds(const settings::TestProcedureStruct& procedure) {
    const auto seconds = platform::ParseIniInteger(TextOf(procedure.FailTimeOut));
    return seconds && *seconds > 0 ? *seconds : 0;
}

// Adds two seconds on top of the limit: 30 seconds gives 32000 ms. Zero stays 0 and does not
// become a 2000 ms interval.
std::uint32_t FailTimeOutIntervalMs(std::int32_t seconds) {
    return seconds > 0 ? static_cast<std::uint32_t>(seconds) * 1000u + 2000u : 0u;
}

// A forced cut-off may not come before the fail time-out: with a time-out of 60, a cut-off of 20
// becomes 60 and 90 stays 90. Zero is passed through untouched, so an unset cut-off is not
// switched on here.
std::int32_t ClampForceCutOffTimeout(std::int32_t forceCutOff, std::int32_t failTimeOutSeconds) {
    if (forceCutOff != 0 && forceCutOff < failTimeOutSeconds) return failTimeOutSeconds;
    return forceCutOff;
}

// Hours are not wrapped into days: 3725 gives "01 hrs, 02 mins, 05 secs" and 90000 gives 25 hours.
std::string RunTimeText(std::int32_t seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2d hrs, %.2d mins, %.2d secs", seconds / 3600, (seconds / 60) % 60,
                  seconds % 60);
    return text;
}

bool ShouldWipeVolume(const VolumeCandidate& candidate, const settings::TestProcedureStruct& procedure) {
    // Only a drive that answered as the controller under test is ever written: the system disk
    // (or any other disk that happens to sit on a port) carries a file system someone needs.
    if (!candidate.recognisedController || candidate.systemDisk) return false;
    // The name must start like "E:", and the length is tested first so that the second character
    // exists.
    if (candidate.shortName.size() < 2 || candidate.shortName[1] != ':') return false;
    // Pretest alone is not enough; the procedure must also program the ISP or run the copy
    // compare.
    return procedure.DoPretest != 0 && (procedure.ProgramISP != 0 || procedure.DoCopyCompare != 0);
}

// Writes a sibling temp file, then renames it over the target, so a reader finds either the old
// content or the complete new one. Two simultaneous writers of the same path would share the temp
// name, so calls for one path must not overlap.
platform::Expected<void> WriteOwnerOnlyFile(const std::filesystem::path& path, std::string_view text) {
    const std::filesystem::path temp = path.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return platform::MakeError("Cannot write " + path.string() + ": " + std::strerror(errno));
    // An older temp file may carry wider rights; O_CREAT's mode applies only to a new file.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t written = 0;
    // A write may take only part of the text: if 4 of 10 bytes go out, the next pass starts at
    // offset 4. Empty text skips the loop and yields an empty file.
    while (ok && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // An interrupted call wrote nothing, so the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure too, otherwise the loop could spin without
        // progress.
        ok = n > 0;
        if (ok) written += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so the new name does not point at content still
    // unwritten after a power loss.
    ok = ::fsync(fd) == 0 && ok;
    // The call stands left of the && so the descriptor is closed even after an earlier failure,
    // and a close error still fails the write.
    ok = ::close(fd) == 0 && ok;
    // The rename is attempted only when every step succeeded; on failure the previous target file
    // is left as it was.
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return platform::MakeError("Cannot write " + path.string());
    }
    return {};
}

}  // namespace fabtool::engine::control
