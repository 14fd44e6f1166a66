/*
 * Feeds small INI texts to the configuration reader and writer and checks the record, the station
 * options, the page texts and the file that result. Read() writes a text to disk and loads it into
 * the fixture's record and system; WriteConfigIni takes them back to the same file, and
 * ReadAgain() loads that. Both members live on between reads, and a key whose option is off may
 * leave its field as it was, so tests clear them before each independent read. The last tests
 * cover the capacity arithmetic and the port-info INI without needing a configuration file.
 */
#include "ConfigIni.h"

#include <gtest/gtest.h>

#include "CapacitySectors.h"
#include "PortInfoIni.h"
#include "SettingsTestFiles.h"
#include "platform/IniFile.h"

using namespace fabtool::settings;
namespace fs = std::filesystem;

namespace {

struct ConfigFixture : ::testing::Test {
    TempDir tool;
    SYSTEM_INI system;
    TestProcedureStruct record;
    // Built from tool, so it has to stay declared after it: members are initialised in declaration
    // order.
    fs::path path = tool / "Config/Product.ini";

    ConfigReadResult Read(const std::string& text) {
        WriteText(path, text);
        return ReadAgain();
    }
    // Reads the file as it stands, which lets a test load what WriteConfigIni just wrote. A failed
    // read is recorded as a test failure and yields an empty result, so tests that expect an error
    // call ReadConfigIni themselves.
    ConfigReadResult ReadAgain() {
        auto result = ReadConfigIni(path, {tool.path()}, system, record);
        EXPECT_TRUE(result) << result.error();
        return result ? *result : ConfigReadResult{};
    }
};

// Options that offer almost every gated control, so the round trip covers those keys too.
SYSTEM_INI OfferEverything() {
    SYSTEM_INI s;
    // A key counts as a control option when its name starts with Show; rfind with position 0 is a
    // prefix test. The options below do not follow that naming and are set by hand.
    for (const auto& k : SystemIniKeys())
        if (std::string(k.key).rfind("Show", 0) == 0) SetInt(k.field, s, 1);
    s.FWAuthentication = 1;
    s.EnModifyNPSS = 1;
    s.EnCheckProgTime = 1;
    // Keeps the reader away from the port-info INI, which it opens only with auto-connect on.
    s.AUTOCONNECTNET = 0;
    return s;
}

// Besides ordinary keys the text holds lines the writer must leave alone: a comment, an unknown
// key, a foreign section, and keys that belong to other dialogs. The quotes around VemoComponentID
// preserve its two leading spaces, which an INI reader would otherwise strip.
const char* kConfig =
    "; product configuration\r\n"
    "[TESTPROCEDURE]\r\nFlashPartNum=Toshiba_bics4_512Gb\r\nFailTimeOut=600\r\nDoPretest=1\r\n"
    "FlashClock=5\r\nCHSelect2=0\r\nCESelect3=1\r\nControllerODTCH1=4\r\nScanBadCount=3\r\n"
    "TestWritePerformance=1\r\nMinProgSpeed=80\r\nEnable4KChunk=1\r\nCheckTProg=1\r\n"
    "SlcTProgSorting=1\r\nSLCTProgTime=7\r\nModelName=VX SSD 512GB\r\nSNINDEX=12\r\n"
    "CapacityMethod=1\r\nDiskSize=480GB\r\nSpareRatioIndex=5\r\nSpareRatio=7\r\n"
    "VemoComponentID=\"  123456\"\r\nEUI64=00112233AABBCCDD\r\nFormatFS=1\r\nFormatLabel=DATA\r\n"
    "RDTLogPath=D:\\rdt\\\r\nStationNote=keep this line\r\n"
    "[PSID]\r\nPSIDCheck=1\r\nPSIDInfo=ABCDEFGHABCDEFGHABCDEFGHABCDEFGH\r\nMSIDInfo=1234567812345678\r\n"
    "[RDT]\r\nSLCLoop=12\r\nTestBlockCnt=44\r\nRDTReadFailCntThCE1CH2=9\r\nReadLoopTH=8\r\n"
    "DisableThermalThrottleTemperature=70\r\nRdtTestModeLoop=9\r\n"
    "[CID]\r\nPCIVendorID=ABCD\r\nMT2=47\r\nMT2Delta=3\r\nVDT12Level=2\r\nSmartTemperatureOffsetA4=-3\r\n"
    "NPSS=4\r\nSeqReadTH=2\r\n"
    "[FWAuth]\r\nEnableFWAuth=1\r\nFWAuthenticationOffset5=1F\r\n"
    "[CAPSORT]\r\nCapLevel1=100\r\n"
    "[Foreign]\r\nKey=value\r\n";

// Reads the text, writes it back, clears the record and reads again; the two readings must agree.
// The second pass uses default options, where many keys are not offered and their lines have to
// survive the write untouched.
TEST_F(ConfigFixture, RoundTripThroughTheKeyTableKeepsRecordAndForeignLines) {
    for (SYSTEM_INI options : {OfferEverything(), SYSTEM_INI{}}) {
        system = options;
        record = {};
        auto first = Read(kConfig);
        ASSERT_TRUE(first.found);
        // Copies are needed because the next reading fills the same record and may also set flags
        // in system.
        TestProcedureStruct firstRecord = record;
        SYSTEM_INI firstSystem = system;
        ASSERT_TRUE(WriteConfigIni(path, system, record, first.page));
        record = {};
        auto second = ReadAgain();
        // The comparison key by key names the key that was lost. The whole-record comparison after
        // it also covers fields that have no key.
        for (const auto& k : ConfigIniKeys()) {
            if (!k.field.empty()) {
                EXPECT_EQ(GetText(k.field, record), GetText(k.field, firstRecord)) << k.key;
            }
        }
        EXPECT_EQ(record, firstRecord);
        EXPECT_EQ(second.page, first.page);
        EXPECT_EQ(system, firstSystem);
        std::string text = ReadText(path);
        for (const char* kept : {"; product configuration", "StationNote=keep this line", "[Foreign]",
                                 "RDTReadFailCntThCE1CH2=9", "MT2Delta=3", "VDT12Level=2", "CapLevel1=100",
                                 "FWAuthenticationOffset5=1F", "PSIDInfo=ABCDEFGH"})
            EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
}

TEST_F(ConfigFixture, ReadsValuesDefaultsAndPageTexts) {
    system = OfferEverything();
    auto result = Read(kConfig);
    EXPECT_EQ(std::string(record.FlashPartNum), "Toshiba_bics4_512Gb");
    EXPECT_EQ(result.CurrentFirmwareFolder.filename(), "BiCS4");
    // CHSelect0 is absent from the text and defaults to 1, while CHSelect2=0 clears index 2: these
    // key numbers start at 0. FWAuthenticationOffset5 and SmartTemperatureOffsetA4 below count
    // from 1 and land in indexes 4 and 3.
    EXPECT_EQ(record.CHSelect[0], 1);
    EXPECT_EQ(record.CHSelect[2], 0);
    EXPECT_EQ(record.ControllerODTCH[1], 4);
    // Derived from SNINDEX: 12 + 4 = 16.
    EXPECT_EQ(record.SNLength, 16);
    // 480 GB by the IDEMA formula: 97696368 + (480 - 50) x 1953504 = 937703088 sectors.
    EXPECT_EQ(record.CapacitySectors, 937703088u);
    EXPECT_EQ(std::string(record.VemoComponentID), "  123456");
    EXPECT_EQ(record.FormatFS, 1);
    EXPECT_EQ(result.page.FormatLabel, "DATA");
    EXPECT_EQ(result.page.RDTLogPath, "D:\\rdt\\");
    // Kind 2 is read, so RDTReadFailCntThCE1CH2 lands at 2 x 16 + 1 x 4 + 2 = 38.
    EXPECT_EQ(record.RdtCeChFailCntTh[2 * 16 + 1 * 4 + 2], 9);
    EXPECT_EQ(record.PSIDCheck, 1);
    // The offsets are read as hexadecimal, so 1F means 31.
    EXPECT_EQ(record.FWAuthenticationOffset[4], 0x1F);
    EXPECT_EQ(record.SmartTemperatureOffsetA[3], -3);
    EXPECT_EQ(record.MT2Delta, 0);  // the thermal dialog's key, not read here
    EXPECT_EQ(record.PS2LDPCClock, 5);
    EXPECT_EQ(std::string(record.SERIALMASK), "AA##################");
    EXPECT_EQ(record.PSIDInfo.size(), 32u);
    // Both core images missing: one message, reading went on.
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_NE(result.messages[0].find("FwCore0 fileLen = 0"), std::string::npos);
}

TEST_F(ConfigFixture, EdgeCasesOfTheReader) {
    // Out-of-range values are treated in two ways. A loop count of 200 or -1 is replaced by 1,
    // while 127 is accepted as it is. Temperatures are pulled to the nearest limit, 10 to 25 and
    // 95 to 90, and so is the test-mode loop, 1 to 2 and 300 to 255. Other cases show an option or
    // another key overruling the file, such as EraseDisturbance falling to 0 because Read is 0.
    struct Case {
        const char* name;
        const char* text;
        void (*options)(SYSTEM_INI&);
        void (*check)(const TestProcedureStruct&);
    } cases[] = {
        {"SLCLoop 200", "[RDT]\nSLCLoop=200\nTLCLoop=-1\n", nullptr,
         [](const TestProcedureStruct& r) { EXPECT_EQ(r.SLCLoop, 1); EXPECT_EQ(r.TLCLoop, 1); }},
        {"SLCLoop 127", "[RDT]\nSLCLoop=127\n", nullptr,
         [](const TestProcedureStruct& r) { EXPECT_EQ(r.SLCLoop, 127); }},
        {"thermal temperature low", "[RDT]\nDisableThermalThrottleTemperature=10\n",
         [](SYSTEM_INI& s) { s.ShowRDTDisableThermalThrottle = 1; },
         [](const TestProcedureStruct& r) { EXPECT_EQ(r.DisableThermalThrottleTemperature, 25); }},
        {"thermal temperature high", "[RDT]\nDisableThermalThrottleTemperature=95\n",
         [](SYSTEM_INI& s) { s.ShowRDTDisableThermalThrottle = 1; },
         [](const TestProcedureStruct& r) { EXPECT_EQ(r.DisableThermalThrottleTemperature, 90); }},
        {"test-mode loop", "[RDT]\nRdtTestModeLoop=1\n", [](SYSTEM_INI& s) { s.ShowRdtTestMode = 1; },
         [](const TestProcedureStruct& r) { EXPECT_EQ(r.RdtTestModeLoop, 2); }},
        {"test-mode loop high", "[RDT]\nRdtTestModeLoop=300\n", [](SYSTEM_INI& s) { s.ShowRdtTestMode = 1; },
         [](const TestProcedureStruct& r) { EXPECT_EQ(r.RdtTestModeLoop, 255); }},
        {"read loop", "[RDT]\nReadLoopTH=0\n", [](SYSTEM_INI& s) { s.ShowRDTReadLoopTH = 1; },
         [](const TestProcedureStruct& r) { EXPECT_EQ(r.ReadLoopTH, 1); }},
        {"short PSID", "[PSID]\nPSIDCheck=1\nPSIDInfo=ABCDEFGHABCDEFGHABCDEFGHABCDEFG\nMSIDInfo=1234567812345678\n",
         nullptr, [](const TestProcedureStruct& r) { EXPECT_EQ(r.PSIDCheck, 0); }},
        {"PSID defaults", "[PSID]\nPSIDCheck=1\n", nullptr,
         [](const TestProcedureStruct& r) {
             // With both texts absent the station defaults set in the loop below step in, and the
             // check stays on. In the case before, a PSIDInfo of 31 characters instead of 32
             // switches it off.
             EXPECT_EQ(r.PSIDCheck, 1);
             EXPECT_EQ(r.MSIDInfo, "TQHJTQHJTQHJTQHJ");
         }},
        {"ModifyISPCID not offered", "[CID]\nModifyISPCID=0\nEnableAPSTA=0\n", nullptr,
         [](const TestProcedureStruct& r) { EXPECT_EQ(r.ModifyISPCID, 1); EXPECT_EQ(r.EnableAPSTA, 1); }},
        {"negative flash clock", "[TESTPROCEDURE]\nFlashClock=-4\n", nullptr,
         [](const TestProcedureStruct& r) { EXPECT_EQ(r.FlashClock, 0); }},
        {"production mode", "[TESTPROCEDURE]\nPretestOption=3\nCheckRDTResult=1\n",
         [](SYSTEM_INI& s) { s.EnProductionMode = 1; },
         [](const TestProcedureStruct& r) { EXPECT_EQ(r.PretestOption, 0); EXPECT_EQ(r.CheckRDTResult, 0); }},
        {"erase disturbance needs erase and read", "[RDT]\nEraseDisturbance=1\nRead=0\n",
         [](SYSTEM_INI& s) { s.ShowRDTEraseDisturbance = 1; },
         [](const TestProcedureStruct& r) { EXPECT_EQ(r.EraseDisturbance, 0); }},
        {"second layout clocks", "[CID]\n", [](SYSTEM_INI& s) { s.SecondFirmwareLayout = 1; },
         [](const TestProcedureStruct& r) {
             // The same key defaults to 5 under the first layout, so an absent clock key means
             // different values depending on SecondFirmwareLayout.
             EXPECT_EQ(r.PS2LDPCClock, 6);
             EXPECT_EQ(r.PS5SysClock, 11);
             EXPECT_EQ(r.PS5FlashClock, 7);
         }},
        {"customer line thresholds", "[CID]\n", [](SYSTEM_INI& s) { s.Vornick = 1; },
         [](const TestProcedureStruct& r) {
             // The [CID] section is empty, so these are defaults picked by the option alone.
             EXPECT_EQ(r.MT1, 33);
             EXPECT_EQ(r.MT3, 55);
             EXPECT_EQ(r.WatchDog, 1);
             EXPECT_EQ(r.AsicShutdown, 70);
         }},
        {"raid chunk", "[TESTPROCEDURE]\nEnable4KChunk=0\n", [](SYSTEM_INI& s) { s.Vornick = s.Ravenx = 1; },
         [](const TestProcedureStruct& r) { EXPECT_EQ(r.Enable4KChunk, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        system = {};
        system.DefaultPSIDInfo = "KWNVKWNVKWNVKWNVKWNVKWNVKWNVKWNV";
        system.DefaultMSIDInfo = "TQHJTQHJTQHJTQHJ";
        // Applied after the reset and the common PSID defaults, so a case can override either. A
        // null pointer means the case runs with those settings only.
        if (c.options) c.options(system);
        record = {};
        Read(c.text);
        c.check(record);
    }
}

// Each Show option decides whether its key is read; when off the record holds the fixed value
// (or keeps what it held), and the writer leaves the key in the file as it was.
TEST_F(ConfigFixture, ShowGatesDecideReadingAndWriting) {
    // One row per option. whenOn is the file's value as a number. whenOff is either a fixed value,
    // which need not be 0 (CacheProgram becomes 1 although the file says 0), or the INT32_MIN
    // marker.
    struct Gate {
        std::int32_t SYSTEM_INI::*option;
        const char* section;
        const char* key;
        const char* fileValue;
        std::int32_t whenOn;
        std::int32_t whenOff;  // INT32_MIN: keeps the record's previous value
    } gates[] = {
        {&SYSTEM_INI::ShowWholeCardSLC, "TESTPROCEDURE", "EnableWholeCardSLC", "1", 1, 0},
        {&SYSTEM_INI::ShowEnableCER, "TESTPROCEDURE", "EnableCER", "1", 1, 0},
        {&SYSTEM_INI::ShowCheckPCIeLane, "TESTPROCEDURE", "CheckPCIeLane", "1", 1, 0},
        {&SYSTEM_INI::ShowSlcNsPercentage, "TESTPROCEDURE", "SlcNsPercentage", "30", 30, 50},
        {&SYSTEM_INI::ShowSpareRatio, "TESTPROCEDURE", "SpareRatioIndex", "4", 4, 0},
        {&SYSTEM_INI::ShowPreCR, "CID", "EnPreCR", "1", 1, 0},
        {&SYSTEM_INI::EnModifyNPSS, "CID", "NPSS", "3", 3, 0},
        {&SYSTEM_INI::ShowCacheProgram, "CID", "CacheProgram", "0", 0, 1},
        {&SYSTEM_INI::ShowSecurity, "CID", "Security", "2", 2, 0},
        {&SYSTEM_INI::ShowEnableWriteProtect, "CID", "EnableWriteProtect", "1", 1, 0},
        {&SYSTEM_INI::ShowFNAErase, "CID", "EnableFNAErase", "1", 1, 0},
        {&SYSTEM_INI::ShowEfuseSecurity, "TESTPROCEDURE", "ProgramEfuseKey", "1", 1, 0},
        {&SYSTEM_INI::ShowPeCycle, "CID", "PeCycle", "3000", 3000, INT32_MIN},
        {&SYSTEM_INI::ShowWarningTemp, "CID", "WarningTemp", "70", 70, INT32_MIN},
        {&SYSTEM_INI::ShowTProg, "RDT", "SLCTProgTH", "12", 12, INT32_MIN},
        {&SYSTEM_INI::ShowRdtRetryEnable, "RDT", "RdtRetryEnable", "1", 1, INT32_MIN},
        {&SYSTEM_INI::ShowRdtReadWriteSeqCnt, "RDT", "ReadWriteSeqCnt", "6", 6, INT32_MIN},
        {&SYSTEM_INI::FWAuthentication, "FWAuth", "EnableFWAuth", "1", 1, INT32_MIN},
    };
    for (const auto& g : gates) {
        SCOPED_TRACE(g.key);
        const ConfigKey* key = FindConfigKey(g.section, g.key);
        // A fatal check, since the lines below dereference the key.
        ASSERT_NE(key, nullptr);
        std::string text = std::string("[") + g.section + "]\r\n" + g.key + "=" + g.fileValue + "\r\n";
        for (bool on : {true, false}) {
            system = {};
            // The pointer to member switches a single option in an otherwise default SYSTEM_INI,
            // so no other option can explain the result.
            system.*g.option = on ? 1 : 0;
            record = {};
            // No row uses 777 as a file value or a fixed value, so finding it after the read
            // proves that the field was not touched.
            SetInt(key->field, record, 777);  // a value held before the reading
            Read(text);
            std::int32_t expected = on ? g.whenOn : (g.whenOff == INT32_MIN ? 777 : g.whenOff);
            EXPECT_EQ(GetInt(key->field, record), expected) << (on ? "on" : "off");
            // Writing leaves an option-off key as the file had it (the spare ratio alone is
            // written as 0, so that an unoffered ratio never reaches a drive).
            SetInt(key->field, record, 5);
            ASSERT_TRUE(WriteConfigIni(path, system, record, {}));
            std::string written = platform::IniFile(path).ReadString(g.section, g.key, "");
            // With the option on, the 5 set above reaches the file as 5, or as 1 for a boolean
            // key. With it off, the file's own text must still be there; 5 matches none of the
            // file values, so a stray write would show.
            std::string expectedText = !on ? (std::string(g.key) == "SpareRatioIndex" ? "0" : g.fileValue)
                                           : (key->kind == KeyKind::Bool ? "1" : "5");
            EXPECT_EQ(written, expectedText) << (on ? "on" : "off");
        }
    }
}

// The file does not exist beforehand, so whatever it contains came from the writer. The options
// offer all Show controls, which means a skipped key is missing because the writer leaves it out
// and not because its control is hidden.
TEST_F(ConfigFixture, WriterSkipsTheKeysOthersOwn) {
    system = OfferEverything();
    // With this option on the writer omits EUI64. The search text below starts with a newline so
    // that a longer key ending the same way, such as OuiEUI64, does not match.
    system.Eui64ByNvme = 1;
    record = {};
    ApplyConfigDefaults(system, record);
    // Values are put into fields that the writer must not store, so a missing key cannot be
    // explained by an empty field.
    record.RdtCeChFailCntTh[0] = 5;
    record.FWAuthenticationOffset[0] = 3;
    record.VDT12Level = 4;
    record.MT1Delta = 2;
    record.CapLevel1 = 9;
    record.ReadLoopTH = 8;
    record.PSIDCheck = 1;
    ConfigPageTexts page{"960GB", "LABEL", "E:\\logs"};
    // No Read() has run in this test to create the Config folder.
    fs::create_directories(path.parent_path());
    auto written = WriteConfigIni(path, system, record, page);
    ASSERT_TRUE(written) << written.error();
    std::string text = ReadText(path);
    for (const char* skipped : {"RDTEraseFailCntThCE0CH0", "FWAuthenticationOffset1", "VDT12Level", "MT1Delta",
                                "CapLevel1", "ReadLoopTH", "RDTLedMode", "EraseDisturbance", "PSIDCheck",
                                "PORT_INFO", "SNLEN", "\nEUI64="})
        EXPECT_EQ(text.find(skipped), std::string::npos) << skipped;
    EXPECT_NE(text.find("DiskSize=960GB"), std::string::npos);
    EXPECT_NE(text.find("FormatLabel=LABEL"), std::string::npos);
    EXPECT_NE(text.find("VemoComponentID=\"  108739\""), std::string::npos);
    // The path was given only in the page texts, so the writer also copies it into the record it
    // was passed.
    EXPECT_EQ(std::string(record.RDTLogPath), "E:\\logs");
}

// Keeps the two sources of defaults in step: a default changed in only one of them fails here. The
// whole record is compared, so values derived without a key, such as SNLength, must agree too.
TEST_F(ConfigFixture, DefaultsOfTheTableMatchReadingAnEmptyFile) {
    system = OfferEverything();
    TestProcedureStruct defaults;
    ApplyConfigDefaults(system, defaults);
    record = {};
    Read("[TESTPROCEDURE]\r\n");
    EXPECT_EQ(record, defaults);
}

// The old key is converted while reading and the file is rewritten at once. SNLEN is removed in
// that step, so a later read finds only SNINDEX. SNLength follows the new value: 10 + 4 = 14.
TEST_F(ConfigFixture, SnLenMigratesToSnIndexOnce) {
    Read("[TESTPROCEDURE]\r\nSNLEN=4\r\n");
    EXPECT_EQ(record.SNINDEX, 10);
    EXPECT_EQ(record.SNLength, 14);
    platform::IniFile after(path);
    EXPECT_EQ(after.ReadInteger("TESTPROCEDURE", "SNINDEX", 0), 10);
    EXPECT_FALSE(after.ValueExists("TESTPROCEDURE", "SNLEN"));
}

TEST_F(ConfigFixture, MalformedOrMissingFileChangesNothing) {
    system = OfferEverything();
    record = {};
    record.DoQC = 1;
    TestProcedureStruct before = record;
    SYSTEM_INI systemBefore = system;
    // The bad offset stands last, after a key to migrate and a changed DoQC. A reader that stored
    // values as it went would already have altered the record or the file by the time it failed.
    const std::string bad = "[TESTPROCEDURE]\r\nSNLEN=4\r\nDoQC=0\r\n[FWAuth]\r\nFWAuthenticationOffset3=zz\r\n";
    WriteText(path, bad);
    auto result = ReadConfigIni(path, {tool.path()}, system, record);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("FWAuthenticationOffset3=zz"), std::string::npos);
    EXPECT_EQ(record, before);
    EXPECT_EQ(system, systemBefore);
    EXPECT_EQ(ReadText(path), bad);  // no migration was written either

    // A missing file is not an error: the call succeeds with found false and leaves the record as
    // it was.
    auto missing = ReadConfigIni(tool / "Config/None.ini", {tool.path()}, system, record);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->found);
    EXPECT_EQ(record, before);
}

TEST_F(ConfigFixture, FirmwareImagesOfTheFlashFolderSetLayoutFlags) {
    fs::create_directories(tool / "Firmware/B17");
    // The images must exist before Read(), because their lengths are taken during reading. The
    // core 0 name has a suffix and the core 1 name has none, and both are found in the B17 folder
    // that the flash name leads to.
    WriteText(tool / "Firmware/B17/ISP4810QT_core0_A2.bin", std::string(0xA0001, 'x'));
    WriteText(tool / "Firmware/B17/ISP4810QT_core1.bin", std::string(0x20001, 'y'));
    auto result = Read("[TESTPROCEDURE]\r\nFlashPartNum=Micron_B17_TLC\r\n");
    EXPECT_EQ(result.lengths.Core0Length, 0xA0001);
    EXPECT_EQ(result.lengths.Core1Length, 0x20001);
    // The reader sets these in the options it was given, so system is an output as well as an
    // input.
    EXPECT_EQ(system.LargeCore1Image, 1);
    EXPECT_EQ(system.SecondFirmwareLayout, 1);
    EXPECT_EQ(system.SecondLayoutLargeCore1, 1);
    EXPECT_TRUE(result.messages.empty());
}

// Method 1 applies the IDEMA formula to the size text: 1TB counts as 1024 GB, giving 97696368 +
// 974 x 1953504 = 2000409264, whereas 1000GB gives 1953525168. The fraction of 81.25GB is dropped,
// so 31 steps are added to the base. Method 2 takes sectors and method 3 gigabytes from the manual
// text, and method 4 goes by index. The last argument, 1234, is the previous value, returned for a
// text without a size, index 4 or an unknown method.
TEST(CapacitySectors, MethodsAndSizes) {
    struct Case {
        std::int32_t method;
        const char* diskSize;
        const char* manual;
        std::int32_t index;
        std::uint32_t expected;
    } cases[] = {
        {0, "480GB", "", 0, 0},
        {1, "480GB", "", 0, 937703088u},
        {1, "1TB", "", 0, 2000409264u},
        {1, "1000GB", "", 0, 1953525168u},
        {1, "2TB", "", 0, 4000797360u},  // above the signed 32-bit range
        {1, "81.25GB", "", 0, 158254992u},
        {1, "Auto", "", 0, 1234u},       // no size: unchanged
        {2, "", "1000000", 0, 1000000u},
        {3, "", "50", 0, 97696368u},
        {4, "", "", 0, 159231744u},
        {4, "", "", 3, 1269798768u},
        {4, "", "", 4, 1234u},
        {9, "", "", 0, 1234u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputeCapacitySectors(c.method, c.diskSize, c.manual, c.index, 1234u), c.expected)
            << c.method << " " << c.diskSize << c.manual;
}

// Each list item is written as two or more hexadecimal digits between 0000 and 00: 10 becomes
// 00000A00, and 300, which is 12C, makes a nine-character text. An empty item after a trailing
// comma counts as 0. Keys beyond the end of the list keep their text, and a thirteenth item is
// ignored.
TEST(PortInfoIni, PortIndexKeysAndStationAddress) {
    struct Case {
        const char* set;
        std::vector<std::pair<const char*, const char*>> keys;
    } cases[] = {
        {"1,2,3,10", {{"PORTINDEX1", "00000100"}, {"PORTINDEX2", "00000200"}, {"PORTINDEX4", "00000A00"}}},
        {"300", {{"PORTINDEX1", "000012C00"}, {"PORTINDEX2", "keep"}}},
        {"5,", {{"PORTINDEX1", "00000500"}, {"PORTINDEX2", "00000000"}, {"PORTINDEX3", "keep"}}},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13", {{"PORTINDEX12", "00000C00"}, {"PORTINDEX13", "keep"}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteText(dir / "port.ini", std::string("[PortSetting]\nSet=") + c.set +
                                        "\n[INITIAL]\nPORTINDEX2=keep\nPORTINDEX3=keep\nPORTINDEX13=keep\n"
                                        "[TCPIP]\nHOST_IP_ADDR=192.168.1.20\n");
        TestProcedureStruct record;
        SYSTEM_INI system;
        ASSERT_TRUE(ReadPortInfoIni(dir / "port.ini", record, system));
        platform::IniFile ini(dir / "port.ini");
        for (const auto& [key, value] : c.keys) EXPECT_EQ(ini.ReadString("INITIAL", key, ""), value) << c.set << key;
        // The text has no HOST_PORT, so the default applies to both the record and the options.
        EXPECT_EQ(record.HOST_PORT, 7000);
        EXPECT_EQ(std::string(record.HOST_IP_ADDR), "192.168.1.20");
        EXPECT_EQ(system.IPHigh, 192);
        EXPECT_EQ(system.IPLow, 20);
        EXPECT_EQ(system.Port, 7000);
    }
    // Absent parts and parts that are not numbers become 0, and a leading blank is skipped.
    EXPECT_EQ(SplitAddress("10.1"), (std::array<std::int32_t, 4>{10, 1, 0, 0}));
    EXPECT_EQ(SplitAddress(" 7.x.3.4"), (std::array<std::int32_t, 4>{7, 0, 3, 4}));
}

TEST_F(ConfigFixture, PortInfoIsReadOnlyWithAutoConnect) {
    WriteText(tool / "port.ini", "[TCPIP]\nHOST_IP_ADDR=10.0.0.9\nHOST_PORT=7100\n");
    std::string text = "[TESTPROCEDURE]\r\nPORT_INFO=" + (tool / "port.ini").string() + "\r\n";
    // A value that is not in the port-info INI, so it shows whether the first read opened that
    // file.
    system.IPHigh = 127;
    Read(text);
    EXPECT_EQ(system.IPHigh, 127);
    EXPECT_EQ(record.PORT_INFO[0], '\0');
    system.AUTOCONNECTNET = 1;
    Read(text);
    EXPECT_EQ(system.IPHigh, 10);
    EXPECT_EQ(system.Port, 7100);
    EXPECT_EQ(record.HOST_PORT, 7100);
}

// The SLC share's split of a drive, which the Parameter page's re-creation and the run's SLC
// namespace step both use.
TEST(Capacity, NamespaceSplit) {
    EXPECT_EQ(IdemaGigabytes(937703088u), 480u);
    // One sector short of the 50 GB count still reports 50.
    EXPECT_EQ(IdemaGigabytes(97696367u), 50u);
    // 30 percent of 480 GB is 144 GB, which leaves 336 GB or 656398512 sectors for TLC. The SLC
    // part holds a third of its 144 GB, so it is sized as 48 GB: 97696368 - 2 x 1953504 =
    // 93789360.
    EXPECT_EQ(SplitCapacityBySlcPercent(937703088u, 30), (NamespaceSplit{93789360u, 656398512u}));
    EXPECT_EQ(SplitCapacityBySlcPercent(937703088u, 0).slc, 0u);
    // With no SLC share the whole drive goes to TLC, rounded down to a multiple of 8 sectors.
    EXPECT_EQ(SplitCapacityBySlcPercent(937703088u, 0).tlc, 937703088u & ~7ull);
    EXPECT_EQ(SplitCapacityBySlcPercent(937703088u, 100).tlc, 0u);
    // An 8 TB drive splits without wrapping in 32 bits.
    auto big = SplitCapacityBySlcPercent(IdemaSectors64(8192), 30);
    // 70 percent of 8192 GB is roughly 11.2 billion sectors, more than 32 bits can hold.
    EXPECT_GT(big.tlc, 0xFFFFFFFFull);
}


}  // namespace
