/*
 * Creates the port records and resets or fills the parts of them that describe a run's result. The
 * records are made once and linked before the first run, ClearPortResult then opens each flow, and
 * KeepDllStatus copies the library's codes after a failed export. Result word 0 means the port
 * never started, while a started flow counts as failed until it says otherwise.
 */
#include "PortRunRecord.h"

namespace fabtool::engine {

// The index is set here because every record would otherwise claim port 0.
std::unique_ptr<PortRunRecords> MakePortRunRecords() {
    auto records = std::make_unique<PortRunRecords>();
    for (int port = 0; port < kPortCount; ++port) (*records)[static_cast<std::size_t>(port)].portIndex = port;
    return records;
}

// Options, images, work buffers and the failure codes are left as they are.
void LinkRunRecord(PortRunRecord& record, int port) {
    record.running = 0;
    record.done = 0;
    record.portIndex = port;
    // Copying an empty text zeroes the whole array, not just its first byte.
    CopyText(record.psidText, "");
    CopyText(record.msidText, "");
    CopyText(record.ppidText, "");
    record.guidBytes.fill(0);
    CopyText(record.portSerial, "");
    CopyText(record.modelNameText, "");
    // The run-log block.
    record.runNumber = 0;
    record.logPortIndex = 0;
    record.startTime = platform::LocalTime{};
    record.endTime = platform::LocalTime{};
    CopyText(record.deviceSerial, "");
    CopyText(record.logName, "");
    CopyText(record.identifyModel, "");
    CopyText(record.finalText, "");
    record.pcieLaneWidth = 0;
    record.initialBadBlockCount = 0;
    record.totalFBlockBad = 0;
    record.spareFBlock = 0;
    record.pretestStatus = record.ispStatus = record.ispModeStatus = 0;
    record.copyCompareStatus = record.cleanCopyCompareStatus = record.qcStatus = 0;
    record.resultWord = 0;
    // Failed does not show yet: StorePortResultSummary checks resultWord first and reports 0 as
    // not tested.
    record.flowOutcome = FlowOutcome::Failed;
    record.formatState = 0;
}

void LinkRunRecords(PortRunRecords& records) {
    for (int port = 0; port < kPortCount; ++port) LinkRunRecord(records[static_cast<std::size_t>(port)], port);
}

// The step statuses are not touched here, so their reset lies with the caller.
void ClearPortResult(PortRunRecord& record) {
    record.majorCode = 0;
    record.subCode = 0;
    record.apiCode = 0;
    record.libraryCode = 0;
    record.librarySubCode = 0;
    // A flow that stops early therefore reads as failed without further work.
    record.resultWord = kResultFailed;
    record.flowOutcome = FlowOutcome::Failed;
    // Only the code is cleared; the old version text and message remain until SetRdtReadStatus
    // replaces them.
    record.rdtReadStatus.errorCode = 0;
}

// Call it before the port's buffers are freed; afterwards the block pointer is null and the codes
// stay unchanged.
void KeepDllStatus(PortRunRecord& record) {
    const std::uint8_t* block = record.buffers.statusBlock();
    if (!block) return;
    record.libraryCode = block[0];
    record.librarySubCode = block[1];
}

// The fields keep room for the terminator: 8 characters of version text and 64 of message survive.
void SetRdtReadStatus(RdtReadStatus& status, std::uint8_t errorCode, std::uint8_t librarySubCode,
                      std::string_view versionText, std::string_view message) {
    status.errorCode = errorCode;
    status.librarySubCode = librarySubCode;
    CopyText(status.versionText, versionText);
    CopyText(status.message, message);
}

}  // namespace fabtool::engine
