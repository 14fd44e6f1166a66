/*
 * Follows a light switch CSV through the page model. Load turns its lines into table and item rows
 * that show labels, ItemToEdit hands a row to a dialog model, and ApplyEditedValue takes the
 * result back. PackInto writes the rows into an image, Save writes them as CSV with labels turned
 * back into option numbers, and BuildLightSwitchBin does both for a run. Mirrored settings are
 * given to the page before Load so that the rows show them, and a successful Save hands the
 * operator's choices back.
 */
#include <gtest/gtest.h>

#include "LightSwitchTestSupport.h"
#include "settings/LightSwitchItemDialogs.h"
#include "settings/LightSwitchPageModel.h"

namespace fabtool {
namespace {

using testing::ReadBytes;
using testing::ReadText;
using testing::TempFolder;
using testing::WriteBytes;
using testing::WriteText;

// Every kind of item the page edits: hex and decimal drop lists, a hidden check item, a text
// item of each data type and one with an empty value. "Link Mode" holds 10h, whose option
// number contains the number of the option before it.
const std::string kPageBody =
    "VTL-4810-01,,,\r\n"
    "PCIe,5,100h,\r\n"
    "1,Maximum Link Speed,3h,hex,010h,0,4,drop,4,1h/Gen1,2h/Gen2,3h/Gen3,4h/Gen4,\r\n"
    "1,Maximum Link Width,4h,hex,011h,0,4,drop,3,1h/x1,2h/x2,4h/x4,\r\n"
    "0,OutputUART,1h,hex,012h,2,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,Link Mode,10h,hex,013h,0,8,drop,2,0h/Off,10h/On,\r\n"
    "1,Vendor Tag,3Ch,hex,014h,0,8,text,0,\r\n"
    "Power,4,200h,\r\n"
    "1,Model,ABC,str,020h,0,64,text,0,\r\n"
    "1,Empty,,str,030h,0,32,text,0,\r\n"
    "1,Idle Time,250,dec,004h,8,16,text,0,\r\n"
    "1,Level,2,dec,006h,0,3,drop,3,0/Low,1/Mid,2/High,\r\n";

// The closing CRC line depends on the body and on the image CRC: 0 for a plain Save in these
// tests, the built image's CRC after a build.
std::string PageFile(std::uint16_t imageCrc = 0) { return kPageBody + testing::CrcLineFor(kPageBody, imageCrc); }

// Gives the row index that ItemToEdit and ApplyEditedValue work with. Table rows are skipped
// because they hold no item. ADD_FAILURE does not stop the test, so a missing name goes on with
// row 0, which is a table row in kPageBody.
std::size_t RowNamed(const LightSwitchPageModel& page, const std::string& name) {
    for (std::size_t i = 0; i < page.Rows().size(); ++i) {
        if (!page.Rows()[i].IsTable() && page.Rows()[i].item.name == name) return i;
    }
    ADD_FAILURE() << "no row " << name;
    return 0;
}

std::string ValueOf(const LightSwitchPageModel& page, const std::string& name) {
    return page.Rows()[RowNamed(page, name)].item.value;
}

TEST(LightSwitchPage, LoadThenSaveLeavesTheFileAsItWas) {
    TempFolder folder;
    WriteText(folder / "in.csv", PageFile());
    LightSwitchPageModel page;
    ASSERT_TRUE(page.Load(folder / "in.csv"));
    EXPECT_EQ(page.Version(), "VTL-4810-01");
    // Two table rows and nine items; the hidden OutputUART has a row too.
    ASSERT_EQ(page.Rows().size(), 11u);
    EXPECT_TRUE(page.Rows()[0].IsTable());
    EXPECT_EQ(page.Rows()[0].tableOffsetText, "100h");

    // Labels are shown for check and drop items, found by the whole option number.
    EXPECT_EQ(ValueOf(page, "Maximum Link Speed"), "Gen3");
    EXPECT_EQ(ValueOf(page, "OutputUART"), "Enable");
    EXPECT_EQ(ValueOf(page, "Link Mode"), "On");
    EXPECT_EQ(ValueOf(page, "Level"), "High");
    EXPECT_EQ(ValueOf(page, "Vendor Tag"), "3Ch");
    EXPECT_EQ(ValueOf(page, "Empty"), "");
    EXPECT_EQ(page.Rows()[RowNamed(page, "Empty")].item.dataType, "str");

    // Rows hold labels such as Gen3, so an identical file proves that Save finds the number 3h
    // again and keeps the hidden state and the empty value.
    ASSERT_TRUE(page.Save(folder / "out.csv", 0));
    EXPECT_EQ(ReadText(folder / "out.csv"), PageFile());
}

TEST(LightSwitchPage, ValueNoOptionCarriesIsWrittenBackAsItStood) {
    TempFolder folder;
    const std::string body = "VTL-1,,,\r\nT,1,000h,\r\n1,Mode,07h,hex,000h,0,8,drop,2,0h/Off,1h/On,\r\n";
    WriteText(folder / "in.csv", body + testing::CrcLineFor(body, 0));
    LightSwitchPageModel page;
    ASSERT_TRUE(page.Load(folder / "in.csv"));
    // With no label to show, the row keeps the raw text. Saving must not replace it with the first
    // option or 0, nor drop its leading zero.
    EXPECT_EQ(ValueOf(page, "Mode"), "07h");
    ASSERT_TRUE(page.Save(folder / "out.csv", 0));
    EXPECT_EQ(ReadText(folder / "out.csv"), body + testing::CrcLineFor(body, 0));
}

TEST(LightSwitchPage, RefusesWrongVersionsAndMissingFiles) {
    TempFolder folder;
    LightSwitchPageModel page;
    // A wrong product prefix, a missing dash after VTL and an empty first line all give the same
    // message.
    for (const char* first : {"VTL1.0,,,", "CUS-1,,,", ""}) {
        WriteText(folder / "v.csv", std::string(first) + "\r\nT,0,000h,\r\n");
        auto loaded = page.Load(folder / "v.csv");
        ASSERT_FALSE(loaded) << first;
        EXPECT_EQ(loaded.error(), kLightSwitchVersionMessage);
    }
    // A file that is not there is told apart from one with a wrong version.
    auto missing = page.Load(folder / "missing.csv");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (folder / "missing.csv").string() + " file not found");
}

TEST(LightSwitchPage, MalformedLinesAreRefusedWithTheLineNumber) {
    struct Case {
        const char* what;
        std::string line;
        const char* expected;
    };
    const Case cases[] = {
        {"table line without a name", ",3,100h,", "line 3: Parsing Big Item String Fail"},
        {"table offset without h", "U,1,100,", "line 3: the table offset"},
        {"item offset without h", "1,x,1h,hex,010,0,8,text,0,", "line 3: the item offset"},
        {"fewer options than the count", "1,x,1h,hex,010h,0,8,drop,3,0h/a,1h/b,", "line 3: the line has fewer options"},
        {"more fields than the count", "1,x,1h,hex,010h,0,8,drop,1,0h/a,1h/b,", "line 3: the line has more fields"},
        {"too many options", "1,x,1h,hex,010h,0,8,drop,33," + std::string(66, ','), "line 3: the option count"},
        {"bit start not a number", "1,x,1h,hex,010h,a,8,text,0,", "line 3: the bit start"},
        {"short item line", "1,x,1h,hex,010h,0,8,", "line 3: an item line needs"},
        {"state not a digit", "x,x,1h,hex,010h,0,8,text,0,", "line 3: the item state"},
        {"option too long", "1,x,1h,hex,010h,0,8,drop,1,0h/" + std::string(300, 'a') + ",", "line 3: field 10"},
        {"line too long", "1,x," + std::string(20000, 'a') + ",", "line 3: the line is longer"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(folder / "bad.csv", "VTL-1,,,\r\nT,0,000h,\r\n" + c.line + "\r\n1,y,1h,hex,000h,0,8,text,0,\r\n");
        LightSwitchPageModel page;
        auto loaded = page.Load(folder / "bad.csv");
        ASSERT_FALSE(loaded);
        // Only the start of the message is given in the table, so it is searched for, not compared
        // whole.
        EXPECT_NE(loaded.error().find(c.expected), std::string::npos) << loaded.error();
        // A failed load must not leave the rows read before the error.
        EXPECT_TRUE(page.Rows().empty());
    }
}

TEST(LightSwitchPage, EditsThroughTheDialogsReachTheImageAndTheCsv) {
    TempFolder folder;
    WriteText(folder / "in.csv", PageFile());
    LightSwitchPageModel page;
    ASSERT_TRUE(page.Load(folder / "in.csv"));
    EXPECT_FALSE(page.ItemToEdit(0));  // a table row is not edited

    std::size_t tag = RowNamed(page, "Vendor Tag");
    // ItemToEdit gives an optional, empty for a table row, so it may be dereferenced only for an
    // item row such as this one.
    LightSwitchEditOptionModel text(*page.ItemToEdit(tag));
    ASSERT_TRUE(text.Save("5A"));
    page.ApplyEditedValue(tag, text.Item());

    std::size_t width = RowNamed(page, "Maximum Link Width");
    LightSwitchComboboxOptionModel drop(*page.ItemToEdit(width));
    EXPECT_EQ(drop.Selected(), 2u);
    // Save puts position 1 into the value as 1h. ApplyEditedValue has to read that as a position
    // and show x2; read as an option number, 1h would be x1.
    drop.Select(1);
    drop.Save();
    page.ApplyEditedValue(width, drop.Item());
    EXPECT_EQ(ValueOf(page, "Maximum Link Width"), "x2");

    std::size_t uart = RowNamed(page, "OutputUART");
    LightSwitchCheckBoxOptionModel check(*page.ItemToEdit(uart));
    EXPECT_TRUE(check.Checked());
    check.SetChecked(false);
    check.Save();
    page.ApplyEditedValue(uart, check.Item());
    EXPECT_EQ(ValueOf(page, "OutputUART"), "Disable");

    std::size_t level = RowNamed(page, "Level");
    LightSwitchComboboxOptionModel decimalDrop(*page.ItemToEdit(level));
    // A decimal item hands back the option's number, here 1 for Mid, and ApplyEditedValue looks it
    // up as such.
    decimalDrop.Select(1);
    decimalDrop.Save();
    page.ApplyEditedValue(level, decimalDrop.Item());
    EXPECT_EQ(ValueOf(page, "Level"), "Mid");

    std::size_t model = RowNamed(page, "Model");
    LightSwitchEditOptionModel name(*page.ItemToEdit(model));
    ASSERT_TRUE(name.Save("XY"));
    page.ApplyEditedValue(model, name.Item());

    LightSwitchImage image{};
    // Starting from ones shows both halves of the work: the field's bits are cleared and its
    // neighbours are kept. The 4-bit x2 turns 0xFF into 0xF2, the unticked bit 2 gives 0xFB, and
    // the 3-bit Mid gives 0xF9.
    image.fill(0xFF);
    EXPECT_TRUE(page.PackInto(image).empty());
    EXPECT_EQ(image[0x114], 0x5A);
    EXPECT_EQ(image[0x111], 0xF2);
    // The hidden OutputUART is packed like a visible item.
    EXPECT_EQ(image[0x112], 0xFB);
    EXPECT_EQ(image[0x110], 0xF3);
    EXPECT_EQ(image[0x113], 0x10);
    // The field is 64 bits wide, so the two characters are followed by six spaces.
    EXPECT_EQ(std::string(image.begin() + 0x220, image.begin() + 0x228), "XY      ");
    EXPECT_EQ(image[0x204], 250);  // a wide decimal field starts at its own byte
    EXPECT_EQ(image[0x205], 0x00);
    EXPECT_EQ(image[0x206], 0xF9);

    ASSERT_TRUE(page.Save(folder / "out.csv", 0));
    std::string saved = ReadText(folder / "out.csv");
    // The saved line holds option numbers again, not labels: x2 goes out as 2h and Mid as 1.
    // OutputUART keeps its state 0 in front.
    EXPECT_NE(saved.find("1,Vendor Tag,5Ah,hex,014h,"), std::string::npos);
    EXPECT_NE(saved.find("1,Maximum Link Width,2h,hex,011h,"), std::string::npos);
    EXPECT_NE(saved.find("0,OutputUART,0h,hex,012h,"), std::string::npos);
    EXPECT_NE(saved.find("1,Level,1,dec,006h,"), std::string::npos);
    EXPECT_NE(saved.find("1,Model,XY,str,020h,"), std::string::npos);
    EXPECT_NE(saved.find("1,Link Mode,10h,hex,"), std::string::npos);
}

TEST(LightSwitchPage, BuildPacksTheSourceImageAndRecordsItsCrc) {
    TempFolder tool;
    WriteText(tool / "Config/Demo_LightSwitch.csv", PageFile());
    std::vector<std::uint8_t> source(100, 0xEE);  // a short image: the rest reads as zero
    WriteBytes(tool / "Firmware/LightSwitch_FromISP.bin", source);

    LightSwitchPageModel page;
    ASSERT_TRUE(page.Load(LightSwitchPageCsvPath(tool.path(), "Demo")));
    // The build reads the image, packs the rows into it, writes it back to the same path and then
    // records its CRC in the CSV.
    auto crc = page.BuildLightSwitchBin(tool.path(), "Demo", false);
    ASSERT_TRUE(crc) << crc.error();

    std::vector<std::uint8_t> built = ReadBytes(tool / "Firmware/LightSwitch_FromISP.bin");
    ASSERT_EQ(built.size(), kLightSwitchImageSize);
    // The CRC covers the whole built image, including the zero bytes added after the 100 that were
    // read.
    EXPECT_EQ(*crc, Crc16(built.data(), static_cast<int>(built.size())));
    EXPECT_EQ(built[32], 0xEE);  // the check word is not the page's to write
    EXPECT_EQ(built[99], 0xEE);
    EXPECT_EQ(built[100], 0x00);
    // Byte 0x110 lies past the short source, so it starts at 0, and the speed 3h in its low 4 bits
    // gives 0x03.
    EXPECT_EQ(built[0x110], 0x03);
    EXPECT_EQ(ReadText(tool / "Config/Demo_LightSwitch.csv"), PageFile(*crc));

    // An RDT run builds from its own image, which is missing here.
    auto rdt = page.BuildLightSwitchBin(tool.path(), "Demo", true);
    ASSERT_FALSE(rdt);
    EXPECT_EQ(rdt.error(), "Cannot Open " + (tool / "Firmware/LightSwitch4810.bin").string());

    // One byte too many is refused, and the file must keep its size, so the image is neither cut
    // nor rewritten.
    WriteBytes(tool / "Firmware/LightSwitch4810.bin", std::vector<std::uint8_t>(kLightSwitchImageSize + 1, 0));
    EXPECT_FALSE(page.BuildLightSwitchBin(tool.path(), "Demo", true));
    EXPECT_EQ(ReadBytes(tool / "Firmware/LightSwitch4810.bin").size(), kLightSwitchImageSize + 1);
}

// A CSV whose own CRC comes out 0 cannot carry a CRC line: it is saved without one and the
// operator is told, but the run still gets its image.
TEST(LightSwitchPage, BuildWritesTheImageWhenTheCsvCrcIsZero) {
    const std::string body = "VTL-4810-01,,,\r\nPower,4,200h,\r\n1,Model,03MR,str,020h,0,64,text,0,\r\n";
    // The test rests on this body having a CRC of 0. Any edit to the text, even to a name, changes
    // the CRC, and this check then stops the test before it can mislead.
    ASSERT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(body.data()), static_cast<int>(body.size())), 0);
    TempFolder tool;
    WriteText(tool / "Config/Demo_LightSwitch.csv", body);
    WriteBytes(tool / "Firmware/LightSwitch_FromISP.bin", std::vector<std::uint8_t>(kLightSwitchImageSize, 0));

    LightSwitchPageModel page;
    ASSERT_TRUE(page.Load(LightSwitchPageCsvPath(tool.path(), "Demo")));
    // Set beforehand, so the test sees that the build replaces the text and does not merely leave
    // it.
    std::string warning = "stale";
    auto crc = page.BuildLightSwitchBin(tool.path(), "Demo", false, &warning);
    ASSERT_TRUE(crc) << crc.error();
    EXPECT_EQ(warning, "Insert CRC to file Fail");
    // The CSV keeps its body and gets no CRC line.
    EXPECT_EQ(ReadText(tool / "Config/Demo_LightSwitch.csv"), body);
    std::vector<std::uint8_t> built = ReadBytes(tool / "Firmware/LightSwitch_FromISP.bin");
    ASSERT_EQ(built.size(), kLightSwitchImageSize);
    EXPECT_EQ(std::string(built.begin() + 0x220, built.begin() + 0x224), "03MR");
    EXPECT_EQ(*crc, Crc16(built.data(), static_cast<int>(built.size())));

    // A build whose CSV takes its CRC line clears the warning.
    WriteText(tool / "Config/Demo_LightSwitch.csv", PageFile());
    ASSERT_TRUE(page.Load(LightSwitchPageCsvPath(tool.path(), "Demo")));
    ASSERT_TRUE(page.BuildLightSwitchBin(tool.path(), "Demo", false, &warning));
    EXPECT_EQ(warning, "");
}

TEST(LightSwitchPage, FailedWriteIsReported) {
    TempFolder folder;
    WriteText(folder / "in.csv", PageFile());
    LightSwitchPageModel page;
    ASSERT_TRUE(page.Load(folder / "in.csv"));
    LightSwitchMirroredSettings before;
    // 7 is the number of no OutputUART option in the file, so any value taken over from the rows
    // would show as a change.
    before.EnOutputUART = 7;
    page.SetMirroredSettings(before);
    auto saved = page.Save(folder / "missing" / "out.csv", 0);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("Cannot Access!"), std::string::npos);
    EXPECT_EQ(page.MirroredSettings(), before);  // nothing was saved, so nothing is taken over
}

TEST(LightSwitchPage, MirroredItemsShowAndReceiveTheSettings) {
    TempFolder folder;
    WriteText(folder / "in.csv", PageFile());
    // The settings only have a visible effect here if they win over the file, which holds 3h, 4h
    // and 1h for these three items.
    LightSwitchPageModel page(LightSwitchPageOptions{.showMostUsedCid = true});
    LightSwitchMirroredSettings settings;
    // The speed index counts from 0 and the options from 1, so the value is index + 1. The lane
    // index is a power of two: 0 is 1h, 1 is 2h, 2 is 4h.
    settings.PCIeSpeedIndex = 1;  // shown as 2h
    settings.PCIeLaneIndex = 0;   // shown as 1h
    settings.EnOutputUART = 0;
    // Comes before Load, which fills the rows from these settings.
    page.SetMirroredSettings(settings);
    ASSERT_TRUE(page.Load(folder / "in.csv"));
    EXPECT_EQ(ValueOf(page, "Maximum Link Speed"), "Gen2");
    EXPECT_EQ(ValueOf(page, "Maximum Link Width"), "x1");
    EXPECT_EQ(ValueOf(page, "OutputUART"), "Disable");

    std::size_t width = RowNamed(page, "Maximum Link Width");
    LightSwitchComboboxOptionModel drop(*page.ItemToEdit(width));
    drop.Select(2);
    drop.Save();
    page.ApplyEditedValue(width, drop.Item());
    // Only Save moves the edited row into the settings: x4 is 4h in the file and becomes lane
    // index 2.
    ASSERT_TRUE(page.Save(folder / "out.csv", 0));

    LightSwitchMirroredSettings after = page.MirroredSettings();
    EXPECT_EQ(after.PCIeLaneIndex, 2);   // an index
    EXPECT_EQ(after.PCIeSpeedIndex, 1);  // Gen2 is the second option
    EXPECT_EQ(after.EnOutputUART, 0);    // a number
    std::string saved = ReadText(folder / "out.csv");
    EXPECT_NE(saved.find("1,Maximum Link Width,4h,"), std::string::npos);
    EXPECT_NE(saved.find("1,Maximum Link Speed,2h,"), std::string::npos);
}

TEST(LightSwitchPage, MirroredSettingsRules) {
    LightSwitchMirroredSettings settings;
    settings.PCIeLaneIndex = 9;  // 2 to the power of 9 keeps no bit in its low byte
    settings.ASPMSupport = 3;
    EXPECT_EQ(GetLightSwitchValueFromSettings("Maximum Link Width", settings), "0h");
    EXPECT_EQ(GetLightSwitchValueFromSettings("PCIe Active State Power Management Support", settings), "3h");
    // A name that mirrors no setting gives an empty optional, so the caller can keep the value
    // from the file.
    EXPECT_FALSE(GetLightSwitchValueFromSettings("Something else", settings));

    LIGHT_SWITCH_ITEM item;
    item.name = "Thermal throttle";
    item.value = "Nothing";
    item.optionCount = "2";
    item.options = {"0h/Off", "1h/On"};
    // Starts at 1 so that the fall to 0 below can be seen.
    settings.EnThermalThrottle = 1;
    PutLightSwitchValueToSettings(item, settings);
    EXPECT_EQ(settings.EnThermalThrottle, 0);  // a number field with no matching label becomes 0
    // The same unmatched label now goes to a field that holds an index, where 0 would mean the
    // first choice, so the old 3 is kept.
    item.name = "Active State Power Management Support";
    PutLightSwitchValueToSettings(item, settings);
    EXPECT_EQ(settings.ASPMSupport, 3);  // an index field stays
}

}  // namespace
}  // namespace fabtool
