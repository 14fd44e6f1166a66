/*
 * Checks how a numeric type code leads to a family folder under LightSwitch, and how the image in
 * it is chosen through the CSV files beside it. Each test builds its own TempFolder, so none
 * relies on files left by another.
 */
#include <gtest/gtest.h>

#include "LightSwitchTestSupport.h"
#include "settings/LightSwitchFolders.h"

namespace fabtool {
namespace {

using testing::TempFolder;
using testing::WriteText;

TEST(LightSwitchFolders, SubFolderOfEachTypeCode) {
    struct Case {
        std::uint32_t code;
        const char* folder;
    };
    // Codes 0 and 14 share one folder. A code without a folder gives an empty name, not an error.
    const Case cases[] = {{0, "B16"},        {14, "B16"},   {2, "WD\\BiCS2"}, {21, "HYNIX\\V6"}, {25, "YMTC\\TAS"},
                          {30, "WD\\BiCS5_128Gb"}, {31, "Z38E"}, {15, ""},          {16, ""},           {17, ""},
                          {32, ""},          {0xFFFFFFFF, ""}};
    for (const auto& c : cases) EXPECT_EQ(LightSwitchSubFolderOfType(c.code), c.folder) << c.code;

    TempFolder tool;
    EXPECT_EQ(LightSwitchFolderOfType(tool.path(), 2), tool.path() / "LightSwitch" / "WD" / "BiCS2");
    // An empty path, not the bare LightSwitch folder.
    EXPECT_TRUE(LightSwitchFolderOfType(tool.path(), 15).empty());
}

TEST(LightSwitchFolders, FamilyImageIsBesideTheFirstCsv) {
    TempFolder tool;
    auto family = tool.path() / "LightSwitch" / "WD" / "BiCS3";
    WriteText(family / "b_second.csv", "");
    WriteText(family / "b_second.bin", "");
    // Sorts before b_second.csv, so b_second.bin is no substitute while A_first.bin is absent.
    WriteText(family / "A_first.CSV", "");
    // A failed search must leave the caller's path as it was.
    std::filesystem::path found = "untouched";
    FindLightSwitchFile(found, tool.path(), 3);
    EXPECT_EQ(found, "untouched");  // the first CSV has no image beside it
    EXPECT_TRUE(FindLightSwitchBinForType(tool.path(), 3).empty());

    WriteText(family / "A_first.bin", "");
    EXPECT_EQ(FindLightSwitchBinForType(tool.path(), 3), family / "A_first.bin");
    FindLightSwitchFile(found, tool.path(), 3);
    EXPECT_EQ(found, family / "A_first.bin");

    EXPECT_TRUE(FindLightSwitchBinForType(tool.path(), 15).empty());  // no family folder
    EXPECT_TRUE(FindLightSwitchBinForType(tool.path(), 4).empty());   // folder missing
}

TEST(LightSwitchFolders, FolderNamesMatchWithoutRegardToCase) {
    TempFolder tool;
    // The result has to carry this on-disk spelling.
    auto family = tool.path() / "lightswitch" / "hynix" / "v7";
    WriteText(family / "x.csv", "");
    WriteText(family / "x.bin", "");
    EXPECT_EQ(FindLightSwitchBinForType(tool.path(), 26), family / "x.bin");
}

}  // namespace
}  // namespace fabtool
