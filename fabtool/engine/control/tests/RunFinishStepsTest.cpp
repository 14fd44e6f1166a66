// The stand-alone pieces of Start and the finish: command-log names and the table the library
// gets, the flash-ID comparison, the halt file of an unattended "/noClose" run and the choice of
// the finish prompt.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "FreshTestFolder.h"
#include "RunFinishSteps.h"
#include "platform/Clock.h"

namespace fabtool::engine::control {
namespace {

namespace fs = std::filesystem;

struct LibraryCall {
    int index = -2, port = -2, level = -2;
    std::string ownEntry;
    int calls = 0;
};
LibraryCall g_libraryCall;

std::int32_t RecordSetCmdLogPath(std::int32_t index, std::int32_t port, std::int32_t level, char* paths) {
    ++g_libraryCall.calls;
    g_libraryCall.index = index;
    g_libraryCall.port = port;
    g_libraryCall.level = level;
    g_libraryCall.ownEntry = paths + static_cast<std::size_t>(port) * kCmdLogPathChars;
    return 0;
}

TEST(CommandLogs, EachPortGetsAnEmptyLogNamedByItsIndexAndTheStartTimeInTheLibrarysTable) {
    const fs::path tool = FreshTestFolder("command_logs");
    platform::LocalTime now;
    now.year = 2026;
    now.month = 3;
    now.day = 7;
    now.hour = 9;
    now.minute = 5;
    now.second = 4;
    EXPECT_EQ(PortCmdLogPath(tool, 11, now), tool / "Log File" / "Port11_CMD_2026-03-07_09-05-04.log");

    PassThroughExports makerLibrary{};
    makerLibrary.dll_VTLSetCmdLogPath = RecordSetCmdLogPath;
    CmdLogPathTable table{};
    // A stale log of the same second is emptied.
    fs::create_directories(tool / "Log File");
    std::ofstream(PortCmdLogPath(tool, 4, now)) << "old lines";
    const std::int32_t driveEntry = 0x0305;   // drive number 5 in the low byte
    g_libraryCall = {};
    ASSERT_TRUE(OpenPortCommandLog(table, tool, 4, 2, &driveEntry, &makerLibrary, nullptr, now));
    EXPECT_EQ(fs::file_size(PortCmdLogPath(tool, 4, now)), 0u);
    EXPECT_EQ(g_libraryCall.calls, 1);
    EXPECT_EQ(g_libraryCall.index, 4);
    EXPECT_EQ(g_libraryCall.port, 4);
    EXPECT_EQ(g_libraryCall.level, 2);
    EXPECT_EQ(g_libraryCall.ownEntry, PortCmdLogPath(tool, 4, now).string());

    // Without a library drive (the firmware pretest) the library is not told; the file is made.
    g_libraryCall = {};
    ASSERT_TRUE(OpenPortCommandLog(table, tool, 7, 1, nullptr, &makerLibrary, nullptr, now));
    EXPECT_EQ(g_libraryCall.calls, 0);
    EXPECT_TRUE(fs::exists(PortCmdLogPath(tool, 7, now)));
    EXPECT_EQ(std::string(table[4].data()), PortCmdLogPath(tool, 4, now).string()) << "earlier entries stay";

    // A folder so deep that the path would not fit its entry gives the port no log at all.
    const fs::path deep = tool / std::string(240, 'd');
    std::error_code ignored;
    fs::create_directories(deep, ignored);
    EXPECT_FALSE(OpenPortCommandLog(table, deep, 2, 1, &driveEntry, &makerLibrary, nullptr, now));
    EXPECT_EQ(table[2][0], '\0');
}

TEST(FlashIdCheck, ComparesTheFirstCeSlotWithThePartsIdBytes) {
    const std::array<std::int32_t, 6> part{0xF1, 0xA4, 0x64, 0x32, 0xAA, 0x04};
    std::vector<std::uint8_t> block(2048, 0);
    for (std::size_t i = 0; i < part.size(); ++i) block[kFlashIdOffset + i] = static_cast<std::uint8_t>(part[i]);
    std::vector<std::uint8_t> lastDiffers = block;
    lastDiffers[kFlashIdOffset + 5] ^= 0x01;
    const std::vector<std::uint8_t> tooShort(kFlashIdOffset + 3, 0);

    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* block;
        int checkLength;
        bool match;
    };
    const Case cases[] = {
        {"same id", &block, 6, true},
        {"sixth byte differs", &lastDiffers, 6, false},
        {"sixth byte not checked", &lastDiffers, 5, true},
        {"nothing checked", &lastDiffers, 0, true},
        // The database has six ID bytes: a longer check cannot read past them.
        {"check longer than the id", &block, 40, true},
        {"block too short", &tooShort, 2, false},
    };
    for (const Case& c : cases) EXPECT_EQ(FlashIdBytesMatch(*c.block, part, c.checkLength), c.match) << c.name;
}

TEST(HaltFile, TheRunWaitsUntilTheFileIsDeletedPumpingMessages) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    const fs::path tool = FreshTestFolder("halt_file");
    int pumps = 0;
    ASSERT_TRUE(WaitHaltOnErrorFile(tool, [&] {
        ++pumps;
        EXPECT_TRUE(fs::exists(tool / "HaltOnError.dbg"));
        if (pumps == 3) fs::remove(tool / "HaltOnError.dbg");
    }));
    EXPECT_EQ(pumps, 3);
    ASSERT_FALSE(clock.Sleeps().empty());
    for (std::uint32_t sleep : clock.Sleeps()) EXPECT_EQ(sleep, 2000u);

    // No file can be made: no wait.
    pumps = 0;
    EXPECT_FALSE(WaitHaltOnErrorFile(tool / "missing" / "folder", [&] { ++pumps; }));
    EXPECT_EQ(pumps, 0);
}

TEST(FinishPromptChoice, ChangeDeviceThenPowerOnButtonThenRestartAndStop) {
    struct Case {
        std::int32_t changeDevice, gribbelt;
        bool commandLine;
        FinishPrompt prompt;
    };
    const Case cases[] = {
        {1, 1, false, FinishPrompt::ChangeDevice},
        {0, 1, false, FinishPrompt::PowerOnButton},
        {0, 0, false, FinishPrompt::RestartStop},
        // An unattended run exits right after: no modal prompt holds it up.
        {1, 0, true, FinishPrompt::RestartStop},
    };
    for (const Case& c : cases) {
        settings::SYSTEM_INI system{};
        system.ShowChangeDeviceDialog = c.changeDevice;
        system.GribbeltMPMode = c.gribbelt;
        EXPECT_EQ(FinishPromptOf(system, c.commandLine), c.prompt) << c.changeDevice << c.gribbelt << c.commandLine;
    }
}

// The power and buttons at the end of an RDT read-out, for each kind of station.
TEST(RdtReadPower, TheStepAndTheButtonsFollowTheStationAndItsOptions) {
    using S = RdtPowerStep;
    struct Case {
        const char* name;
        bool fixture, oneButton, pending, usb;
        int inbox, turnOnStop, forceShow, usbKeepPowered;
        bool powerOff;
        RdtReadPowerPlan plan;   // step, power buttons, RDT page's Power Off, Show Result, Start + Power Off
    };
    const Case cases[] = {
        {"fixture", true, false, false, false, 0, 0, 0, 0, true, {S::TesterOffKeepPanels, true, false, false, false}},
        {"fixture, powered for the read", true, false, true, false, 0, 1, 0, 0, true, {S::TesterOffRescan, true}},
        {"fixture, turn-on-stop not pending", true, false, false, false, 0, 1, 0, 0, true, {S::TesterOffKeepPanels, true}},
        {"fixture, inbox driver", true, false, true, false, 1, 1, 0, 0, true, {S::PowerOffButton, true}},
        {"fixture, nothing ran", true, false, false, false, 0, 0, 0, 0, false, {S::Leave, true}},
        {"no fixture, buttons forced", false, false, false, false, 0, 0, 1, 0, true, {S::TesterOffKeepPanels, true}},
        {"fixture, one button", true, true, false, false, 0, 0, 0, 0, true, {S::Leave, false, true, true, true}},
        {"one button, buttons forced", false, true, false, false, 0, 0, 1, 0, true,
         {S::TesterOffKeepPanels, true, true, true, true}},
        {"USB bridge", false, false, false, true, 0, 0, 0, 0, true, {S::PowerOffButton, true}},
        {"USB bridge, kept powered", false, false, false, true, 0, 0, 0, 1, true, {S::Leave, false, true, true}},
        {"USB bridge, one button", false, true, false, true, 0, 0, 0, 0, true, {S::Leave, false, true, true, true}},
        {"no fixture", false, false, false, false, 0, 0, 0, 0, true, {S::Leave, false, false, true}},
    };
    for (const Case& c : cases) {
        settings::SYSTEM_INI system;
        system.UseInboxDriver = c.inbox;
        system.RDTTurnOnStop = c.turnOnStop;
        system.ForceShowPowerOnOff = c.forceShow;
        system.USBRDTResultDoNotPowerOff = c.usbKeepPowered;
        const RdtReadPowerPlan plan = PowerAfterRdtRead(system, c.usb, {c.fixture, c.oneButton, c.pending}, c.powerOff);
        EXPECT_EQ(plan.step, c.plan.step) << c.name;
        EXPECT_EQ(plan, c.plan) << c.name;
    }

    // A read-out whose Start found no library drive: the fixture off, or Show Result back.
    settings::SYSTEM_INI system;
    system.RDTTurnOnStop = 1;
    EXPECT_EQ(PowerAfterRdtReadFoundNoDrive(system, {true, false, true}),
              (RdtReadPowerPlan{S::TesterOffRescan, true}));
    EXPECT_EQ(PowerAfterRdtReadFoundNoDrive(system, {true, false, false}),
              (RdtReadPowerPlan{S::TesterOffKeepPanels, true}));
    EXPECT_EQ(PowerAfterRdtReadFoundNoDrive(system, {false, false, true}),
              (RdtReadPowerPlan{S::Leave, false, false, true}));
}

}  // namespace
}  // namespace fabtool::engine::control
