// The RDT judgements a port's flow gets: the program times judged with the port's limits and
// kept in its record, the report written where the worker's options put it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "RdtFlowServices.h"
#include "TempDir.h"

namespace fabtool {
namespace {

void PutWord(std::vector<std::uint8_t>& rdt, std::size_t at, std::uint16_t value) {
    rdt[at] = static_cast<std::uint8_t>(value);
    rdt[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

TEST(RdtFlowServices, ProgramTimesAreJudgedWithThePortsLimitsAndKept) {
    auto record = std::make_unique<engine::PortRunRecord>();
    record->slcTProgSorting = 1;
    record->slcTProgLimit = 500;
    record->tlcTProgSorting = 1;
    record->tlcTProgLimit = 3000;
    engine::FlowServices services;
    TempDir tool;
    WireRdtJudgements(services, *record, tool.path(), {});
    std::vector<std::uint8_t> rdt(163840, 0);
    PutWord(rdt, 2080, 450);        // SLC times
    PutWord(rdt, 2082, 480);
    PutWord(rdt, 2208, 2500);       // TLC times
    PutWord(rdt, 2210, 2800);
    EXPECT_TRUE(services.checkRdtProgramTime(rdt.data(), rdt.size()));
    EXPECT_EQ(record->slcTProgMax, 480);
    EXPECT_EQ(record->tlcTProgMax, 2800);
    EXPECT_EQ(record->tlcTProgMaxHigh, 2500);
    EXPECT_EQ(record->tProgFlags, 0);

    PutWord(rdt, 2210, 3100);       // one TLC time over its limit
    EXPECT_FALSE(services.checkRdtProgramTime(rdt.data(), rdt.size()));
    EXPECT_EQ(record->tProgFlags, 2);
    // Without a device no WPRO count can be read: no grade.
    EXPECT_EQ(services.classifyRdtResult(rdt.data(), rdt.size(), 2), 0);
}

// The report is named by the serial the port's controller object cached; a port without one
// writes none (the program's runs write it, see the main form's RDT run tests).
TEST(RdtFlowServices, NoReportWithoutThePortsControllerObject) {
    auto record = std::make_unique<engine::PortRunRecord>();
    record->portIndex = 3;
    engine::CopyText(record->portSerial, "SN0003");
    engine::FlowServices services;
    TempDir tool;
    std::filesystem::create_directories(tool.path() / "RDT File");   // made at start-up
    RdtWorkerReportOptions options;
    options.enabledPemuLog = true;
    WireRdtJudgements(services, *record, tool.path(), options);
    std::vector<std::uint8_t> rdt(163840, 0);
    std::memcpy(rdt.data(), "RDT@", 4);
    services.writeRdtReport(rdt.data(), rdt.size());
    EXPECT_TRUE(std::filesystem::is_empty(tool.path() / "RDT File"));
}

}  // namespace
}  // namespace fabtool
