/*
 * Runs the whole export against a throwaway demo tool folder and checks the files it leaves
 * behind, byte by byte where the layout matters. An export test builds a DemoToolFolder, adjusts
 * its settings or system flags, calls SaveFileForLinuxBin with DemoInputs, then reads the results
 * back through tool.Export. The flags must be set before that call, since the export is what turns
 * them into files. One test feeds the exported set back into a fresh image store, and another
 * plugs in a drive stage and a confirm callback. The last test checks the serial-text rules
 * directly, without a folder.
 */
#include "SaveFileForLinuxBin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DemoToolFolder.h"
#include "IspPackages.h"
#include "LibraryDriveStage.h"
#include "MpInfo.h"
#include "results/Sha256.h"

namespace fabtool::engine::images {
namespace {

namespace fs = std::filesystem;
using testing::DemoToolFolder;
using testing::ReadBytes;
using Bytes = std::vector<std::uint8_t>;

// Takes exactly n bytes, so padding spaces and zero bytes stay in the result and a comparison
// checks the full width of a field. There is no bounds check: the caller must first make sure that
// at + n fits in the buffer.
std::string TextAt(const Bytes& b, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// Builds the inputs the export tests share. The flash list text goes in twice, once for the image
// load and once for the drive-setting controls, and both must name the same part. No drive stage
// or confirm callback is set; the test that needs them adds its own.
ExportInputs DemoInputs(const DemoToolFolder& tool) {
    ExportInputs in;
    in.load.toolFolder = tool.path();
    in.load.flashListText = kDemoFlashPart;
    in.load.configName = "Demo";
    in.libraryVersion = "Fabprobe 1.0.0";
    in.toolVersion = "V1.000";
    in.driveSettingControls.flashListText = kDemoFlashPart;
    // Two different fill bytes let the test tell the fields apart in the record: 0xAC must turn up
    // at kIeeeOui and 0xE6 at kDriveIdentifier.
    in.identity.buildEui64FromIds = [](const settings::TestProcedureStruct&, std::span<std::uint8_t, 3> oui,
                                       std::span<std::uint8_t, 8> eui) {
        std::fill(oui.begin(), oui.end(), 0xAC);
        std::fill(eui.begin(), eui.end(), 0xE6);
    };
    in.identity.buildSubsystemNqn = [](std::string_view serial) {
        return "nqn.2026-12.com.vantrel:nvm-subsystem-sn-" + std::string(serial);
    };
    return in;
}

TEST(SaveFileForLinuxBin, DemoProductExportsACompleteSet) {
    DemoToolFolder tool;
    auto result = SaveFileForLinuxBin(*tool.images, tool.settings, tool.system, DemoInputs(tool));
    ASSERT_TRUE(result.ok);
    // An export can succeed and still report messages, so each one is turned into a failure.
    // ADD_FAILURE does not stop the test, so the file checks below still run.
    for (const auto& m : result.messages) ADD_FAILURE() << m;

    const Bytes mpInfo = ReadBytes(tool.Export("MPInfo4810QT.bin"));
    // This must stop the test on a wrong size, because the reads below use fixed offsets with no
    // bounds check.
    ASSERT_EQ(mpInfo.size(), kMpInfoBytes);
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kFwRevision, 8), kDemoFirmwareRevision);
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kSerialSlot, 12), "DM0000000001");
    // The name has 17 characters, and 23 spaces fill the field to its 40 bytes.
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kModelName, 40), "VX4810QT Demo SSD" + std::string(23, ' '));
    // The same 12-character serial as in the slot above, but here padded with 8 spaces to 20
    // bytes.
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kSerialNumber, 20), "DM0000000001        ");
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kFlashPartName, 24), kDemoFlashPart);
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kMpispVersion, 16), "MPISP4810DEMO001");
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kBootIspA1Version, 16), "BOOTISP_DEMO_A1 ");
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kBootIspA2Version, 16), "BOOTISP_DEMO_A2 ");
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kVersionTag, 16), "DEMO0100ISPCORE0");
    // The explicit zero byte makes this a four-byte comparison: the text "256" must be followed by
    // a terminator. It is core0's 262144 bytes in KB, as "128" below is core1's 131072.
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kCore0SizeKb, 4), std::string("256") + '\0');
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kCore1SizeKb, 3), "128");
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kToolVersion, 6), "V1.000");
    EXPECT_EQ(mpInfo[mpinfo::kKeepRdtResult], 1) << "Demo.ini keeps the RDT result";
    // The exact value is 0x2FE3, so a flag bit too many fails the check as well as one missing.
    EXPECT_EQ(GetU32(mpInfo, mpinfo::kFieldFlags), 0x1u | 0x2 | 0xFE0 | 0x2000);
    EXPECT_EQ(mpInfo[mpinfo::kIeeeOui], 0xAC);
    EXPECT_EQ(mpInfo[mpinfo::kDriveIdentifier], 0xE6);
    // The fixed prefix is 41 characters and the serial 12, which gives 53. The builder is
    // therefore handed the serial without the padding it has in the 20-byte field.
    EXPECT_EQ(TextAt(mpInfo, mpinfo::kSubsystemNqn, 53), "nqn.2026-12.com.vantrel:nvm-subsystem-sn-DM0000000001");
    EXPECT_EQ(GetU16(mpInfo, mpinfo::kIdCopies), GetU16(mpInfo, 512));
    // Demo.ini: ModifyISPCID with the default show option is off here (no System.ini), so the
    // identifiers come from the core0's own light switch.
    EXPECT_EQ(GetU16(mpInfo, 512), 0x1E5B);

    const Bytes table = ReadBytes(tool.Export("DriveSettingTable.bin"));
    ASSERT_EQ(table.size(), 2048u);
    // The first half of the 2048-byte table must also sit inside the MP info record, so a change
    // to the table's early words has to reach both files.
    EXPECT_TRUE(std::equal(table.begin(), table.begin() + 1024, mpInfo.begin() + mpinfo::kDriveSettingCopy));
    // The table is read as 32-bit words, so word n starts at byte 4 * n; word 29 is at byte 116.
    EXPECT_EQ(GetU32(table, 4 * 29), 13u) << "the library needs a known flash type";
    EXPECT_EQ(GetU32(table, 4 * 128), 0xF1u);
    // The value counts 512-byte sectors: 234441648 * 512 is 120,034,123,776 bytes.
    EXPECT_EQ(GetU32(table, 4 * 5), 234441648u) << "120 GB";
    EXPECT_EQ(GetU32(table, 0), 400u);
    // The geometry the library reads, as the simulated demo part has it.
    const std::pair<std::size_t, std::uint32_t> geometry[] = {{134, 4},   {135, 16}, {136, 2048}, {138, 576},
                                                              {139, 2048}, {141, 2048}, {142, 2}, {143, 1}};
    for (const auto& [word, value] : geometry) EXPECT_EQ(GetU32(table, 4 * word), value) << "word " << word;
    EXPECT_EQ(GetU32(table, 4 * 4), 0x80000000u);
    EXPECT_EQ(GetU32(table, 4 * 13), 64u);
    EXPECT_EQ(GetU32(table, 4 * 15), 64u);
    EXPECT_EQ(GetU32(table, 4 * 25), 1u);

    // Boot ISP and MPISP images carry the SHA-256 of their regions.
    for (const char* name : {"BootISP4810QTA1.bin", "BootISP4810QTA2.bin", "BootISP4810QTA3.bin", "MPISP4810QT.bin"}) {
        // The region to hash is not fixed: its offset and length come from the image's own header.
        // The size check must come first, as the stored digest is compared through a plain
        // iterator.
        const Bytes image = ReadBytes(tool.Export(name));
        ASSERT_GT(image.size(), 704u) << name;
        const auto digest = *Sha256(std::span<const std::uint8_t>(image).subspan(GetU32(image, kDigestRegionOffset),
                                                                               GetU32(image, kDigestRegionLength)));
        EXPECT_TRUE(std::equal(digest.begin(), digest.end(), image.begin() + kDigestAt)) << name;
    }
    EXPECT_EQ(ReadBytes(tool.Export("BootISP4810QTA4.bin")).size(), 0u) << "A4 is off";
    EXPECT_EQ(ReadBytes(tool.Export("SeedTab_Final.bin")).size(), 1536u);
    EXPECT_EQ(ReadBytes(tool.Export("I2CTable.bin")).size(), 512u);

    // The packages carry the configured light switch over core0's own.
    for (const char* name : {"4810QT_ISP_Package.bin", "4810QT_ISP_Package_A2.bin", "4810QT_ISP_Package_A3.bin"}) {
        const Bytes package = ReadBytes(tool.Export(name));
        // Core1 comes first with 131072 bytes and core0 follows with 262144, 393216 in all.
        ASSERT_EQ(package.size(), 131072u + 262144u) << name;
        // The light-switch area starts 65536 bytes before the end of core0, at 327680 in the
        // package. The comparison skips the first 16 bytes because bytes 8-15 can hold the version
        // of the package's own core0 instead of the record's.
        EXPECT_TRUE(std::equal(mpInfo.begin() + 16, mpInfo.begin() + kLightSwitchBytes,
                               package.begin() + 131072 + 262144 - 65536 + 16))
            << name;
    }
    EXPECT_FALSE(fs::exists(tool.Export("4810QT_ISP_Package_A4.bin")));
    EXPECT_TRUE(fs::exists(tool.Export("ISP4810QT_core0.bin"))) << "staged from the type folder";
}

TEST(SaveFileForLinuxBin, ImageStoreReadsTheExportedSetBackAsTheRunDoes) {
    DemoToolFolder tool;
    ASSERT_TRUE(SaveFileForLinuxBin(*tool.images, tool.settings, tool.system, DemoInputs(tool)).ok);
    // Both files are read before the second load, so the comparison is with the bytes the export
    // left, whatever the load may do in the folder.
    const Bytes exportedPackage = ReadBytes(tool.Export("4810QT_ISP_Package.bin"));
    const Bytes exportedTemplate = ReadBytes(tool.Export("MPInfo4810QT.bin"));

    // Start loads the store again from the staged files.
    auto again = std::make_unique<FirmwareImageSet>();
    // The new set starts with default values, so the demo's flash entry has to be carried over
    // before the load.
    again->FlashDbEntry = tool.images->FlashDbEntry;
    ImageLoadInputs load;
    load.toolFolder = tool.path();
    load.flashListText = kDemoFlashPart;
    auto loaded = LoadFirmwareImages(*again, tool.system, tool.settings, load);
    ASSERT_TRUE(loaded.ok);
    for (const auto& m : loaded.messages) ADD_FAILURE() << m;
    EXPECT_EQ(again->Core1Size, 131072);
    EXPECT_EQ(again->Core0Size, 262144);
    EXPECT_EQ(again->IspPackageSize, 131072 + 262144);
    // Outside the light-switch area the loaded package is the exported one, byte for byte.
    const std::size_t ls = 131072 + 262144 - 65536;
    EXPECT_TRUE(std::equal(exportedPackage.begin(), exportedPackage.begin() + static_cast<std::ptrdiff_t>(ls),
                           again->IspPackage.begin()));
    // The second half of the comparison resumes right behind the light switch, at ls +
    // kLightSwitchBytes, and runs to the end of core0.
    EXPECT_TRUE(std::equal(exportedPackage.begin() + static_cast<std::ptrdiff_t>(ls + kLightSwitchBytes),
                           exportedPackage.end(), again->IspPackage.begin() + static_cast<std::ptrdiff_t>(ls + kLightSwitchBytes)));
    EXPECT_EQ(std::string(again->MpispTag.begin(), again->MpispTag.end()), "MPISP4810DEMO001");
    EXPECT_EQ(again->SeedTableSize, 1536);
    EXPECT_EQ(again->SeedBlockSize, 2560);
    EXPECT_EQ(again->DriveSettingFileSize, 2048);
    EXPECT_TRUE(fs::is_directory(again->PtestLogFolder));
    // The per-port template is the exported record, whole.
    EXPECT_EQ(exportedTemplate.size(), kMpInfoBytes);
}

TEST(SaveFileForLinuxBin, LightSwitchPageCsvBuildsTheRunsImage) {
    DemoToolFolder tool;
    tool.system.UseLightSwitchPage = 1;
    auto result = SaveFileForLinuxBin(*tool.images, tool.settings, tool.system, DemoInputs(tool));
    ASSERT_TRUE(result.ok);
    for (const auto& m : result.messages) ADD_FAILURE() << m;
    const Bytes mpInfo = ReadBytes(tool.Export("MPInfo4810QT.bin"));
    // Offset 532 is 0x214, the same byte the next test reads from the built light-switch file. Its
    // low half is 3, the Gen3 setting of the CSV.
    EXPECT_EQ(mpInfo[532], 0x43);
    EXPECT_EQ(mpInfo[583], 4);
    // Only the lowest bit is checked; the other bits of this byte may change without failing the
    // test.
    EXPECT_EQ(mpInfo[912] & 1, 1);
}

// With ShowMostUsedCID the page shows the mirrored items from the configuration; the run's
// image build packs those values, not the ones the CSV file holds.
TEST(SaveFileForLinuxBin, LightSwitchPageBuildPacksTheMirroredSettings) {
    for (const int showMostUsed : {0, 1}) {
        SCOPED_TRACE(showMostUsed);
        // A new folder for each round keeps the files of the first run from satisfying the checks
        // of the second.
        DemoToolFolder tool;
        tool.system.UseLightSwitchPage = 1;
        tool.system.ShowMostUsedCID = showMostUsed;
        tool.settings.PCIeSpeedIndex = 0;   // Gen1; the demo's CSV holds Gen3
        auto result = SaveFileForLinuxBin(*tool.images, tool.settings, tool.system, DemoInputs(tool));
        ASSERT_TRUE(result.ok);
        for (const auto& m : result.messages) ADD_FAILURE() << m;
        const Bytes built = ReadBytes(tool.path() / "Firmware" / "LightSwitch_FromISP.bin");
        ASSERT_EQ(built.size(), 4096u);
        // The low four bits hold the speed as index plus one: PCIeSpeedIndex 0 is packed as 1 when
        // the mirrored items are shown, while the CSV's 3 stays when they are not.
        EXPECT_EQ(built[0x214] & 0x0F, showMostUsed ? 1 : 3);
    }
}

TEST(SaveFileForLinuxBin, ProgramRdtExportsTheRdtSetOnly) {
    DemoToolFolder tool;
    tool.settings.ProgramRDT = 1;
    auto result = SaveFileForLinuxBin(*tool.images, tool.settings, tool.system, DemoInputs(tool));
    ASSERT_TRUE(result.ok);
    for (const auto& m : result.messages) ADD_FAILURE() << m;
    EXPECT_TRUE(fs::exists(tool.Export("MPInfo4810QT_RDT.bin")));
    // ProgramRDT replaces the normal set rather than adding to it, so the ordinary package must be
    // absent even though its sources are in the demo folder.
    EXPECT_FALSE(fs::exists(tool.Export("4810QT_ISP_Package.bin")));
    EXPECT_EQ(ReadBytes(tool.Export("4810QT_RDT_Package.bin")).size(), 131072u + 262144u);
    const Bytes mpInfo = ReadBytes(tool.Export("MPInfo4810QT_RDT.bin"));
    EXPECT_NE(TextAt(mpInfo, mpinfo::kVersionTag, 16).find("RDT"), std::string::npos)
        << "a finished drive is told apart as RDT firmware by this tag";
}

TEST(SaveFileForLinuxBin, MissingImageFailsTheLoadAndExportsNothing) {
    DemoToolFolder tool;
    fs::remove(tool.path() / "Firmware" / "BootISP4810A2.bin");
    auto result = SaveFileForLinuxBin(*tool.images, tool.settings, tool.system, DemoInputs(tool));
    EXPECT_FALSE(result.ok);
    // The count is asserted before the messages are indexed. The order matters too: first the
    // message naming the file, then the general load failure.
    ASSERT_EQ(result.messages.size(), 2u);
    EXPECT_EQ(result.messages[0].rfind("Cannot Open ", 0), 0u);
    EXPECT_NE(result.messages[0].find("BootISP4810A2.bin"), std::string::npos);
    EXPECT_EQ(result.messages[1], kLoadBinFileFail);
    EXPECT_FALSE(fs::exists(tool.Export("MPInfo4810QT.bin")));
}

TEST(SaveFileForLinuxBin, DriveStageAddsTheDrivesFilesOrAsksToGoOnWithout) {
    DemoToolFolder tool;
    tool.system.EnScanGenLinuxFile = 1;
    ExportInputs in = DemoInputs(tool);
    ExportDriveStageOutcome outcome;
    outcome.foundDrive = true;
    outcome.flashIdBlock = Bytes(2048, 0x1D);
    // The steps are optional, so they must be created before their fields are filled in.
    outcome.steps.emplace();
    outcome.steps->paramTable.assign(1024, 0x9A);
    // The number counts from zero: 1 selects the A2 package, which is why "MicroCode.bin" is
    // compared with that file below.
    outcome.steps->romPackage = 1;
    Bytes tableSeen;
    // The table is copied so that it can be compared after the export returns; it must be the same
    // one that was written to disk.
    in.driveStage = [&](std::span<const std::uint8_t> table) {
        tableSeen.assign(table.begin(), table.end());
        return ToDriveStageResult(outcome);
    };
    ASSERT_TRUE(SaveFileForLinuxBin(*tool.images, tool.settings, tool.system, in).ok);
    EXPECT_EQ(tableSeen, ReadBytes(tool.Export("DriveSettingTable.bin")));
    EXPECT_EQ(ReadBytes(tool.Export("FlashID.bin")), *outcome.flashIdBlock);
    EXPECT_EQ(ReadBytes(tool.Export("ParameterTable.bin")), outcome.steps->paramTable);
    EXPECT_EQ(ReadBytes(tool.Export("MicroCode.bin")), ReadBytes(tool.Export("4810QT_ISP_Package_A2.bin")));

    // No library drive: the operator decides; yes exports all but the drive's files.
    DemoToolFolder bare;
    bare.system.EnScanGenLinuxFile = 1;
    // The refusal has to run first. Both rounds share one folder, so files left by the accepted
    // round would break the check that a refusal exports nothing.
    for (bool goOn : {false, true}) {
        SCOPED_TRACE(goOn);
        ExportInputs noDrive = DemoInputs(bare);
        std::vector<std::string> asked;
        // A default outcome stands for a stage that found no drive, which is what leads to the
        // question.
        noDrive.driveStage = [](std::span<const std::uint8_t>) { return ToDriveStageResult({}); };
        noDrive.confirm = [&](const std::string& question) {
            asked.push_back(question);
            return goOn;
        };
        EXPECT_EQ(SaveFileForLinuxBin(*bare.images, bare.settings, bare.system, noDrive).ok, goOn);
        EXPECT_EQ(asked, std::vector<std::string>{"No Device, still continue?"});
        EXPECT_EQ(fs::exists(bare.Export("MPInfo4810QT.bin")), goOn);
        EXPECT_FALSE(fs::exists(bare.Export("FlashID.bin")));
        EXPECT_FALSE(fs::exists(bare.Export("ParameterTable.bin")));
        EXPECT_FALSE(fs::exists(bare.Export("MicroCode.bin")));
    }

    // A ROM the stage could not tell leaves "MicroCode.bin" out.
    DemoToolFolder unknownRom;
    unknownRom.system.EnScanGenLinuxFile = 1;
    ExportInputs unknown = DemoInputs(unknownRom);
    // The earlier outcome is reused with only the ROM changed. The parameter table it still
    // carries must be exported, so an unknown ROM drops one file and not the whole stage.
    outcome.steps->romPackage = -1;
    unknown.driveStage = [&](std::span<const std::uint8_t>) { return ToDriveStageResult(outcome); };
    ASSERT_TRUE(SaveFileForLinuxBin(*unknownRom.images, unknownRom.settings, unknownRom.system, unknown).ok);
    EXPECT_TRUE(fs::exists(unknownRom.Export("ParameterTable.bin")));
    EXPECT_FALSE(fs::exists(unknownRom.Export("MicroCode.bin")));
}

TEST(SerialSlotText, PlaceholdersForFirmwareThatTakesTheSerialElsewhere) {
    // With the second layout and no ChannelFW2, the slot gets a placeholder, "RDT..." or "SN..."
    // depending on programRdt. Otherwise the real serial stays unless core0 reaches 983040 bytes
    // (960 KB) outside an RDT run: 983039 keeps "SERIAL", and one byte more gives the "SN" text.
    struct Case {
        bool secondLayout, channelFw2, programRdt;
        std::int32_t core0;
        const char* text;
    } cases[] = {
        {true, false, true, 0x40000, "RDT00000000000000000"}, {true, false, false, 0x40000, "SN000000000000000000"},
        {true, true, false, 0x40000, "SERIAL"},               {false, false, false, 983039, "SERIAL"},
        {false, false, false, 983040, "SN000000000000000000"}, {false, false, true, 983040, "SERIAL"},
    };
    for (const auto& c : cases) {
        settings::SYSTEM_INI s;
        s.SecondFirmwareLayout = c.secondLayout;
        s.ChannelFW2 = c.channelFw2;
        EXPECT_EQ(SerialSlotText(s, c.programRdt, c.core0, "SERIAL"), c.text)
            << c.secondLayout << c.channelFw2 << c.programRdt << " " << c.core0;
    }
    settings::TestProcedureStruct t;
    // The length is SNINDEX plus 4, held between 4 and 20: 6 gives 10 and 16 gives 20, while -3 is
    // raised to 4 and 40 is cut to 20.
    for (const auto& [index, length] : {std::pair{6, 10u}, {16, 20u}, {-3, 4u}, {40, 20u}}) {
        t.SNINDEX = index;
        EXPECT_EQ(SerialNumberLength(t), length) << index;
    }
}

}  // namespace
}  // namespace fabtool::engine::images
