/*
 * Pins the byte layout of the parameter table from the outside. Fields are written through a view
 * laid over the test's own byte array and the raw bytes are compared, so a moved offset or a
 * swapped byte order shows even where setters and getters agree with each other. A read-only view
 * of the same bytes must then give the same values, and a second test checks that writers spare
 * the neighbouring bytes.
 */
#include "fabprobe/ParamTable.h"

#include <gtest/gtest.h>

#include <array>

namespace fabprobe {
namespace {

TEST(ParamTable, FieldsLandAtTheirOffsetsLittleEndian) {
    std::array<std::uint8_t, param::kSize> bytes{};
    ParamTableView table(bytes);
    table.WriteTag();
    table.SetChMap(0x0B);
    table.SetCeMap(0x07);
    table.SetWays(2);
    table.SetPlanes(4);
    table.SetTotalChNum(3);
    table.SetTotalCeNum(3);
    table.SetInterleaves(6);
    table.SetDiesPerCe(2);
    table.SetSysIdx(2, 0x21);
    table.SetSysBlockCnt(0x0102);
    table.SetTotalFBlock(0x0F00);
    table.SetLaterBadBlockCnt(0x0304);
    table.SetSectorsPerPage(32);
    table.SetPagePerSlcBlock(0x0506);
    // 468862128 is 0x1BF244B0, so bytes 96 to 99 must hold B0 44 F2 1B.
    table.SetTotalDatSector(468862128);

    const std::pair<std::size_t, std::uint8_t> expected[] = {
        {0, 'V'}, {9, 'A'}, {16, 0x0B}, {17, 0x07}, {18, 2}, {19, 4}, {20, 3}, {21, 3}, {22, 6},
        {23, 2}, {34, 0x21}, {48, 0x02}, {49, 0x01}, {50, 0x00}, {51, 0x0F}, {62, 0x04},
        {63, 0x03}, {67, 32}, {72, 0x06}, {73, 0x05}, {96, 0xB0}, {97, 0x44}, {98, 0xF2}, {99, 0x1B},
    };
    for (auto [offset, value] : expected) EXPECT_EQ(bytes[offset], value) << "byte " << offset;
    EXPECT_TRUE(table.HasTag());
    EXPECT_EQ(table.TotalDatSector(), 468862128u);
    EXPECT_EQ(table.SysIdx(10), 0x21) << "system-block numbers wrap at eight";

    const ConstParamTableView reader(bytes.data());
    EXPECT_EQ(reader.Planes(), 4);
    EXPECT_EQ(reader.TotalFBlock(), 0x0F00);
    EXPECT_EQ(reader.U32(param::kTotalDatSector), 468862128u);
}

TEST(ParamTable, WritersTouchOnlyTheirBytes) {
    std::array<std::uint8_t, param::kSize> bytes;
    // Bit 0 of 0xCC is clear, so ORing in 0x01 gives 0xCD, while a plain store would leave 0x01.
    bytes.fill(0xCC);
    ParamTableView table(bytes);
    table.SetU16(param::kTotalFBlock, 0x1234);
    table.OrU8(param::kOptionBitsB, 0x01);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 50 || i == 51 || i == 12) continue;
        ASSERT_EQ(bytes[i], 0xCC) << "byte " << i;
    }
    EXPECT_EQ(bytes[12], 0xCD) << "bits are ORed into a shared byte";
    EXPECT_FALSE(table.HasTag());
}

}  // namespace
}  // namespace fabprobe
