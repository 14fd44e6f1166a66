// The normal MP flow of the demo product end to end: a port's worker runs it through the real
// Fabprobe.dll on a simulated drive, which afterwards boots the ISP the run put into its
// information block and names itself as the run's MP information says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FlowDispatch.h"
#include "MpInfo.h"
#include "PortWorker.h"
#include "ReportBlock.h"
#include "SimulatedPorts.h"

namespace fabtool::engine::testing {
namespace {

std::string Trimmed(std::string text) {
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string RecordText(const PortRunRecord& r, std::size_t at, std::size_t width) {
    return Trimmed(std::string(reinterpret_cast<const char*>(r.mpInfoRecord.data() + at), width));
}

using PortRun = SimulatedPorts::WorkerRun;

TEST(NormalFlowOnSimulatedDrive, APortRunsTheDemoFlowAndTheDriveTakesItsNewIdentity) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    auto opened = SimulatedPorts::Open();
    ASSERT_TRUE(opened) << opened.error();
    SimulatedPorts& ports = **opened;
    // The steps whose modules are not in this build stay off: the drive is formatted after the
    // run, which also takes the final device-information update.
    ports.settings().form.formatChecked = true;
    auto records = MakePortRunRecords();
    constexpr int kPort = 3;
    PortRunRecord& record = (*records)[kPort];
    std::string why;
    ASSERT_TRUE(ports.PreparePort(record, kPort, &why)) << why;
    RunMasks masks;
    const PortRun run = ports.RunOnWorker(record, kPort, masks);
    ASSERT_TRUE(run.passed) << std::string(TextOf(record.finalText)) << " " << run.flowError;
    const int light = run.light;
    EXPECT_EQ(light, kPort + 1);
    EXPECT_EQ(masks.Running(), 0u);
    EXPECT_EQ(record.flowOutcome, FlowOutcome::Passed);
    EXPECT_EQ(record.resultWord, kResultPassed);
    EXPECT_EQ(std::string(TextOf(record.finalText)).rfind("Pass! Firmware : ", 0), 0u) << TextOf(record.finalText);

    // The drive runs the ISP from its information block and names itself as the MP information
    // the run wrote says.
    const std::string serial = RecordText(record, images::mpinfo::kSerialNumber, 20);
    const std::string model = RecordText(record, images::mpinfo::kModelNameMp, 40);
    const std::string revision = Trimmed(std::string(TextOf(record.fwRevisionText)));
    ASSERT_FALSE(serial.empty());
    ASSERT_FALSE(revision.empty());
    std::array<std::uint8_t, 4096> identify{};
    ASSERT_EQ(record.device->IdentifyNvme(identify, 0, true), 1);
    EXPECT_EQ(Trimmed(record.device->GetSerialNumber()), serial);
    EXPECT_EQ(Trimmed(record.device->GetFirmwareRevision()), revision);
    if (!model.empty()) {
        EXPECT_EQ(Trimmed(record.device->GetModelName()), model);
    }
    std::uint8_t mode = 0;
    ReportBlock report;
    ASSERT_NE(ports.dll().dll_VtlPtestCheckRunMode(record.libraryDrive, &mode, report.data()), 0);
    EXPECT_EQ(mode, 2);

    // It holds the MP information and the information block the run wrote.
    std::vector<std::uint8_t> mpInfo(8192, 0);
    ASSERT_EQ(record.device->ReadMpInfo(mpInfo), 0);
    EXPECT_TRUE(std::equal(mpInfo.begin(), mpInfo.end(), record.mpInfoRecord.begin()));
    // Its firmware took its parameter table from the information block at boot.
    std::vector<std::uint8_t> info(1024, 0);
    ASSERT_NE(ports.dll().dll_VtlPtestReadDriveInfo(record.libraryDrive, info.data(), 2, report.data()), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data()), 10), "VX4810PARA");
    EXPECT_EQ(info[560], 1);
    EXPECT_TRUE(std::equal(info.begin() + 16, info.begin() + 24, record.paramTable.begin() + 16));
}

// A finished drive run again keeps the RDT record its first run put into the information block:
// the second run, on the drive's final firmware, takes it out of the dumped system blocks.
TEST(NormalFlowOnSimulatedDrive, AFinishedDriveRunAgainKeepsItsRdtRecordAndPasses) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    auto opened = SimulatedPorts::Open();
    ASSERT_TRUE(opened) << opened.error();
    SimulatedPorts& ports = **opened;
    ports.settings().form.formatChecked = true;
    ASSERT_NE(ports.settings().procedure.KeepRDTResult, 0);
    constexpr int kPort = 5;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("run " + std::to_string(round));
        auto records = MakePortRunRecords();
        PortRunRecord& record = (*records)[kPort];
        std::string why;
        ASSERT_TRUE(ports.PreparePort(record, kPort, &why)) << why;
        RunMasks masks;
        const PortRun run = ports.RunOnWorker(record, kPort, masks);
        ASSERT_TRUE(run.passed) << std::string(TextOf(record.finalText)) << " " << run.flowError;
        EXPECT_EQ(record.flowOutcome, FlowOutcome::Passed);
        EXPECT_EQ(run.light, kPort + 1);
        EXPECT_EQ(record.subCode, 0);
        // The first run reads the record from the drive; the second finds it in the system blocks.
        EXPECT_EQ(run.rdtFromSysBlocks, round == 2);
    }
}

}  // namespace
}  // namespace fabtool::engine::testing
