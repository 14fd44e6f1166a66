// The export set's library steps on one drive: the parameter table handed back, each step's
// failure recorded with the report block's two numbers while the later steps still run, the
// boot ROM told apart, and the report block stating its size to every export.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ExportDriveStage.h"
#include "StubLibraries.h"
#include "platform/Clock.h"

namespace fabtool::engine {
namespace {

// What the hand-made exports answer; the failure paths need answers the simulation never gives.
struct Answers {
    // The value 1 stands for success in every export here, so a fresh Answers{} describes a drive
    // on which each step passes. A failure case only has to turn one field to 0.
    std::uint8_t connectivity = 1, chCeMap = 1, paramTable = 1, romRead = 1;
    std::string romTag;
    std::uint8_t romFlags = 0;
    std::vector<std::string> calls;
    std::vector<std::uint32_t> statedSizes;
    // Holds the handle of the latest call only, since each export overwrites it through Seen.
    DriveRef drive = nullptr;
    bool resetSeen = false;
};
// The exports are plain function pointers and cannot capture a fixture, so their answers and
// records live at namespace scope. The state outlasts a single run, which is why SetUp and every
// loop pass assign Answers{} before running the steps again.
Answers answers;

// Common front part of every hand-made export. The two numbers differ per step (0x11/0x12,
// 0x21/0x22 and so on), so a failure text shows which step's report block it was built from.
void Seen(const char* name, DriveRef drive, std::uint8_t* report, std::uint8_t first, std::uint8_t second) {
    answers.calls.emplace_back(name);
    answers.drive = drive;
    // Read before the two bytes below are written, so the recorded size is what the caller put in
    // the block and not something this export changed.
    answers.statedSizes.push_back(StatedReportBlockSize(report));
    report[0] = first;
    report[1] = second;
}

// First link of a chain that proves the buffers are handed on: table[0] goes to map[0] here,
// ChCeMap copies map[0] to param[0], and the test finds 0x5A at the start of the returned
// parameter table.
std::uint8_t Connectivity(DriveRef drive, std::uint8_t* table, std::uint8_t* map, std::uint32_t sectors,
                          std::uint8_t* report) {
    Seen("connectivity", drive, report, 0x11, 0x12);
    EXPECT_EQ(sectors, 2u);
    map[0] = table[0];
    return answers.connectivity;
}
// The setting table is left unnamed and unread, so the value put in param[0] can only have come
// through the map that Connectivity filled.
std::uint8_t ChCeMap(DriveRef drive, std::uint8_t*, std::uint8_t* map, std::uint8_t* param, std::uint8_t* report) {
    Seen("chce", drive, report, 0x21, 0x22);
    param[0] = map[0];
    return answers.chCeMap;
}
// Touches the last byte of both buffers: the caller must supply at least 2,048 table bytes and
// 1,024 parameter bytes. A shorter copy of either would lose the 0xC3 that the tests look for at
// index 1023.
std::uint8_t TranParam(DriveRef drive, std::uint8_t* table, std::uint8_t* param, std::uint8_t* report) {
    Seen("param", drive, report, 0x31, 0x32);
    param[1023] = table[2047];
    return answers.paramTable;
}
std::uint8_t ReadRom(DriveRef drive, std::uint8_t* buffer, std::uint32_t, std::uint8_t* flags, std::uint8_t* report) {
    Seen("rom", drive, report, 0x41, 0x42);
    // Copies the tag's characters alone: "4810ROM:SVN00350" writes 16 bytes and no terminator, and
    // an empty tag writes nothing. The flags are then ORed in, so bits the caller had already set
    // stay set.
    std::memcpy(buffer, answers.romTag.data(), answers.romTag.size());
    *flags |= answers.romFlags;
    return answers.romRead;
}
// Reset has no failure answer. It reports 0/0 and sets resetSeen, which lets a test check that the
// drive was reset even after an earlier step failed.
std::uint8_t Reset(DriveRef drive, std::uint8_t, std::uint8_t* report) {
    Seen("reset", drive, report, 0, 0);
    answers.resetSeen = true;
    return 1;
}

class ExportDriveStage : public ::testing::Test {
protected:
    void SetUp() override {
        answers = Answers{};
        exports_.dll_VtlPtestFlashConnectivityTest = Connectivity;
        exports_.dll_VtlPtestSetChCeMap = ChCeMap;
        exports_.dll_VtlPtestTranDriveSettingTableToParamTable = TranParam;
        exports_.dll_VtlPtestReadRomVersion = ReadRom;
        exports_.dll_VtlPtestResetDrive = Reset;
        // Two different marks at the two ends of the table: the first travels through the map, the
        // last goes straight to the parameter step. All other bytes are zero, so a wrong offset
        // shows up as 0.
        table_[0] = 0x5A;
        table_[2047] = 0xC3;
    }
    // Runs the steps with a download callback in place of a real port. The callback records its
    // block size but no name, so answers.calls lists library exports only while statedSizes also
    // covers the download. Its numbers 0x01/0x02 turn up in the download failure text.
    ExportDriveStageResult Run(bool downloadOk = true) {
        return RunExportDriveSteps(exports_, drive_, table_, [&](std::uint8_t* report) {
            answers.statedSizes.push_back(StatedReportBlockSize(report));
            report[0] = 0x01;
            report[1] = 0x02;
            return downloadOk;
        });
    }
    TestLibraryExports exports_;
    // A made-up address. The hand-made exports store it and the tests compare it, but nothing here
    // reads through it.
    DriveRef drive_ = reinterpret_cast<DriveRef>(0x1000);
    std::vector<std::uint8_t> table_ = std::vector<std::uint8_t>(2048, 0);
};

TEST_F(ExportDriveStage, AllStepsRunOnTheDriveAndHandBackTheParameterTable) {
    answers.romTag = "4810ROM:SVN00350";
    const auto result = Run();
    // The whole vector is compared, so the order is checked as well as the set: the map needs the
    // connectivity result, and the reset has to come last.
    EXPECT_EQ(answers.calls, (std::vector<std::string>{"connectivity", "chce", "param", "rom", "reset"}));
    EXPECT_EQ(answers.drive, drive_);
    EXPECT_EQ(result.stepCode, 0);
    EXPECT_TRUE(result.stepText.empty());
    // An ASSERT, because the lines below index the vector and would read past its end if it were
    // shorter.
    ASSERT_EQ(result.paramTable.size(), 1024u);
    EXPECT_EQ(result.paramTable[0], 0x5A);     // through the connectivity map
    EXPECT_EQ(result.paramTable[1023], 0xC3);  // the table's last byte reached the library
    // Every export saw a block that states its real size, so its log text stays inside it.
    for (std::uint32_t size : answers.statedSizes) EXPECT_EQ(size, kReportBlockBytes);
}

TEST_F(ExportDriveStage, AFailedStepIsRecordedAndTheLaterStepsStillRun) {
    struct Case {
        const char* name;
        bool download;
        std::uint8_t connectivity, chCeMap, paramTable;
        std::uint8_t code;
        const char* text;
    };
    // Each row fails one step, except the last, which fails two. There connectivity records code 8
    // with 0x11/0x12, then the parameter step overwrites it with code 10 and 0x31/0x32, so both
    // code and text come from the later failure.
    const Case cases[] = {
        {"download", false, 1, 1, 1, 4, "Download MPISP Fail(0x01/0x02)"},
        {"connectivity", true, 0, 1, 1, 8, "Check Flash Connectivity Fail(0x11/0x12)"},
        {"map", true, 1, 0, 1, 9, "Gen CH/CE Map Fail(0x21/0x22)"},
        {"parameter", true, 1, 1, 0, 10, "Gen Database to Parameter Fail(0x31/0x32)"},
        {"the last failure wins", true, 0, 1, 0, 10, "Gen Database to Parameter Fail(0x31/0x32)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the call list would grow from row to row, and the count of five below would
        // hold for the first row only.
        answers = Answers{};
        answers.connectivity = c.connectivity;
        answers.chCeMap = c.chCeMap;
        answers.paramTable = c.paramTable;
        const auto result = Run(c.download);
        EXPECT_EQ(result.stepCode, c.code);
        EXPECT_EQ(result.stepText, c.text);
        // Five names in every row, even when the download failed, because the download itself adds
        // none. A step list that stopped at its first failure would give fewer.
        EXPECT_EQ(answers.calls.size(), 5u);
        EXPECT_TRUE(answers.resetSeen);
    }
}

TEST_F(ExportDriveStage, TheBootRomIsToldApart) {
    struct Case {
        const char* tag;
        std::uint8_t flags, read;
        int package, packageA1;
        std::uint8_t code, subCode, apiCode;
    };
    // The tag decides the first three rows and the flag bit 0x08 the fourth, whose tag is not
    // recognised. Bit 0x04 identifies nothing, so the package stays -1 and the result carries sub
    // code 0x23 with API code 4. The last row pairs a known tag with the known flag, so only the
    // failed read can explain its -1.
    const Case cases[] = {
        {"4810ROM:SVN00235", 0, 1, 0, 1, 0xAB, 0, 0},
        {"4810ROM:SVN00350", 0, 1, 1, 0, 0xAC, 0, 0},
        {"4810ROM:SVN02777", 0, 1, 2, 0, 0xAD, 0, 0},
        {"4810ROM:SVN09999", 0x08, 1, 3, 0, 0xA4, 0, 0},
        {"4810ROM:SVN09999", 0x04, 1, -1, 0, 0, 0x23, 4},
        {"4810ROM:SVN00235", 0x08, 0, -1, 0, 0, 0x23, 4},  // a failed read tells nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " flags " + std::to_string(c.flags));
        answers = Answers{};
        answers.romTag = c.tag;
        answers.romFlags = c.flags;
        answers.romRead = c.read;
        const auto result = Run();
        EXPECT_EQ(result.romPackage, c.package);
        EXPECT_EQ(result.romPackageA1, c.packageA1);
        EXPECT_EQ(result.romCode, c.code);
        EXPECT_EQ(result.subCode, c.subCode);
        EXPECT_EQ(result.apiCode, c.apiCode);
    }
}

// A null export counts as a failed step, not as a skipped one: the missing map step gives code 9,
// and the missing ROM read gives the same sub code 0x23 as a read that failed. The parameter step
// still runs after the missing map step.
TEST_F(ExportDriveStage, UnboundExportsAndAShortTableFailTheirStepsWithoutACall) {
    exports_.dll_VtlPtestSetChCeMap = nullptr;
    exports_.dll_VtlPtestReadRomVersion = nullptr;
    auto result = Run();
    EXPECT_EQ(answers.calls, (std::vector<std::string>{"connectivity", "param", "reset"}));
    EXPECT_EQ(result.stepCode, 9);
    EXPECT_EQ(result.subCode, 0x23);

    answers = Answers{};
    // The two exports are still null from the first half, so the map and ROM steps stay out for
    // that reason, while connectivity and the parameter step stay out because of the table's
    // length. Only the reset, which takes no table, is called, and code 10 replaces the earlier
    // ones.
    table_.resize(1024);  // the library would read 2,048 bytes
    result = Run();
    EXPECT_EQ(result.stepCode, 10);
    EXPECT_EQ(answers.calls, (std::vector<std::string>{"reset"}));
}

// The ports of a station: which are attached, which have no card, where each sits.
struct FakePorts final : ExportPorts {
    std::set<int> attached, noCard, flashIdFails;
    std::map<int, std::uint32_t> locations;
    std::vector<int> downloads;
    bool IsAttached(int port) override { return attached.count(port) != 0; }
    bool HasNoCard(int port) override { return noCard.count(port) != 0; }
    std::optional<std::vector<std::uint8_t>> ReadFlashId(int port) override {
        if (flashIdFails.count(port)) return std::nullopt;
        // Fills the block with the port number, so its first byte tells which port's read produced
        // it.
        return std::vector<std::uint8_t>(2048, static_cast<std::uint8_t>(port));
    }
    // Checks with count first, since operator[] on the map would insert an entry for an unknown
    // port. Such a port answers 0, which LibraryDrives matches to no drive.
    std::uint32_t LocationId(int port) override { return locations.count(port) ? locations[port] : 0; }
    bool DownloadMpisp(int port, std::uint8_t*) override {
        downloads.push_back(port);
        return true;
    }
};

// The scan goes through the stand-in libraries, so the drive each port lands on is the one the
// location table gives; the steps keep the hand-made answers above.
class ExportDriveStageScan : public ExportDriveStage {
protected:
    void SetUp() override {
        ExportDriveStage::SetUp();
        TestLibraryExports bound;
        ASSERT_EQ(BindTestLibrary(LookupIn(testLibrary_), settings::SYSTEM_INI{}, bound).code, 0);
        ASSERT_EQ(BindPassThroughLibrary(LookupIn(makerLibrary_), settings::SYSTEM_INI{}, passThrough_).code, 0);
        exports_.dll_VtlNVMeOpenPCIeDrive = bound.dll_VtlNVMeOpenPCIeDrive;
        exports_.dll_VtlNVMeClosePCIeDrive = bound.dll_VtlNVMeClosePCIeDrive;
        makerLibrary_.Function<void (*)()>("StubReset")();
        testLibrary_.Function<void (*)(std::uint8_t)>("StubSetOpenResult")(1);
        testLibrary_.Function<void (*)(std::uint8_t)>("StubSetCloseResult")(1);
        SetDriveCount(2);
        // The location word holds the bus in its upper half and the device in its low byte, so
        // drive 0 is found at 0x0301 and drive 1 at 0x0502, the ids the ports below use.
        SetLocation(0, 0x00030001);
        SetLocation(1, 0x00050002);
    }
    void SetDriveCount(int count) { testLibrary_.Function<void (*)(std::int32_t)>("StubSetDriveCount")(count); }
    void SetLocation(int index, std::uint32_t word) {
        makerLibrary_.Function<void (*)(int, std::uint32_t, std::int32_t)>("StubSetLocation")(index, word, 0);
    }
    ExportDriveStageOutcome Stage() {
        return RunExportDriveStage(drives_, exports_, ports_, table_, {}, reporter_);
    }

    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::Module testLibrary_ = test::LoadStub("engine_stub_test_plain");
    platform::Module makerLibrary_ = test::LoadStub("engine_stub_maker_full");
    PassThroughExports passThrough_;
    // Constructed before SetUp binds anything, so it must see both export sets by reference; a
    // copy taken here would miss the bound functions. They also have to be declared ahead of it,
    // as members are built in declaration order.
    LibraryDrives drives_{exports_, passThrough_};
    RecordingReporter reporter_;
    FakePorts ports_;
};

// Port 1 drops out for its missing card and port 3 because 0x0999 matches no drive, which leaves
// port 5 as the first usable one. Port 7 also matches a drive, so the expected 5 depends on the
// choice being made in port order.
TEST_F(ExportDriveStageScan, TheFirstReadyPortRunsTheStepsOnItsOwnDrive) {
    ports_.attached = {1, 3, 5, 7};
    ports_.noCard = {1};            // attached, but no card behind the controller
    ports_.flashIdFails = {7};      // the last attached port's read fails: port 5's block stays
    ports_.locations = {{1, 0x0301}, {3, 0x0999}, {5, 0x0502}, {7, 0x0301}};  // port 3 sits on no drive
    const auto outcome = Stage();
    EXPECT_TRUE(outcome.foundDrive);
    ASSERT_TRUE(outcome.flashIdBlock);
    EXPECT_EQ((*outcome.flashIdBlock)[0], 5);
    EXPECT_EQ(outcome.port, 5);
    EXPECT_EQ(ports_.downloads, std::vector<int>{5});
    // Port 5 sits at 0x0502, the location given to index 1, so the steps must receive that drive's
    // reference and not the first drive's.
    EXPECT_EQ(answers.drive, drives_.DriveRefOf(1));
    ASSERT_TRUE(outcome.steps);
    EXPECT_EQ(outcome.steps->paramTable[1023], 0xC3);
}

// Separates two ways of ending without steps. With drives present but port 0 at an unmatched
// location, the flash id is still read; with no library drive at all, even that is left out.
TEST_F(ExportDriveStageScan, NoLibraryDriveOrNoReadyPortLeavesTheStepsOut) {
    ports_.attached = {0};
    ports_.locations = {{0, 0x0777}};
    auto outcome = Stage();
    EXPECT_TRUE(outcome.foundDrive);
    EXPECT_TRUE(outcome.flashIdBlock);
    EXPECT_FALSE(outcome.steps);
    EXPECT_TRUE(answers.calls.empty()) << "no library step without a drive";

    SetDriveCount(0);
    outcome = Stage();
    EXPECT_FALSE(outcome.foundDrive);
    EXPECT_FALSE(outcome.flashIdBlock);
    EXPECT_FALSE(outcome.steps);
}

}  // namespace
}  // namespace fabtool::engine
