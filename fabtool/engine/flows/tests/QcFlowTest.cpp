// QC reads back what the record writer encodes: the MP information built by the per-port builder
// from Config/Demo.ini (with the options that switch QC's checks on) is written onto a simulated
// drive with the controller's own commands, as the MP run leaves it, and QC passes; one changed
// byte per checked row then gives that row's sub code. The capacity rule as a table.
#include <gtest/gtest.h>

#include <cstring>

#include "BuildPortMpInfo.h"
#include "DemoToolFolder.h"
#include "FlowSteps.h"
#include "MpInfo.h"
#include "OneSimulatedPort.h"
#include "QcCheckedRows.h"
#include "QcFlow.h"
#include "SaveFileForLinuxBin.h"

namespace fabtool::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using images::testing::DemoToolFolder;

// The demo product's flash part, so the drive information names the part the configuration does.
const char* kDemoPart =
    "[FlashPart.DemoTLC]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=2\nBlocksPerPlane=64\n"
    "PagesPerBlock=64\nPageDataBytes=16384\nSpareBytes=2048\nFlashId=F1 A4 64 32 AA 04 00 00\n";

// The demo product exported, one port built from it as Start does, with QC's checks switched on:
// the CID page in force, the thermal-throttle panel shown and ticked, the SMART temperature shown.
// The station names its flash clock: 200 MHz, the clock the light switch's PS0 flash clock (index
// 3) gives the drive-setting table, and the one QC expects for the demo part's maker anyway.
struct DemoPort : DemoToolFolder {
    images::PortBuildControls controls;
    images::PortBuildServices services;
    images::BarcodeTables barcodes;
    std::array<images::SnIndicatorRow, 12> snTable;
    std::unique_ptr<PortRunRecord> port = std::make_unique<PortRunRecord>();

    DemoPort() {
        system.ShowModifyISPCID = 1;
        settings.FlashClock = 3;
        system.ShowSmartTemperature = 1;
        settings.SmartTemperatureOption = 1;
        std::strcpy(settings.SmartTemperatureValue, "72");
        controls.mpInfo.thermalThrottleVisible = true;
        controls.mpInfo.enThermalThrottleChecked = true;
        images::ExportInputs in;
        in.load.toolFolder = path();
        in.load.flashListText = images::kDemoFlashPart;
        in.mpInfoControls = controls.mpInfo;
        auto exported = images::SaveFileForLinuxBin(*images, settings, system, in);
        EXPECT_TRUE(exported.ok);
        controls.snStart = "DM0000000001";
        controls.snMask = "DM##########";
        services.toolFolder = path();
        services.barcodes = &barcodes;
        services.snIndicatorTable = &snTable;
        for (auto& row : snTable) row.serial = "DEFAULT";
        port->portIndex = 0;
        port->showSmartTemperature = 1;
        auto t = settings;
        auto s = system;
        const auto built = images::BuildPortMpInfo(*port, *images, t, s, controls, services);
        EXPECT_EQ(built.result, 1) << ::testing::PrintToString(built.messages);
        settings = t;
        system = s;
    }
};

class QcRoundTrip : public ::testing::Test {
protected:
    QcRoundTrip() : drive(kDemoPart, "RunMode=FinalFW\n") {
        // The drive's port runs with the built record and the settings the builder left.
        drive.record->portSerial[0] = 0;
        CopyText(drive.record->portSerial, TextOf(demo.port->portSerial));
        CopyText(drive.record->fwRevisionText, TextOf(demo.port->fwRevisionText));
        drive.record->showSmartTemperature = 1;
        drive.settings.procedure = demo.settings;
        drive.settings.system = demo.system;
        drive.settings.form.thermalThrottleInForce = true;
        drive.settings.form.diskSizeIndex = -1;
        mpisp.assign(65536, 0x4D);
    }

    // What the MP run does with the record: the MPISP firmware takes it, and the drive restarts
    // into its own firmware, which names itself from it.
    void WriteToDrive(const images::MpInfo& record) {
        VX4810QT& device = drive.device();
        ASSERT_EQ(device.ResetCpu(true), 0);
        ASSERT_TRUE(device.DownloadMpispInChunks(mpisp));
        ASSERT_EQ(device.WriteMpInfo(record), 0);
        ASSERT_EQ(device.ResetCpu(false), 0);
        ASSERT_EQ(drive.drive().runMode(), simdrive::RunMode::FinalFirmware);
    }

    bool Qc() {
        drive.record->subCode = 0;
        FlowContext context = drive.Context();
        const bool passed = DoQc(context);
        failText = context.worker.failText;
        return passed;
    }

    DemoPort demo;
    testing::OneSimulatedPort drive;
    Bytes mpisp;
    std::string failText;
};

TEST_F(QcRoundTrip, TheWrittenRecordPassesQcAndTheQcOnlyJob) {
    WriteToDrive(demo.port->mpInfoRecord);
    EXPECT_TRUE(Qc()) << failText << " sub 0x" << std::hex << int(drive.record->subCode);
    FlowContext context = drive.Context();
    EXPECT_TRUE(QcOnlyFlow(context)) << context.worker.failText;
    EXPECT_EQ(drive.record->majorCode, kQcMajor);
    EXPECT_EQ(drive.record->flowOutcome, FlowOutcome::Passed);
}

TEST_F(QcRoundTrip, OneChangedByteOfACheckedRowGivesThatRowsSubCode) {
    for (const testing::QcCheckedRow& row : testing::kQcCheckedRows) {
        SCOPED_TRACE(::testing::Message() << "byte " << row.at << " ^ 0x" << std::hex << int(row.flip));
        images::MpInfo record = demo.port->mpInfoRecord;
        record[row.at] ^= row.flip;
        WriteToDrive(record);
        EXPECT_FALSE(Qc());
        EXPECT_EQ(drive.record->subCode, row.sub) << failText;
    }
}

// The drive names itself from the same record, so its identity rows are changed on the side of
// what the port expects.
TEST_F(QcRoundTrip, TheIdentityRowsCompareTheDriveWithWhatThePortExpects) {
    WriteToDrive(demo.port->mpInfoRecord);
    struct Case {
        const char* name;
        std::function<void(FlowSettings&, PortRunRecord&)> change;
        std::uint8_t sub;
        const char* text;
    };
    const Case cases[] = {
        {"model", [](FlowSettings& s, PortRunRecord&) { s.procedure.ModelName[3] ^= 1; }, 0x50, "QC:Model Name not match"},
        {"serial", [](FlowSettings&, PortRunRecord& r) { r.portSerial[5] ^= 1; }, 0x52, "QC:Serial Number not match"},
        {"length", [](FlowSettings& s, PortRunRecord&) { s.procedure.SNINDEX += 1; }, 0x51, "QC:Serial Number length wrong"},
        {"revision", [](FlowSettings&, PortRunRecord& r) { r.fwRevisionText[0] ^= 1; }, 0x53,
         "QC:Fw Revision not match(original)"},
        {"configured revision", [](FlowSettings& s, PortRunRecord&) { std::strcpy(s.procedure.FWRevision, "OTHER"); },
         0x53, "QC:Fw Revision not match"},
        {"EUI-64 order", [](FlowSettings& s, PortRunRecord&) { s.system.ChannelFW2 = 1; }, 0x6C, "QC:EUI64 not match"},
        {"capacity", [](FlowSettings& s, PortRunRecord&) { s.procedure.DiskSize = "512GB"; }, 0x55, "QC:disk size not match"},
    };
    const FlowSettings original = drive.settings;
    const std::string serial(TextOf(drive.record->portSerial));
    const std::string revision(TextOf(drive.record->fwRevisionText));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive.settings = original;
        CopyText(drive.record->portSerial, serial);
        CopyText(drive.record->fwRevisionText, revision);
        c.change(drive.settings, *drive.record);
        EXPECT_FALSE(Qc());
        EXPECT_EQ(drive.record->subCode, c.sub);
        EXPECT_EQ(failText, c.text);
    }
}

TEST_F(QcRoundTrip, WithoutTheCidPageQcEndsAfterTheFlashClockCheck) {
    images::MpInfo record = demo.port->mpInfoRecord;
    record[532] ^= 0x01;
    WriteToDrive(record);
    drive.settings.system.ShowModifyISPCID = 0;
    EXPECT_TRUE(Qc()) << failText;
    drive.settings.system.PS0FlashClockChk = 1;
    EXPECT_FALSE(Qc());
    EXPECT_EQ(drive.record->subCode, 0x74);
}

TEST(QcDiskSize, ExpectedSectorsByCapacityMethod) {
    struct Case {
        std::int32_t method;
        const char* diskSize;
        const char* manual;
        int listIndex;
        std::uint64_t sectors;
    };
    const Case cases[] = {
        {0, "120GB", "", 0, 0},
        {1, "1TB", "", 0, 1953504ull * 974 + 97696368},
        {1, "120GB", "", 0, 1953504ull * 70 + 97696368},
        {1, "2048", "", 0, 0},
        {2, "", "1000215216", 0, 1000215216},
        {3, "", "256", 0, 1953504ull * 206 + 97696368},
        {4, "", "", 0, 1953504ull * 63 / 2 + 97696368},
        {4, "", "", 3, 1953504ull * 600 + 97696368},
        {4, "", "", 4, 0},
        {4, "", "", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.method << " " << c.diskSize << c.manual << " " << c.listIndex);
        auto t = std::make_unique<settings::TestProcedureStruct>();
        t->CapacityMethod = c.method;
        t->DiskSize = c.diskSize;
        std::strcpy(t->ManualSize, c.manual);
        EXPECT_EQ(ExpectedDiskSectors(*t, c.listIndex), c.sectors);
    }
}

TEST(QcOnlyFlow, ADriveNotRunningItsOwnFirmwareFailsBeforeQc) {
    testing::OneSimulatedPort port(kDemoPart, "RunMode=MPISP\n");
    FlowContext context = port.Context();
    EXPECT_FALSE(QcOnlyFlow(context));
    EXPECT_EQ(port.record->majorCode, kQcMajor);
    EXPECT_EQ(port.record->subCode, 0x1E);
    EXPECT_EQ(port.record->flowOutcome, FlowOutcome::Failed);
}

}  // namespace
}  // namespace fabtool::engine
