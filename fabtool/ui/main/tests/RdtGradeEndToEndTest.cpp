// The product-level grade on the main form: with [OPTION] EnableProductLevel the pretest grades
// each drive from the RDT record its burn-in left, and the port panel's mode label shows the
// grade at the end of the run. The twelve simulated drives come from their RDT burn-in; drive 3's
// found a program failure, drive 4's only a read failure, the others none. A first run with pretest
// option 3 grades them from the record in their RDT save blocks while it brings them from their
// RDT firmware to their final firmware; a second run with pretest option 2 grades them from the
// record kept in their system blocks (step <5>).
#include "TMainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "FormRunEngine.h"
#include "SimulatedStation.h"
#include "TFM_ParameterPage.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

// Fontconfig keeps a cache for the process that LeakSanitizer would report at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fabtool::ui {
namespace {

namespace fs = std::filesystem;
using Station = testing::SimulatedStation;

using testing::PumpFor;

void PrepareTool(const fs::path& tool) {
    platform::IniFile simulation(tool / "Simulation.ini");
    (void)simulation.WriteString("Drive3", "RdtProgramFail", "1:0:0:1:200:5");
    (void)simulation.WriteString("Drive4", "RdtReadFail", "2:1:0:0:300:7");
    platform::IniFile system(tool / "System.ini");
    (void)system.WriteInteger("OPTION", "EnableProductLevel", 1);
    // The slots stay powered after the run: the panels keep what the run drew.
    (void)system.WriteInteger("FUNCTION", "DoNotPowerOff", 1);
    (void)platform::IniFile(tool / "Config" / "Demo.ini").WriteInteger("TESTPROCEDURE", "PretestOption", 0);
}

// The pretest option as the operator chooses it on the Parameter page.
void ChoosePretestOption(TMainForm& form, int option) {
    auto* list = form.ParameterPage->ControlAs<QComboBox>("ComboBox_PretestOption");
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(option);
    form.ParameterPage->CollectParameterPage();
    ASSERT_EQ(form.procedure().PretestOption, option);
}

void RunAndCheckGrades(TMainForm& form, FormRunEngine& runs) {
    form.PC_Main->setCurrentWidget(form.TS_MultiDevice);
    form.BTN_MultiDeviceStart2Click();
    ASSERT_TRUE(PumpFor([&] { return !runs.RunActive() && !form.TM_WaitInitializeCardFinish->isActive(); },
                        std::chrono::seconds(300)))
        << "the run did not end";
    for (int port = 0; port < kPorts; ++port) {
        SCOPED_TRACE(port);
        const PortPanel& panel = form.ports[static_cast<std::size_t>(port)];
        ASSERT_EQ(form.PortResultSummaries[static_cast<std::size_t>(port)].state, engine::kResultPassed)
            << panel.LB_DeviceStatus->text().toStdString();
        // No failure: "S" (grades 1, 4); failures, none in programming: "C" (2, 5); a program
        // failure: no letter (3, 6). The graded label is drawn in black on the button face; the
        // status line keeps the last progress text, which the product level draws in black too.
        const char* expected = port == 2 ? "" : port == 3 ? "C" : "S";
        EXPECT_EQ(panel.LB_DeviceMode->text().toStdString(), expected);
        EXPECT_EQ(panel.LB_DeviceMode->styleSheet().toStdString(), "background-color: palette(button); color: #000000");
        EXPECT_EQ(panel.LB_DeviceStatus->styleSheet().toStdString(), "color: #000000");
    }
}

TEST(RdtGradeOnTheForm, EachPortsModeLabelShowsTheGradeOfItsDrivesRdtRecord) {
    static int argc = 1;
    static char name[] = "ui_rdt_grade_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    Station& station = Station::Get(PrepareTool);
    platform::RecordingMessageSink messages;
    FormRunEngine runs;
    TMainForm form(*station.hardware, runs, std::vector<std::string>{});
    ASSERT_FALSE(form.LibraryLoadFailed());
    form.show();
    ASSERT_TRUE(PumpFor([&] { return form.masks().present == 0xFFFu; }, std::chrono::seconds(20)));
    ASSERT_EQ(form.system().EnableProductLevel, 1);
    {
        SCOPED_TRACE("pretest option 3, drives on their RDT firmware");
        ChoosePretestOption(form, 3);
        RunAndCheckGrades(form, runs);
    }
    {
        SCOPED_TRACE("pretest option 2, drives on their final firmware");
        ChoosePretestOption(form, 2);
        RunAndCheckGrades(form, runs);
    }
    form.close();
}

}  // namespace
}  // namespace fabtool::ui
