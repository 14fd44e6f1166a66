/*
 * Checks how FinaliseFirmwareImage seals a package buffer in place: it hashes the image, scatters
 * the 32 digest bytes over a 256-byte trailer and, on request, writes the result to two folders.
 * The fixture supplies a temporary tool folder, the offsets and a patterned buffer; the tests
 * compare the buffer, the returned lengths and the written files. Where a full digest is expected,
 * DigestOf computes it before the call changes the package. A missing Firmware folder counts as a
 * write error, so SetUp creates both folders.
 */
#include "results/FirmwareFinalisation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "TempDir.h"
#include "ResultsTestSupport.h"

namespace fabtool::engine {
namespace {

using testing::ReadAll;

constexpr std::size_t kBuffer = 0x204000;   // the ISP package buffer

class FirmwareFinalisationTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "File For Linux Tool");
        std::filesystem::create_directories(dir_ / "Firmware");
        // Distinct offsets, as the offsets dialog keeps them.
        for (std::size_t i = 0; i < 32; ++i) offsets_[i] = static_cast<std::uint8_t>((i * 37 + 5) % 256);
        options_.toolFolder = dir_.path();
    }

    // The buffer is always full size, which leaves room for the trailer behind the image. The i >>
    // 8 term makes the 256-byte pages differ: byte 0 is 0, but byte 256 is 3328 + 1, truncated to
    // 1. A digest over a shifted range therefore does not match by accident.
    std::vector<std::uint8_t> Package(std::size_t bytes) {
        std::vector<std::uint8_t> package(kBuffer, 0);
        for (std::size_t i = 0; i < bytes; ++i) package[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
        return package;
    }

    // Hashes the half-open range from..to, so passing 0x4000 as the start leaves out the first 16
    // KB.
    Sha256Bytes DigestOf(const std::vector<std::uint8_t>& package, std::size_t from, std::size_t to) {
        return *Sha256(std::span(package).subspan(from, to - from));
    }

    bool IsOffset(std::size_t position) const {
        return std::find(offsets_.begin(), offsets_.end(), position) != offsets_.end();
    }

    TempDir dir_;
    // Entry i is the trailer position that receives digest byte i. The factor 37 in SetUp is odd,
    // so the 32 values cannot repeat modulo 256.
    std::array<std::uint8_t, 32> offsets_{};
    FirmwareFinalisationOptions options_;
};

TEST_F(FirmwareFinalisationTest, NormalPackageWithZeroTrailerIsRepeatable) {
    options_.noRandomAuthentication = true;
    options_.saveSha256 = true;
    // Together 0x80000 bytes, so the trailer starts at 0x80000 and the file ends at 0x84000. The
    // call takes s0 before s1.
    const std::size_t s1 = 0x30000, s0 = 0x50000;
    auto package = Package(s1 + s0);
    const Sha256Bytes expected = DigestOf(package, 0, s1 + s0);

    auto done = FinaliseFirmwareImage(package, s0, s1, offsets_, "ISP4810QT.bin", PackageFiles::Write, options_);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->digest, expected);
    EXPECT_EQ(done->trailerOffset, s1 + s0);
    EXPECT_EQ(done->fileLength, s1 + s0 + 0x4000);
    EXPECT_TRUE(done->writeErrors.empty());
    // With random filler off, the 224 positions that carry no digest byte must be zero.
    for (std::size_t p = 0; p < 256; ++p) {
        if (!IsOffset(p)) {
            EXPECT_EQ(package[s1 + s0 + p], 0) << p;
        }
    }
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(package[s1 + s0 + offsets_[i]], expected[i]);

    const std::string exported = ReadAll(dir_ / "File For Linux Tool" / "ISP4810QT.bin");
    EXPECT_EQ(exported.size(), s1 + s0 + 0x4000);
    EXPECT_EQ(exported, std::string(package.begin(), package.begin() + static_cast<std::ptrdiff_t>(s1 + s0 + 0x4000)));
    EXPECT_EQ(ReadAll(dir_ / "Firmware" / "ISP4810QT.bin"), exported);
    EXPECT_EQ(ReadAll(dir_ / "File For Linux Tool" / "Sha256.bin"), std::string(expected.begin(), expected.end()));

    // A fresh package is needed because the first one now contains its trailer. The second run
    // writes to the same names, so the file must come out byte for byte the same.
    auto again = Package(s1 + s0);
    ASSERT_TRUE(FinaliseFirmwareImage(again, s0, s1, offsets_, "ISP4810QT.bin", PackageFiles::Write, options_));
    EXPECT_EQ(ReadAll(dir_ / "File For Linux Tool" / "ISP4810QT.bin"), exported);
}

TEST_F(FirmwareFinalisationTest, RandomTrailerIsAPermutationThatDiffersEachRun) {
    const std::size_t s1 = 0x1000, s0 = 0x2000;
    auto first = Package(s1 + s0);
    auto second = Package(s1 + s0);
    auto a = FinaliseFirmwareImage(first, s0, s1, offsets_, "a.bin", PackageFiles::Skip, options_);
    auto b = FinaliseFirmwareImage(second, s0, s1, offsets_, "a.bin", PackageFiles::Skip, options_);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->digest, b->digest);

    std::set<std::uint8_t> values;
    bool differs = false;
    for (std::size_t p = 0; p < 256; ++p) {
        // Digest positions are left out: their bytes may repeat a filler value and are the same in
        // both runs.
        if (IsOffset(p)) continue;
        values.insert(first[s1 + s0 + p]);
        differs |= first[s1 + s0 + p] != second[s1 + s0 + p];
    }
    EXPECT_EQ(values.size(), 256u - 32u);   // every byte value at most once
    EXPECT_TRUE(differs);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "File For Linux Tool" / "a.bin"));
}

TEST_F(FirmwareFinalisationTest, LargeCore0PutsTheTrailerIntoTheUnhashedHead) {
    options_.noRandomAuthentication = true;
    struct Case {
        std::size_t s0;
        bool largeCore1;
        bool large;
    };
    // Both conditions are needed for the large layout: core0 above 0xA0000 and the option set.
    // With s1 = 0x40000 the files are 0xE4000, 0xE0001 and 0xE4001 bytes long.
    const Case cases[] = {
        {0xA0000, true, false},   // exactly the limit: normal
        {0xA0001, true, true},
        {0xA0001, false, false},
    };
    const std::size_t s1 = 0x40000;
    for (const auto& c : cases) {
        options_.largeCore1Image = c.largeCore1;
        auto package = Package(s1 + c.s0);
        // The large layout hashes from 0x4000 on. Its trailer covers 0x2A0 to 0x39F, inside the
        // skipped head, so writing it does not invalidate the digest.
        const Sha256Bytes expected = c.large ? DigestOf(package, 0x4000, s1 + c.s0) : DigestOf(package, 0, s1 + c.s0);
        auto done = FinaliseFirmwareImage(package, static_cast<std::int32_t>(c.s0), s1, offsets_, "big.bin",
                                          PackageFiles::Write, options_);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->digest, expected) << c.s0;
        EXPECT_EQ(done->trailerOffset, c.large ? 0x2A0 : s1 + c.s0);
        EXPECT_EQ(done->fileLength, c.large ? s1 + c.s0 : s1 + c.s0 + 0x4000);
        // All cases share one file name, and the second file is shorter than the first, so this
        // also catches bytes left over from the earlier case.
        EXPECT_EQ(ReadAll(dir_ / "Firmware" / "big.bin").size(), done->fileLength);
        for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(package[done->trailerOffset + offsets_[i]], expected[i]);
    }
}

TEST_F(FirmwareFinalisationTest, EqualOffsetsLetTheLaterDigestByteWin) {
    options_.noRandomAuthentication = true;
    // All 32 digest bytes now go to position 9. They are placed in ascending order, so byte 31 is
    // the one that remains.
    offsets_.fill(9);
    auto package = Package(0x3000);
    auto done = FinaliseFirmwareImage(package, 0x2000, 0x1000, offsets_, "x.bin", PackageFiles::Skip, options_);
    ASSERT_TRUE(done);
    EXPECT_EQ(package[0x3000 + 9], done->digest[31]);
}

TEST_F(FirmwareFinalisationTest, SizesTheBufferCannotHoldAreRefused) {
    // The images take 0x1100 bytes and the block behind them 0x4000, which makes 0x5100, just
    // 0x100 more than this buffer holds.
    std::vector<std::uint8_t> small(0x5000, 0x5A);
    const auto before = small;
    EXPECT_FALSE(FinaliseFirmwareImage(small, 0x800, 0x900, offsets_, "x.bin", PackageFiles::Write, options_));
    EXPECT_FALSE(FinaliseFirmwareImage(small, -1, 0x100, offsets_, "x.bin", PackageFiles::Write, options_));
    EXPECT_EQ(small, before);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Firmware" / "x.bin"));

    // The ISP package buffer itself: core1 + core0 fit, but not the 16 KB behind them.
    std::vector<std::uint8_t> full(kBuffer, 0x55);
    // Core1 and core0 end at 0x203F00, inside the 0x204000 buffer, but the 16 KB behind them would
    // reach 0x207F00.
    auto refused = FinaliseFirmwareImage(full, static_cast<std::int32_t>(kBuffer - 0x40000 - 0x100), 0x40000, offsets_,
                                         "b.bin", PackageFiles::Write, options_);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("b.bin"), std::string::npos) << refused.error();
    EXPECT_EQ(full, std::vector<std::uint8_t>(kBuffer, 0x55));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "File For Linux Tool" / "b.bin"));
}

TEST_F(FirmwareFinalisationTest, UnwritableFolderIsReportedAndKeepsThePackage) {
    // One missing target folder does not fail the call: the result still arrives, the error names
    // the folder, and the other copy is written in full.
    std::filesystem::remove_all(dir_ / "Firmware");
    auto package = Package(0x3000);
    auto done = FinaliseFirmwareImage(package, 0x2000, 0x1000, offsets_, "x.bin", PackageFiles::Write, options_);
    ASSERT_TRUE(done);
    ASSERT_EQ(done->writeErrors.size(), 1u);
    EXPECT_NE(done->writeErrors[0].find("Firmware"), std::string::npos);
    EXPECT_EQ(ReadAll(dir_ / "File For Linux Tool" / "x.bin").size(), 0x3000u + 0x4000u);
}

}  // namespace
}  // namespace fabtool::engine
