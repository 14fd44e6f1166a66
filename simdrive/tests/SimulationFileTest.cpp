// Reading the simulation file: what a good file gives, and that each broken one names the
// file and the line to fix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TempDir.h"
#include "simdrive/Simulation.h"
#include "simdrive/SimulationFile.h"
#include "TestPaths.h"

namespace {

constexpr const char* kPart = "[FlashPart.P]\nFlashId=F1 A4\n";

// Writes over the same file name on each call, so a folder can serve many texts in turn. The
// temporary stream closes at the end of its statement, which puts the text on disk before it is
// read.
platform::Expected<simdrive::SimulationSettings> ReadText(const TempDir& dir, const std::string& text) {
    const auto file = dir / "Simulation.ini";
    std::ofstream(file) << text;
    return simdrive::ReadSimulationFile(file);
}

// The demo drives come from their RDT burn-in.
TEST(SimulationFile, ShippedFileHoldsTwelveHealthyDrivesOfOnePart) {
    auto sim = simdrive::ReadSimulationFile(fabtest::SourceDirText() + "/tool/Simulation.ini");
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_EQ(sim->drives.size(), 12u);
    ASSERT_EQ(sim->flashParts.size(), 1u);
    for (std::size_t i = 0; i < 12; ++i) {
        const auto& d = sim->drives[i];
        // Ports count from 1 and indexes from 0: drives[0] is on port 1 and drives[11] on port 12.
        EXPECT_EQ(d.port, static_cast<int>(i) + 1);
        EXPECT_EQ(d.transport, simdrive::Transport::PcieSlot);
        EXPECT_EQ(d.runMode, simdrive::RunMode::Rdt);
        EXPECT_EQ(d.rdt.extraErrorBits, 0);
        EXPECT_FALSE(d.faults.timeout || d.faults.vanish || d.faults.corruptDebugInfo || d.faults.errorStatus);
        EXPECT_TRUE(d.faults.silentCes.empty() && d.missingCes.empty() && d.missingChannels.empty());
    }
    EXPECT_EQ(sim->stateFolder, fabtest::SourceDir() / "tool" / "SimState");
}

// Drive10 stands before Drive2 in the text, yet Drive2 must come out first. Sorting the section
// names as text would put Drive10 ahead, so this also shows that the numbers are compared.
TEST(SimulationFile, ReadsDrivesInNumberOrderWithTheirSettings) {
    TempDir dir;
    auto sim = ReadText(dir, std::string("[Simulation]\nStateFolder=/var/x\nReadUs=50\n") + kPart +
                                 "[Drive10]\nPort=3\nTransport=usb\nFaultTimeout=C2/4E\nFaultSilentCes=1:2, 0:3\n"
                                 "ReadUs=7\n[Drive2]\nRunMode=mpisp\nFaultErrorStatus=0x281\nFaultErrorOn=C1\n"
                                 "MissingChannels=3\nFaultDebugCode=0x1E05\nFaultDebugCodeOn=C1/96\nIspVersion=1027\n");
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_EQ(sim->drives.size(), 2u);
    const auto& a = sim->drives[0];
    const auto& b = sim->drives[1];
    EXPECT_EQ(a.section, "Drive2");
    // [Drive2] has no Port key, so its port follows from its section number; Drive10 names port 3
    // itself.
    EXPECT_EQ(a.port, 2);
    EXPECT_EQ(a.runMode, simdrive::RunMode::Mpisp);
    EXPECT_EQ(a.faults.errorStatus, 0x281u);
    EXPECT_EQ(a.faults.errorOn.opcode, 0xC1);
    // A filter of an opcode alone, C1, leaves the sub-operation at -1, while C1/96 below sets
    // both.
    EXPECT_EQ(a.faults.errorOn.subOperation, -1);
    EXPECT_EQ(a.missingChannels, std::vector<int>{3});
    // ReadUs=50 in [Simulation] is the default for drives without a ReadUs of their own; Drive10
    // overrides it with 7.
    EXPECT_EQ(a.timing.readUs, 50u);
    EXPECT_EQ(a.faults.debugCode, 0x1E05u);
    EXPECT_TRUE(a.faults.debugCodeOn.Matches(0xC1, 0x96));
    EXPECT_EQ(a.ispVersion, "1027");
    // The version is kept as text, so the default keeps its leading zero, which a number would
    // lose.
    EXPECT_EQ(b.ispVersion, "0100");
    EXPECT_EQ(b.port, 3);
    EXPECT_EQ(b.transport, simdrive::Transport::UsbBridge);
    EXPECT_EQ(b.usbPortWord, 0x80A50003u);
    EXPECT_TRUE(b.faults.timeout);
    EXPECT_TRUE(b.faults.timeoutOn.Matches(0xC2, 0x4E));
    // Same opcode but another sub-operation: the filter must not match on C2 alone.
    EXPECT_FALSE(b.faults.timeoutOn.Matches(0xC2, 0x87));
    ASSERT_EQ(b.faults.silentCes.size(), 2u);
    // The list is "1:2, 0:3": the order of the file is kept, the blank after the comma is
    // accepted, and the CE is the second number of a pair.
    EXPECT_EQ(b.faults.silentCes[1].ce, 3);
    EXPECT_EQ(b.timing.readUs, 7u);
    EXPECT_EQ(sim->stateFolder, std::filesystem::path("/var/x"));
}

TEST(SimulationFile, ErrorsNameFileAndLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;   // after "<file> line "
    } cases[] = {
        {"garbage line", std::string(kPart) + "[Drive1]\nthis is not ini\n", "4: \"this is not ini\" is neither"},
        {"misspelt key", std::string(kPart) + "[Drive1]\nFlashPrat=P\n", "4: unknown key \"FlashPrat\""},
        {"unknown section", std::string(kPart) + "[Drives]\n", "3: unknown section [Drives]"},
        {"missing part", std::string(kPart) + "[Drive1]\n[Drive2]\nFlashPart=Q\n", "5: [Drive2] FlashPart: no flash part \"Q\""},
        {"bad number", std::string(kPart) + "[Drive1]\nPort=13\n", "4: [Drive1] Port: \"13\" is not a number from 1 to 12"},
        {"bad geometry", "[FlashPart.P]\nFlashId=1\nChannels=5\n", "3: [FlashPart.P] Channels"},
        {"bad flash id", "[FlashPart.P]\nFlashId=F1 ZZ\n", "2: [FlashPart.P] FlashId: \"ZZ\" is not a hex byte"},
        {"bad fault filter", std::string(kPart) + "[Drive1]\nFaultTimeout=read\n", "4: [Drive1] FaultTimeout"},
        {"bad CE pair", std::string(kPart) + "[Drive1]\nFaultSilentCes=1-2\n", "4: [Drive1] FaultSilentCes"},
        {"success status as fault", std::string(kPart) + "[Drive1]\nFaultErrorStatus=0x100\n", "4: [Drive1] FaultErrorStatus"},
        {"port taken twice", std::string(kPart) + "[Drive1]\n[Drive2]\nPort=1\n", "5: [Drive2] Port: port 1 is taken"},
        {"bad run mode", std::string(kPart) + "[Drive1]\nRunMode=Turbo\n", "4: [Drive1] RunMode"},
        {"RDT failure outside the part", std::string(kPart) + "[Drive1]\nRdtEraseFail=0:0:1:0:5\n", "4: [Drive1] RdtEraseFail"},
        {"RDT page on an erase failure", std::string(kPart) + "[Drive1]\nRdtEraseFail=0:0:0:0:5:1\n", "4: [Drive1] RdtEraseFail"},
        {"RDT main block alone", std::string(kPart) + "[Drive1]\nRdtMainBlock=0:0:0:0:1\n", "4: [Drive1] RdtMainBlock: the main"},
        {"RDT save block out of reach", std::string(kPart) + "[Drive1]\nRdtMainBlock=0:0:0:0:9\nRdtBackupBlock=1:0:0:0:1\n",
         "4: [Drive1] RdtMainBlock"},
        {"RDT save blocks on one block", std::string(kPart) + "[Drive1]\nRdtMainBlock=0:0:0:0:1\nRdtBackupBlock=0:0:0:0:1\n",
         "4: [Drive1] RdtMainBlock"},
        {"section twice", std::string(kPart) + "[Drive1]\n[drive1]\n", "4: section [drive1] appears twice"},
        {"bad training fault", std::string(kPart) + "[Drive1]\nTrainFault=Read:Sometimes\n", "4: [Drive1] TrainFault"},
        {"bad SRAM group", std::string(kPart) + "[Drive1]\nSramFailGroups=8\n", "4: [Drive1] SramFailGroups"},
        {"ISP version not 4 digits", std::string(kPart) + "[Drive1]\nIspVersion=10a7\n", "4: [Drive1] IspVersion"},
        {"debug code out of range", std::string(kPart) + "[Drive1]\nFaultDebugCode=0x10000\n", "4: [Drive1] FaultDebugCode"},
        {"bad shallow-erase flag", std::string(kPart) + "[Drive1]\nShallowEraseFlag=3\n", "4: [Drive1] ShallowEraseFlag"},
        {"tester model too long", std::string(kPart) + "[Tester1]\nModel=VX5821\n", "4: [Tester1] Model"},
        {"drive key on a tester", std::string(kPart) + "[Tester1]\nPort=2\n", "4: unknown key \"Port\""},
        {"ninth tester", std::string(kPart) + "[Tester9]\n", "3: unknown section [Tester9]"},
    };
    TempDir dir;
    const std::string file = (dir / "Simulation.ini").string();
    for (const auto& c : cases) {
        auto sim = ReadText(dir, c.text);
        ASSERT_FALSE(sim.ok()) << c.name;
        // rfind with position 0 can match only at the start, so this is a starts-with test: the
        // message must open with file and line, and may go on after the expected text. Rows that
        // stop at the key name leave the rest of the wording free.
        EXPECT_EQ(sim.error().rfind(file + " line " + c.expected, 0), 0u) << c.name << ": " << sim.error();
    }
}

TEST(SimulationFile, BringUpAnswersOfADrive) {
    TempDir dir;
    auto sim = ReadText(dir, std::string(kPart) +
                                 "[Drive1]\n[Drive2]\nFlashIdMismatchCes=1:2\nSramFailGroups=0,5\nGpioErrorBits=2\n"
                                 "RtcValue=0x1FF\nTrainFailChannels=3\nTrainFault=program:readall\nTrainFaultCes=0:1\n");
    ASSERT_TRUE(sim.ok()) << sim.error();
    // [Drive1] has no keys, so these are the defaults: no mismatching CEs, clock value 0x0123 and
    // pass 0, which stands for no training fault.
    const auto& healthy = sim->drives[0].bringUp;
    EXPECT_TRUE(healthy.flashIdMismatchCes.empty());
    EXPECT_EQ(healthy.rtcValue, 0x0123);
    EXPECT_EQ(healthy.trainFaultPass, 0);
    const auto& b = sim->drives[1].bringUp;
    ASSERT_EQ(b.flashIdMismatchCes.size(), 1u);
    // 1:2 is split at the colon, and the second number, 2, is the CE.
    EXPECT_EQ(b.flashIdMismatchCes[0].ce, 2);
    EXPECT_EQ(b.sramFailGroups, (std::vector<int>{0, 5}));
    EXPECT_EQ(b.gpioErrorBits, 2);
    EXPECT_EQ(b.rtcValue, 0x1FF);
    EXPECT_EQ(b.trainFailChannels, std::vector<int>{3});
    // "program:readall" is split at the colon: program becomes pass 2, and readall is stored in
    // the reader's own spelling, ReadAll, so case in the file does not matter.
    EXPECT_EQ(b.trainFaultPass, 2);
    EXPECT_EQ(b.trainFault, "ReadAll");
}

// Each board's slots feed the power slots after the previous board's, unless it names its first.
TEST(SimulationFile, TesterBoardsTakeConsecutivePowerSlots) {
    TempDir dir;
    auto sim = ReadText(dir, std::string(kPart) + "[Tester2]\nModel=VX581\n[Tester1]\n[Tester3]\nFirstSlot=20\nFaultNoSignature=1\n");
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_EQ(sim->testerBoards.size(), 3u);
    struct Expected {
        const char* section;
        const char* model;
        int slots, firstSlot;
        bool noSignature;
    };
    // Tester2 comes first in the text but second here. Tester1 has 4 slots from 1, so Tester2
    // starts at 1 + 4 = 5 and its 8 slots reach 12. Tester3 would follow at 13 but names 20. A
    // board without a Model key is a VX582.
    const Expected expected[] = {{"Tester1", "VX582", 4, 1, false}, {"Tester2", "VX581", 8, 5, false},
                                 {"Tester3", "VX582", 4, 20, true}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& t = sim->testerBoards[i];
        EXPECT_EQ(t.section, expected[i].section);
        EXPECT_EQ(t.model, expected[i].model) << i;
        EXPECT_EQ(t.slotCount, expected[i].slots) << i;
        EXPECT_EQ(t.firstSlot, expected[i].firstSlot) << i;
        EXPECT_EQ(t.statusWithoutSignature, expected[i].noSignature) << i;
    }
}

TEST(SimulationFile, MissingFileIsNamed) {
    TempDir dir;
    auto sim = simdrive::ReadSimulationFile(dir / "Nowhere.ini");
    ASSERT_FALSE(sim.ok());
    // The message is searched for the path anywhere in it, as there is no line number to open
    // with.
    EXPECT_NE(sim.error().find((dir / "Nowhere.ini").string()), std::string::npos);
}

TEST(SimulationFile, EnvironmentNamesAnotherFileAndToolFolderSwitchesTheSimulationOn) {
    TempDir tool;
    ::unsetenv(simdrive::kSimulationFileVariable);
    // The variable is cleared first because it would win over the tool folder, and the shell that
    // runs the tests may have set it. An empty path means that no simulation file was found.
    EXPECT_TRUE(simdrive::Simulation::FindSimulationFile(tool.path()).empty()) << "no file: real devices";
    std::ofstream(tool / "Simulation.ini") << kPart;
    EXPECT_EQ(simdrive::Simulation::FindSimulationFile(tool.path()), tool / "Simulation.ini");
    ::setenv(simdrive::kSimulationFileVariable, "/elsewhere/Sim.ini", 1);
    // The tool folder still holds its file, so this shows that the variable wins, and that its
    // path is returned as given although the test creates no such file. The variable belongs to
    // the whole process and is cleared afterwards, or later tests would see it.
    EXPECT_EQ(simdrive::Simulation::FindSimulationFile(tool.path()), std::filesystem::path("/elsewhere/Sim.ini"));
    ::unsetenv(simdrive::kSimulationFileVariable);
}

TEST(SimulationFile, StateFolderThatCannotBeMadeIsNamed) {
    TempDir dir;
    // A regular file in the middle of the path makes creating the folder fail whatever rights the
    // tests run with; a folder without write permission would not stop root.
    std::ofstream(dir / "blocker") << "a file, not a folder";
    auto sim = ReadText(dir, std::string(kPart) + "[Drive1]\n");
    ASSERT_TRUE(sim.ok());
    // Changed in the settings after reading, so the failure can come only from Open.
    sim->stateFolder = dir / "blocker" / "state";
    auto opened = simdrive::Simulation::Open(*sim);
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().find((dir / "blocker" / "state").string()), std::string::npos) << opened.error();
}

TEST(SimulationFile, SecondProcessOnOneStateFolderIsRefused) {
    TempDir dir;
    auto sim = ReadText(dir, std::string(kPart) + "[Drive1]\n");
    ASSERT_TRUE(sim.ok());
    // first has to stay in scope to the end of the test: it holds the lock that the second open
    // must run into.
    auto first = simdrive::Simulation::Open(*sim);
    ASSERT_TRUE(first.ok()) << first.error();
    // flock locks belong to the open file, so a second open in this process stands in for a
    // second process.
    auto second = simdrive::Simulation::Open(*sim);
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.error().find("in use by another process"), std::string::npos);
}

}  // namespace
