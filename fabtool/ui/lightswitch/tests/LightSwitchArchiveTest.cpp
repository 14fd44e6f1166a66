// "Create" on a fixture tree: archives, installation, the staged image and the folders of the
// other families.
#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "LightSwitchArchive.h"
#include "LightSwitchEditorModel.h"
#include "settings/LightSwitchCsv.h"

namespace fabtool::lightswitch {
namespace {

using test::EditorTree;
using test::ReadFile;
namespace fs = std::filesystem;

constexpr UtcDate kDay{2026, 12, 17};

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LightSwitchArchive, CreateTwiceOnOneDayKeepsBothArchivesAndInstallsTheSecond) {
    EditorTree tree;
    LightSwitchEditorModel editor;
    ASSERT_TRUE(editor.Load(tree.ymtc() / "YMTC_LS.csv").loaded);

    auto first = CreateLightSwitchArchive(tree.tool(), tree.ymtc(), editor.Document(), kDay);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->archiveFolder, tree.lightSwitch() / "LightSwitch_20261217_0000");
    EXPECT_EQ(first->archiveCsv.filename(), "YMTC_LS_0000.csv");
    EXPECT_TRUE(first->installed);

    // "Create" closes the editor; opened again it reads the family's files as installed.
    ASSERT_TRUE(editor.Load(tree.ymtc() / "LightSwitch_20261217_0000.csv").loaded);
    editor.Document()->tables[0].items[0].value = "4h";
    auto second = CreateLightSwitchArchive(tree.tool(), tree.ymtc(), editor.Document(), kDay);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->archiveFolder, tree.lightSwitch() / "LightSwitch_20261217_0001");
    EXPECT_EQ(FilesIn(first->archiveFolder), (std::vector<std::string>{"YMTC_LS_0000.bin", "YMTC_LS_0000.csv"}));
    EXPECT_EQ(FilesIn(second->archiveFolder), (std::vector<std::string>{"LightSwitch_20261217_0000_0001.bin", "LightSwitch_20261217_0000_0001.csv"}));

    // The family folder and LS hold only the second pair; the YMTC\TAS and YMTC\X2 families
    // living inside the YMTC folder keep their files.
    const std::vector<std::string> installed{"LightSwitch_20261217_0001.bin", "LightSwitch_20261217_0001.csv"};
    EXPECT_EQ(FilesIn(tree.ymtc()), installed);
    EXPECT_EQ(FilesIn(tree.lightSwitch() / "LS"), installed);
    EXPECT_EQ(ReadFile(tree.ymtc() / "TAS" / "TAS_LS.csv"), "tas csv");
    EXPECT_EQ(ReadFile(tree.ymtc() / "TAS" / "TAS_LS.bin"), "tas image");
    EXPECT_EQ(ReadFile(tree.ymtc() / "X2" / "X2_LS.csv"), "x2 csv");
    EXPECT_EQ(ReadFile(tree.ymtc() / "LightSwitch_20261217_0001.csv"), ReadFile(second->archiveCsv));
}

TEST(LightSwitchArchive, CrcLineAndStagedImageMatchThePackedImage) {
    EditorTree tree;
    LightSwitchEditorModel editor;
    ASSERT_TRUE(editor.Load(tree.ymtc() / "YMTC_LS.csv").loaded);
    auto result = CreateLightSwitchArchive(tree.tool(), tree.ymtc(), editor.Document(), kDay);
    ASSERT_TRUE(result) << result.error();

    const std::string image = ReadFile(result->archiveImage);
    ASSERT_EQ(image.size(), 4096u);
    EXPECT_EQ(image[0x100 + 0x10], '\x03');   // Maximum Link Speed, 3h, at table + item offset
    const auto crc = static_cast<unsigned>(static_cast<std::uint8_t>(image[32]) | static_cast<std::uint8_t>(image[33]) << 8);
    char expected[16];
    std::snprintf(expected, sizeof expected, ",%04Xh,\r\n", crc);
    const std::string csv = ReadFile(result->archiveCsv);
    const std::size_t crcLine = csv.rfind("CRC,");
    ASSERT_NE(crcLine, std::string::npos);
    EXPECT_EQ(csv.substr(crcLine + 9), expected);
    EXPECT_EQ(ReadFile(tree.lightSwitch() / "LightSwitch4810.bin"), image);

    // The archive reads back as the document that was packed.
    auto reread = LoadLightSwitchCsv(result->archiveCsv);
    ASSERT_TRUE(reread) << reread.error();
    reread->fileName = editor.Document()->fileName;
    EXPECT_EQ(*reread, *editor.Document());
}

TEST(LightSwitchArchive, HeaderBlockFormRoundTripsWithoutACrcLine) {
    EditorTree tree;
    LightSwitchEditorModel editor;
    ASSERT_TRUE(editor.Load(tree.tool() / "Work" / "Header.csv").loaded);
    EXPECT_EQ(editor.VersionText(), "000-0000 Light switch");
    auto result = CreateLightSwitchArchive(tree.tool(), {}, editor.Document(), kDay);
    ASSERT_TRUE(result) << result.error();
    // Without a family folder the pair goes to LS, which is emptied of its other files.
    EXPECT_EQ(ReadFile(result->archiveCsv), test::kHeaderBlock);
    EXPECT_EQ(FilesIn(tree.lightSwitch() / "LS"),
              (std::vector<std::string>{"LightSwitch_20261217_0000.bin", "LightSwitch_20261217_0000.csv"}));
}

TEST(LightSwitchArchive, NothingIsInstalledFromAFailedLoadOrAnOversizedImage) {
    EditorTree tree;
    LightSwitchEditorModel editor;
    // Nothing loaded yet: Create refuses and touches no folder.
    EXPECT_FALSE(CreateLightSwitchArchive(tree.tool(), tree.ymtc(), editor.Document(), kDay));
    EXPECT_FALSE(fs::exists(tree.lightSwitch() / "LightSwitch_20261217_0000"));

    test::WriteFile(tree.tool() / "Big" / "Big.csv", test::WithCrcLine(test::kVersionLineBody, 0));
    test::WriteFile(tree.tool() / "Big" / "Big.bin", std::string(8193, '\0'));
    ASSERT_TRUE(editor.Load(tree.tool() / "Big" / "Big.csv").loaded);
    auto result = CreateLightSwitchArchive(tree.tool(), tree.ymtc(), editor.Document(), kDay);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->installed);
    ASSERT_EQ(result->messages.size(), 1u);
    EXPECT_TRUE(FilesIn(result->archiveFolder).empty());
    EXPECT_EQ(FilesIn(tree.ymtc()), (std::vector<std::string>{"YMTC_LS.bin", "YMTC_LS.csv"}));
    EXPECT_FALSE(fs::exists(tree.lightSwitch() / "LightSwitch4810.bin"));

    // Without an image beside the CSV only the empty archive folder is made.
    fs::remove(tree.tool() / "Big" / "Big.bin");
    result = CreateLightSwitchArchive(tree.tool(), tree.ymtc(), editor.Document(), kDay);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->archiveFolder.filename(), "LightSwitch_20261217_0001");
    EXPECT_TRUE(FilesIn(result->archiveFolder).empty());
    EXPECT_EQ(FilesIn(tree.ymtc()), (std::vector<std::string>{"YMTC_LS.bin", "YMTC_LS.csv"}));
}

TEST(LightSwitchArchive, AFailedInstallKeepsTheFamilysFiles) {
    EditorTree tree;
    LightSwitchEditorModel editor;
    ASSERT_TRUE(editor.Load(tree.ymtc() / "YMTC_LS.csv").loaded);
    // Something in the family folder stands where the new CSV must go: the copy fails, and the
    // files the family had are still there (the old pair is removed only after the new is in).
    fs::create_directories(tree.ymtc() / "LightSwitch_20261217_0000.csv");
    auto result = CreateLightSwitchArchive(tree.tool(), tree.ymtc(), editor.Document(), kDay);
    EXPECT_FALSE(result);
    EXPECT_EQ(FilesIn(tree.ymtc()), (std::vector<std::string>{"YMTC_LS.bin", "YMTC_LS.csv"}));
    EXPECT_FALSE(fs::exists(tree.lightSwitch() / "LightSwitch4810.bin")) << "nothing staged from a failed install";
}

TEST(LightSwitchArchive, MissingFamilyFolderIsCreated) {
    EditorTree tree;
    LightSwitchEditorModel editor;
    ASSERT_TRUE(editor.Load(tree.ymtc() / "YMTC_LS.csv").loaded);
    const fs::path family = tree.lightSwitch() / "WD" / "BiCS5";
    auto result = CreateLightSwitchArchive(tree.tool(), family, editor.Document(), kDay);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(FilesIn(family), (std::vector<std::string>{"LightSwitch_20261217_0000.bin", "LightSwitch_20261217_0000.csv"}));
    EXPECT_EQ(CreateDirectoryPath(tree.tool() / std::string(300, 'p')), -1);
}

}  // namespace
}  // namespace fabtool::lightswitch
