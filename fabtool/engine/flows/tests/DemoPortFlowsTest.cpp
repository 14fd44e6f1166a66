// The RDT read through the library and copy compare on ports prepared from the demo product, over
// the tool folder's simulated drives (which come from their RDT burn-in), as a worker runs them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "CopyCompareRange.h"
#include "DeviceCommandFlows.h"
#include "FlowSteps.h"
#include "RdtReadBack.h"
#include "SimulatedPorts.h"

namespace fabtool::engine::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string TrimmedPadding(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

class DemoPorts : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = SimulatedPorts::Open();
        ASSERT_TRUE(opened) << opened.error();
        ports = std::move(*opened);
        records = MakePortRunRecords();
    }
    PortRunRecord& Prepare(int port) {
        PortRunRecord& record = (*records)[static_cast<std::size_t>(port)];
        std::string why;
        EXPECT_TRUE(ports->PreparePort(record, port, &why)) << why;
        return record;
    }

    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
    std::unique_ptr<SimulatedPorts> ports;
    std::unique_ptr<PortRunRecords> records;
};

TEST_F(DemoPorts, TheLibraryReadsAndJudgesEachDrivesRdtRecord) {
    for (int port : {0, 5}) {
        SCOPED_TRACE(port);
        PortRunRecord& record = Prepare(port);
        auto context = ports->Context(record);
        ASSERT_TRUE(DllCheckRdtResult(*context)) << record.rdtReadStatus.message << " code "
                                                 << int(record.rdtReadStatus.errorCode);
        EXPECT_EQ(std::memcmp(record.rdtResult.data(), "RDT@", 4), 0);
        EXPECT_EQ(record.rdtResult[8], 1) << "finished";
        const std::string serial = TrimmedPadding(record.device->IdentitySerial());
        const fs::path dump = ports->toolFolder() / "RDT File" / (serial + "_RDT.bin");
        ASSERT_TRUE(fs::exists(dump));
        EXPECT_EQ(fs::file_size(dump), RdtReadBytes(record.rdtResultSizeKb));
    }
}

TEST_F(DemoPorts, CopyCompareOverTheDemoRangeAndAPersistentMismatch) {
    const auto& t = ports->settings().procedure;
    PortRunRecord& record = Prepare(2);
    // The configuration's [CopyCompare] block, as the run copies it; a smaller range keeps the
    // test short.
    record.clearCopyCompare = t.ClearCopyCompare;
    record.copyComparePattern = t.Pattern;
    record.copyCompareRangeType = t.RangeType;
    record.copyComparePercentage = t.Percentage;
    record.copyCompareMb = 4;
    auto context = ports->Context(record);
    ASSERT_TRUE(CopyCompare(*context)) << int(record.subCode);
    EXPECT_TRUE(CleanCopyCompare(*context));

    simdrive::FaultSettings faults;
    faults.corruptAlways = {0x1234};
    ports->simulation().Drive(2)->SetFaults(faults);
    EXPECT_FALSE(CopyCompare(*context));
    EXPECT_EQ(record.subCode, 0xA2);
    const std::string serial = TrimmedPadding(record.device->IdentitySerial());
    const fs::path folder = ports->toolFolder() / "Log File" / "CopyCompareFail";
    EXPECT_TRUE(fs::exists(folder / (serial + "_WriteBuffer.bin")));
    EXPECT_TRUE(fs::exists(folder / (serial + "_LBA0x1200_ReadBuffer.bin")));
}

// The SPI-ROM job through the library: the test firmware goes down and the ROM image is
// programmed in whole sectors; a program command the drive refuses fails the port with the
// library's code and its status table kept.
TEST_F(DemoPorts, TheLibraryProgramsTheSpiRomInWholeSectors) {
    constexpr int kPort = 1;
    PortRunRecord& record = Prepare(kPort);
    for (std::size_t i = 0; i < 1000; ++i) record.spiRomImage[i] = static_cast<std::uint8_t>(i * 7 + 1);
    record.spiRomImageSize = 1000;
    std::vector<std::uint32_t> programmed;   // bytes of each program command
    simdrive::SimulatedDrive& drive = *ports->simulation().Drive(kPort);
    drive.SetCommandObserver([&](const simdrive::NvmeCommand& c, std::size_t) {
        if (c.Opcode() == 0xC1 && c.SubOperation() == 0x94) programmed.push_back(c.Cdw10() * 4);
    });
    auto context = ports->Context(record);
    ASSERT_TRUE(DllDownloadSpi(*context)) << int(record.apiCode);
    EXPECT_EQ(record.flowOutcome, FlowOutcome::Passed);
    EXPECT_EQ(record.resultWord, kResultPassed);
    EXPECT_EQ(context->worker.statusText, "Download SPI Pass");
    EXPECT_EQ(programmed, std::vector<std::uint32_t>{1024});

    simdrive::FaultSettings faults;
    faults.errorStatus = 0x0006;
    faults.errorOn = {0xC1, 0x94};
    drive.SetFaults(faults);
    programmed.clear();
    EXPECT_FALSE(DllDownloadSpi(*context));
    EXPECT_EQ(programmed.size(), 1u);
    EXPECT_EQ(record.apiCode, 0x1E);
    EXPECT_EQ(record.flowOutcome, FlowOutcome::Failed);
    EXPECT_EQ(context->worker.statusText, "Download SPI Fail");

    // Without an image nothing is programmed.
    drive.SetFaults({});
    programmed.clear();
    record.spiRomImageSize = 0;
    EXPECT_FALSE(DllDownloadSpi(*context));
    EXPECT_TRUE(programmed.empty());
    drive.SetCommandObserver({});
}

}  // namespace
}  // namespace fabtool::engine::testing
