/*
 * Checks how the 2048-byte drive setting table is put together from flash database values,
 * settings, system switches and form controls, and how a port's firmware state adjusts it
 * afterwards. Build holds one complete set of inputs; a test changes some, calls Run and reads
 * single 32-bit words. Running twice on one Build starts from the table the first run left, which
 * several tests use to see words change or be cleared.
 */
#include "DriveSettingTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "TempDir.h"

namespace fabtool::engine::images {
namespace {

using settings::SYSTEM_INI;
using settings::TestProcedureStruct;

// Creates the missing parent folders first, since opening an output stream does not, then writes
// the given number of equal bytes.
void WriteFile(const std::filesystem::path& path, std::size_t bytes, std::uint8_t fill) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, static_cast<char>(fill));
}

struct Build {
    TempDir dir;
    std::unique_ptr<FirmwareImageSet> images = std::make_unique<FirmwareImageSet>();
    TestProcedureStruct t;
    SYSTEM_INI s;
    DriveSettingControls controls;
    std::vector<std::uint8_t> table = std::vector<std::uint8_t>(kDriveSettingBytes, 0);
    DriveSettingResult result;

    Build() {
        std::filesystem::create_directories(dir / "DriveSetting");
        WriteFile(dir / "Tables" / "SeedTable2304.bin", 2304, 0x23);
        WriteFile(dir / "Tables" / "SeedTable1536.bin", 1536, 0x15);
        // Element i of values becomes word 128 + i of the table, so element 10 is word 138.
        auto& v = images->FlashDbEntry.values;
        v[10] = 576;   // word 138: pages per block
        v[11] = 2048;  // word 139: blocks
        v[14] = 2;     // word 142: planes
        v[42] = 0x10;  // words 170-173: driving
        v[43] = 0x11;
        v[44] = 0x12;
        v[45] = 0x13;
        // Gives the twelve words distinct values, so a test can tell from the low byte which one
        // was picked: word 183 holds 0x1B7 and shows up as 0xB7.
        for (std::size_t w = 183; w <= 194; ++w) v[w - 128] = static_cast<std::int32_t>(0x100 + w);
        // 0x9 splits into 1 in the lowest two bits and 2 above them.
        v[54] = 0x9;   // word 182: d = 1, s = 2
        v[68] = 0x57;  // word 196: f = 7, o = 5
    }
    std::uint32_t Word(std::size_t w) const { return GetWord(table, w); }
    // The table is changed in place and not cleared, while result is replaced by that of the
    // latest run.
    void Run() { result = BuildDriveSettingTable(table, *images, t, s, controls, dir.path()); }
};

TEST(DriveSettingTable, FlashLayerAndFileLayerWordsKept) {
    Build b;
    // Word 1 and word 300 stand for values that came with the file; the build must leave them
    // alone.
    SetWord(b.table, 1, 0xAABBCCDD);
    SetWord(b.table, 300, 0x12345678);
    b.images->FlashDbEntry.values[0] = 0xF1;
    b.Run();
    EXPECT_EQ(b.Word(1), 0xAABBCCDDu);
    EXPECT_EQ(b.Word(300), 0x12345678u);
    EXPECT_EQ(b.Word(128), 0xF1u);
    EXPECT_EQ(b.Word(139), 2048u);
    EXPECT_EQ(b.Word(197), 0u);
    EXPECT_EQ(b.Word(3), 0x80000000u);
    // The table as built is left for the operator to inspect.
    EXPECT_EQ(std::filesystem::file_size(b.dir / "DriveSetting" / "DriveSettingTable_modify.bin"), 2048u);
}

TEST(DriveSettingTable, PretestOptionRows) {
    struct Case {
        int option;
        std::uint32_t w16, w13, w25, w26, w15;
    } cases[] = {
        {0, 1, 64, 1, 7, 64}, {1, 0, 64, 7, 7, 0}, {2, 1, 64, 1, 1, 64}, {3, 1, 64, 1, 7, 64}, {9, 1, 64, 1, 7, 64},
    };
    for (const auto& c : cases) {
        Build b;
        // The 7 is a marker: where a case expects 7 the option left the word as it was, and where
        // it expects 1 the option wrote it. Option 2 writes both words, option 1 neither, and the
        // unknown option 9 acts like option 0.
        SetWord(b.table, 25, 7);
        SetWord(b.table, 26, 7);
        b.t.PretestOption = c.option;
        b.s.ShowScanBadCount = 1;
        b.t.ScanBadCount = 1;
        b.Run();
        EXPECT_EQ(b.Word(16), c.w16) << c.option;
        EXPECT_EQ(b.Word(13), c.w13) << c.option;
        EXPECT_EQ(b.Word(25), c.w25) << c.option;
        EXPECT_EQ(b.Word(26), c.w26) << c.option;
        EXPECT_EQ(b.Word(15), c.w15) << c.option;
    }
    Build e;
    e.s.DoNotEraseBad = 1;
    e.t.PretestOption = 3;
    e.Run();
    EXPECT_EQ(e.Word(13), 64u) << "option 3 erases 64 whatever DoNotEraseBad";
}

TEST(DriveSettingTable, FlashEntryDrivingDefaults) {
    struct Case {
        int formFactor;
        std::uint32_t word168;
        // The first of two neighbouring words: it supplies words 32 to 35, and the one after it
        // words 36 to 39. Form factor 0 uses 183 and 184, giving 0xB7 and 0xB8.
        std::size_t pair;
        std::uint32_t odt, upper;
    } cases[] = {{0, 0, 183, 5, 7}, {3, 0, 185, 0, 0}, {5, 3, 191, 0, 0}, {4, 0, 187, 5, 7}, {1, 3, 189, 5, 7}};
    for (const auto& c : cases) {
        Build b;
        b.t.FormFactor = c.formFactor;
        b.images->FlashDbEntry.values[40] = static_cast<std::int32_t>(c.word168);
        b.Run();
        EXPECT_EQ(b.Word(22), 0u);
        // The upper nibble is 7 from word 196, or 0 for form factors 3 and 5; the low part is 0x11
        // from word 171. Together that makes 0x71 or 0x11.
        EXPECT_EQ(b.Word(23), (c.upper << 4) | 0x11) << c.formFactor;
        for (std::size_t ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(b.Word(32 + ch), (0x100 + c.pair) & 0xFF) << c.formFactor;
            EXPECT_EQ(b.Word(36 + ch), (0x100 + c.pair + 1) & 0xFF) << c.formFactor;
            EXPECT_EQ(b.Word(40 + ch), c.odt) << c.formFactor;
            EXPECT_EQ(b.Word(44 + ch), 2u) << c.formFactor;
        }
    }
}

TEST(DriveSettingTable, ManualDrivingIndexesOutsideTheirTablesAreBounded) {
    Build b;
    b.t.ManualDriving = 1;
    b.t.FlashODT = 3;
    b.t.FlashDriving = 2;
    b.t.ControlIODrivingCH[0] = 12;
    b.t.DataDrivingCH[1] = 0;
    b.t.ControlIODrivingCH[2] = 13;  // beyond the code table
    // A marker in the word of channel 2, to see whether the out-of-range index 13 writes there.
    SetWord(b.table, 34, 0xDEAD);
    b.Run();
    EXPECT_EQ(b.Word(22), 1u);
    // Driving index 2 selects word 170 + 2 = 172, which holds 0x12, and the ODT value 3 goes into
    // the upper nibble: 0x32.
    EXPECT_EQ(b.Word(23), 0x30u + 0x12);
    EXPECT_EQ(b.Word(32), 0xFFu);
    EXPECT_EQ(b.Word(37), 0x33u);
    EXPECT_EQ(b.Word(34), 0xDEADu) << "an unknown driving index keeps the file value";
    b.t.FlashDriving = 40;  // would read word 210 of another field
    b.Run();
    EXPECT_EQ(b.Word(23), 0x30u + 0x11) << "falls back to the default driving word";
}

TEST(DriveSettingTable, Word27Flags) {
    struct Case {
        // The limit is 0x5000: that value leaves bit 16 clear and 0x5001 sets it. The rows with
        // 0x6000 show that the first size decides when the second is zero, whereas a second size
        // of 0x100 overrules it.
        std::int32_t a1, a2;
        bool bit16;
    } cases[] = {{0, 0x5000, false}, {0, 0x5001, true}, {0x6000, 0, true}, {0x6000, 0x100, false}, {0, 0, false}};
    for (const auto& c : cases) {
        Build b;
        b.images->BootIspSizes[0] = c.a1;
        b.images->BootIspSizes[1] = c.a2;
        b.Run();
        EXPECT_EQ((b.Word(27) & 0x10000) != 0, c.bit16) << c.a1 << " " << c.a2;
    }
    Build b;
    b.t.Enable4KChunk = 1;
    b.t.EnableEndToEnd = 1;
    b.s.ShowSupportRPMB = 1;
    b.t.SupportRPMB = 1;
    b.s.LargeCore1Image = 1;
    b.Run();
    EXPECT_EQ(b.Word(27), 0x6u | 0x8 | 0x1 | 0x2000 | 0x4000);
    // The second run starts from the word of the first. ChannelFW2 must therefore take 0x2000 away
    // again, while the light switch edit with a nonzero template byte adds 0x20.
    b.s.ChannelFW2 = 1;
    b.s.EditLightSwitch = 1;
    b.images->MpInfoTemplate[768] = 1;
    b.Run();
    EXPECT_EQ(b.Word(27), 0xEu | 0x1 | 0x20 | 0x4000);
}

TEST(DriveSettingTable, RavenxBlocksPerPlaneAndZeroPlanes) {
    // 2048 blocks over 2 planes are 1024 per plane and give 60; 2050 over 2 are 1025 and give 120.
    // With zero planes there is nothing to divide by, so the word becomes 60 and a message reports
    // it.
    struct Case {
        std::int32_t blocks, planes;
        std::uint32_t word30;
        bool message;
    } cases[] = {{2048, 2, 60, false}, {2050, 2, 120, false}, {2048, 0, 60, true}};
    for (const auto& c : cases) {
        Build b;
        b.s.Ravenx = 1;
        b.images->FlashDbEntry.values[11] = c.blocks;
        b.images->FlashDbEntry.values[14] = c.planes;
        b.Run();
        EXPECT_EQ(b.Word(30), c.word30) << c.blocks << "/" << c.planes;
        EXPECT_EQ(!b.result.messages.empty(), c.message);
    }
    Build plain;
    plain.Run();
    EXPECT_EQ(plain.Word(30) & 1, 1u);
}

TEST(DriveSettingTable, ChannelAndCeMap) {
    Build b;
    b.s.ShowCHCEMap = 1;
    b.t.EnableChCeMap = 1;
    // Selections become bit masks: channel 2 gives 1 << 2 = 4 and CE 0 gives 1.
    b.t.CHSelect[2] = 1;
    b.t.CESelect[0] = 1;
    b.Run();
    EXPECT_EQ(b.Word(9), 0x4u);
    EXPECT_EQ(b.Word(10), 0x1u);
    // Hiding the map clears both words, though the map is still enabled and the selections are
    // still set.
    b.s.ShowCHCEMap = 0;
    b.Run();
    EXPECT_EQ(b.Word(9), 0u);
    EXPECT_EQ(b.Word(10), 0u);
}

TEST(DriveSettingTable, SettingsWords) {
    Build b;
    std::strcpy(b.t.FlashPartNum, "Micron B17A");
    b.t.FormFactor = 5;
    b.t.CapacitySectors = 234441648;
    b.s.ShowSpareRatio = 1;
    b.t.SpareRatioIndex = 3;
    // Two template bytes, low byte first, make the clock in word 0: 0x0190 = 400. Later the
    // visible clock text "333MHz" takes its place with 333.
    b.images->MpInfoTemplate[932] = 0x90;
    b.images->MpInfoTemplate[933] = 0x01;
    b.s.SecondFirmwareLayout = 1;
    // Lengths are stored in whole 512-byte sectors, rounded down: 0x40000 gives 512, and 0x1FFFF,
    // one byte short of 256 sectors, gives 255.
    b.images->Core0Length = 0x40000;
    b.images->Core1Length = 0x1FFFF;
    b.controls.flashListText = "DemoTLC 10QT_S2";
    b.Run();
    EXPECT_EQ(b.Word(0), 400u);
    EXPECT_EQ(b.Word(2), 4u);
    EXPECT_EQ(b.Word(5), 234441648u);
    EXPECT_EQ(b.Word(7), 3u);
    EXPECT_EQ(b.Word(29), 7u);
    EXPECT_EQ(b.Word(48), 4u);
    EXPECT_EQ(b.Word(50), 512u);
    EXPECT_EQ(b.Word(51), 255u);
    b.controls.powerClockVisible = true;
    b.controls.ps0FlashClockText = "333MHz";
    b.s.Ravenx = 1;
    b.Run();
    EXPECT_EQ(b.Word(0), 333u);
    EXPECT_EQ(b.Word(7), 32u);
}

TEST(DriveSettingTable, SeedTableReloadedForTheFlashType) {
    Build b;
    b.images->SelectedFlashType = 3;  // a 1536 type, pages per block 576
    b.Run();
    EXPECT_EQ(b.images->SeedTableSize, 1536);
    EXPECT_EQ(b.images->SeedTable[0], 0x15);
    b.images->SelectedFlashType = 13;
    b.Run();
    EXPECT_EQ(b.images->SeedTableSize, 2304);
    b.images->SelectedFlashType = 3;
    // 0x601 is 1537 pages per block, one more than the smaller table covers, so the larger one is
    // loaded although the flash type stays at 3.
    b.images->FlashDbEntry.values[10] = 0x601;
    b.Run();
    EXPECT_EQ(b.images->SeedTableSize, 2304);
    std::filesystem::remove(b.dir / "Tables" / "SeedTable2304.bin");
    b.Run();
    // A table that cannot be opened leaves size 0, not the size from the previous run, so old
    // seeds are not taken for current ones.
    EXPECT_EQ(b.images->SeedTableSize, 0);
    ASSERT_EQ(b.result.messages.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(b.result.messages[0].rfind("Cannot Open ", 0), 0u);
    EXPECT_NE(b.result.messages[0].find("SeedTable2304.bin"), std::string::npos);
}

TEST(ReadPortFirmwareState, FlashIdByteAndRdtTag) {
    auto flashId = [](std::uint8_t mode) {
        // The mode is captured by value because the returned reader outlives the call that made
        // it. The same holds for the tag below.
        return [mode]() -> std::optional<std::vector<std::uint8_t>> {
            std::vector<std::uint8_t> v(2048, 0);
            v[4] = mode;
            return v;
        };
    };
    auto info = [](const char* tag) {
        return [tag]() -> std::optional<std::vector<std::uint8_t>> {
            std::vector<std::uint8_t> v(1024, 0);
            std::memcpy(v.data() + 518, tag, 3);
            return v;
        };
    };
    auto failed = []() -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; };
    // Byte 4 of the flash id decides first: 4 counts even when the information read fails. A 2
    // becomes 4 if the tag is RDT and otherwise stays 2. Other modes and a failed id read give 0,
    // whatever the tag says.
    EXPECT_EQ(ReadPortFirmwareState({flashId(4), failed}), 4);
    EXPECT_EQ(ReadPortFirmwareState({flashId(2), info("RDT")}), 4);
    EXPECT_EQ(ReadPortFirmwareState({flashId(2), info("ISP")}), 2);
    EXPECT_EQ(ReadPortFirmwareState({flashId(2), failed}), 2);
    EXPECT_EQ(ReadPortFirmwareState({flashId(1), info("RDT")}), 0);
    EXPECT_EQ(ReadPortFirmwareState({failed, info("RDT")}), 0);
}

TEST(WriteAutoDriveSettingTable, RdtFirmwareMakesTheRunKeepItsResult) {
    TempDir dir;
    std::filesystem::create_directories(dir / "DriveSetting");
    std::vector<std::uint8_t> table(kDriveSettingBytes, 0);
    SYSTEM_INI s;
    s.SaveProductionModeBin = 1;
    SetWord(table, 6, 0);
    // State 4 must leave word 15 alone, so a value other than the 64 written for state 2 is put
    // there beforehand.
    SetWord(table, 15, 5);
    std::int32_t option = 0;
    WriteAutoDriveSettingTable(4, table, option, s, dir.path(), 3);
    // Bit 31 and the value 3 are set together, and the option passed by reference follows with 3.
    // For state 2 below, word 6 ends the same but the option keeps its 1.
    EXPECT_EQ(GetWord(table, 6), 0x80000003u);
    EXPECT_EQ(option, 3);
    EXPECT_EQ(GetWord(table, 13), 0u);
    EXPECT_EQ(GetWord(table, 15), 5u);
    // The last argument is the port number and goes into the file name, so ports do not overwrite
    // each other's tables.
    EXPECT_TRUE(std::filesystem::exists(dir / "DriveSetting" / "DriveSettingTable_Auto_Port3.bin"));

    std::vector<std::uint8_t> isp(kDriveSettingBytes, 0);
    SetWord(isp, 6, 1);
    option = 1;
    s.SaveProductionModeBin = 0;
    WriteAutoDriveSettingTable(2, isp, option, s, dir.path(), 0);
    EXPECT_EQ(GetWord(isp, 6), 0x80000003u);
    EXPECT_EQ(GetWord(isp, 26), 1u);
    EXPECT_EQ(GetWord(isp, 15), 64u);
    EXPECT_EQ(option, 1);
}

}  // namespace
}  // namespace fabtool::engine::images
