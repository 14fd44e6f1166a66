/*
 * Turns a port's run flags and the tool's switches into one flow, and a flow into its printable
 * name. The selection is a chain of early returns, so the order of the tests is the priority: a
 * record with both readRdtRun and ffuRun set reads the RDT result. Neither function keeps state or
 * touches the device.
 */
#include "FlowSelection.h"

namespace fabtool::engine {

InitFlow SelectInitFlow(const PortRunRecord& r, const FlowSwitches& s) {
    const bool fw = s.firmwarePath;
    // readRdtByMp picks the firmware form even with firmwarePath off; no other test looks at it.
    if (r.readRdtRun)
        return fw || s.readRdtByMp ? InitFlow::FwReadRdtResult : InitFlow::DllCheckRdtResult;
    if (r.qcOnlyRun) return fw ? InitFlow::Nothing : InitFlow::QcOnlyFlow;
    if (r.clearSmartRun) return fw ? InitFlow::Nothing : InitFlow::ClearSmartFlow;
    if (r.eraseSysBlockRun) return fw ? InitFlow::FwEraseSystemBlock : InitFlow::DllEraseSystemBlock;
    // The library's dump is the pretest's: it dumps the system blocks and stops.
    if (r.dumpSysBlockRun) return fw ? InitFlow::FwDumpSystemBlock : InitFlow::DllInitialFlow;
    // Only the value 1 selects this flow; any other mode falls through to the tests below.
    if (s.snIndicatorMode == 1) return fw ? InitFlow::Nothing : InitFlow::SnChangerFlow;
    if (r.ffuRun) return fw ? InitFlow::Nothing : InitFlow::FfuFlow;
    if (r.downloadSpi) return fw ? InitFlow::FwDownloadSpi : InitFlow::DllDownloadSpi;
    return fw ? InitFlow::FwPretestInitialFlow : InitFlow::DllInitialFlow;
}

std::string_view InitFlowName(InitFlow flow) {
    switch (flow) {
        case InitFlow::Nothing: return "nothing";
        case InitFlow::FwReadRdtResult: return "FwReadRdtResult";
        case InitFlow::DllCheckRdtResult: return "DllCheckRdtResult";
        case InitFlow::QcOnlyFlow: return "QcOnlyFlow";
        case InitFlow::ClearSmartFlow: return "ClearSmartFlow";
        case InitFlow::FwEraseSystemBlock: return "FwEraseSystemBlock";
        case InitFlow::DllEraseSystemBlock: return "DllEraseSystemBlock";
        case InitFlow::FwDumpSystemBlock: return "FwDumpSystemBlock";
        case InitFlow::SnChangerFlow: return "SnChangerFlow";
        case InitFlow::FfuFlow: return "FfuFlow";
        case InitFlow::FwDownloadSpi: return "FwDownloadSpi";
        case InitFlow::DllDownloadSpi: return "DllDownloadSpi";
        case InitFlow::FwPretestInitialFlow: return "FwPretestInitialFlow";
        case InitFlow::DllInitialFlow: return "DllInitialFlow";
    }
    // Reached only by a value that is none of the enumerators, such as a bad cast.
    return "?";
}

}  // namespace fabtool::engine
