/*
 * Covers what follows from loaded options and sizes: which controls are shown, ticked or
 * captioned, and what happens when a capacity does not fit the 32-bit sector field. The control
 * tests fill a SYSTEM_INI, pass it to DependSystemIniToUpdateUIorOption and inspect the returned
 * maps. The capacity tests go from the bare calculation to the record overload and then to a
 * configuration file read from disk.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "CapacitySectors.h"
#include "ConfigIni.h"
#include "OptionControls.h"
#include "SettingsTestFiles.h"

using namespace fabtool::settings;

namespace {

TEST(OptionControlsFollowUp, WritePerformanceBoxIsClearedEvenWhenNotOffered) {
    for (int offered : {0, 1}) {
        SYSTEM_INI s;
        s.EnCheckProgTime = offered;
        auto st = DependSystemIniToUpdateUIorOption(s);
        EXPECT_EQ(st.visible["CheckBox_TestWritePerformance"], offered == 1);
        // Presence is checked first because operator[] on the next line would insert a missing key
        // as false and hide the difference.
        ASSERT_TRUE(st.checked.count("CheckBox_TestWritePerformance")) << offered;
        EXPECT_FALSE(st.checked["CheckBox_TestWritePerformance"]);
        // front() on an empty vector is undefined, so the test must stop here if no handler was
        // queued.
        ASSERT_FALSE(st.handlers.empty());
        EXPECT_EQ(st.handlers.front(), "CheckBox_TestWritePerformanceClick") << offered;
    }
}

TEST(OptionControlsFollowUp, FirmwareLineControls) {
    struct Case {
        int vornick, ravenx, typeFolder;
        bool wdMpisp, watchDog, asicLevel;
        const char* chunkCaption;  // null: caption left alone
    } cases[] = {
        {0, 0, 0, false, false, false, nullptr},
        {1, 0, 0, true, true, true, nullptr},
        {1, 1, 0, false, true, false, "Enable Raid"},
        {1, 0, 1, false, true, false, nullptr},
        {1, 1, 1, false, true, false, nullptr},
    };
    // The "Enable Raid" caption needs Vornick and Ravenx set and no type folder; the ASIC level
    // controls appear only for Vornick alone. A type folder switches both off but leaves the
    // watchdog and read scrub boxes visible.
    for (const auto& c : cases) {
        SYSTEM_INI s;
        s.Vornick = c.vornick;
        s.Ravenx = c.ravenx;
        s.TypeFolderFound = c.typeFolder;
        auto st = DependSystemIniToUpdateUIorOption(s);
        std::string at = std::to_string(c.vornick) + std::to_string(c.ravenx) + std::to_string(c.typeFolder);
        EXPECT_EQ(st.visible["CheckBox_DownloadWDMPISP"], c.wdMpisp) << at;
        EXPECT_EQ(st.visible["CheckBox_WatchDog"], c.watchDog) << at;
        EXPECT_EQ(st.visible["CheckBox_ReadScrub"], c.watchDog) << at;
        // Counts the key instead of reading its value: outside the one matching row these controls
        // must have no entry at all.
        EXPECT_EQ(st.visible.count("Label_ASIC_Level_SD") == 1, c.asicLevel) << at;
        EXPECT_EQ(st.visible.count("ComboBox_ASIC_Level_SD") == 1, c.asicLevel) << at;
        auto caption = st.captions.find("CheckBox_Enable4KChunk");
        if (c.chunkCaption) {
            ASSERT_NE(caption, st.captions.end()) << at;
            EXPECT_EQ(caption->second, c.chunkCaption);
        } else {
            EXPECT_EQ(caption, st.captions.end()) << at;
        }
    }
}

TEST(CapacitySectorsRange, SizesPastThe32BitFieldKeepTheCapacityAndSaySo) {
    struct Case {
        std::int32_t method;
        const char* diskSize;
        const char* manual;
        std::uint32_t expected;
        bool outOfRange;
    } cases[] = {
        {1, "2TB", "", 4000797360u, false},
        {1, "2198GB", "", 4293822960u, false},   // the largest IDEMA size that fits
        {1, "2199GB", "", 1234u, true},           // 4,295,776,464 would wrap
        {1, "3TB", "", 1234u, true},
        {1, "-5GB", "", 1234u, true},
        {2, "", "4294967295", 4294967295u, false},
        {2, "", "4294967296", 1234u, true},
        {2, "", "9999999999", 1234u, true},
        {3, "", "2198", 4293822960u, false},
        {3, "", "2199", 1234u, true},
        {3, "", "999999999999999999", 1234u, true},
    };
    // Sizes follow 97,696,368 + 1,953,504 * (GB - 50). For 2198 GB that is 97,696,368 +
    // 4,196,126,592 = 4,293,822,960, which fits below 4,294,967,296. "2TB" counts as 2048 GB and
    // gives 4,000,797,360. The 1234 passed in is the current capacity, returned when the new one
    // is rejected.
    for (const auto& c : cases) {
        // Starts as the opposite of the expected flag, so a call that left it unwritten would fail
        // in either direction.
        bool outOfRange = !c.outOfRange;
        EXPECT_EQ(ComputeCapacitySectors(c.method, c.diskSize, c.manual, 0, 1234u, &outOfRange), c.expected)
            << c.method << " " << c.diskSize << c.manual;
        EXPECT_EQ(outOfRange, c.outOfRange) << c.method << " " << c.diskSize << c.manual;
    }
}

TEST(CapacitySectorsRange, RecordKeepsItsCapacityForAnOversizedManualSize) {
    TestProcedureStruct r;
    r.CapacityMethod = 3;
    std::snprintf(r.ManualSize, sizeof r.ManualSize, "%s", "4000");
    r.CapacitySectors = 77;
    // 4000 GB would need 7,814,037,168 sectors, so the overload returns false and the 77 stays.
    // The 480 GB below needs 937,703,088 and is stored.
    EXPECT_FALSE(ComputeCapacitySectors(r));
    EXPECT_EQ(r.CapacitySectors, 77u);
    std::snprintf(r.ManualSize, sizeof r.ManualSize, "%s", "480");
    EXPECT_TRUE(ComputeCapacitySectors(r));
    EXPECT_EQ(r.CapacitySectors, 937703088u);
}

}  // namespace

namespace {

TEST(CapacitySectorsRange, ConfigurationReaderReportsAnOversizedDiskSize) {
    TempDir tool;
    auto path = tool / "Config/Product.ini";
    WriteText(path, "[TESTPROCEDURE]\r\nCapacityMethod=1\r\nDiskSize=4TB\r\n");
    SYSTEM_INI system;
    TestProcedureStruct record;
    auto result = ReadConfigIni(path, {tool.path()}, system, record);
    // An oversized disk size does not fail the read; it is reported in the result's messages.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(record.CapacitySectors, 0u);  // a fresh record: nothing wrapped into it
    // (the empty tool folder adds a firmware-folder message of its own)
    int capacityMessages = 0;
    // Each comparison adds 1 for a message naming the size, so the total also catches the same
    // report given twice.
    for (const auto& m : result->messages) capacityMessages += m.find("4TB") != std::string::npos;
    EXPECT_EQ(capacityMessages, 1) << ::testing::PrintToString(result->messages);
}

}  // namespace
