// The worker's flow is the first of the record's run flags that applies, in the firmware or the
// library form.
#include <gtest/gtest.h>

#include <memory>

#include "FlowSelection.h"

namespace fabtool::engine {
namespace {

// Each case is run in both forms on a record with no other flags set. The single-flag cases fix
// which flow a flag leads to, and the combined ones fix the order between flags: RDT read first,
// erase before dump, SN indicator before FFU and SPI, FFU before SPI.
TEST(FlowSelection, FirstFlagThatAppliesPicksTheFlow) {
    using F = InitFlow;
    // Some jobs have no firmware form and give Nothing there: QC only, clear SMART, SN indicator 1
    // and FFU. A system-block dump has no flow of its own in the library form and falls back to
    // the normal run.
    const struct {
        const char* name;
        void (*set)(PortRunRecord&, FlowSwitches&);
        F firmware, library;
    } cases[] = {
        {"nothing set", [](PortRunRecord&, FlowSwitches&) {}, F::FwPretestInitialFlow, F::DllInitialFlow},
        {"RDT read", [](PortRunRecord& r, FlowSwitches&) { r.readRdtRun = 1; }, F::FwReadRdtResult, F::DllCheckRdtResult},
        {"RDT read by MP",
         [](PortRunRecord& r, FlowSwitches& s) {
             // This switch overrides the library form, so both columns expect the firmware's RDT
             // read.
             r.readRdtRun = 1;
             s.readRdtByMp = true;
         },
         F::FwReadRdtResult, F::FwReadRdtResult},
        {"QC only", [](PortRunRecord& r, FlowSwitches&) { r.qcOnlyRun = 1; }, F::Nothing, F::QcOnlyFlow},
        {"clear SMART", [](PortRunRecord& r, FlowSwitches&) { r.clearSmartRun = 1; }, F::Nothing, F::ClearSmartFlow},
        {"erase system blocks", [](PortRunRecord& r, FlowSwitches&) { r.eraseSysBlockRun = 1; }, F::FwEraseSystemBlock,
         F::DllEraseSystemBlock},
        {"dump system blocks", [](PortRunRecord& r, FlowSwitches&) { r.dumpSysBlockRun = 1; }, F::FwDumpSystemBlock,
         F::DllInitialFlow},
        {"SN indicator 1", [](PortRunRecord&, FlowSwitches& s) { s.snIndicatorMode = 1; }, F::Nothing, F::SnChangerFlow},
        {"SN indicator 2 is a normal run", [](PortRunRecord&, FlowSwitches& s) { s.snIndicatorMode = 2; },
         F::FwPretestInitialFlow, F::DllInitialFlow},
        {"FFU", [](PortRunRecord& r, FlowSwitches&) { r.ffuRun = 1; }, F::Nothing, F::FfuFlow},
        {"SPI download", [](PortRunRecord& r, FlowSwitches&) { r.downloadSpi = 1; }, F::FwDownloadSpi, F::DllDownloadSpi},
        {"RDT read wins over everything",
         [](PortRunRecord& r, FlowSwitches& s) {
             // Erase, FFU and the others are set together with the RDT read to show that none of
             // them can displace it.
             r.readRdtRun = r.qcOnlyRun = r.eraseSysBlockRun = r.ffuRun = r.downloadSpi = 1;
             s.snIndicatorMode = 1;
         },
         F::FwReadRdtResult, F::DllCheckRdtResult},
        {"erase before dump", [](PortRunRecord& r, FlowSwitches&) { r.eraseSysBlockRun = r.dumpSysBlockRun = 1; },
         F::FwEraseSystemBlock, F::DllEraseSystemBlock},
        {"SN indicator before FFU and SPI",
         [](PortRunRecord& r, FlowSwitches& s) {
             r.ffuRun = r.downloadSpi = 1;
             s.snIndicatorMode = 1;
         },
         F::Nothing, F::SnChangerFlow},
        {"FFU before SPI", [](PortRunRecord& r, FlowSwitches&) { r.ffuRun = r.downloadSpi = 1; }, F::Nothing, F::FfuFlow},
    };
    auto record = std::make_unique<PortRunRecord>();
    for (const auto& c : cases) {
        for (bool firmware : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (firmware ? " (firmware)" : " (library)"));
            // The flags set by a case stay in its record, so each form starts from a new one.
            record = std::make_unique<PortRunRecord>();
            FlowSwitches switches;
            switches.firmwarePath = firmware;
            c.set(*record, switches);
            // Comparing names instead of enum values makes a failed case print the two flows in
            // readable form.
            EXPECT_EQ(InitFlowName(SelectInitFlow(*record, switches)), InitFlowName(firmware ? c.firmware : c.library));
        }
    }
}

}  // namespace
}  // namespace fabtool::engine
