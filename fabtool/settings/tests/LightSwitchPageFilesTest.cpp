// The page's CSV as files found on production PCs meet it: documents that failed to load,
// lines padded with empty fields, decimal items that mirror configuration settings.
#include <gtest/gtest.h>

#include "LightSwitchTestSupport.h"
#include "settings/LightSwitchPageModel.h"

namespace fabtool {
namespace {

using testing::ReadBytes;
using testing::ReadText;
using testing::TempFolder;
using testing::WriteBytes;
using testing::WriteText;

std::string WithCrc(const std::string& body) { return body + testing::CrcLineFor(body, 0); }

std::string ValueOfRow(const LightSwitchPageModel& page, const std::string& name) {
    for (const auto& row : page.Rows()) {
        if (!row.IsTable() && row.item.name == name) return row.item.value;
    }
    ADD_FAILURE() << "no row " << name;
    return {};
}

// A page that could not read its CSV holds no document: neither "Save" nor the run's image
// build may write the empty page over the operator's file.
TEST(LightSwitchPageFiles, NothingIsWrittenAfterAFailedLoad) {
    const std::string kinds[] = {
        "CUS-1,,,\r\nT,1,000h,\r\n1,Mode,1h,hex,000h,0,8,text,0,\r\n",  // wrong version
        "VTL-1,,,\r\nT,1,000h,\r\n1,Mode,1h,hex,000h,x,8,text,0,\r\n",  // malformed item line
    };
    for (const std::string& body : kinds) {
        SCOPED_TRACE(body);
        TempFolder tool;
        WriteText(tool / "Config/Demo_LightSwitch.csv", WithCrc(body));
        const std::vector<std::uint8_t> image(kLightSwitchImageSize, 0x5A);
        WriteBytes(tool / "Firmware/LightSwitch_FromISP.bin", image);

        LightSwitchPageModel page;
        ASSERT_FALSE(page.Load(LightSwitchPageCsvPath(tool.path(), "Demo")));
        EXPECT_FALSE(page.Save(LightSwitchPageCsvPath(tool.path(), "Demo"), 0));
        EXPECT_FALSE(page.BuildLightSwitchBin(tool.path(), "Demo", false));
        EXPECT_EQ(ReadText(tool / "Config/Demo_LightSwitch.csv"), WithCrc(body));
        EXPECT_EQ(ReadBytes(tool / "Firmware/LightSwitch_FromISP.bin"), image);
    }

    // Nor after a missing file: the build must not create a CSV of its own.
    TempFolder tool;
    WriteBytes(tool / "Firmware/LightSwitch_FromISP.bin", std::vector<std::uint8_t>(kLightSwitchImageSize, 0));
    LightSwitchPageModel page;
    ASSERT_FALSE(page.Load(LightSwitchPageCsvPath(tool.path(), "Demo")));
    EXPECT_FALSE(page.BuildLightSwitchBin(tool.path(), "Demo", false));
    EXPECT_FALSE(std::filesystem::exists(tool / "Config/Demo_LightSwitch.csv"));
}

// Lines padded with empty fields after their last one (as a spreadsheet saves them) and lines
// of commas alone read as the unpadded file; saving writes the plain form.
TEST(LightSwitchPageFiles, PaddedLinesReadAsTheirFields) {
    const std::string plain =
        "VTL-1,,,\r\n"
        "T,2,100h,\r\n"
        "1,Mode,1h,hex,000h,0,8,drop,2,0h/Off,1h/On,\r\n"
        "1,Tag,3Ch,hex,001h,0,8,text,0,\r\n";
    const std::string padded =
        "VTL-1,,,,,,,,,,,,\r\n"
        "T,2,100h,,,,,,,,,,\r\n"
        "1,Mode,1h,hex,000h,0,8,drop,2,0h/Off,1h/On,,\r\n"
        ",,,,,,,,,,,,\r\n"
        "1,Tag,3Ch,hex,001h,0,8,text,0,,,,\r\n"
        ",,,,,,,,,,,,\n";
    TempFolder folder;
    WriteText(folder / "padded.csv", WithCrc(padded));
    LightSwitchPageModel page;
    auto loaded = page.Load(folder / "padded.csv");
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(page.Rows().size(), 3u);
    EXPECT_EQ(page.Rows()[0].tableOffsetText, "100h");
    EXPECT_EQ(ValueOfRow(page, "Mode"), "On");
    EXPECT_EQ(page.Rows()[2].item.optionCount, "0");
    ASSERT_TRUE(page.Save(folder / "out.csv", 0));
    EXPECT_EQ(ReadText(folder / "out.csv"), WithCrc(plain));
}

TEST(LightSwitchPageFiles, UnwritableFileGivesTheAccessMessage) {
    TempFolder folder;
    WriteText(folder / "in.csv", WithCrc("VTL-1,,,\r\nT,1,000h,\r\n1,Tag,3Ch,hex,001h,0,8,text,0,\r\n"));
    LightSwitchPageModel page;
    ASSERT_TRUE(page.Load(folder / "in.csv"));
    auto target = folder / "missing" / "out.csv";
    auto saved = page.Save(target, 0);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(),
              target.string() + " Cannot Access!\nMaybe you open this file, please close it and try again");
}

// Mirrored values are shown as "%xh" whatever the item's notation; a decimal item still finds
// its option by number, shows its label, packs its number and hands the choice back.
TEST(LightSwitchPageFiles, DecimalMirroredItemsKeepTheirSettings) {
    const std::string body =
        "VTL-1,,,\r\n"
        "PCIe,3,000h,\r\n"
        "1,Maximum Link Speed,1,dec,000h,0,4,drop,4,1/Gen1,2/Gen2,3/Gen3,4/Gen4,\r\n"
        "1,OutputUART,0,dec,001h,0,1,check,2,0/Disable,1/Enable,\r\n"
        "1,Thermal throttle,0,dec,002h,0,8,drop,2,0/Off,12/On,\r\n";
    TempFolder folder;
    WriteText(folder / "in.csv", WithCrc(body));
    LightSwitchPageModel page(LightSwitchPageOptions{.showMostUsedCid = true});
    LightSwitchMirroredSettings settings;
    settings.PCIeSpeedIndex = 2;     // shown as 3h
    settings.EnOutputUART = 1;       // shown as 1h
    settings.EnThermalThrottle = 12;  // shown as ch
    page.SetMirroredSettings(settings);
    ASSERT_TRUE(page.Load(folder / "in.csv"));
    EXPECT_EQ(ValueOfRow(page, "Maximum Link Speed"), "Gen3");
    EXPECT_EQ(ValueOfRow(page, "OutputUART"), "Enable");
    EXPECT_EQ(ValueOfRow(page, "Thermal throttle"), "On");

    LightSwitchImage image{};
    EXPECT_TRUE(page.PackInto(image).empty());
    EXPECT_EQ(image[0], 3);
    EXPECT_EQ(image[1], 1);
    EXPECT_EQ(image[2], 12);

    ASSERT_TRUE(page.Save(folder / "out.csv", 0));
    EXPECT_EQ(page.MirroredSettings(), settings);
    std::string saved = ReadText(folder / "out.csv");
    EXPECT_NE(saved.find("1,Maximum Link Speed,3,dec,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("1,OutputUART,1,dec,"), std::string::npos) << saved;
    EXPECT_NE(saved.find("1,Thermal throttle,12,dec,"), std::string::npos) << saved;
}

}  // namespace
}  // namespace fabtool
