/*
 * Runs the System.ini and FlashSet.ini readers and writers against real files in a temporary tool
 * folder. A read fills a SYSTEM_INI with the stored options and a SystemIniExtras with values kept
 * outside it, such as the firmware folder, display flags and DoNotPowerOff. Many results depend on
 * other options or on which firmware folders exist, so the tests build both the text and the
 * directories before reading. The last test guards the key table itself.
 */
#include "SystemIni.h"

#include <gtest/gtest.h>

#include <set>

#include "SettingsTestFiles.h"
#include "platform/IniFile.h"

using namespace fabtool::settings;

namespace {

// Reads with a fresh record and fresh extras, so nothing carries over between calls; the extras
// are handed back only when the caller passes a pointer.
SYSTEM_INI Read(const std::filesystem::path& tool, SystemIniExtras* extrasOut = nullptr) {
    SYSTEM_INI record;
    SystemIniExtras extras;
    auto ok = ReadSystemIni(tool, record, extras);
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(ok) << ok.error();
    if (extrasOut) *extrasOut = extras;
    return record;
}

TEST(SystemIni, RoundTripKeepsTheRecordUnknownKeysAndComments) {
    TempDir tool;
    WriteText(tool / "System.ini",
              "; station options\r\n"
              "[FUNCTION]\r\nReadRDTByMP=1\r\nENLINUXDEBUG=3\r\nStartPortIndex=5\r\nSwapMode=2\r\n"
              "NEWPASSWORDSTR=pw\r\nLocalToolKey=keep me\r\n"
              "[OPTION]\r\nShowCheckTProg=1\r\nShowSlcTProgSorting=1\r\nSizeOfPPID=20\r\n"
              "SubNqnDomainName=example\r\nVendorID=talup\r\nRDTResultSize=500\r\n"
              "ShowSlcNsPercentage=1\r\nForceCutOffTimeOut=33\r\n"
              "[INITIAL]\r\nIniName=Demo\r\nConfigFromPath=D:\\cfg\\x.ini\r\n"
              "[TCP/IP]\r\nIPHigh=10\r\nPort=1234\r\n"
              "[DISKSIZE]\r\nDISKCAP0=480GB\r\n");
    WriteText(tool / "FlashSet.ini", "[FlashDrivingSet]\r\nFlashODT=3\r\nControlIODrivingCH1=1F\r\n");
    SystemIniExtras extras;
    SYSTEM_INI first = Read(tool.path(), &extras);
    EXPECT_EQ(first.ReadRDTByMP, 1);
    EXPECT_EQ(first.ENLINUXDEBUG, 3);
    EXPECT_EQ(first.ShowSlcTProgSorting, 1);
    EXPECT_EQ(first.ShowSlcNsPercentage, 0);  // read only with the second firmware layout
    EXPECT_EQ(first.VendorID, "TALUP");
    // The file has no AutoBarCode key, so this 1 is derived; the "other VendorID" row below, also
    // without the key, gets 0.
    EXPECT_EQ(first.AutoBarCode, 1);
    EXPECT_EQ(extras.vendorRadio, "RB_Talup");
    EXPECT_EQ(std::string(first.ConfigFromPath), "D:\\cfg\\x.ini");
    EXPECT_EQ(first.FlashSetIniLoaded, 1);
    // The value is hexadecimal text without a prefix, and the number at the end of the key is the
    // array index: CH1=1F gives element 1 the value 31.
    EXPECT_EQ(first.ControlIODrivingCH[1], 0x1F);
    EXPECT_EQ(first.SaveLogFile, 1);  // defaults of the table
    EXPECT_EQ(first.ShowModifyISPCID, 1);

    // DoNotPowerOff is passed on its own because the record does not hold it.
    ASSERT_TRUE(WriteSystemIni(tool / "System.ini", first, extras.DoNotPowerOff));
    ASSERT_TRUE(WriteFlashSetIni(tool / "FlashSet.ini", first));
    // Comparing whole records also shows that derived values are stable: reading back what was
    // written must not shift them again.
    EXPECT_EQ(Read(tool.path()), first);
    std::string text = ReadText(tool / "System.ini");
    EXPECT_NE(text.find("; station options"), std::string::npos);
    EXPECT_NE(text.find("LocalToolKey=keep me"), std::string::npos);
    EXPECT_NE(text.find("DISKCAP0=480GB"), std::string::npos);
}

TEST(SystemIni, DependentOptionCases) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<const char*> folders;
        // The expectations sit in a function per row because each row looks at different fields of
        // the record and the extras.
        void (*check)(const SYSTEM_INI&, const SystemIniExtras&);
    } cases[] = {
        {"SizeOfPPID above 32", "[OPTION]\nSizeOfPPID=40\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras&) { EXPECT_EQ(r.SizeOfPPID, 32); }},
        {"FormatPowerOnDelay absent", "[OPTION]\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras&) { EXPECT_EQ(r.FormatPowerOnDelay, 8000); }},
        {"FormatPowerOnDelay 500", "[OPTION]\nFormatPowerOnDelay=500\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras&) { EXPECT_EQ(r.FormatPowerOnDelay, 8000); }},
        {"FormatPowerOnDelay 9000", "[OPTION]\nFormatPowerOnDelay=9000\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras&) { EXPECT_EQ(r.FormatPowerOnDelay, 9000); }},
        {"Ravenx", "[OPTION]\nRavenx=1\nVornick2=1\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras& x) {
             EXPECT_EQ(r.Vornick, 1);
             // Ravenx turns Vornick on and overrides the Vornick2=1 in the file.
             EXPECT_EQ(r.Vornick2, 0);
             // The test creates no firmware folders here, so the path is chosen from the options
             // without having to exist.
             EXPECT_EQ(x.CurrentFirmwareFolder.filename(), "BiCS4");
             EXPECT_EQ(x.CurrentFirmwareFolder.parent_path().filename(), "TSB");
         }},
        {"Vornick2 forces Vornick", "[OPTION]\nVornick2=1\n", {"Firmware/YMTC"},
         [](const SYSTEM_INI& r, const SystemIniExtras& x) {
             EXPECT_EQ(r.Vornick, 1);
             // The YMTC folder does exist, but with Vornick2 set it is not taken as a vendor
             // folder.
             EXPECT_EQ(r.TypeFolderFound, 0);
             EXPECT_EQ(x.CurrentFirmwareFolder.filename(), "BiCS3");
         }},
        {"vendor folder found", "[OPTION]\nChannelFW2=1\n", {"firmware/ymtc"},
         [](const SYSTEM_INI& r, const SystemIniExtras& x) {
             EXPECT_EQ(r.TypeFolderFound, 1);
             EXPECT_EQ(r.ChannelFW2, 0);  // not read when a vendor folder exists
             // The lower-case name created for this row comes back as it is, although the row
             // above spells the folder in capitals.
             EXPECT_EQ(x.CurrentFirmwareFolder.filename(), "ymtc");
         }},
        {"ChannelFW2 without channel folder", "[OPTION]\nChannelFW2=1\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras& x) {
             EXPECT_EQ(r.SecondFirmwareLayout, 1);
             // The second layout uses 3424 here, against 320 in the N18 row below.
             EXPECT_EQ(r.RDTResultSize, 3424);
             EXPECT_EQ(r.ShowDisableHMB, 1);
             EXPECT_EQ(r.ShowMultiNameSpace, 0);  // ChannelFW2 set
             EXPECT_EQ(r.ShowEnableWriteProtect, 1);
             EXPECT_EQ(x.CurrentFirmwareFolder.filename(), "Z38E");
         }},
        {"N18 folder present", "[OPTION]\n", {"Firmware/N18"},
         [](const SYSTEM_INI& r, const SystemIniExtras& x) {
             // The N18 folder alone turns ChannelFW2 on; the file has no such key. With the
             // channel folder present the second layout stays off.
             EXPECT_EQ(r.ChannelFW2, 1);
             EXPECT_EQ(r.SecondFirmwareLayout, 0);
             EXPECT_EQ(r.RDTResultSize, 320);
             EXPECT_EQ(r.ShowDisableHMB, 0);
             EXPECT_EQ(x.CurrentFirmwareFolder.filename(), "N18");
         }},
        {"VendorID morvek", "[OPTION]\nVendorID=morvek\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras& x) {
             EXPECT_EQ(r.VendorID, "MORVEK");
             EXPECT_TRUE(x.showVendorId);
             EXPECT_EQ(x.vendorRadio, "RB_Morvek");
         }},
        {"other VendorID", "[OPTION]\nVendorID=acme\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras& x) {
             // An unknown vendor is still stored in capitals, but its ID is not displayed.
             EXPECT_EQ(r.VendorID, "ACME");
             EXPECT_FALSE(x.showVendorId);
             EXPECT_EQ(r.AutoBarCode, 0);
         }},
        {"DoDumpSysBlock without its Show option", "[FUNCTION]\nDoDumpSysBlock=1\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras&) { EXPECT_EQ(r.DoDumpSysBlock, 0); }},
        {"DoDumpSysBlock with its Show option", "[FUNCTION]\nDoDumpSysBlock=1\n[OPTION]\nShowDumpSysBlock=1\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras&) { EXPECT_EQ(r.DoDumpSysBlock, 1); }},
        {"AUTOCONNECTNET", "[FUNCTION]\nAUTOCONNECTNET=1\nStartPortIndex=5\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras&) {
             // Automatic connection overrides the stored start port of 5 and switches the network
             // on.
             EXPECT_EQ(r.StartPortIndex, 1);
             EXPECT_EQ(r.ENABLENETCONNECT, 1);
         }},
        {"EditLightSwitch", "[OPTION]\nEditLightSwitch=1\nShowModifyISPCID=1\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras& x) {
             // EditLightSwitch beats the explicit ShowModifyISPCID=1 in the file.
             EXPECT_EQ(r.ShowModifyISPCID, 0);
             EXPECT_EQ(r.ShowMostUsedCID, 0);
             EXPECT_TRUE(x.cidGroupCaption.empty());
         }},
        {"ShowModifyISPCID off", "[OPTION]\nShowModifyISPCID=0\n", {},
         [](const SYSTEM_INI&, const SystemIniExtras& x) {
             EXPECT_EQ(x.cidGroupCaption, " CID(Lightswitch) Setting ");
         }},
        {"number that does not parse", "[OPTION]\nFlashIdCheckLen=six\nStatusBinSize=0x10\n", {},
         [](const SYSTEM_INI& r, const SystemIniExtras&) {
             // "six" is no number, so the key's default of 6 applies, while the 0x prefix makes
             // 0x10 read as 16.
             EXPECT_EQ(r.FlashIdCheckLen, 6);
             EXPECT_EQ(r.StatusBinSize, 16);
         }},
        {"Pemu station shown", "[FUNCTION]\nEnabledPemuLog=1\n[INITIAL]\nPemuStation=ST7\n", {},
         [](const SYSTEM_INI&, const SystemIniExtras& x) {
             EXPECT_TRUE(x.showPemuStation);
             EXPECT_EQ(x.pemuStation, "ST7");
             EXPECT_EQ(std::filesystem::path(x.pemuLogPath).filename(), "MES_Log");
         }},
    };
    for (const auto& c : cases) {
        // Names the row in failures raised inside check(), which would otherwise point only at a
        // lambda.
        SCOPED_TRACE(c.name);
        // A new folder per row matters because leftover firmware directories would change which
        // layout and path the next row gets.
        TempDir tool;
        WriteText(tool / "System.ini", c.text);
        for (const char* folder : c.folders) std::filesystem::create_directories(tool / folder);
        SystemIniExtras extras;
        SYSTEM_INI record = Read(tool.path(), &extras);
        c.check(record, extras);
    }
}

TEST(SystemIni, SizeOfPPIDAbove32IsWrittenBack) {
    TempDir tool;
    WriteText(tool / "System.ini", "[OPTION]\r\nSizeOfPPID=40\r\n");
    Read(tool.path());
    // The file is opened again on its own to show that the read corrected it on disk and not just
    // in the record. The fallback of 0 makes a missing key fail too.
    EXPECT_EQ(platform::IniFile(tool / "System.ini").ReadInteger("OPTION", "SizeOfPPID", 0), 32);
}

TEST(SystemIni, MissingFileLeavesZeroButKeepsValuesThatWouldBreakLaterSteps) {
    TempDir tool;
    SystemIniExtras extras;
    extras.DoNotPowerOff = 1;
    SYSTEM_INI record;
    // Set beforehand so the 0 expected below proves that the read resets the record even without a
    // file.
    record.SaveLogFile = 1;
    ASSERT_TRUE(ReadSystemIni(tool.path(), record, extras));
    EXPECT_EQ(record.SaveLogFile, 0);  // zero, not the file default
    EXPECT_EQ(record.EnableRestoreInfo, 0);
    EXPECT_EQ(record.FlashIdCheckLen, 6);
    EXPECT_EQ(record.RDTResultSize, 320);
    EXPECT_EQ(record.FormatPowerOnDelay, 8000);
    EXPECT_EQ(record.SubNqnDomainName, "vantrel");
    EXPECT_TRUE(extras.CurrentFirmwareFolder.empty());
    EXPECT_EQ(extras.DoNotPowerOff, 1);  // lives outside the record
    EXPECT_EQ(record.BetaFlashDatabase, 1);
    EXPECT_TRUE(extras.showBetaLabel);
    // Reading must not leave a new file behind, or the next read would find one and apply the file
    // defaults.
    EXPECT_FALSE(std::filesystem::exists(tool / "System.ini"));
}

TEST(SystemIni, FlashSetHexTextCases) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {{"0x1F", 31}, {"G1", 0}, {"1f", 31}, {"7Gx", 7}, {"", 0}};
    // Digits are taken up to the first character that is not hexadecimal: "7Gx" gives 7 and "G1"
    // gives 0. A 0x prefix is accepted and case does not matter.
    for (const auto& c : cases) {
        TempDir tool;
        WriteText(tool / "FlashSet.ini", std::string("[FlashDrivingSet]\nControlIODrivingCH2=") + c.text + "\n");
        // This folder has no System.ini, so FlashSet.ini must be read even when that file is
        // missing.
        EXPECT_EQ(Read(tool.path()).ControlIODrivingCH[2], c.value) << c.text;
    }
    TempDir none;
    EXPECT_EQ(Read(none.path()).FlashSetIniLoaded, 0);
}

TEST(SystemIni, CheckBoxWritersNeverCreateTheFile) {
    TempDir tool;
    SYSTEM_INI record;
    SystemIniExtras extras;
    // Without a file the setters still succeed and change only the value in memory.
    ASSERT_TRUE(SetSaveLogFile(tool.path(), record, true));
    ASSERT_TRUE(SetDoNotPowerOff(tool.path(), extras, true));
    EXPECT_EQ(record.SaveLogFile, 1);
    EXPECT_EQ(extras.DoNotPowerOff, 1);
    EXPECT_FALSE(std::filesystem::exists(tool / "System.ini"));
    WriteText(tool / "System.ini", "[OPTION]\r\nSaveLogFile=1\r\n");
    ASSERT_TRUE(SetSaveLogFile(tool.path(), record, false));
    // The existing file has no DoNotPowerOff key, so the setter has to add it for the read below
    // to find 1.
    ASSERT_TRUE(SetDoNotPowerOff(tool.path(), extras, true));
    SystemIniExtras after;
    SYSTEM_INI reread;
    ASSERT_TRUE(ReadSystemIni(tool.path(), reread, after));
    EXPECT_EQ(reread.SaveLogFile, 0);
    EXPECT_EQ(after.DoNotPowerOff, 1);
}

TEST(SystemIni, TableCoversEveryKeyOnce) {
    std::set<std::string> seen;
    std::size_t function = 0, option = 0;
    for (const auto& k : SystemIniKeys()) {
        // insert() returns false in second for a pair already seen, so a duplicate row fails and
        // names its key. The section is part of the pair because the same key may occur in two
        // sections.
        EXPECT_TRUE(seen.insert(std::string(k.section) + "/" + k.key).second) << k.key;
        function += std::string(k.section) == "FUNCTION";
        option += std::string(k.section) == "OPTION";
    }
    // DoNotPowerOff and ENABL8PortRDT are kept outside the record.
    EXPECT_EQ(function + 2, 31u);
    EXPECT_EQ(option, 155u);
    EXPECT_EQ(FlashSetIniKeys().size(), 18u);
    // The lower-case spelling must find the same row, so the lookup ignores case.
    ASSERT_NE(FindSystemIniKey("flashidchecklen"), nullptr);
    EXPECT_EQ(FindSystemIniKey("FlashIdCheckLen")->defaultValue, 6);
}

}  // namespace
