// Defaults and key inventories that stored files and the station links rely on.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ConfigIni.h"
#include "SettingsTestFiles.h"
#include "SystemIni.h"

using namespace fabtool::settings;

namespace {

TEST(SystemIniDefaults, StationLinksWithoutTheirKeysUseTheStockAddressAndParity) {
    TempDir tool;
    WriteText(tool / "System.ini", "[OPTION]\r\nSaveLogFile=1\r\n");
    SYSTEM_INI r;
    SystemIniExtras extras;
    ASSERT_TRUE(ReadSystemIni(tool.path(), r, extras));
    EXPECT_EQ(r.ComportIndex, 0);
    EXPECT_EQ(r.RS232Parity, 2);
    EXPECT_EQ(r.EnableUART, 0);
    EXPECT_EQ(r.IPHigh, 127);
    EXPECT_EQ(r.IPMid1, 0);
    EXPECT_EQ(r.IPMid2, 0);
    EXPECT_EQ(r.IPLow, 1);
    EXPECT_EQ(r.Port, 20000);

    // Values in the file win over the defaults, including a parity of 0.
    WriteText(tool / "System.ini",
              "[RS232]\r\nRS232Parity=0\r\n[TCP/IP]\r\nIPHigh=10\r\nIPLow=7\r\nPort=6000\r\n");
    ASSERT_TRUE(ReadSystemIni(tool.path(), r, extras));
    EXPECT_EQ(r.RS232Parity, 0);
    EXPECT_EQ(r.IPHigh, 10);
    EXPECT_EQ(r.IPLow, 7);
    EXPECT_EQ(r.Port, 6000);
}

TEST(ConfigIniKeys, EverySectionHoldsItsKeys) {
    std::map<std::string, int> perSection;
    for (const auto& k : ConfigIniKeys()) ++perSection[k.section];
    // The retired SNLEN is read and deleted by the SNINDEX migration only; it has no row.
    EXPECT_EQ(perSection["TESTPROCEDURE"], 104);
    EXPECT_EQ(perSection["PSID"], 4);
    EXPECT_EQ(perSection["RDT"], 88);
    EXPECT_EQ(perSection["CID"], 71 + 5);  // with the voltage-detect keys of the dialog
    EXPECT_EQ(perSection["FWAuth"], 33);
    EXPECT_EQ(perSection["CopyCompare"], 5);
    EXPECT_EQ(perSection["CAPSORT"], 2);
    EXPECT_EQ(perSection.size(), 7u);
}

// A configuration never saved in the voltage or authentication dialog runs with what those
// dialogs show for it: the reader takes their defaults, and reads the voltage keys back.
TEST(ConfigIniDefaults, DialogKeysReadAsTheDialogsShowThem) {
    TempDir tool;
    WriteText(tool / "Config/A.ini", "[TESTPROCEDURE]\r\nSNINDEX=16\r\n");
    SYSTEM_INI system;
    system.FWAuthentication = 1;
    TestProcedureStruct record;
    ASSERT_TRUE(ReadConfigIni(tool / "Config/A.ini", {tool.path()}, system, record));
    EXPECT_EQ(record.VDT27_23Enable, 1);
    EXPECT_EQ(record.VDT27Level, 14);
    EXPECT_EQ(record.VDT23Level, 13);
    EXPECT_EQ(record.VDT12Enable, 1);
    EXPECT_EQ(record.VDT12Level, 4);
    for (int n = 0; n < 32; ++n) EXPECT_EQ(record.FWAuthenticationOffset[n], n);
    EXPECT_EQ(record.SLCLoop, 1);
    EXPECT_EQ(record.TLCLoop, 1);

    WriteText(tool / "Config/A.ini",
              "[CID]\r\nVDT27_23Enable=0\r\nVDT27Level=3\r\nVDT23Level=2\r\nVDT12Enable=0\r\nVDT12Level=9\r\n");
    ASSERT_TRUE(ReadConfigIni(tool / "Config/A.ini", {tool.path()}, system, record));
    EXPECT_EQ(record.VDT27_23Enable, 0);
    EXPECT_EQ(record.VDT27Level, 3);
    EXPECT_EQ(record.VDT23Level, 2);
    EXPECT_EQ(record.VDT12Enable, 0);
    EXPECT_EQ(record.VDT12Level, 9);
}

}  // namespace
