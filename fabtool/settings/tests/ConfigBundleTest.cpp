/*
 * Packs a product configuration and the files it depends on into one bundle, ages or damages it,
 * loads it again and checks which files on disk changed. SetUp fills a fresh tool folder with
 * known bytes; Bundle() resolves the paths, saves through SaveLSToConfigINI and returns the raw
 * bundle, and LoadConfigBin finds that bundle through System.ini. To detect an unpack, a test
 * first overwrites a dependent file with a marker word, which either survives the load or gives
 * way to the packed bytes.
 */
#include "ConfigBundle.h"

#include <gtest/gtest.h>

#include <chrono>

#include "SettingsTestFiles.h"
#include "platform/FileIo.h"

using namespace fabtool::settings;
namespace fs = std::filesystem;

namespace {

// The firmware folder is created but left empty, so bundles made here carry the zero-filled RDT
// image. The fill letters and the sizes 4096 and 2048 let a test tell the packed files apart.
struct BundleFixture : ::testing::Test {
    TempDir tool;
    SYSTEM_INI system;
    fs::path firmware;
    fs::path ini;

    void SetUp() override {
        firmware = tool / "Firmware/TSB/BiCS4";
        fs::create_directories(firmware);
        ini = tool / "Config/Product.ini";
        WriteText(ini, "[TESTPROCEDURE]\r\nFlashPartNum=Toshiba_bics4_512Gb\r\n");
        WriteText(tool / "System.ini", "[INITIAL]\r\nIniName=Product\r\n");
        WriteText(tool / "LightSwitch/TSB/BiCS4/Family.csv", "csv-data");
        WriteText(tool / "LightSwitch/TSB/BiCS4/Family.bin", std::string(4096, 'L'));
        WriteText(tool / "DriveSetting/DriveSettingTable.bin", std::string(2048, 'D'));
    }
    ConfigBundlePaths Paths() {
        auto paths = ResolveBundlePaths(tool.path(), "Toshiba_bics4_512Gb", firmware, false, ini);
        EXPECT_TRUE(paths) << paths.error();
        return paths ? *paths : ConfigBundlePaths{};
    }
    // The eat flag is stored in the bundle and asks for unpacking on its own, whatever the station
    // setting says. The assertion sits in a void helper because ASSERT macros cannot be used in a
    // function that returns a value.
    std::vector<std::uint8_t> Bundle(bool eat = true) {
        ASSERT_RESULT(SaveLSToConfigINI(ini, Paths(), firmware, eat, false));
        return *platform::ReadFileBytes(tool / "Config/Product.bin", 1 << 20);
    }
    static void ASSERT_RESULT(const platform::Expected<void>& r) { ASSERT_TRUE(r) << r.error(); }
};

TEST_F(BundleFixture, LayoutOfAWrittenBundle) {
    auto bytes = Bundle();
    auto bundle = ParseConfigBundle(bytes);
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(bundle->total, bytes.size());
    EXPECT_EQ(bundle->entries[0].offset, 0u);
    EXPECT_EQ(bytes[14], 'V');
    // Directory entries take 32 bytes, with the offset at byte 16 and the length at byte 20. Slot
    // 6 starts at 6 x 32 = 192, and its offset field at 208 carries the eat flag instead of a
    // position.
    EXPECT_EQ(bytes[208], 1);
    // No RDT image in the firmware folder: 4096 zero bytes in slot 1, first after the directory.
    EXPECT_EQ(bundle->entries[kSlotRdtLs].offset, 1024u);
    EXPECT_EQ(bundle->entries[kSlotRdtLs].length, 4096u);
    auto rdt = bundle->Data(bytes, kSlotRdtLs);
    EXPECT_TRUE(std::all_of(rdt.begin(), rdt.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(bundle->entries[kSlotIspLs].offset, 1024u + 4096u);
    EXPECT_EQ(bundle->entries[kSlotLsCsv].length, 8u);
    EXPECT_EQ(bundle->entries[kSlotDrvSetTab].length, 2048u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 192), 14), "EatDefaultBin:");
}

// With the last argument true the save succeeds but must not touch the bundle. The INI text and
// the eat flag both differ from the first save, so a rewritten bundle would not compare equal.
TEST_F(BundleFixture, VersionSummarySaveLeavesTheOldBundle) {
    Bundle();
    auto before = ReadText(tool / "Config/Product.bin");
    WriteText(ini, "[TESTPROCEDURE]\r\nFlashPartNum=Toshiba_bics4_512Gb\r\nDoQC=1\r\n");
    ASSERT_TRUE(SaveLSToConfigINI(ini, Paths(), firmware, false, true));
    EXPECT_EQ(ReadText(tool / "Config/Product.bin"), before);
}

TEST_F(BundleFixture, RefusalsWriteNoBundle) {
    EXPECT_EQ(SaveLSToConfigINI(ini, Paths(), {}, false, false).error(), "File Path Error");
    // The table alone is as large as a whole bundle may be, so it cannot fit beside the directory.
    // The existence check below covers this refusal and the previous one.
    WriteText(tool / "DriveSetting/DriveSettingTable.bin", std::string(kBundleMaxBytes, 'D'));
    EXPECT_FALSE(SaveLSToConfigINI(ini, Paths(), firmware, false, false));
    EXPECT_FALSE(fs::exists(tool / "Config/Product.bin"));
    // Resolved directly, because Paths() would record a test failure once the LightSwitch folder
    // is gone.
    fs::remove_all(tool / "LightSwitch");
    auto paths = ResolveBundlePaths(tool.path(), "Toshiba_bics4_512Gb", firmware, false, ini);
    ASSERT_FALSE(paths);
    EXPECT_EQ(paths.error(), "LightSwitch file not found!!");
}

TEST_F(BundleFixture, UnpackRestoresTheDependentFiles) {
    Bundle(true);
    WriteText(tool / "LightSwitch/TSB/BiCS4/Family.bin", "changed");
    WriteText(tool / "DriveSetting/DriveSettingTable.bin", "changed");
    auto result = LoadConfigBin(tool.path(), system, firmware);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->outcome, UnpackOutcome::Unpacked);
    EXPECT_EQ(ReadText(tool / "LightSwitch/TSB/BiCS4/Family.bin"), std::string(4096, 'L'));
    EXPECT_EQ(ReadText(tool / "DriveSetting/DriveSettingTable.bin"), std::string(2048, 'D'));
    // The zero RDT image goes where the RDT image of this firmware folder lives.
    EXPECT_EQ(ReadText(firmware / "LightSwitch4810.bin"), std::string(4096, '\0'));
}

// Being asked by neither the bundle nor the station is a successful result that leaves the files
// alone. Setting the station flag then unpacks the very same bundle.
TEST_F(BundleFixture, UnpackOnlyWhenTheStationOrTheBundleAsks) {
    Bundle(false);
    WriteText(tool / "DriveSetting/DriveSettingTable.bin", "changed");
    auto result = LoadConfigBin(tool.path(), system, firmware);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, UnpackOutcome::NotRequested);
    EXPECT_EQ(ReadText(tool / "DriveSetting/DriveSettingTable.bin"), "changed");
    system.EatDefaultBin = 1;
    ASSERT_TRUE(LoadConfigBin(tool.path(), system, firmware));
    EXPECT_EQ(ReadText(tool / "DriveSetting/DriveSettingTable.bin"), std::string(2048, 'D'));
}

TEST_F(BundleFixture, AConfigurationSavedAfterItsBundleIsKept) {
    Bundle(true);
    std::string newer = "[TESTPROCEDURE]\r\nFlashPartNum=Toshiba_bics4_512Gb\r\nDoQC=1\r\n";
    WriteText(ini, newer);
    WriteText(tool / "DriveSetting/DriveSettingTable.bin", "changed");
    // Two quick writes can get the same file time, so the INI is made clearly newer by hand.
    fs::last_write_time(ini, fs::last_write_time(tool / "Config/Product.bin") + std::chrono::seconds(5));
    auto result = LoadConfigBin(tool.path(), system, firmware);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->outcome, UnpackOutcome::KeptNewerConfiguration);
    EXPECT_EQ(result->messages.size(), 1u);
    EXPECT_EQ(ReadText(ini), newer);
    EXPECT_EQ(ReadText(tool / "DriveSetting/DriveSettingTable.bin"), "changed");

    // The same content, however new, is no conflict: the bundle's files come back.
    WriteText(tool / "DriveSetting/DriveSettingTable.bin", std::string(2048, 'D'));
    // Packs the INI as it now stands, so disk and bundle differ only in time. The table needed its
    // D bytes back first, or the marker word would have been packed.
    Bundle(true);
    WriteText(tool / "DriveSetting/DriveSettingTable.bin", "changed");
    fs::last_write_time(ini, fs::last_write_time(tool / "Config/Product.bin") + std::chrono::seconds(5));
    auto again = LoadConfigBin(tool.path(), system, firmware);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->outcome, UnpackOutcome::Unpacked);
    EXPECT_EQ(ReadText(tool / "DriveSetting/DriveSettingTable.bin"), std::string(2048, 'D'));
}

TEST_F(BundleFixture, MalformedBundlesChangeNothing) {
    auto good = Bundle(true);
    // Stores v lowest byte first, so 8 becomes 08 00 00 00.
    auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // A lambda converts to this plain function pointer only without captures, so put32 is passed
    // in. The bundle comes by value, which keeps each case's damage to itself.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> (*make)(std::vector<std::uint8_t>, decltype(put32)&);
    } cases[] = {
        {"shorter than the directory", [](std::vector<std::uint8_t> b, decltype(put32)&) { b.resize(600); return b; }},
        {"truncated data", [](std::vector<std::uint8_t> b, decltype(put32)&) { b.resize(b.size() - 10); return b; }},
        {"entry past the end", [](std::vector<std::uint8_t> b, decltype(put32)& p) { p(b, 5 * 32 + 20, 0xFFFFFFF0u); return b; }},
        {"entry inside the directory", [](std::vector<std::uint8_t> b, decltype(put32)& p) { p(b, 4 * 32 + 16, 8); return b; }},
        {"offset wraps", [](std::vector<std::uint8_t> b, decltype(put32)& p) { p(b, 2 * 32 + 16, 0xFFFFFFFFu); return b; }},
        {"not a bundle", [](std::vector<std::uint8_t> b, decltype(put32)&) { b[0] = 'X'; return b; }},
        {"empty entry placed past the end",
         [](std::vector<std::uint8_t> b, decltype(put32)& p) {
             p(b, 3 * 32 + 16, static_cast<std::uint32_t>(b.size()) + 64);
             p(b, 3 * 32 + 20, 0);
             return b;
         }},
        {"empty configuration INI placed past the end",
         [](std::vector<std::uint8_t> b, decltype(put32)& p) {
             // Slot 4 is the configuration INI. This offset plus length 0 does not overflow 32
             // bits, unlike the wrapping case above, so an entry without bytes still needs an
             // offset within the file.
             p(b, 4 * 32 + 16, 0xFFFF0000u);
             p(b, 4 * 32 + 20, 0);
             return b;
         }},
        {"empty configuration INI in range", [](std::vector<std::uint8_t> b, decltype(put32)& p) { p(b, 4 * 32 + 20, 0); return b; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = c.make(good, put32);
        ASSERT_TRUE(platform::WriteFileAtomic(tool / "Config/Product.bin", bad));
        // Marked anew for each case so that a partial unpack would show. The INI is also written
        // after the bundle, yet the result must be an error, not a kept configuration.
        WriteText(ini, "[TESTPROCEDURE]\r\nkept\r\n");
        WriteText(tool / "DriveSetting/DriveSettingTable.bin", "changed");
        WriteText(tool / "LightSwitch/TSB/BiCS4/Family.bin", "changed");
        EXPECT_FALSE(ParseConfigBundle(bad));
        auto result = LoadConfigBin(tool.path(), system, firmware);
        EXPECT_FALSE(result);
        EXPECT_EQ(ReadText(ini), "[TESTPROCEDURE]\r\nkept\r\n");
        EXPECT_EQ(ReadText(tool / "DriveSetting/DriveSettingTable.bin"), "changed");
        EXPECT_EQ(ReadText(tool / "LightSwitch/TSB/BiCS4/Family.bin"), "changed");
        EXPECT_FALSE(fs::exists(firmware / "LightSwitch4810.bin"));
    }
}

TEST_F(BundleFixture, AnUnsafeCurrentNameIsRefused) {
    Bundle(true);
    // Taken from Config, this name leads back to the bundle just written, so the refusal comes
    // from the path parts in the name and not from a missing file.
    WriteText(tool / "System.ini", "[INITIAL]\r\nIniName=../Config/Product\r\n");
    EXPECT_FALSE(LoadConfigBin(tool.path(), system, firmware));
}

// The image is sought beside the CSV that is first by name: a.csv counts although b.csv was
// written earlier. A missing folder or image gives an empty path.
TEST(LightSwitchFolders, FamilyImageOfAFlashName) {
    TempDir tool;
    EXPECT_TRUE(FindLightSwitchBinForFlash(tool.path(), "B17").empty());
    WriteText(tool / "LightSwitch/B17/b.csv", "");
    WriteText(tool / "LightSwitch/B17/a.csv", "");
    EXPECT_TRUE(FindLightSwitchBinForFlash(tool.path(), "B17").empty());  // no image beside the first CSV
    WriteText(tool / "LightSwitch/B17/a.bin", "");
    EXPECT_EQ(FindLightSwitchBinForFlash(tool.path(), "B17"), tool / "LightSwitch/B17/a.bin");
}

}  // namespace
