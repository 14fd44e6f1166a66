/*
 * Exercises the configuration list of a tool folder: the .ini files in its Config subfolder, and
 * the IniName value in System.ini that says which one is current. Each test builds a temporary
 * tool folder, calls one or more of the list, load, name or copy functions, then reads System.ini
 * or the copied file back from disk. The functions share state through those files, so call order
 * matters: a load source has to be recorded before it can be copied into Config.
 */
#include "ConfigList.h"

#include <gtest/gtest.h>

#include "SettingsTestFiles.h"
#include "platform/IniFile.h"

using namespace fabtool::settings;
namespace fs = std::filesystem;

namespace {

std::string IniName(const TempDir& tool) {
    return platform::IniFile(tool / "System.ini").ReadString("INITIAL", "IniName", "<none>");
}

TEST(ConfigList, SelectionByIniName) {
    struct Case {
        const char* iniName;  // nullptr: no System.ini
        std::vector<const char*> files;
        std::vector<std::string> names;
        int selected;
        const char* iniNameAfter;
    } cases[] = {
        {"abc", {"b.ini", "ABC.ini"}, {"ABC", "b"}, 0, "abc"},
        {"b", {"b.ini", "ABC.ini", "notes.txt"}, {"ABC", "b"}, 1, "b"},
        {"", {"z.ini", "m.INI"}, {"m", "z"}, 0, "m"},
        {nullptr, {"z.ini", "m.ini"}, {"m", "z"}, 0, "m"},
        {"x", {"z.ini", "m.ini"}, {"m", "z"}, 0, "x"},
        {"x", {}, {}, -1, "x"},
    };
    // Names come back sorted and without extension, and selected is an index into that sorted
    // list: "b" among b.ini and ABC.ini is 1. Matching ignores case, so "abc" finds ABC.
    for (const auto& c : cases) {
        TempDir tool;
        fs::create_directories(tool / "Config");
        if (c.iniName) WriteText(tool / "System.ini", std::string("[INITIAL]\r\nIniName=") + c.iniName + "\r\n");
        for (const char* f : c.files) WriteText(tool / "Config" / f, "[TESTPROCEDURE]\r\n");
        auto list = ListConfigurations(tool.path());
        ASSERT_TRUE(list) << list.error();
        EXPECT_EQ(list->names, c.names) << (c.iniName ? c.iniName : "no System.ini");
        EXPECT_EQ(list->selected, c.selected);
        // An empty or missing IniName is filled with the first name, here "m". A name that matches
        // no file also selects index 0, but stays in System.ini unchanged.
        EXPECT_EQ(IniName(tool), c.iniNameAfter);
    }
}

TEST(ConfigList, LoadReadsTheSelectionAndLeavesRecordsWithoutOne) {
    TempDir tool;
    SYSTEM_INI system;
    TestProcedureStruct record;
    // The 7 is a marker: with no configuration to select, the load still succeeds and must leave
    // the record as it was.
    record.DoQC = 7;
    auto empty = LoadConfigList(tool.path(), {tool.path()}, system, record);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->list.selected, -1);
    EXPECT_EQ(record.DoQC, 7);

    WriteText(tool / "Config/Demo.ini", "[TESTPROCEDURE]\r\nDoQC=1\r\n");
    auto loaded = LoadConfigList(tool.path(), {tool.path()}, system, record);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->read.found);
    EXPECT_EQ(record.DoQC, 1);
}

TEST(ConfigList, NamesNeverLeaveTheConfigFolder) {
    TempDir tool;
    for (const char* bad : {"../System", "..", "a/b", "a\\b", "C:evil", "", "x\ny"})
        EXPECT_FALSE(ConfigIniPath(tool.path(), bad)) << bad;
    ASSERT_TRUE(ConfigIniPath(tool.path(), "Product 1.2"));
    EXPECT_EQ(ConfigIniPath(tool.path(), "Product 1.2")->filename(), "Product 1.2.ini");

    // Save As keeps only the file name and always writes into Config.
    auto saveAs = SaveAsConfigPath(tool.path(), "D:\\elsewhere\\New.ini");
    ASSERT_TRUE(saveAs);
    EXPECT_EQ(saveAs->parent_path().filename(), "Config");
    EXPECT_EQ(saveAs->filename(), "New.ini");
    EXPECT_FALSE(SaveAsConfigPath(tool.path(), "D:\\elsewhere\\.."));

    // A System.ini naming a configuration outside the folder is refused, not followed.
    WriteText(tool / "System.ini", "[INITIAL]\r\nIniName=..\\..\\etc\\passwd\r\n");
    EXPECT_FALSE(WriteCurrentConfigName(tool.path(), "../x/"));
    EXPECT_EQ(IniName(tool), "..\\..\\etc\\passwd");
}

TEST(ConfigList, WriteCurrentConfigNameCreatesSystemIni) {
    TempDir tool;
    // A full path is accepted and reduced to the bare name, dropping folder and extension.
    ASSERT_TRUE(WriteCurrentConfigName(tool.path(), (tool / "Config/Product.ini").string()));
    EXPECT_EQ(IniName(tool), "Product");
}

TEST(ConfigList, LoadConfigFromCopiesTheOutsideFile) {
    TempDir tool;
    TempDir outside;
    WriteText(tool / "System.ini", "[INITIAL]\r\nIniName=Old\r\n");
    fs::create_directories(tool / "Config");
    WriteText(outside / "Line7.ini", "[TESTPROCEDURE]\r\nDoQC=1\r\n");
    SYSTEM_INI system;
    // Recording the source fills the SYSTEM_INI fields and writes ConfigFromPath to disk, which is
    // why the reader below is opened only afterwards.
    ASSERT_TRUE(SetLoadConfigFrom(tool.path(), system, (outside / "Line7.ini").string(), true));
    EXPECT_EQ(system.LoadConfigName, "Line7");
    EXPECT_EQ(system.IsLoadConfigFrom, 1);
    platform::IniFile ini(tool / "System.ini");
    EXPECT_EQ(ini.ReadString("INITIAL", "ConfigFromPath", ""), (outside / "Line7.ini").string());
    ASSERT_TRUE(CopyConfigFromPath(tool.path(), system));
    EXPECT_EQ(ReadText(tool / "Config/Line7.ini"), "[TESTPROCEDURE]\r\nDoQC=1\r\n");
    // The copy also makes the new file current, replacing "Old".
    EXPECT_EQ(IniName(tool), "Line7");

    fs::remove(outside / "Line7.ini");
    auto failed = CopyConfigFromPath(tool.path(), system);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("Can't copy file from " + (outside / "Line7.ini").string() + " to ", 0), 0u);
    // A failed copy must leave the earlier copy in Config intact.
    EXPECT_EQ(ReadText(tool / "Config/Line7.ini"), "[TESTPROCEDURE]\r\nDoQC=1\r\n");

    // A chosen file whose name would leave Config is refused before anything is recorded.
    SYSTEM_INI before = system;
    EXPECT_FALSE(SetLoadConfigFrom(tool.path(), system, "..", true));
    EXPECT_EQ(system, before);
}

}  // namespace
