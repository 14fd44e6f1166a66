// The version summary: its lines from a small tool folder, the fall-backs of missing files, and
// the clean-up of staged files.
#include <gtest/gtest.h>

#include <vector>

#include "FlashDatabase.h"
#include "LightSwitchFolders.h"
#include "SettingsTestFiles.h"
#include "TempDir.h"
#include "VersionSummary.h"

using namespace fabtool::ui::parameter;
namespace fs = std::filesystem;

namespace {

// The file is zeros apart from text at offset, so a version field ends in zero bytes unless text
// itself goes on. The offset must not exceed size, because std::string::replace throws past the
// end, and text that runs over the end makes the file longer than size.
void WriteAt(const fs::path& file, std::size_t size, std::size_t offset, const std::string& text) {
    std::string bytes(size, '\0');
    bytes.replace(offset, text.size(), text);
    fs::create_directories(file.parent_path());
    WriteText(file, bytes);
}

// The folder tree and the input describe the same tool. A test changes one or the other and then
// calls the code under test.
class VersionSummary : public ::testing::Test {
protected:
    void SetUp() override {
        tool = dir.path() / "FabTool_R17";
        fs::create_directories(tool / "Config");
        firmware = fabtool::settings::FirmwareFolderOfType(tool, kType);
        lightSwitch = fabtool::LightSwitchFolderOfType(tool, kType);
        // Files are written below these two folders next. An empty path would turn those names
        // into ones relative to the working directory, so the setup stops here.
        ASSERT_FALSE(firmware.empty());
        ASSERT_FALSE(lightSwitch.empty());
        WriteAt(firmware / "ISP4810QT_core0.bin", 0x10000, 0xFFF0, "ISP00117xx");
        WriteAt(firmware / "ISP4810QT_core0_A2.bin", 0x10000, 0xFFF0, "ISPA2\0zz");
        WriteAt(tool / "Firmware/MPISP4810.bin", 0x16400, 0x163F0, "MP12345");
        WriteAt(tool / "Firmware/BootISP4810A1.bin", 0x5000, 0x19, "BOOT001");
        WriteAt(tool / "Firmware/BootISP4810A2.bin", 0x5000, 0x4019, "BOOT002");  // nothing at 0x19
        // Only A_first has an image beside it, so LS042 in the summary shows that A_first was
        // taken although b_second is written first.
        WriteAt(lightSwitch / "b_second.csv", 10, 0, "x");
        WriteAt(lightSwitch / "A_first.csv", 10, 0, "x");
        WriteAt(lightSwitch / "A_first.bin", 4096, 171, "LS042");
        fs::create_directories(tool / "FlashDB");
        WriteText(tool / "FlashDB/Flash.Set", "[VX4810QT-DataBase-V1.07]\r\nA0=[END]\r\n");
        in.toolFolder = tool;
        in.caption = "VX4810QT FabTool    V2.117 (2026-12-01)";
        in.flashType = kType;
        in.dllVersion = [] { return std::optional<std::string>("VER:R3.08.2 build"); };
    }

    static constexpr std::uint32_t kType = 5;
    TempDir dir;
    fs::path tool, firmware, lightSwitch;
    VersionSummaryInput in;
};

// The whole text is compared, so line order, label padding and line ends count too. ISP00117xx
// shows up as its first eight characters and the library's text as R3.08.2 alone. An image that
// SetUp does not write keeps its label with an empty value.
TEST_F(VersionSummary, LinesFromTheToolFolder) {
    ASSERT_TRUE(WriteVersionSummary(in));
    EXPECT_EQ(ReadText(tool / "name.txt"),
              "Name: FabTool_R17\r\r\n\r\r\n"
              "FabTool   : V2.117_\r\n"
              "LS       : LS042\r\n"
              "ISP      : ISP00117\r\n"
              "ISPA1    : \r\n"
              "ISPA2    : ISPA2\r\n"
              "ISPA3    : \r\n"
              "RDT      : \r\n"
              "DLL      : R3.08.2\r\n"
              "MPISP    : MP12345\r\n"
              "BootISPA1: BOOT001\r\n"
              "BootISPA2: BOOT002\r\n"
              "BootISPA3: \r\n"
              "DB       : V1.07\r\n");
}

TEST_F(VersionSummary, FallBacksOfMissingFiles) {
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string expectedLine;  // must appear
        std::string absentLine;    // must not appear
    };
    // The lambdas capture by reference and act only when the loop calls them, after the tree is
    // rebuilt. A CSV without its image gives Not Found!, while no CSV at all drops the LS line.
    // The size 0x200001 is one byte over 2 MiB with the field still at its usual offset, so the
    // size alone empties that line.
    const std::vector<Case> cases = {
        {"first CSV without image", [&] { fs::remove(lightSwitch / "A_first.bin"); }, "LS       : Not Found!\r\n", ""},
        {"no CSV at all",
         [&] {
             fs::remove(lightSwitch / "A_first.csv");
             fs::remove(lightSwitch / "b_second.csv");
         },
         "ISP      : ISP00117\r\n", "LS "},
        {"library version call failed", [&] { in.dllVersion = [] { return std::optional<std::string>(); }; },
         "DLL      : Get DLL Version Fail!\r\n", ""},
        {"image over 2 MiB", [&] { WriteAt(tool / "Firmware/MPISP4810.bin", 0x200001, 0x163F0, "MP12345"); },
         "MPISP    : \r\n", ""},
        {"no flash database", [&] { fs::remove(tool / "FlashDB/Flash.Set"); }, "DB       : \r\n", ""},
    };
    for (const auto& c : cases) {
        // The framework has already run SetUp once for this test. Running it again puts back the
        // files and the dllVersion callback that the previous case removed or replaced, so the
        // cases do not add up.
        SetUp();
        c.change();
        // Written just before the call, so the search for "older" below shows that the summary
        // replaces the file instead of adding to it.
        WriteText(tool / "name.txt", "an older summary that must not survive");
        ASSERT_TRUE(WriteVersionSummary(in)) << c.what;
        const std::string text = ReadText(tool / "name.txt");
        EXPECT_NE(text.find(c.expectedLine), std::string::npos) << c.what << "\n" << text;
        if (!c.absentLine.empty()) {
            EXPECT_EQ(text.find(c.absentLine), std::string::npos) << c.what;
        }
        EXPECT_EQ(text.find("older"), std::string::npos) << c.what;
    }
}

TEST_F(VersionSummary, ShortAndMissingFieldsAreEmptyNotAnError) {
    // The file has 0x20 bytes and the field would end at 0x1A + 7 = 0x21, one byte past the end.
    // The next check starts wholly past the end, and the last one has no file.
    WriteAt(tool / "short.bin", 0x20, 0x1A, "AB");
    EXPECT_EQ(ReadVersionField(tool / "short.bin", 0x1A, 7), "AB");
    EXPECT_EQ(ReadVersionField(tool / "short.bin", 0x40, 7), "");
    EXPECT_EQ(ReadVersionField(tool / "missing.bin", 0, 7), "");
}

TEST_F(VersionSummary, CleanUpRemovesStagedFilesOnly) {
    WriteAt(tool / "Config/Demo.bin", 8, 0, "b");
    WriteAt(tool / "Config/Demo.ini", 8, 0, "i");
    WriteAt(tool / "LightSwitch/LightSwitch/unpacked.csv", 8, 0, "u");
    std::vector<std::uint32_t> removed;
    // Recording the argument lets one comparison check both the number of calls and the type
    // passed.
    in.removeStagedLightSwitch = [&](std::uint32_t type) { removed.push_back(type); };
    VersionSummaryCleanup(in);
    EXPECT_FALSE(fs::exists(tool / "Config/Demo.bin"));
    EXPECT_TRUE(fs::exists(tool / "Config/Demo.ini"));
    EXPECT_FALSE(fs::exists(tool / "LightSwitch/LightSwitch"));
    EXPECT_TRUE(fs::exists(lightSwitch / "A_first.bin"));
    EXPECT_EQ(removed, std::vector<std::uint32_t>{kType});

    // The first clean-up left kType in the list, so it is emptied before checking that the
    // callback is not called with the flag off.
    removed.clear();
    in.rdtUseIspLightSwitch = false;
    VersionSummaryCleanup(in);
    EXPECT_TRUE(removed.empty());
}

}  // namespace
