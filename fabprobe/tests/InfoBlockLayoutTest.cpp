/*
 * Checks how VtlPtestCalculateInfoBlockBufSize lays out the sections of an information block in
 * whole pages. A Layout holds inputs that are accepted as they stand; each test changes at most
 * one of them, calls Run and looks at the return value, the totals, the start pages and the
 * report. Outputs begin with marker values, so one that was left alone can be told from one that
 * was written.
 */
#include "steps/InfoBlockLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "platform/MessageService.h"
#include "TestSupport.h"

namespace fabprobe {
namespace {

using test::LogOf;

struct Layout {
    std::array<std::uint8_t, param::kSize> table{};
    std::array<std::uint8_t, 15> start{};
    // Parentheses matter here: a braced list of the same two values would make a vector of two
    // bytes instead of a zeroed report block.
    std::vector<std::uint8_t> report = std::vector<std::uint8_t>(status::kDefaultBlockSize, 0);
    std::uint32_t totalSectors = 0xDEAD;
    std::uint16_t totalPages = 0xBEEF;
    // The worked sizes: S = 32, a 18,432-byte boot ISP, 16 KB seed table, 512-sector status tables.
    std::uint32_t bootIsp = 18432, seed = 16384, org = 512, erase = 512, total = 512, bitmap = 2, diff = 128,
                  opRom = 80, rdt = 320, core0 = 512, core1 = 512;
    std::uint8_t paramTab = 2;

    Layout() {
        ParamTableView t(table);
        t.SetSectorsPerPage(32);
        t.SetPagePerSlcBlock(256);
        start.fill(0xEE);
    }
    std::uint8_t Run() {
        return VtlPtestCalculateInfoBlockBufSize(&totalSectors, &totalPages, table.data(), start.data(), bootIsp,
                                                 paramTab, seed, org, erase, 0x12345678, total, bitmap, diff, opRom,
                                                 rdt, core0, core1, report.data());
    }
};

TEST(InfoBlockLayout, WorkedLayout) {
    Layout l;
    ASSERT_EQ(l.Run(), 1) << LogOf(l.report);
    // Each section is rounded up to whole pages of 32 sectors. From page 5 on, three tables of 512
    // sectors take 16 pages each (5, 21, 37), then come 1, 4, 3, 10, 16 and 16 pages from page 53,
    // which ends at 103, and 103 * 32 = 3296. Entry 7 keeps its 0xEE because the call does not
    // write it.
    const std::array<std::uint8_t, 15> expected{0, 1, 3, 2, 4, 5, 21, 0xEE, 37, 53, 54, 58, 61, 71, 87};
    EXPECT_EQ(l.start, expected);
    EXPECT_EQ(l.totalPages, 103);
    EXPECT_EQ(l.totalSectors, 3296u);
    const std::pair<std::size_t, std::uint8_t> bytes[] = {{123, 4},  {112, 5},  {113, 21}, {115, 37}, {116, 53},
                                                          {117, 54}, {190, 58}, {191, 61}, {69, 71},  {118, 87}};
    for (auto [offset, value] : bytes) EXPECT_EQ(l.table[offset], value) << "byte " << offset;
    EXPECT_EQ(l.table[114], 0);
    const std::string log = LogOf(l.report);
    EXPECT_NE(log.find("u32BootIspSecCnt 36\nuParamTableSecCnt 2, uTotalPlaneofParamTab 1\n"), std::string::npos);
    EXPECT_NE(log.find("u32ScanEraseBadBlockBufSeceCnt 512, uTotalPlaneofOrgBadBlkStatusTab 16\n"), std::string::npos);
    EXPECT_NE(log.find("PagePerSLCBlock 256\nInfoBlock Size 3296SecCnt(Dec), InfoBlock Plane Num 103\nDone!\n"),
              std::string::npos);
}

TEST(InfoBlockLayout, EmptyRdtSection) {
    Layout l;
    l.rdt = 0;
    ASSERT_EQ(l.Run(), 1);
    EXPECT_EQ(l.start[12], l.start[13]) << "RDT starts where ISPCore1 does";
    // The 320 RDT sectors took 10 pages, so 103 drops to 93, and both entries above are 61.
    EXPECT_EQ(l.totalPages, 93);
}

TEST(InfoBlockLayout, RefusedLayouts) {
    struct Case {
        const char* what;
        void (*change)(Layout&);
        std::uint8_t sub;
        std::string logged;
        bool outputsWritten;
    };
    // A block of 102 pages is one short of the 103 needed. An RDT of 200 pages starting at 61
    // would end at 261, past what a byte can hold, and 8192 sectors are 256 pages, which a byte
    // would turn into 0.
    const Case cases[] = {
        {"no OPRom", [](Layout& l) { l.opRom = 0; }, 0x27, "get Total Plane of OPRom Fail\nFail!(ErrorCode=27)\n", false},
        {"no seed table", [](Layout& l) { l.seed = 0; }, 0x20, "get Total Plane of SeedTab Fail\n", false},
        {"block too small", [](Layout& l) { ParamTableView(l.table).SetPagePerSlcBlock(102); }, 0x26,
         "InfoBlock(includ ISP) Size Over Bound SLCBlock\nFail!(ErrorCode=26)\n", true},
        {"RDT carries past page 255", [](Layout& l) { l.rdt = 32 * 200; }, 0x29, "Over Flow\n", false},
        {"a section of 256 pages does not read as none", [](Layout& l) { l.org = 32 * 256; }, 0x29, "Over Flow\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l;
        c.change(l);
        EXPECT_EQ(l.Run(), 0);
        EXPECT_EQ(l.report[0], 0x10);
        EXPECT_EQ(l.report[1], c.sub);
        EXPECT_NE(LogOf(l.report).find(c.logged), std::string::npos) << LogOf(l.report);
        EXPECT_EQ(l.table[123], 0) << "start bytes only on success";
        // The bound against the block is checked after the totals are stored, so only that refusal
        // leaves them filled in.
        if (c.outputsWritten) {
            EXPECT_EQ(l.totalSectors, 3296u);
            EXPECT_EQ(l.totalPages, 103);
        } else {
            EXPECT_EQ(l.totalPages, 0xBEEF);
        }
    }
}

TEST(InfoBlockLayout, ZeroSectorsPerPageFailsOnTheFirstSection) {
    platform::RecordingMessageSink boxes;
    Layout l;
    ParamTableView(l.table).SetSectorsPerPage(0);
    EXPECT_EQ(l.Run(), 0);
    EXPECT_EQ(l.report[1], 0x19);
    ASSERT_GE(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text, "getAlignPlaneNum Fail.");
}

}  // namespace
}  // namespace fabprobe
