// QC of drives the normal MP flow itself made: a port prepared from the demo product with the
// options that switch QC's checks on runs the whole flow on its simulated drive through the real
// libraries (QC as its step 8), then the QC-only job passes on the finished drive. One changed
// byte of the record on the drive per checked row gives that row's sub code. SN-indicator mode 2
// runs the same way with the station's identities; the SPI-ROM job runs through the library.
#include <gtest/gtest.h>

#include <cstring>

#include "FlowDispatch.h"
#include "MpInfo.h"
#include "MpInfoFlash.h"
#include "QcCheckedRows.h"
#include "QcFlow.h"
#include "SimulatedPorts.h"

namespace fabtool::engine::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Trimmed(std::string text) {
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class NormalFlowQc : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = SimulatedPorts::Open();
        ASSERT_TRUE(opened) << opened.error();
        ports = std::move(*opened);
        records = MakePortRunRecords();
        FlowSettings& s = ports->settings();
        // The drive is formatted after the run, which also takes the final device-information
        // update (its module is not in this build).
        s.form.formatChecked = true;
        s.procedure.DoQC = 1;
        // QC's light-switch rows: the CID page in force and shown.
        s.procedure.ModifyISPCID = 1;
        s.system.ShowModifyISPCID = 1;
        // The thermal-throttle panel shown with its box ticked: the MT values are written and
        // checked.
        ports->controls().mpInfo.thermalThrottleVisible = true;
        ports->controls().mpInfo.enThermalThrottleChecked = true;
        s.form.thermalThrottleInForce = true;
        // The SMART temperature shown: option and value are written and checked.
        s.system.ShowSmartTemperature = 1;
        ports->controls().mpInfo.smartTemperatureOffsetVisible = true;
        ports->controls().mpInfo.smartTemperatureVisible = true;
        s.procedure.SmartTemperatureOption = 1;
        std::strcpy(s.procedure.SmartTemperatureValue, "72");
        // The station names its flash clock, "200 Mhz", whose preset gives the PS0 flash clock
        // the configuration holds (index 3, 200 MHz), and shows the power/clock panel: the
        // drive-setting table in the record stores the clock that panel shows. (With the panel
        // hidden the table keeps the light-switch template's clock, which QC would judge against
        // the same setting.)
        ASSERT_EQ(s.procedure.PS0FlashClock, 3);
        s.procedure.FlashClock = 3;
        ports->controls().mpInfo.powerClockVisible = true;
        ports->controls().driveSetting.powerClockVisible = true;
        ports->controls().driveSetting.ps0FlashClockText = "200";
        std::string why;
        ASSERT_TRUE(ports->ExportProduct(&why)) << why;
    }

    PortRunRecord& Prepare(int port) {
        PortRunRecord& record = (*records)[static_cast<std::size_t>(port)];
        std::string why;
        EXPECT_TRUE(ports->PreparePort(record, port, &why)) << why;
        return record;
    }

    // The port's whole MP run as the worker starts it.
    bool RunNormalFlow(PortRunRecord& record) {
        auto context = ports->Context(record);
        const bool passed = RunInitFlow(*context, InitFlow::DllInitialFlow);
        failText = context->worker.failText + " " + context->worker.flowErrorText;
        return passed;
    }

    bool RunQcOnly(PortRunRecord& record) {
        record.subCode = 0;
        auto context = ports->Context(record);
        const bool passed = QcOnlyFlow(*context);
        failText = context->worker.failText;
        return passed;
    }

    // Rewrites the record in the drive's MP-information block as the serial change does: on the
    // test firmware, through the drive's own page commands; the drive's own firmware answers
    // from that block when it is back.
    void WriteRecord(PortRunRecord& record, const images::MpInfo& mpInfo) {
        VX4810QT& device = *record.device;
        std::vector<std::uint8_t> driveInfo(2048, 0);
        ASSERT_EQ(device.ReadDriveInfo(driveInfo), 0);
        ASSERT_EQ(device.ResetCpu(true), 0);
        ASSERT_TRUE(device.DownloadMpispInChunks(Bytes(65536, 0x4D)));
        auto context = ports->Context(record);
        ASSERT_TRUE(WriteMpInfoByDevice(*context, device, driveInfo, mpInfo));
        ASSERT_EQ(device.ResetCpu(false), 0);
    }

    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
    std::unique_ptr<SimulatedPorts> ports;
    std::unique_ptr<PortRunRecords> records;
    std::string failText;
};

TEST_F(NormalFlowQc, ADriveTheFlowMadePassesQcAndEachChangedRowGivesItsSubCode) {
    PortRunRecord& record = Prepare(4);
    ASSERT_TRUE(RunNormalFlow(record)) << failText << " " << std::hex << int(record.majorCode) << "/"
                                       << int(record.subCode);
    EXPECT_EQ(record.qcStatus, kStepStarted) << "QC ran as the flow's own step and passed";
    EXPECT_TRUE(RunQcOnly(record)) << failText << " sub 0x" << std::hex << int(record.subCode);
    EXPECT_EQ(record.majorCode, kQcMajor);
    EXPECT_EQ(record.flowOutcome, FlowOutcome::Passed);

    images::MpInfo onDrive{};
    ASSERT_EQ(record.device->ReadMpInfo(onDrive), 0);
    EXPECT_EQ(onDrive, record.mpInfoRecord);
    // The drive reports its EUI-64 from the same record, so a changed one still matches: it is not a row.
    for (const testing::QcCheckedRow& row : testing::kQcCheckedRows) {
        SCOPED_TRACE(::testing::Message() << "byte " << row.at << " ^ 0x" << std::hex << int(row.flip));
        images::MpInfo changed = onDrive;
        changed[row.at] ^= row.flip;
        WriteRecord(record, changed);
        EXPECT_FALSE(RunQcOnly(record));
        EXPECT_EQ(record.subCode, row.sub) << failText;
    }
    // The record as the flow left it passes again.
    WriteRecord(record, onDrive);
    EXPECT_TRUE(RunQcOnly(record)) << failText;
}

// SN-indicator mode 2: the station's row gives the drive its serial and model; the flow reads the
// record back from flash after QC, and the QC-only job judges the drive by the same row.
TEST_F(NormalFlowQc, SnIndicatorModeTwoDrivesPassQcByTheirStationRow) {
    constexpr int kPort = 7;
    FlowSettings& s = ports->settings();
    s.system.ENSNINDICATOR = 2;
    // The serial is as long as the configuration's serials: the length rule still holds.
    const std::string serial = "ST" + std::string(static_cast<std::size_t>(s.procedure.SNINDEX + 4) - 2, '7');
    const std::string model = "STATION MODEL TWO";
    settings::SnIndicatorRow& station = s.snIndicatorTable[kPort];
    std::strcpy(station.serialNumber, serial.c_str());
    std::strcpy(station.modelName, model.c_str());
    // Start hands the builder the same rows.
    const auto rows = images::SnIndicatorRowsOf(s.snIndicatorTable);
    ports->services().snIndicatorTable = &rows;

    PortRunRecord& record = Prepare(kPort);
    ASSERT_NE(std::string(TextOf(record.portSerial)), serial) << "the port's own serial is the configuration's";
    ASSERT_TRUE(RunNormalFlow(record)) << failText << " " << std::hex << int(record.majorCode) << "/"
                                       << int(record.subCode);
    EXPECT_EQ(Trimmed(record.device->GetSerialNumber()), serial);
    EXPECT_EQ(Trimmed(record.device->GetModelName()), model);
    // What the flow read back from the record on flash after QC: the PSID text (5088) and the
    // spare count (6404).
    EXPECT_EQ(std::memcmp(record.mpInfoIdText.data(), record.mpInfoRecord.data() + 5088, 32), 0);
    EXPECT_EQ(record.spareCount, images::GetU16(record.mpInfoRecord, 6404));

    EXPECT_TRUE(RunQcOnly(record)) << failText << " sub 0x" << std::hex << int(record.subCode);
    // A drive whose row names another model fails on it.
    std::strcpy(station.modelName, "ANOTHER MODEL");
    EXPECT_FALSE(RunQcOnly(record));
    EXPECT_EQ(record.subCode, 0x50);
    EXPECT_EQ(failText, "QC:Model Name not match");
}

// [FUNCTION] ForcePS0Clock with the power/clock panel shown: the writer puts the forced clock
// into the PS0 LDPC and flash clock fields, and QC takes it there (as its own step and alone);
// any other value in those fields still fails.
TEST_F(NormalFlowQc, AForcedPs0ClockPassesQc) {
    ports->settings().system.ForcePS0Clock = 300;
    PortRunRecord& record = Prepare(2);
    ASSERT_EQ(images::GetU16(record.mpInfoRecord, 932), 300);
    ASSERT_TRUE(RunNormalFlow(record)) << failText << " " << std::hex << int(record.majorCode) << "/"
                                       << int(record.subCode);
    EXPECT_TRUE(RunQcOnly(record)) << failText;
    for (const auto& [at, sub] : {std::pair<std::size_t, int>{930, 0x66}, {932, 0x67}}) {
        images::MpInfo changed = record.mpInfoRecord;
        changed[at] ^= 0x01;
        WriteRecord(record, changed);
        EXPECT_FALSE(RunQcOnly(record));
        EXPECT_EQ(record.subCode, sub) << at;
    }
}

}  // namespace
}  // namespace fabtool::engine::testing
