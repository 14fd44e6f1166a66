/*
 * Gives each page test a temporary tool folder with a configuration file and a page loaded from
 * it. SetUp copies the source tree's Demo.ini when it exists and otherwise writes one from
 * defaults, then builds the page and loads it. The page gets pointers to system and record, and
 * callbacks that read password, saveName and magTableChoice when they run, so a test steers a
 * dialog by assigning the member before it calls the handler.
 */
#pragma once
// The Parameter page on a temporary tool folder holding Config/Demo.ini, loaded and locked.
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <sstream>

#include "ConfigIni.h"
#include "SettingsTestFiles.h"
#include "TFM_ParameterPage.h"
#include "platform/MessageService.h"
#include "TestPaths.h"

using namespace fabtool::ui::parameter;
using fabtool::settings::SYSTEM_INI;
using fabtool::settings::TestProcedureStruct;
namespace fs = std::filesystem;

using fabtool::ui::testing::EnsureApplication;

namespace page_test {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline splits at the line feed only, so the carriage return of a CRLF file is still at
        // the end and is cut here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Lines of after that differ from before (both files keep their order).
inline std::vector<std::string> ChangedLines(const std::string& before, const std::string& after) {
    auto a = Lines(before), b = Lines(after);
    std::vector<std::string> changed;
    // Lines are compared by position: an inserted line makes the shifted lines after it count as
    // changed too, and "a, b" against "a" gives one "<gone>".
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) changed.push_back(i < b.size() ? b[i] : "<gone>");
    return changed;
}

class ParameterPage : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        system.EditConfigCodeA = "7305";
        system.EditConfigCodeB = "qmz";
        fs::path demo = fabtest::SourceDir() / "tool/Config/Demo.ini";
        // With an error code, a failing lookup gives false instead of throwing, and the file is
        // then written from defaults.
        std::error_code ec;
        if (fs::exists(demo, ec)) {
            fs::create_directories(tool / "Config");
            fs::copy_file(demo, tool / "Config/Demo.ini");
        } else {
            TestProcedureStruct r;
            fabtool::settings::ApplyConfigDefaults(system, r);
            std::snprintf(r.FlashPartNum, sizeof r.FlashPartNum, "%s", "B47R TLC 512Gb");
            std::snprintf(r.ModelName, sizeof r.ModelName, "%s", "VX4810QT Demo 512GB");
            r.DoPretest = r.ProgramISP = 1;
            r.SNINDEX = 16;
            r.CapacityMethod = 1;
            r.DiskSize = "480GB";
            fs::create_directories(tool / "Config");
            // A failed assertion here ends SetUp, and the test body does not run on a half-built
            // fixture.
            ASSERT_TRUE(fabtool::settings::WriteConfigIni(tool / "Config/Demo.ini", system, r, {"480GB", "DEMO", ""}));
        }
        fs::create_directories(tool / "LightSwitch");  // the bundle's family folder falls back to it
        ParameterPageContext context{tool.path(), &system, &record, nullptr,
                                     [this] { return std::optional<std::string>(password); }};
        context.askSaveName = [this] { return saveName; };
        context.askMagTableFile = [this] { return magTableChoice; };
        context.caption = [] { return std::string("VX4810QT FabTool    V2.117"); };
        page = std::make_unique<TFM_ParameterPage>(std::move(context));
        ASSERT_TRUE(page->LoadConfiguration("Demo"));
        messages.Clear();  // what loading reported (a tool folder without firmware) is not under test
    }

    std::string Ini() const { return ReadText(tool / "Config/Demo.ini"); }
    QLineEdit* Edit(const char* name) const { return page->ControlAs<QLineEdit>(name); }
    QCheckBox* Box(const char* name) const { return page->ControlAs<QCheckBox>(name); }

    TempDir tool;
    SYSTEM_INI system;
    TestProcedureStruct record;
    std::string password = "7305";
    std::optional<std::string> saveName;
    std::optional<std::string> magTableChoice;
    platform::RecordingMessageSink messages;
    // Declared last, so it is destroyed first, while the system, record and folder it was given
    // still exist.
    std::unique_ptr<TFM_ParameterPage> page;
};

}  // namespace page_test
