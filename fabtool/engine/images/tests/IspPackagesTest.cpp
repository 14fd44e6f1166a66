/*
 * Builds ISP packages from small made-up core images and checks which core0, version text and
 * digest end up in each output file. PackageFolder holds the temporary folder, the settings and a
 * copy of each core0 source; a test adds sources, saves, and compares the exports with what it can
 * rebuild from those copies. Sources and flags must be in place before the save. The images are
 * filled with distinct bytes, so a single byte often tells which source was used.
 */
#include "IspPackages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "MpInfo.h"
#include "results/Sha256.h"
#include "TempDir.h"
#include "TestFiles.h"

namespace fabtool::engine::images {
namespace {

using fabtest::ReadFile;
using fabtest::WriteFile;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Core0 must be larger than the 65536 bytes reserved at its end. At 0x20000 its light switch
// starts at 0x10000, which is 0x18000 in a package behind the 0x8000 bytes of core1.
constexpr std::size_t kCore0 = 0x20000;
constexpr std::size_t kCore1 = 0x8000;

// Exactly 16 bytes of the tag are copied, so the caller must pass at least that many. An image too
// short to hold the tag keeps only its fill.
Bytes Image(std::size_t size, std::uint8_t fill, const char* tag) {
    Bytes b(size, fill);
    if (size >= kVersionTagOffset + 16) std::memcpy(b.data() + kVersionTagOffset, tag, 16);
    return b;
}

struct PackageFolder {
    TempDir dir;
    std::unique_ptr<FirmwareImageSet> images = std::make_unique<FirmwareImageSet>();
    settings::TestProcedureStruct t;
    settings::SYSTEM_INI s;
    std::vector<std::string> messages;
    std::map<char, Bytes> sources;  // 'D' default, '1'..'4' variants

    PackageFolder() {
        // This is the length variants are measured against: one that is a single byte longer is
        // treated as absent.
        images->Core0Length = static_cast<std::int32_t>(kCore0);
        // The fill differs from the core fills, and bytes 8-15 get their own text, so both the
        // light switch and the origin of its version can be recognised in a package.
        images->MpInfoTemplate.fill(0x4C);
        std::memcpy(images->MpInfoTemplate.data() + 8, "TEMPLATE", 8);
        WriteFile(dir / "Firmware" / "ISP4810QT_core1.bin", Bytes(kCore1, 0xC1));
    }
    void Add(char which, std::size_t size = kCore0) {
        static const std::map<char, const char*> names = {{'D', "ISP4810QT_core0.bin"},    {'1', "ISP4810QT_core0_A1.bin"},
                                                          {'2', "ISP4810QT_core0_A2.bin"}, {'3', "ISP4810QT_core0_A3.bin"},
                                                          {'4', "ISP4810QT_core0_A4.bin"}};
        // Seven letters, the variant's character and eight dots make the 16 bytes Image copies.
        // The first eight, such as "VERSION2", are what a light switch can take over.
        const std::string tag = std::string("VERSION") + which + "........";
        // The variant's own character is the fill byte, so any untouched core0 byte in a package
        // names its source.
        sources[which] = Image(size, static_cast<std::uint8_t>(which), tag.c_str());
        WriteFile(dir / "Firmware" / names.at(which), sources[which]);
    }
    void Save() { SaveIspBinForLinux(*images, t, s, {dir.path(), "Demo flash", ""}, messages); }
    fs::path Export(const std::string& name) const { return dir / "File For Linux Tool" / name; }

    // The core0 a package must hold: the source with the template's light switch in its area,
    // the light switch's bytes 8-15 carrying the variant's own version (or the template's).
    Bytes Expected(char source, bool asVariant) const {
        Bytes core0 = sources.at(source);
        Bytes ls(images->MpInfoTemplate.begin(), images->MpInfoTemplate.begin() + kLightSwitchBytes);
        std::memcpy(ls.data() + 8, asVariant ? core0.data() + kVersionTagOffset : reinterpret_cast<const std::uint8_t*>("TEMPLATE"), 8);
        // Needs a core0 of at least 65536 bytes, or the subtraction wraps; too short variants are
        // therefore not passed in here.
        std::copy(ls.begin(), ls.end(), core0.begin() + static_cast<std::ptrdiff_t>(core0.size() - 65536));
        return core0;
    }
};

// The expected content of one package: which source its core0 comes from, and whether the light
// switch takes that source's version or keeps the template's.
struct Want {
    char source;  // 0: not written
    bool asVariant;
};

// When A2 is present, the first package keeps the default core0 with the template's version, even
// if an A1 file exists. Without A2 it takes A1, or else the default, with its own version. The A2
// package falls back to the default. The A3 package does so only when neither A2 nor A4 exists,
// and A4 is written only from its own file. With no default, A2's core0 also fills the first
// package.
TEST(SaveIspBinForLinux, EachPackageHoldsTheCore0OfItsRomRevision) {
    struct Case {
        const char* name;
        const char* present;
        Want a1, a2, a3, a4;
    } cases[] = {
        {"default only", "D", {'D', true}, {'D', false}, {'D', false}, {0, false}},
        {"default, A2, A3", "D23", {'D', false}, {'2', true}, {'3', true}, {0, false}},
        {"A1 and A2: A1 package keeps default", "D12", {'D', false}, {'2', true}, {0, false}, {0, false}},
        {"A1 without A2", "D1", {'1', true}, {'D', false}, {'D', false}, {0, false}},
        {"A4 present", "D4", {'D', true}, {'D', false}, {0, false}, {'4', true}},
        {"A3 and A4", "D34", {'D', true}, {'D', false}, {'3', true}, {'4', true}},
        {"only A2, no default", "2", {'2', false}, {'2', true}, {0, false}, {0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackageFolder f;
        // Each character stands for one source file, so "D23" adds the default, A2 and A3.
        for (const char* p = c.present; *p; ++p) f.Add(*p);
        f.Save();
        const std::pair<const char*, Want> files[] = {{"4810QT_ISP_Package.bin", c.a1},
                                                      {"4810QT_ISP_Package_A2.bin", c.a2},
                                                      {"4810QT_ISP_Package_A3.bin", c.a3},
                                                      {"4810QT_ISP_Package_A4.bin", c.a4}};
        for (const auto& [file, want] : files) {
            SCOPED_TRACE(file);
            if (!want.source) {
                EXPECT_FALSE(fs::exists(f.Export(file)));
                continue;
            }
            const Bytes package = ReadFile(f.Export(file));
            ASSERT_EQ(package.size(), kCore1 + kCore0);
            EXPECT_EQ(Bytes(package.begin(), package.begin() + kCore1), Bytes(kCore1, 0xC1));
            // Comparing inside EXPECT_TRUE keeps a failure from printing 128 KB of bytes.
            EXPECT_TRUE(Bytes(package.begin() + kCore1, package.end()) == f.Expected(want.source, want.asVariant));
        }
    }
}

TEST(SaveIspBinForLinux, SplitFilesAreThePackagesTwoParts) {
    PackageFolder f;
    f.Add('D');
    f.Add('2');
    f.Save();
    const fs::path split = f.dir / "File For Linux Tool" / "LsCoreBin";
    for (const auto& [package, core1, core0] :
         {std::tuple{"4810QT_ISP_Package.bin", "4810QT_ISP_Core1.bin", "4810QT_ISP_Core0.bin"},
          std::tuple{"4810QT_ISP_Package_A2.bin", "4810QT_ISP_Core1_A2.bin", "4810QT_ISP_Core0_A2.bin"}}) {
        const Bytes whole = ReadFile(f.Export(package));
        EXPECT_EQ(ReadFile(split / core1), Bytes(whole.begin(), whole.begin() + kCore1)) << core1;
        EXPECT_EQ(ReadFile(split / core0), Bytes(whole.begin() + kCore1, whole.end())) << core0;
    }
    // The first revision's files carry no suffix, in the split folder as in the package names.
    EXPECT_FALSE(fs::exists(split / "4810QT_ISP_Core1_A1.bin"));
}

TEST(SaveIspBinForLinux, VariantsLongerThanCore0OrWithoutLightSwitchAreaAreAbsent) {
    PackageFolder f;
    f.Add('D');
    // One byte over the limit makes A2 absent without a message; its package is then built from
    // the default, as the size and the 'D' byte below show.
    f.Add('2', kCore0 + 1);
    // At 32768 bytes this image cannot hold an area that starts 65536 bytes before its end. It is
    // the source of the single message expected.
    f.Add('3', 0x8000);
    f.Save();
    EXPECT_EQ(ReadFile(f.Export("4810QT_ISP_Package_A2.bin")).size(), kCore1 + kCore0);
    const Bytes a2 = ReadFile(f.Export("4810QT_ISP_Package_A2.bin"));
    EXPECT_EQ(a2[kCore1], 'D');
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_NE(f.messages[0].find("light-switch area"), std::string::npos);
}

TEST(SaveIspBinForLinux, PackageDigestIsTheSha256OfItsRegion) {
    PackageFolder f;
    Bytes core1(kCore1, 0xC1);
    PutU32(core1, kDigestRegionOffset, 0x400);
    // The region runs from 0x400 to 0x9400 and core1 ends at 0x8000, so 0x1400 bytes come from
    // core0. A digest taken over core1 alone would not match.
    PutU32(core1, kDigestRegionLength, 0x9000);  // reaches into core0
    WriteFile(f.dir / "Firmware" / "ISP4810QT_core1.bin", core1);
    f.Add('D');
    f.s.LargeCore1Image = 1;
    f.Save();
    EXPECT_TRUE(f.messages.empty());
    const Bytes package = ReadFile(f.Export("4810QT_ISP_Package.bin"));
    // The finished file is hashed with the digest already in it, so this can match only because
    // the digest is stored outside the region.
    const auto digest = *Sha256(std::span<const std::uint8_t>(package).subspan(0x400, 0x9000));
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), package.begin() + kDigestAt));
    // The digest's place lies in core1, so the split core1 file has to carry it too, although part
    // of the hashed data is in the other file.
    const Bytes split = ReadFile(f.dir / "File For Linux Tool" / "LsCoreBin" / "4810QT_ISP_Core1.bin");
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), split.begin() + kDigestAt));

    // Without the large-core1 flag the header is not read and the bytes stay as they were.
    PackageFolder plain;
    WriteFile(plain.dir / "Firmware" / "ISP4810QT_core1.bin", core1);
    plain.Add('D');
    plain.Save();
    EXPECT_EQ(ReadFile(plain.Export("4810QT_ISP_Package.bin"))[kDigestAt], 0xC1);
}

TEST(PlaceDigest, RegionOutsideTheImageIsSkippedWithAMessage) {
    Bytes image(0x1000, 0x11);
    PutU32(image, kDigestRegionOffset, 0x800);
    // 0x800 + 0x801 is 0x1001, one byte past the 0x1000-byte image: the smallest overrun that must
    // be refused.
    PutU32(image, kDigestRegionLength, 0x801);
    std::vector<std::string> messages;
    PlaceDigest(image, image.size(), "BootISP4810QTA1.bin", messages);
    EXPECT_EQ(image[kDigestAt], 0x11);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("BootISP4810QTA1.bin"), std::string::npos);
    // An offset near 4 GB must not wrap into the image.
    PutU32(image, kDigestRegionOffset, 0xFFFFFF00u);
    // The end is 0x100000100. In 32 bits that would become 0x100 and seem to fit, so the sum has
    // to be checked in a wider type.
    PutU32(image, kDigestRegionLength, 0x200);
    PlaceDigest(image, image.size(), "MPISP4810QT.bin", messages);
    EXPECT_EQ(image[kDigestAt], 0x11);
    EXPECT_EQ(messages.size(), 2u);
}

TEST(SaveRDTBinForLinux, MissingSelfTestImageWritesNothing) {
    PackageFolder f;
    f.t.ProgramRDT = 1;
    // The self-test image is required here with both the procedure's and the system's flag set.
    // Both RDT cores are present, so its absence alone must hold back the package.
    f.t.EnableWDBIST = 1;
    f.s.ShowWDBIST = 1;
    WriteFile(f.dir / "Firmware" / "ISP4810QT_RDT_core0.bin", Image(kCore0, 0xD0, "DEMO0100RDTCORE0"));
    WriteFile(f.dir / "Firmware" / "ISP4810QT_RDT_core1.bin", Bytes(kCore1, 0xD1));
    SaveRDTBinForLinux(*f.images, f.t, f.s, {f.dir.path(), "", ""}, f.messages);
    EXPECT_FALSE(fs::exists(f.Export("4810QT_RDT_Package.bin")));
    ASSERT_EQ(f.messages.size(), 1u);

    WriteFile(f.dir / "Firmware" / "WD_BIST.bin", Bytes(1000, 0xB1));
    // The same list is used again, so the first call's message has to go before the second call
    // can be checked for none.
    f.messages.clear();
    SaveRDTBinForLinux(*f.images, f.t, f.s, {f.dir.path(), "", ""}, f.messages);
    EXPECT_TRUE(f.messages.empty());
    const Bytes package = ReadFile(f.Export("4810QT_RDT_Package.bin"));
    ASSERT_EQ(package.size(), kCore1 + kCore0);
    EXPECT_EQ(package[kCore1], 0xD0);
    // The source has 1000 bytes, but the exported file must have the fixed size kWdBistBytes.
    EXPECT_EQ(ReadFile(f.Export("WD_BIST.bin")).size(), kWdBistBytes);
    EXPECT_EQ(ReadFile(f.dir / "File For Linux Tool" / "LsCoreBin" / "4810QT_RDT__Core0.bin").size(), kCore0);
}

// With authentication on, each present ROM revision gets its package finalised: the trailer
// behind core1 + core0 carries the package's digest at the configured offsets, and the same
// file lands in the export folder and in Firmware.
TEST(SaveIspBinForLinux, AuthenticatedPackagesCarryTheDigestTrailer) {
    PackageFolder f;
    f.Add('D');
    f.Add('2');
    f.s.FWAuthentication = 1;
    f.s.NoRandomAuthentication = 1;
    f.t.EnableFWAuth = 1;
    // The offsets run down from 255 to 38 in steps of 7. They are all different and in falling
    // order, so a digest written in sequence or in offset order would be noticed.
    for (std::size_t i = 0; i < 32; ++i) f.t.FWAuthenticationOffset[i] = static_cast<std::uint8_t>(255 - 7 * i);
    f.Save();
    for (const auto& m : f.messages) ADD_FAILURE() << m;
    for (const char* name : {"4810QT_ISP_Package_Auth.bin", "4810QT_ISP_Package_Auth_A2.bin"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadFile(f.Export(name));
        // The trailer adds 0x4000 bytes behind the two cores; the digest covers only the 0x28000
        // bytes before it.
        ASSERT_EQ(file.size(), kCore1 + kCore0 + 0x4000);
        EXPECT_EQ(ReadFile(f.dir / "Firmware" / name), file);
        const auto digest = *Sha256(std::span<const std::uint8_t>(file).first(kCore1 + kCore0));
        std::set<std::size_t> digestAt;
        for (std::size_t i = 0; i < 32; ++i) {
            EXPECT_EQ(file[kCore1 + kCore0 + f.t.FWAuthenticationOffset[i]], digest[i]);
            digestAt.insert(f.t.FWAuthenticationOffset[i]);
        }
        // With NoRandomAuthentication set, the 224 bytes of this block that hold no digest byte
        // must be zero.
        for (std::size_t i = 0; i < 256; ++i) {
            if (!digestAt.count(i)) {
                EXPECT_EQ(file[kCore1 + kCore0 + i], 0) << i;
            }
        }
    }
    EXPECT_FALSE(fs::exists(f.Export("4810QT_ISP_Package_Auth_A3.bin")));
    EXPECT_FALSE(fs::exists(f.Export("4810QT_ISP_Package.bin"))) << "authenticated sets have only the Auth packages";
}

}  // namespace
}  // namespace fabtool::engine::images
