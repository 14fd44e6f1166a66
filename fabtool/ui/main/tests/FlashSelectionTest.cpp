// The flash selection of the Parameter page on drives of this test's own simulation: one drive
// whose flash the database knows once, one it knows under two parts and one it does not know.
// "Auto" reads the drives' flash IDs (the first present port that matches with AutoFlash, the
// selected port's own drive without it); "Manual" lists the whole database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "SimulatedStation.h"
#include "TFM_ParameterPage.h"
#include "TMainForm.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fabtool::ui {
namespace {

namespace fs = std::filesystem;

class NoRuns final : public RunController {
public:
    bool RunActive() const override { return false; }
    bool StartRun(std::uint32_t, RunKind) override { return false; }
};

void PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr const char* kGeometry =
    "Channels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=2\nBlocksPerPlane=64\nPagesPerBlock=64\n"
    "PageDataBytes=16384\nSpareBytes=2048\n";

// Three drives on ports 1 to 3, each with a flash part of its own.
fs::path WriteSimulation() {
    const fs::path file = fs::temp_directory_path() / ("flash_selection_" + std::to_string(::getpid()) + ".ini");
    std::ofstream out(file, std::ios::binary);
    out << "[Simulation]\nStateFolder=SimState\n";
    out << "[FlashPart.KnownOnce]\n" << kGeometry << "FlashId=2C A4 64 32 AA 04 00 00\n";
    out << "[FlashPart.KnownTwice]\n" << kGeometry << "FlashId=98 3C 99 B3 7A F2 00 00\n";
    out << "[FlashPart.Unknown]\n" << kGeometry << "FlashId=EC DE 94 C3 A4 CA 00 00\n";
    out << "[Drive1]\nPort=1\nFlashPart=KnownOnce\nRunMode=RDT\n";
    out << "[Drive2]\nPort=2\nFlashPart=KnownTwice\nRunMode=RDT\n";
    out << "[Drive3]\nPort=3\nFlashPart=Unknown\nRunMode=RDT\n";
    return file;
}

// The database of this test: a part for the first drive, two for the second (and one tagged
// for another controller of the family, never listed), none for the third.
constexpr const char* kDatabase =
    "[VX4810QT-DataBase-T2.05]\r\n"
    "A0=Alpha_B47R_512Gb\r\nA1=Bravo_N48R_1Tb\r\nA2=Charlie_N48R_2Tb\r\nA3=VX4811_Delta\r\nA4=[END]\r\n"
    "Alpha_B47R_512Gb=2C A4 64 32 AA 04 4 16 2048\r\n"
    "Bravo_N48R_1Tb=98 3C 99 B3 7A F2 4 16 2048\r\n"
    "Charlie_N48R_2Tb=98 3C 99 B3 7A F2 8 16 2048\r\n"
    "VX4811_Delta=98 3C 99 B3 7A F2 8 16 2048\r\n";

class FlashSelection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ui_flash_selection_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
        static const fs::path simulation = WriteSimulation();
        ::setenv("FAB_SIMULATION", simulation.c_str(), 1);
    }
    void SetUp() override {
        systemBefore = ReadText(station().tool / "System.ini");
        std::ofstream(station().tool / "FlashDB/Flash.Set", std::ios::binary) << kDatabase;
        platform::IniFile system(station().tool / "System.ini");
        ASSERT_TRUE(system.WriteString("INITIAL", "IniName", "Demo").ok());
    }
    void TearDown() override { std::ofstream(station().tool / "System.ini", std::ios::binary) << systemBefore; }
    static testing::SimulatedStation& station() { return testing::SimulatedStation::Get(); }
    void AutoFlash(bool on) {
        platform::IniFile system(station().tool / "System.ini");
        ASSERT_TRUE(system.WriteString("OPTION", "AutoFlash", on ? "1" : "0").ok());
    }
    static QStringList Listed(const QComboBox* list) {
        QStringList names;
        for (int i = 0; i < list->count(); ++i) names << list->itemText(i);
        return names;
    }

    // Off the Main page a port button selects that one port; a button already down goes up first.
    static void SelectOnly(TMainForm& form, int port) {
        for (int i = 0; i < 2 && form.masks().single != 1u << port; ++i)
            form.ports[static_cast<std::size_t>(port)].SBT_Device->click();
    }

    std::string systemBefore;
    NoRuns runs;
    platform::RecordingMessageSink messages;
};

TEST_F(FlashSelection, AutoReadsTheSelectedPortsOwnDrive) {
    AutoFlash(false);
    TMainForm form(*station().hardware, runs, {});
    form.show();
    PumpUntil([&] { return form.masks().present == 0x7u; });
    ASSERT_EQ(form.masks().present, 0x7u) << "three simulated drives";
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    EXPECT_EQ(page.Edit_DataBaseVer->text(), "VX4810QT-DataBase-T2.05");
    form.PC_Main->setCurrentWidget(form.TS_Parameter);
    page.ParameterItemEnableOrNot(true);
    EXPECT_EQ(page.BTN_AutoSelectFlash->text(), "Auto");
    EXPECT_EQ(page.BTN_ManualSelectFlash->text(), "Manual");

    struct Case {
        int port;
        QStringList parts;
        const char* box;  // caption and text of the one message
        const char* text;
    };
    const Case cases[] = {
        {0, {"Alpha_B47R_512Gb"}, "INFORMATION", "1 flash(es) match, Please select your flash!"},
        {1, {"Bravo_N48R_1Tb", "Charlie_N48R_2Tb"}, "INFORMATION", "2 flash(es) match, Please select your flash!"},
        {2, {}, "WARNING", "No Flash found! Please Check Flash ID or Flash Database!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        SelectOnly(form, c.port);
        ASSERT_EQ(form.masks().single, 1u << c.port);
        messages.Clear();
        page.BTN_AutoSelectFlash->click();
        page.CMB_FlashList->hidePopup();
        EXPECT_EQ(Listed(page.CMB_FlashList), c.parts);
        ASSERT_EQ(messages.Count(), 1u);
        EXPECT_EQ(messages.Messages()[0].caption, c.box);
        EXPECT_EQ(messages.Messages()[0].text, c.text);
    }
    // The port table is as the scan left it: each port still reads its own drive.
    SelectOnly(form, 0);
    page.BTN_AutoSelectFlash->click();
    page.CMB_FlashList->hidePopup();
    EXPECT_EQ(Listed(page.CMB_FlashList), QStringList{"Alpha_B47R_512Gb"});
    form.close();
}

TEST_F(FlashSelection, AutoFlashStopsAtTheFirstPresentPortThatMatches) {
    AutoFlash(true);
    TMainForm form(*station().hardware, runs, {});
    form.show();
    PumpUntil([&] { return form.masks().present == 0x7u; });
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    page.ParameterItemEnableOrNot(true);
    messages.Clear();
    page.BTN_AutoSelectFlash->click();
    page.CMB_FlashList->hidePopup();
    EXPECT_EQ(Listed(page.CMB_FlashList), QStringList{"Alpha_B47R_512Gb"}) << "port 1 matched: the others are not read";
    ASSERT_EQ(messages.Count(), 1u);

    // Choosing a listed part makes it the configuration's flash part.
    page.CMB_FlashList->setCurrentIndex(0);
    emit page.CMB_FlashList->activated(0);
    EXPECT_EQ(page.currentFlashName(), "Alpha_B47R_512Gb");
    EXPECT_EQ(page.flashDbEntry().values[0], 0x2C);
    form.close();
}

TEST_F(FlashSelection, ManualListsTheWholeDatabaseAndIsLockedWithThePage) {
    TMainForm form(*station().hardware, runs, {});
    form.show();
    PumpUntil([&] { return form.masks().present != 0; });
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    page.ParameterItemEnableOrNot(false);
    for (QWidget* w : {static_cast<QWidget*>(page.BTN_AutoSelectFlash), static_cast<QWidget*>(page.BTN_ManualSelectFlash),
                       static_cast<QWidget*>(page.Label_FlashSelect), static_cast<QWidget*>(page.CMB_FlashList)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    page.ParameterItemEnableOrNot(true);
    EXPECT_TRUE(page.BTN_ManualSelectFlash->isEnabled());
    messages.Clear();
    page.BTN_ManualSelectFlash->click();
    page.CMB_FlashList->hidePopup();
    EXPECT_EQ(Listed(page.CMB_FlashList), (QStringList{"Alpha_B47R_512Gb", "Bravo_N48R_1Tb", "Charlie_N48R_2Tb"}));
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "3 flash(es) match, Please select your flash!");

    // Without the database the list empties and nothing is said.
    fs::remove(station().tool / "FlashDB/Flash.Set");
    messages.Clear();
    page.BTN_ManualSelectFlash->click();
    EXPECT_EQ(page.CMB_FlashList->count(), 0);
    EXPECT_EQ(messages.Count(), 0u);
    form.close();
}

}  // namespace
}  // namespace fabtool::ui
