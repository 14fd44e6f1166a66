#include "PortRunRecord.h"

namespace fabtool::engine {

std::unique_ptr<PortRunRecords> MakePortRunRecords() {
    auto records = std::make_unique<PortRunRecords>();
    for (int port = 0; port < kPortCount; ++port) (*records)[static_cast<std::size_t>(port)].portIndex = port;
    return records;
}

void ClearPortResult(PortRunRecord& record) {
    record.majorCode = 0;
    record.subCode = 0;
    record.apiCode = 0;
    record.libraryCode = 0;
    record.librarySubCode = 0;
    record.resultWord = kResultFailed;
    record.flowOutcome = FlowOutcome::Failed;
    record.rdtReadStatus.errorCode = 0;
}

void KeepDllStatus(PortRunRecord& record) {
    const std::uint8_t* block = record.buffers.statusBlock();
    if (!block) return;
    record.libraryCode = block[0];
    record.librarySubCode = block[1];
}

void SetRdtReadStatus(RdtReadStatus& status, std::uint8_t errorCode, std::uint8_t librarySubCode,
                      std::string_view versionText, std::string_view message) {
    status.errorCode = errorCode;
    status.librarySubCode = librarySubCode;
    CopyText(status.versionText, versionText);
    CopyText(status.message, message);
}

}  // namespace fabtool::engine
