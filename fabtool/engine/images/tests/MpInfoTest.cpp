/*
 * Checks the byte layout of the MP-information record through its helpers: padded text, hex
 * identifiers and the masked PSID. Records are prefilled or zeroed first, so that a write outside
 * a field can be told from one inside it. The PSID test goes through the record in both
 * directions, since decoding takes the mask from there.
 */
#include "MpInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace fabtool::engine::images {
namespace {

TEST(MpInfo, PaddedTextFillsWithSpacesOrZerosAndCutsToWidth) {
    MpInfo r;
    r.fill(0xEE);
    PutPaddedText(r, mpinfo::kModelName, 40, "Demo", false);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[296]), 6), "Demo  ");
    // The field covers 296 to 335, so 335 is the last padded byte and 336 must keep its filler.
    EXPECT_EQ(r[335], 0x20);
    EXPECT_EQ(r[336], 0xEE);
    PutPaddedText(r, mpinfo::kModelName, 40, "Demo", true);
    EXPECT_EQ(r[300], 0);
    EXPECT_EQ(r[335], 0);
    PutPaddedText(r, mpinfo::kFwRevision, 8, "ABCDEFGHIJ", false);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[8]), 8), "ABCDEFGH");
    EXPECT_EQ(r[16], 0xEE);
}

TEST(MpInfo, HexIdentifiersReadPairsHighFirst) {
    struct Case {
        const char* text;
        // A character that is no hex digit counts as 0 but keeps its place, so "1g5b" gives
        // 0x105B.
        std::uint64_t value;
    } cases[] = {{"1E5B", 0x1E5B}, {"00E04C", 0x00E04C}, {"0011223344556677", 0x0011223344556677}, {"1g5b", 0x105B}};
    for (const auto& c : cases) EXPECT_EQ(HexIdValue(c.text), c.value) << c.text;
    MpInfo r{};
    PutLittleEndian(r, 653, HexIdValue("ACDE48"), 3);
    EXPECT_EQ(r[653], 0x48);
    EXPECT_EQ(r[654], 0xDE);
    EXPECT_EQ(r[655], 0xAC);
}

TEST(MpInfo, MaskedPsidDecodesBackWithTheStoredMask) {
    MpInfo r{};
    const std::string psid = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    const std::uint8_t mask[8] = {3, 77, 120, 5, 64, 1, 99, 42};
    // ReadPsid receives only the record, so the mask must be stored in it as well as the masked
    // text.
    std::copy(std::begin(mask), std::end(mask), r.begin() + mpinfo::kPsidMask);
    const auto stored = ApplyPsidMask({reinterpret_cast<const std::uint8_t*>(psid.data()), 32}, mask);
    std::copy(stored.begin(), stored.end(), r.begin() + mpinfo::kPsid);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(&r[mpinfo::kPsid]), 32), psid);
    const auto back = ReadPsid(r);
    EXPECT_EQ(std::string(back.begin(), back.end()), psid);
}

}  // namespace
}  // namespace fabtool::engine::images
