// The plain rules of a run: time-outs, the run-time text, the volume wipe's guard, the owner-only
// file and the option copy.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "FlowSelection.h"
#include "FreshTestFolder.h"
#include "RunOptions.h"

namespace fabtool::engine::control {
namespace {

TEST(RunTimeouts, FailTimeOutAndForcedCutOff) {
    struct Case {
        const char* failTimeOut;
        std::int32_t forceCutOff;
        std::uint32_t intervalMs;
        std::int32_t clampedCutOff;
    };
    const Case cases[] = {
        {"0", 0, 0, 0},        {"60", 0, 62000, 0},    {"120", 60, 122000, 120},
        {"120", 300, 122000, 300}, {"", 30, 0, 30},    {"abc", 10, 0, 10},
        {"-5", 10, 0, 10},
    };
    for (const Case& c : cases) {
        settings::TestProcedureStruct procedure;
        CopyText(procedure.FailTimeOut, c.failTimeOut);
        const std::int32_t seconds = FailTimeOutSeconds(procedure);
        EXPECT_EQ(FailTimeOutIntervalMs(seconds), c.intervalMs) << c.failTimeOut;
        EXPECT_EQ(ClampForceCutOffTimeout(c.forceCutOff, seconds), c.clampedCutOff) << c.failTimeOut;
    }
}

TEST(RunTimeText, HoursMinutesSeconds) {
    EXPECT_EQ(RunTimeText(3725), "01 hrs, 02 mins, 05 secs");
    EXPECT_EQ(RunTimeText(0), "00 hrs, 00 mins, 00 secs");
    EXPECT_EQ(RunTimeText(100 * 3600 + 59), "100 hrs, 00 mins, 59 secs");
}

TEST(VolumeWipe, OnlyRecognisedControllersNeverTheSystemDisk) {
    struct Case {
        VolumeCandidate candidate;
        int doPretest, programIsp, copyCompare;
        bool wiped;
    };
    const Case cases[] = {
        {{"E:", true, false}, 1, 1, 0, true},
        {{"E:", true, false}, 1, 0, 1, true},
        {{"E:", true, false}, 1, 0, 0, false},   // pretest alone keeps the volume
        {{"E:", true, false}, 0, 1, 1, false},   // no pretest
        {{"E:", false, false}, 1, 1, 1, false},  // a disk that is not the controller under test
        {{"C:", true, true}, 1, 1, 1, false},    // the system disk, whatever it answers
        {{"nvme0n1", true, false}, 1, 1, 1, false},  // no volume
        {{"", true, false}, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        settings::TestProcedureStruct procedure;
        procedure.DoPretest = c.doPretest;
        procedure.ProgramISP = c.programIsp;
        procedure.DoCopyCompare = c.copyCompare;
        EXPECT_EQ(ShouldWipeVolume(c.candidate, procedure), c.wiped)
            << c.candidate.shortName << " recognised " << c.candidate.recognisedController << " system "
            << c.candidate.systemDisk;
    }
}

TEST(OwnerOnlyFile, WrittenWholeAndReadableByTheOwnerOnly) {
    const auto folder = FreshTestFolder("owner_only_file");
    const auto path = folder / "GetPSID.txt";
    {
        std::ofstream old(path);
        old << "old";
    }
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    ASSERT_TRUE(WriteOwnerOnlyFile(path, "[Port1]\nPSID=ABC\n").ok());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[Port1]\nPSID=ABC\n");
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    EXPECT_FALSE(WriteOwnerOnlyFile(folder / "missing" / "GetPSID.txt", "x").ok());
}

TEST(FillPortRunOptions, CopiesTheRunOptionsAndForcesTheTraceLogForQen) {
    auto records = MakePortRunRecords();
    PortRunRecord& record = (*records)[4];
    settings::TestProcedureStruct procedure;
    procedure.DoPretest = 1;
    procedure.ProgramISP = 7;   // any nonzero is on
    procedure.SLCTProgTime = 450;
    procedure.CapLevel2 = 3;
    procedure.MB = 64;
    procedure.RdtReadRun = 1;
    settings::SYSTEM_INI system;
    system.SaveQENLog = 1;
    system.RDTResultSize = 160;
    system.ZovMPMode = 1;
    PortFormOptions form;
    form.eraseWholeCard = true;
    form.fixtureSlotCount = 12;
    form.flashPartName = "B47R 512Gb";
    FillPortRunOptions(record, procedure, system, form);
    EXPECT_EQ(record.doPretest, 1);
    EXPECT_EQ(record.programIsp, 1);
    EXPECT_EQ(record.doQc, 0);
    EXPECT_EQ(record.slcTProgLimit, 450);
    EXPECT_EQ(record.capLevel2, 3);
    EXPECT_EQ(record.copyCompareMb, 64);
    EXPECT_EQ(record.readRdtRun, 1);
    EXPECT_EQ(record.traceLog, 1);
    EXPECT_EQ(record.rdtResultSizeKb, 160);
    EXPECT_EQ(record.zovMode, 1);
    EXPECT_EQ(record.eraseWholeCard, 1);
    EXPECT_EQ(record.fixtureSlotCount, 12);
    EXPECT_EQ(TextOf(record.flashPartName), "B47R 512Gb");

    // The next Start's options replace this one's, switches included.
    FillPortRunOptions(record, settings::TestProcedureStruct{}, settings::SYSTEM_INI{}, PortFormOptions{});
    EXPECT_EQ(record.doPretest, 0);
    EXPECT_EQ(record.traceLog, 0);
    EXPECT_EQ(TextOf(record.flashPartName), "");
}

}  // namespace
}  // namespace fabtool::engine::control

namespace fabtool::engine::control {
namespace {

// The FFU button's run is a firmware update on every port whatever else is ticked; any other
// run keeps the special runs as System.ini and the boxes ask, and the worker picks its flow in
// its fixed order.
TEST(RunKinds, FfuRunClearsTheOtherRunRequestsAndOthersFollowTheFlowOrder) {
    settings::SYSTEM_INI system;
    system.DoClearSmart = system.DoEraseSysBlock = system.DoDumpSysBlock = 1;
    settings::TestProcedureStruct procedure;
    procedure.RdtReadRun = 1;
    PortFormOptions form;
    form.qcOnlyRun = true;

    // A record is a few megabytes: on the heap.
    auto held = std::make_unique<PortRunRecord>();
    PortRunRecord& record = *held;
    ApplyFfuRunKind(system, procedure, form);   // not an FFU run: nothing changes
    FillPortRunOptions(record, procedure, system, form);
    EXPECT_EQ(SelectInitFlow(record, {}), InitFlow::DllCheckRdtResult);

    form.ffuRun = true;
    ApplyFfuRunKind(system, procedure, form);
    FillPortRunOptions(record, procedure, system, form);
    EXPECT_EQ(SelectInitFlow(record, {}), InitFlow::FfuFlow);
    EXPECT_EQ(record.clearSmartRun + record.eraseSysBlockRun + record.dumpSysBlockRun + record.qcOnlyRun +
                  record.readRdtRun,
              0);

    // The special runs System.ini can ask for, each on its own, on the library path.
    struct Case {
        std::int32_t settings::SYSTEM_INI::*flag;
        InitFlow flow;
    };
    const Case cases[] = {
        {&settings::SYSTEM_INI::DoClearSmart, InitFlow::ClearSmartFlow},
        {&settings::SYSTEM_INI::DoEraseSysBlock, InitFlow::DllEraseSystemBlock},
        // The library's dump is its pretest's: the MP flow that dumps and stops.
        {&settings::SYSTEM_INI::DoDumpSysBlock, InitFlow::DllInitialFlow},
        // The same-grade check is the pretest's step; the run ends after it.
        {&settings::SYSTEM_INI::OnlyCheckB1xSameGrade, InitFlow::DllInitialFlow},
    };
    for (const Case& c : cases) {
        settings::SYSTEM_INI one;
        one.*c.flag = 1;
        auto port = std::make_unique<PortRunRecord>();
        FillPortRunOptions(*port, settings::TestProcedureStruct{}, one, PortFormOptions{});
        EXPECT_EQ(SelectInitFlow(*port, {}), c.flow) << InitFlowName(c.flow);
    }
}

}  // namespace
}  // namespace fabtool::engine::control
