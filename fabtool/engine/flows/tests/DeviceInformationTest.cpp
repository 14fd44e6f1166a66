// The worker's trace log, the final device-information update and the Zov result, against a
// small fake library; the too-much-bad report and the GPIO flags of the normal run's checks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "DeviceInformation.h"
#include "DriveChecks.h"
#include "FlowSteps.h"
#include "TempDir.h"
#include "platform/Clock.h"

namespace fabtool::engine {
namespace {

// Binary mode keeps the \r\n pairs as they were written, so the logs can be compared byte for
// byte. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the fake library answers.
struct DriveAnswers {
    // 0 means the library did not answer its version; the label and info texts then come from the
    // port's record instead of the drive.
    std::uint8_t version = 1;
    bool identifyFails = false;
    bool driveInfoFails = false;
    std::uint8_t runMode = 2;
    bool rdtTag = false;   // drive information shows RDT firmware
};
// The exports are plain function pointers, so their lambdas cannot capture the fixture and reach
// the answers through this global. It must be set before an export is called; SetUp points it at
// the fixture's own member, and TearDown clears it before that member is gone.
DriveAnswers* g_drive = nullptr;

// Fills in just the four exports that the device-information tests lean on. Each one reads g_drive
// at the time of the call, so a test can change an answer between two calls without building the
// library again.
TestLibraryExports IdentityLibrary() {
    TestLibraryExports e;
    e.dll_VTLGetFabprobeDllVersion = [](char* buffer) -> std::uint8_t {
        std::memcpy(buffer, "FP10000001", 10);
        return g_drive->version;
    };
    e.dll_VtlNVMeIdentifyDevice = [](DriveRef, std::uint8_t* id, std::uint32_t, std::uint32_t, std::uint8_t,
                                     std::uint8_t*) -> std::uint8_t {
        if (g_drive->identifyFails) return 0;
        // The offsets follow the NVMe Identify Controller layout: serial number at 4, model at 24,
        // firmware revision at 64. The serial fills its 20-byte field with one trailing space, and
        // that space is still there at the end of the expected label.
        std::memcpy(id + 4, "SIMSERIAL0000000001 ", 20);
        std::memcpy(id + 24, "VX4810 DEMO DRIVE", 17);
        std::memcpy(id + 64, "FW123456", 8);
        return 1;
    };
    e.dll_VtlPtestReadDriveInfo = [](DriveRef, std::uint8_t* info, std::uint32_t, std::uint8_t*) -> std::uint8_t {
        if (g_drive->driveInfoFails) return 0;
        // Two little-endian 16-bit counts: 0x34, 0x12 reads back as 0x1234 initial bad blocks, and
        // 0x07, 0x00 as a total of 7.
        info[60] = 0x34;
        info[61] = 0x12;
        info[62] = 0x07;
        info[63] = 0x00;
        // The tag turns run mode 2 from "ISP" into "RDT"; the mode number alone does not tell the
        // two apart.
        if (g_drive->rdtTag) std::memcpy(info + 518, "RDT", 3);
        return 1;
    };
    e.dll_VtlPtestCheckRunMode = [](DriveRef, std::uint8_t* mode, std::uint8_t*) -> std::uint8_t {
        *mode = g_drive->runMode;
        return 1;
    };
    return e;
}

class DeviceInformation : public ::testing::Test {
protected:
    // The record's texts differ from the ones the fake drive reports, so each expected string
    // shows which of the two sources was used.
    void SetUp() override {
        answers_ = DriveAnswers{};
        g_drive = &answers_;
        record_ = std::make_unique<PortRunRecord>();
        record_->portIndex = 2;
        CopyText(record_->portSerial, "DM0000000003");
        CopyText(record_->modelNameText, "Demo Model 120G");
        CopyText(record_->fwRevisionText, "DEMOFW01");
        CopyText(record_->ppidText, "PPID-3");
        CopyText(record_->psidText, "PSID-3");
        // Joining an empty path adds the trailing separator, so file names can be appended to the
        // folder string directly.
        settings_.toolFolder = (tool_.path() / "").string();
        // Added to the zero-based port index for display: index 2 is shown as [Port3], while the
        // trace log's file name keeps Port2.
        settings_.system.StartPortIndex = 1;
    }
    void TearDown() override { g_drive = nullptr; }

    DriveAnswers answers_;
    TestLibraryExports dll_ = IdentityLibrary();
    std::unique_ptr<PortRunRecord> record_;
    FlowSettings settings_;
    TempDir tool_;
};

TEST_F(DeviceInformation, ThePanelShowsWhatTheDriveReports) {
    FlowContext context(*record_, dll_, settings_);
    DeviceInformationView view;
    // With a library version of 1 the texts come from the identify data. The same call also stores
    // the model, firmware revision and bad-block counts in the record.
    ASSERT_TRUE(UpdateDeviceInformation(context, view));
    EXPECT_EQ(view.deviceLabel, "[Port3]FW Rev:FW123456\rMN:VX4810 DEMO DRIVE\rSN:SIMSERIAL0000000001 ");
    EXPECT_EQ(std::string(record_->identifyModel), "VX4810 DEMO DRIVE");
    EXPECT_EQ(std::string(record_->identifyFwRevision), "FW123456");
    EXPECT_EQ(record_->initialBadBlockCount, 0x1234);
    EXPECT_EQ(record_->totalFBlockBad, 7);
    // No device object: the capacity reads 0; a 4-slot fixture numbers disks from 0.
    EXPECT_EQ(view.infoText, "VX4810 DEMO DRIVE\n\rDisk2:0GB\n\r ");
    EXPECT_EQ(view.modeText, "ISP");

    // A library that does not answer its version leaves the texts to the record.
    answers_.version = 0;
    // With 12 slots the disk number is one higher than with 4, so port index 2 becomes Disk3
    // instead of Disk2.
    record_->fixtureSlotCount = 12;
    ASSERT_TRUE(UpdateDeviceInformation(context, view));
    EXPECT_EQ(view.deviceLabel, "[Port3]FW Rev:DEMOFW01\rMN:Demo Model 120G\rSN:DM0000000003");
    EXPECT_EQ(view.infoText, "Demo Model 120G\n\rDisk3:0GB\n\r ");
}

TEST_F(DeviceInformation, RunModesAndProductLevelMarks) {
    // With the product level off, the run mode and the RDT tag choose the text and the background.
    // With it on, the grade takes over: the last four cases all run in mode 2, yet none of them
    // shows "ISP". RTBB is the one case here that also colours the device font.
    const struct {
        const char* name;
        std::uint8_t mode;
        bool rdt;
        bool productLevel;
        std::int32_t grade;
        const char* text;
        int background, modeFont, statusFont, deviceFont;
    } cases[] = {
        {"boot ROM", 0, false, false, 0, "ROM", kColourGrey, kColourWhite, kColourNone, kColourNone},
        {"test firmware", 1, false, false, 0, "MPISP", kColourGrey, kColourWhite, kColourNone, kColourNone},
        {"ISP firmware", 2, false, false, 0, "ISP", kColourBlack, kColourWhite, kColourNone, kColourNone},
        {"RDT firmware", 2, true, false, 0, "RDT", kColourBlue, kColourWhite, kColourNone, kColourNone},
        {"unknown mode", 7, false, false, 0, "Unknown", kColourButtonFace, kColourBlack, kColourNone, kColourNone},
        {"grade S", 2, false, true, 4, "S", kColourButtonFace, kColourBlack, kColourGreen, kColourNone},
        {"grade C", 2, false, true, 2, "C", kColourButtonFace, kColourBlack, kColourYellow, kColourNone},
        {"failed grade", 2, false, true, 6, "", kColourButtonFace, kColourBlack, kColourRed, kColourNone},
        {"RTBB", 2, false, true, 7, "RTBB", kColourButtonFace, kColourRed, kColourBlack, kColourRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers_.runMode = c.mode;
        answers_.rdtTag = c.rdt;
        settings_.system.EnableProductLevel = c.productLevel ? 1 : 0;
        record_->rdtGrade = c.grade;
        // A new context for each case starts with an empty error text, so the check at the end of
        // the loop speaks for this case alone. The record is shared, which is why the grade is set
        // again every time.
        FlowContext context(*record_, dll_, settings_);
        DeviceInformationView view;
        ASSERT_TRUE(UpdateDeviceInformation(context, view));
        EXPECT_EQ(view.modeText, c.text);
        EXPECT_EQ(view.modeBackground, c.background);
        EXPECT_EQ(view.modeFont, c.modeFont);
        EXPECT_EQ(view.statusFont, c.statusFont);
        EXPECT_EQ(view.deviceFont, c.deviceFont);
        EXPECT_TRUE(context.worker.flowErrorText.empty()) << "the record read for the label fails nothing";
    }
}

// Both failures share major code 0x63 and differ in sub and API code: 0x24/0x1C for identify,
// 0x25/0x1D for the drive information. The second case lets identify succeed, so it shows that the
// update goes on to the drive information and that a half-finished one is not shown either.
TEST_F(DeviceInformation, TheFinalUpdateFailsWithItsCodesAndShowsNothing) {
    const struct {
        const char* name;
        bool identifyFails, driveInfoFails;
        std::uint8_t sub, api;
    } cases[] = {{"identify", true, false, 0x24, 0x1C}, {"drive information", false, true, 0x25, 0x1D}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers_.identifyFails = c.identifyFails;
        answers_.driveInfoFails = c.driveInfoFails;
        // Drops work buffers left by the case before, so that both cases start from the same
        // state.
        record_->buffers.Free();
        int shown = 0;
        FlowServices services;
        services.showDeviceInformation = [&](const DeviceInformationView&) { ++shown; };
        FlowContext context(*record_, dll_, settings_, services);
        EXPECT_FALSE(RequestDeviceInfoUpdate(context));
        EXPECT_EQ(record_->majorCode, 0x63);
        EXPECT_EQ(record_->subCode, c.sub);
        EXPECT_EQ(record_->apiCode, c.api);
        EXPECT_EQ(shown, 0);
    }
    // A passing update reaches the panel once, for this port.
    answers_ = DriveAnswers{};
    std::vector<DeviceInformationView> shown;
    FlowServices services;
    services.showDeviceInformation = [&](const DeviceInformationView& view) { shown.push_back(view); };
    FlowContext context(*record_, dll_, settings_, services);
    EXPECT_TRUE(RequestDeviceInfoUpdate(context));
    ASSERT_EQ(shown.size(), 1u);
    // The view carries the zero-based port index, not the number printed in the label.
    EXPECT_EQ(shown[0].port, 2);
}

// The last read of the drive information at the end of a run is not judged: a failed read
// leaves the port's codes as the run left them.
TEST_F(DeviceInformation, TheLastDriveInformationIsReadWithoutJudging) {
    FlowContext context(*record_, dll_, settings_);
    EXPECT_TRUE(RereadDriveInfo(context));
    // Byte 61 is one the fake library fills in, so finding 0x12 there proves that the block
    // reached the record.
    EXPECT_EQ(record_->lastDriveInfo[61], 0x12);
    answers_.driveInfoFails = true;
    record_->lastDriveInfo.fill(0);
    // The return value is the one sign of failure checked here; the codes must still be 0
    // afterwards.
    EXPECT_FALSE(RereadDriveInfo(context));
    EXPECT_EQ(record_->majorCode, 0);
    EXPECT_EQ(record_->subCode, 0);
}

TEST_F(DeviceInformation, TheZovPanelShowsPassOrTheCodes) {
    record_->majorCode = 0x30;
    record_->subCode = 0x08;
    ZovResultView view = MakeZovResultView(*record_);
    EXPECT_FALSE(view.passed);
    // Both codes are printed in hexadecimal, and a one-digit sub code is padded with a space: 0x30
    // and 0x08 give "30/ 8".
    EXPECT_EQ(view.text, "Error:30/ 8");
    EXPECT_EQ(view.panelColour, kColourRed);
    EXPECT_EQ(view.textColour, kColourWhite);
    // The sub code alone decides between pass and error: the major code is still 0x30 here, and
    // the panel shows "Pass".
    record_->subCode = 0;
    std::vector<ZovResultView> shown;
    FlowServices services;
    services.showZovResult = [&](const ZovResultView& v) { shown.push_back(v); };
    FlowContext context(*record_, dll_, settings_, services);
    ShowZovResult(context);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Pass");
    EXPECT_EQ(shown[0].panelColour, kColourLime);
    EXPECT_EQ(shown[0].textColour, kColourGreen);
}

TEST_F(DeviceInformation, TheTraceLogOfADayGrowsAndAQenLogStartsAgain) {
    // The day in the log's file name comes from the clock, so the fake one has to be in place
    // before a log is opened.
    platform::FakeClock clock(platform::LocalTime{2026, 12, 17, 9, 0, 0, 0, 4});
    platform::ScopedClock clockScope(clock);
    const auto path = tool_.path() / "Log File" / "Trace" / "20261217_Port2_Trace.txt";
    // Opening the log writes this block of serial, PPID and PSID from the record, ahead of any
    // trace line.
    const std::string identity = "\r\n*** Device SN:DM0000000003 ***\r\n\r\n*** Device PPID:PPID-3 ***\r\n"
                                 "\r\n*** Device PSID:PSID-3 ***\r\n";
    {
        FlowContext context(*record_, dll_, settings_);
        OpenPortTraceLog(context);
        EXPECT_TRUE(context.worker.tracePath.empty()) << "no trace log unless asked for";
    }
    record_->traceLog = 1;
    // Two contexts stand for two runs on the same day. The second opening appends: the file header
    // stays single, while the identity block is written once for each run.
    for (int run = 0; run < 2; ++run) {
        FlowContext context(*record_, dll_, settings_);
        OpenPortTraceLog(context);
        EXPECT_EQ(context.worker.tracePath, path.string());
        context.Trace("Step1: Download MPISP\r\n");
    }
    const std::string run = identity + "Step1: Download MPISP\r\n";
    EXPECT_EQ(ReadAll(path), kTraceLogHeader + run + run);

    settings_.system.SaveQENLog = 1;
    settings_.system.ENLINUXDEBUG = 2;
    const auto commandLog = tool_.path() / "Port2_CMD.log";
    FlowContext context(*record_, dll_, settings_);
    // Must be set before the log is opened, because the identity block is copied to the command
    // log as well as the later trace lines.
    context.worker.commandLogPath = commandLog.string();
    OpenPortTraceLog(context);
    context.Trace("Step1: Download MPISP\r\n");
    // With these two settings the day's file is begun anew, so it holds the header and one run
    // instead of three runs. The command log receives the same run without the header.
    EXPECT_EQ(ReadAll(path), kTraceLogHeader + run);
    EXPECT_EQ(ReadAll(commandLog), run) << "every trace line is copied to the command log";
}

TEST(DriveChecks, TheTooMuchBadReportListsEachChannelAndCe) {
    TempDir tool;
    auto record = std::make_unique<PortRunRecord>();
    record->portIndex = 5;
    CopyText(record->portSerial, "../SN:7");
    // The values show that the report turns the array round, with channels as columns: CE1 of CH2
    // is index 2 x 4 + 1 = 9, printed as 090.
    for (int i = 0; i < 16; ++i) record->badBlocksPerChCe[static_cast<std::size_t>(i)] = i * 10;   // channel x 4 + CE
    const std::string folder = (tool.path() / "").string();
    ASSERT_TRUE(WriteTooMuchBadReport(folder, *record));
    ASSERT_TRUE(WriteTooMuchBadReport(folder, *record));
    const std::string once =
        "Each CH/CE Total Physical Bad Block :\r\n     CH0     CH1     CH2     CH3\r\n"
        "CE0  000     040     080     120     \r\n"
        "CE1  010     050     090     130     \r\n"
        "CE2  020     060     100     140     \r\n"
        "CE3  030     070     110     150     \r\n";
    // The characters of the serial that could change the path become underscores: "../SN:7" turns
    // into "___SN_7", which follows the separator after Port5.
    EXPECT_EQ(TooMuchBadReportPath(folder, *record), folder + "Log File/Port5____SN_7_TooMuchBad.txt");
    EXPECT_EQ(ReadAll(TooMuchBadReportPath(folder, *record)), once + once) << "a second report is appended";
}

TEST(DriveChecks, GpioFlagsAreOnlyEverSet) {
    // Static, so that the lambda can read it without a capture and still convert to a plain
    // function pointer.
    static std::uint8_t flags = 0;
    TestLibraryExports dll;
    dll.dll_VtlPtestReadDriveInfo = [](DriveRef, std::uint8_t* info, std::uint32_t, std::uint8_t*) -> std::uint8_t {
        info[208] = flags;
        return 1;
    };
    auto record = std::make_unique<PortRunRecord>();
    // Bits 0 and 3 (mask 0x09) are the ones taken over from the drive, and they are ORed into the
    // table. 0xF6 has every bit except those two and so adds nothing; a drive value of 0x00 leaves
    // an earlier 0x09 standing.
    const struct {
        std::uint8_t driveInfo, before, after;
    } cases[] = {{0x00, 0x00, 0x00}, {0x08, 0x00, 0x08}, {0x01, 0x00, 0x01}, {0xF6, 0x00, 0x00}, {0x00, 0x09, 0x09}};
    for (const auto& c : cases) {
        flags = c.driveInfo;
        // Set before each call because the function keeps what it finds there; otherwise the flags
        // of one case would leak into the next.
        record->driveSettingTable[4 * 27] = c.before;
        DriveInfoGpioFlags(dll, *record);
        EXPECT_EQ(record->driveSettingTable[4 * 27], c.after) << int(c.driveInfo);
    }
}

}  // namespace
}  // namespace fabtool::engine
