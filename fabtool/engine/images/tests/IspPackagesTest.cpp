#include "IspPackages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "MpInfo.h"
#include "Sha256.h"
#include "TempDir.h"

namespace fabtool::engine::images {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCore0 = 0x20000;
constexpr std::size_t kCore1 = 0x8000;

void WriteFile(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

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
        images->Core0Length = static_cast<std::int32_t>(kCore0);
        images->MpInfoTemplate.fill(0x4C);
        std::memcpy(images->MpInfoTemplate.data() + 8, "TEMPLATE", 8);
        WriteFile(dir / "Firmware" / "ISP4810QT_core1.bin", Bytes(kCore1, 0xC1));
    }
    void Add(char which, std::size_t size = kCore0) {
        static const std::map<char, const char*> names = {{'D', "ISP4810QT_core0.bin"},    {'1', "ISP4810QT_core0_A1.bin"},
                                                          {'2', "ISP4810QT_core0_A2.bin"}, {'3', "ISP4810QT_core0_A3.bin"},
                                                          {'4', "ISP4810QT_core0_A4.bin"}};
        const std::string tag = std::string("VERSION") + which + "........";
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
        std::copy(ls.begin(), ls.end(), core0.begin() + static_cast<std::ptrdiff_t>(core0.size() - 65536));
        return core0;
    }
};

struct Want {
    char source;  // 0: not written
    bool asVariant;
};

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
    EXPECT_FALSE(fs::exists(split / "4810QT_ISP_Core1_A1.bin"));
}

TEST(SaveIspBinForLinux, VariantsLongerThanCore0OrWithoutLightSwitchAreaAreAbsent) {
    PackageFolder f;
    f.Add('D');
    f.Add('2', kCore0 + 1);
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
    PutU32(core1, kDigestRegionLength, 0x9000);  // reaches into core0
    WriteFile(f.dir / "Firmware" / "ISP4810QT_core1.bin", core1);
    f.Add('D');
    f.s.LargeCore1Image = 1;
    f.Save();
    EXPECT_TRUE(f.messages.empty());
    const Bytes package = ReadFile(f.Export("4810QT_ISP_Package.bin"));
    const auto digest = Sha256(std::span<const std::uint8_t>(package).subspan(0x400, 0x9000));
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), package.begin() + kDigestAt));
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
    PutU32(image, kDigestRegionLength, 0x801);
    std::vector<std::string> messages;
    PlaceDigest(image, image.size(), "BootISP4810QTA1.bin", messages);
    EXPECT_EQ(image[kDigestAt], 0x11);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("BootISP4810QTA1.bin"), std::string::npos);
    // An offset near 4 GB must not wrap into the image.
    PutU32(image, kDigestRegionOffset, 0xFFFFFF00u);
    PutU32(image, kDigestRegionLength, 0x200);
    PlaceDigest(image, image.size(), "MPISP4810QT.bin", messages);
    EXPECT_EQ(image[kDigestAt], 0x11);
    EXPECT_EQ(messages.size(), 2u);
}

TEST(SaveRDTBinForLinux, MissingSelfTestImageWritesNothing) {
    PackageFolder f;
    f.t.ProgramRDT = 1;
    f.t.EnableWDBIST = 1;
    f.s.ShowWDBIST = 1;
    WriteFile(f.dir / "Firmware" / "ISP4810QT_RDT_core0.bin", Image(kCore0, 0xD0, "DEMO0100RDTCORE0"));
    WriteFile(f.dir / "Firmware" / "ISP4810QT_RDT_core1.bin", Bytes(kCore1, 0xD1));
    SaveRDTBinForLinux(*f.images, f.t, f.s, {f.dir.path(), "", ""}, f.messages);
    EXPECT_FALSE(fs::exists(f.Export("4810QT_RDT_Package.bin")));
    ASSERT_EQ(f.messages.size(), 1u);

    WriteFile(f.dir / "Firmware" / "WD_BIST.bin", Bytes(1000, 0xB1));
    f.messages.clear();
    SaveRDTBinForLinux(*f.images, f.t, f.s, {f.dir.path(), "", ""}, f.messages);
    EXPECT_TRUE(f.messages.empty());
    const Bytes package = ReadFile(f.Export("4810QT_RDT_Package.bin"));
    ASSERT_EQ(package.size(), kCore1 + kCore0);
    EXPECT_EQ(package[kCore1], 0xD0);
    EXPECT_EQ(ReadFile(f.Export("WD_BIST.bin")).size(), kWdBistBytes);
    EXPECT_EQ(ReadFile(f.dir / "File For Linux Tool" / "LsCoreBin" / "4810QT_RDT__Core0.bin").size(), kCore0);
}

TEST(Sha256, StandardVectors) {
    const std::string abc = "abc";
    const auto d = Sha256({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()});
    const std::uint8_t expected[] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                     0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                     0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    EXPECT_TRUE(std::equal(d.begin(), d.end(), std::begin(expected)));
    EXPECT_EQ(Sha256({})[0], 0xe3);
}

TEST(FinaliseFirmwareImage, TrailerCarriesTheDigestAtItsOffsets) {
    TempDir dir;
    settings::SYSTEM_INI s;
    s.NoRandomAuthentication = 1;
    std::array<std::uint8_t, 32> offsets{};
    for (std::size_t i = 0; i < 32; ++i) offsets[i] = static_cast<std::uint8_t>(255 - 7 * i);
    Bytes package(kIspBufferBytes, 0x33);
    std::vector<std::string> messages;
    auto r = FinaliseFirmwareImage(package, kCore1, kCore0, offsets, "4810QT_ISP_Package_Auth.bin", true, s,
                                   dir.path(), messages);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.fileLength, kCore1 + kCore0 + 0x4000);
    const auto digest = Sha256(std::span<const std::uint8_t>(package).first(kCore1 + kCore0));
    EXPECT_EQ(r.digest, digest);
    std::set<std::size_t> digestAt;
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(package[kCore1 + kCore0 + offsets[i]], digest[i]);
        digestAt.insert(offsets[i]);
    }
    for (std::size_t i = 0; i < 256; ++i) {
        if (!digestAt.count(i)) {
            EXPECT_EQ(package[kCore1 + kCore0 + i], 0) << i;
        }
    }
    EXPECT_EQ(ReadFile(dir / "File For Linux Tool" / "4810QT_ISP_Package_Auth.bin").size(), r.fileLength);
    EXPECT_EQ(ReadFile(dir / "Firmware" / "4810QT_ISP_Package_Auth.bin").size(), r.fileLength);

    // With random trailers every byte value occurs once before the scatter.
    s.NoRandomAuthentication = 0;
    Bytes second(kIspBufferBytes, 0x33);
    auto again = FinaliseFirmwareImage(second, kCore1, kCore0, offsets, "x.bin", false, s, dir.path(), messages);
    ASSERT_TRUE(again.ok);
    std::set<std::uint8_t> values;
    for (std::size_t i = 0; i < 256; ++i)
        if (!digestAt.count(i)) values.insert(second[kCore1 + kCore0 + i]);
    EXPECT_EQ(values.size(), 256u - digestAt.size());
}

TEST(FinaliseFirmwareImage, LargePackagesAndPackagesTooBigForTheTrailer) {
    TempDir dir;
    settings::SYSTEM_INI s;
    s.LargeCore1Image = 1;
    std::array<std::uint8_t, 32> offsets{};
    std::vector<std::string> messages;
    Bytes package(kIspBufferBytes, 0x44);
    auto large = FinaliseFirmwareImage(package, 0x30000, 0xA0001, offsets, "a.bin", false, s, dir.path(), messages);
    ASSERT_TRUE(large.ok);
    EXPECT_EQ(large.fileLength, 0x30000u + 0xA0001);
    EXPECT_EQ(large.digest, Sha256(std::span<const std::uint8_t>(package).subspan(0x4000, 0x30000 + 0xA0001 - 0x4000)));
    auto normal = FinaliseFirmwareImage(package, 0x30000, 0xA0000, offsets, "a.bin", false, s, dir.path(), messages);
    EXPECT_EQ(normal.fileLength, 0x30000u + 0xA0000 + 0x4000);
    // S1 + S0 + 0x4000 past the buffer: refused, nothing written into the buffer.
    Bytes full(kIspBufferBytes, 0x55);
    s.LargeCore1Image = 0;
    auto refused = FinaliseFirmwareImage(full, 0x40000, kIspBufferBytes - 0x40000 - 0x100, offsets, "b.bin", true, s,
                                         dir.path(), messages);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(full, Bytes(kIspBufferBytes, 0x55));
    EXPECT_FALSE(fs::exists(dir / "File For Linux Tool" / "b.bin"));
}

}  // namespace
}  // namespace fabtool::engine::images
