/*
 * Turns a port's run record into the inputs of the result writers, one function per input. Data
 * flows one way: the record is read and not changed, and texts are cut to the width set here.
 * Values the record does not hold, such as the lane index and the pretest option, come in as
 * arguments. Each function takes the record as it stands, so call it once the flow has stored its
 * outcome, codes and texts.
 */
#include "PortResultInputs.h"

#include <algorithm>
#include <string>

namespace fabtool::engine {
namespace {

// A text field up to its terminator and never past width characters.
template <std::size_t N>
std::string FieldText(const char (&field)[N], std::size_t width = N) {
    // TextOf stops at the first zero byte or the field's end, and substr then cuts to width; an
    // empty field gives an empty string.
    return std::string(TextOf(field).substr(0, width));
}

}  // namespace

FinalResultInput FinalResultInputOf(const PortRunRecord& r, const RunEndConditions& conditions) {
    FinalResultInput in;
    // The outcome comes from flowOutcome because some flows pass while resultWord stays at failed.
    in.Outcome = r.flowOutcome;
    in.MajorCode = r.majorCode;
    in.SubCode = r.subCode;
    in.ApiCode = r.apiCode;
    in.LibFailSubCode = r.librarySubCode;
    in.TProgFlags = r.tProgFlags;
    in.ProgramRdt = r.programRdt != 0;
    // The destination sets the count, so StepResult must not grow beyond the 64 bytes of
    // chCeResult.
    std::copy_n(r.chCeResult.begin(), in.StepResult.size(), in.StepResult.begin());
    in.FwRevision = FieldText(r.fwRevisionText, 8);
    in.PretestBad = r.totalFBlockBad;
    // The signed count keeps its bit pattern: -1 arrives as 65535.
    in.PretestSpare = static_cast<std::uint16_t>(r.spareFBlock);
    in.PcieLaneCode = r.pcieLaneWidth;
    in.PCIeLaneIndex = conditions.pcieLaneIndex;
    in.FormatAfterRun = conditions.formatAfterRun;
    in.IspBringUpDeferred = conditions.ispBringUpDeferred;
    return in;
}

RunLogEntry RunLogEntryOf(const PortRunRecord& r) {
    RunLogEntry e;
    e.RunNumber = r.runNumber;
    e.PortIndex = r.portIndex;
    e.StartTime = r.startTime;
    e.EndTime = r.endTime;
    e.LogName = FieldText(r.logName, 20);
    e.ModelName = FieldText(r.modelNameText, 40);
    e.Ppid = FieldText(r.ppidText, 32);
    // Only the leading bytes that fit Guid are taken from the 64-byte field.
    std::copy_n(r.guidBytes.begin(), e.Guid.size(), e.Guid.begin());
    e.Msid = FieldText(r.msidText, 16);
    // The field can hold 63 characters, but a 33-character PSID loses its last one here.
    e.Psid = FieldText(r.psidText, 32);
    e.ErrorMessage = FieldText(r.finalText);
    e.InitialBadBlockCount = r.initialBadBlockCount;
    e.PretestBad = r.totalFBlockBad;
    e.SlcTProgMax = r.slcTProgMax;
    e.TlcTProgMax = r.tlcTProgMax;
    e.TlcTProgMaxHigh = r.tlcTProgMaxHigh;
    e.SlcTProgSorting = r.slcTProgSorting != 0;
    e.TlcTProgSorting = r.tlcTProgSorting != 0;
    // The position gives each status its meaning, so keep this order. The seventh, resultWord, can
    // read 2 on a passed QC-only run; Outcome below settles that.
    e.StepStatus = {r.pretestStatus, r.ispStatus,  r.ispModeStatus, r.copyCompareStatus,
                    r.cleanCopyCompareStatus, r.qcStatus, r.resultWord, r.formatState};
    e.Outcome = r.flowOutcome;
    e.MajorCode = r.majorCode;
    e.SubCode = r.subCode;
    e.ApiCode = r.apiCode;
    e.LibFailSubCode = r.librarySubCode;
    e.FwRevision = FieldText(r.fwRevisionText, 8);
    e.FlashId = FieldText(r.flashPartName);
    e.ToolVersion = FieldText(r.toolVersionText);
    e.Capacity = r.capacitySectors;
    e.FguidText = FieldText(r.fguidText);
    return e;
}

// Of the failure codes only the sub code is passed on; the final text is taken whole.
PemuStationLogInput PemuStationLogInputOf(const PortRunRecord& r, std::int32_t pretestOptionIndex) {
    PemuStationLogInput in;
    in.PortIndex = r.portIndex;
    // The serial read from the device and the log name are separate fields and may differ.
    in.DeviceSerial = FieldText(r.deviceSerial, 20);
    in.LogName = FieldText(r.logName, 20);
    in.Outcome = r.flowOutcome;
    in.SubCode = r.subCode;
    in.FinalResultText = FieldText(r.finalText);
    in.RdtResultCopy = r.rdtResult;
    in.DriveInfoId = FieldText(r.driveInfoId, 8);
    in.PretestOptionIndex = pretestOptionIndex;
    return in;
}

}  // namespace fabtool::engine
