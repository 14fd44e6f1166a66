#include "PortResultSummary.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace fabtool::engine {

void StorePortResultSummary(PortResultSummary& row, const PortRunRecord& record) {
    // A port that never started keeps 0 ("Ready"); otherwise the flow's own outcome decides, since
    // a passing QC-only or clear-SMART flow leaves the result word at "failed".
    if (record.resultWord == 0) {
        row.state = 0;
    } else {
        row.state = PortPassed(record.flowOutcome, record.subCode) ? 1 : 2;
    }
    row.major = record.majorCode;
    row.sub = record.subCode;
    row.api = record.apiCode;
    row.libFail = record.libraryCode;
    row.libFailSub = record.librarySubCode;
    row.tProgFlags = record.tProgFlags;
    row.rdtErrorWord = record.rdtErrorWord;
    row.dieMap = record.chCeResult;
    row.badPerChCe = record.badBlocksPerChCe;
    row.badPerPlane = record.badBlocksPerChCeSub;
    row.planeCount = record.planeCount;
    row.pretestBad = record.totalFBlockBad;
    row.pretestSpare = static_cast<std::uint16_t>(record.spareFBlock);
    row.tProgResults = record.writePerfTable;
    row.speedLimit = static_cast<std::int32_t>(std::strtol(std::string(TextOf(record.writePerfLimitText)).c_str(), nullptr, 10));
    std::copy_n(record.shallowEraseResult.begin() + 512, 512, row.shallowEraseResult.begin());
    std::copy_n(record.lastDriveInfo.begin(), 512, row.driveInfo.begin());
    row.gradeTable = record.b1xGrade;
}

}  // namespace fabtool::engine
