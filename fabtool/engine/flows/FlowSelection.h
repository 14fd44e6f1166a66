#pragma once
// Which job a port's worker runs: the first of the record's run flags that applies, on the
// controller's own firmware commands (System.ini EnableFWPretest) or through the library.
#include <cstdint>
#include <string_view>

#include "PortRunRecord.h"

namespace fabtool::engine {

enum class InitFlow : std::uint8_t {
    Nothing,   // the flow has no firmware form: the port passes without a command
    FwReadRdtResult,
    DllCheckRdtResult,
    QcOnlyFlow,
    ClearSmartFlow,
    FwEraseSystemBlock,
    DllEraseSystemBlock,
    FwDumpSystemBlock,
    SnChangerFlow,
    FfuFlow,
    FwDownloadSpi,
    DllDownloadSpi,
    FwPretestInitialFlow,
    DllInitialFlow,
};

struct FlowSwitches {
    bool firmwarePath = false;     // System.ini EnableFWPretest
    bool readRdtByMp = false;      // System.ini ReadRDTByMP
    std::int32_t snIndicatorMode = 0;   // ENSNINDICATOR
};

InitFlow SelectInitFlow(const PortRunRecord& record, const FlowSwitches& switches);
std::string_view InitFlowName(InitFlow flow);

}  // namespace fabtool::engine
