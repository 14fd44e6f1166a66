/*
 * Exercises the firmware image loader against a demo tool folder, and the flash-info patch on an
 * image held in memory. A loader test puts files of chosen size and fill into the folder, calls
 * Load and then inspects both the returned messages and the shared image set. The fill bytes
 * differ from file to file, so a byte found in the package shows which file it came from. The
 * image set belongs to the fixture and outlives a call, so a second Load works on what the first
 * one left.
 */
#include "LoadFirmwareImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "DemoToolFolder.h"
#include "MpInfo.h"
#include "TestFiles.h"

namespace fabtool::engine::images {
namespace {

using fabtest::WriteFile;

namespace fs = std::filesystem;
using testing::DemoToolFolder;
using Bytes = std::vector<std::uint8_t>;

struct Loader : DemoToolFolder {
    ImageLoadResult Load() {
        ImageLoadInputs in;
        in.toolFolder = path();
        in.flashListText = kDemoFlashPart;
        return LoadFirmwareImages(*images, system, settings, in);
    }
    fs::path TypeFolder(const std::string& name) const { return dir / "Firmware" / "SamsungV5" / name; }
};

TEST(LoadFirmwareImages, Core0FallsBackToTheFirstVariantThatReads) {
    Loader l;
    // With the plain core0 file gone, the loader has to go through the variants; the 0xA2 fill
    // identifies the one it took.
    fs::remove(l.TypeFolder("ISP4810QT_core0.bin"));
    Bytes a2(0x20000, 0xA2);
    WriteFile(l.TypeFolder("ISP4810QT_core0_A2.bin"), a2);
    auto r = l.Load();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(l.images->Core0Size, 0x20000);
    // Core0 lies directly behind core1 in the package, so its first byte is at index Core1Size.
    EXPECT_EQ(l.images->IspPackage[static_cast<std::size_t>(l.images->Core1Size)], 0xA2);
    EXPECT_EQ(l.images->Core0VariantSizes[1], 0x20000);
    EXPECT_EQ(l.images->Core0VariantSizes[0], 0);

    // A copy left in either folder could still satisfy the loader, so A2 is removed from both
    // before the failing load.
    fs::remove(l.TypeFolder("ISP4810QT_core0_A2.bin"));
    fs::remove(l.dir / "Firmware" / "ISP4810QT_core0_A2.bin");
    auto none = l.Load();
    EXPECT_FALSE(none.ok);
    ASSERT_EQ(none.messages.size(), 1u);
    EXPECT_NE(none.messages[0].find("ISP4810QT_core0_A3.bin"), std::string::npos) << none.messages[0];
}

TEST(LoadFirmwareImages, ImageSizesAreCheckedBeforeTheyAreCopied) {
    struct Case {
        const char* name;
        std::size_t core0, core1;
        bool wdBist;
        const char* message;
    } cases[] = {
        {"core0 without its light-switch area", 0x8000, 0x20000, false, "light-switch area"},
        {"cores larger than the package buffer", 0x1F0000, 0x20000, false, "package buffer"},
        {"self-test block past the package buffer", 0x10000, 1800000, true, "WD_BIST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loader l;
        const char* core0 = c.wdBist ? "ISP4810QT_RDT_core0.bin" : "ISP4810QT_core0.bin";
        const char* core1 = c.wdBist ? "ISP4810QT_RDT_core1.bin" : "ISP4810QT_core1.bin";
        // The second case needs 0x1F0000 + 0x20000 = 0x210000 bytes for the two cores. The third
        // needs 65,536 + 1,800,000 = 1,865,536 bytes before the self-test block is added.
        WriteFile(l.TypeFolder(core0), Bytes(c.core0, 0x11));
        WriteFile(l.TypeFolder(core1), Bytes(c.core1, 0x22));
        if (c.wdBist) {
            l.settings.ProgramRDT = 1;
            l.settings.EnableWDBIST = 1;
            l.system.ShowWDBIST = 1;
            WriteFile(l.dir / "Firmware" / "WD_BIST.bin", Bytes(kWdBistBytes, 0xB1));
        }
        const std::int32_t packageBefore = l.images->IspPackageSize;
        auto r = l.Load();
        EXPECT_FALSE(r.ok);
        // This has to be an ASSERT, because back() on an empty list is undefined.
        ASSERT_FALSE(r.messages.empty());
        EXPECT_NE(r.messages.back().find(c.message), std::string::npos) << r.messages.back();
        // A refusal of the cores must leave the package size as it was; the self-test case makes
        // no such promise.
        if (!c.wdBist) {
            EXPECT_EQ(l.images->IspPackageSize, packageBefore);
        }
    }
}

TEST(LoadFirmwareImages, BootIspTagsComeFromWhereTheImageSizeSaysAndStagingSkipsAbsentFiles) {
    struct Case {
        std::size_t size;
        std::size_t tagAt;
    } cases[] = {{20480, 16}, {20481, 16400}};
    // One byte decides the place: an image of 20,480 bytes has its tag at 16, one of 20,481 bytes
    // at 16,384 + 16 = 16,400.
    for (const auto& c : cases) {
        Loader l;
        Bytes image(c.size, 0);
        std::memcpy(image.data() + c.tagAt, "TAG-OF-THIS-BOOT", 16);
        WriteFile(l.dir / "Firmware" / "BootISP4810A1.bin", image);
        auto r = l.Load();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(std::string(l.images->BootIspA1Tag.begin(), l.images->BootIspA1Tag.end()), "TAG-OF-THIS-BOOT");
        EXPECT_FALSE(fs::exists(l.dir / "Firmware" / "ISP4810QT_core0_A3.bin"));
        EXPECT_TRUE(fs::exists(l.dir / "File For Linux Tool" / "ISP4810QT_RDT_core0.bin"));
    }
}

TEST(UpdatePS4FlashInfo, PatchesTheBlockInFrontOfTheTailTagByMaker) {
    struct Case {
        const char* name;
        std::size_t tailAt;
        bool patched;
        std::uint8_t byte0, byte2;
    } cases[] = {
        {"Samsung V5", 6128, true, 0xDA, 3},  {"Samsung V5", 6112, false, 0, 0},
        {"Toshiba Hynix", 8192, true, 0xDA, 3}, {"Toshiba bics3", 8192, true, 0xA2, 7},
        {"Micron B17", 8192, true, 0x5C, 3},   {"DemoTLC", 8192, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.tailAt));
        auto images = std::make_unique<FirmwareImageSet>();
        // The value is wider than a byte; the Micron case expects its low byte, 0x5C, in info[0].
        images->FlashDbEntry.values[25] = 0x15C;
        settings::SYSTEM_INI system;
        // The 0xEE filler makes a stray write visible, both in the whole-image comparison and at
        // bytes 6 and 11.
        Bytes image(16384, 0xEE);
        std::memcpy(image.data() + c.tailAt, "VX4810AABOOTTail", 16);
        const Bytes before = image;
        UpdatePS4FlashInfo(c.name, image, *images, system);
        if (!c.patched) {
            EXPECT_EQ(image, before);
            continue;
        }
        // The patched block is the 16 bytes before the tag: with the tag at 6128 it starts at
        // 6112.
        const std::uint8_t* info = image.data() + c.tailAt - 16;
        EXPECT_EQ(info[0], c.byte0);
        EXPECT_EQ(info[1], 3);
        EXPECT_EQ(info[2], c.byte2);
        EXPECT_EQ(info[3], 1);
        EXPECT_EQ(info[4], 3);
        EXPECT_EQ(info[5], 2);
        EXPECT_EQ(info[6], 0xEE) << "byte 6 is not touched";
        EXPECT_EQ(info[7], 0);
        EXPECT_EQ(info[10], 0);
        EXPECT_EQ(info[11], 0xEE);
    }
}

}  // namespace
}  // namespace fabtool::engine::images
