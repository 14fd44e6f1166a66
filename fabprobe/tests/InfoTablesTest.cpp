// The information-table steps when their own page buffer cannot be had: what the operator
// sees and what the report keeps. The binary replaces the global allocator so that one
// allocation of a chosen size fails on the thread that asked for it; every other allocation
// passes through.
#include <algorithm>
#include <array>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimulatedDrives.h"
#include "SystemAreaTestSupport.h"

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/LittleEndian.h"
#include "platform/MessageService.h"
#include "steps/BadInfoTable.h"
#include "steps/SysBlockDump.h"

namespace {

// Size in bytes of the next allocation to fail on this thread; 0 means none. Being thread local,
// it leaves allocations made by other threads alone.
thread_local std::size_t tFailAllocationOf = 0;

// Backs all the replaced forms of new. The failure is spent before the throw, so it hits one
// allocation only, and code that handles the exception can allocate the same size again. A test
// can also read the 0 as proof that the failure took place.
void* Allocate(std::size_t size) {
    if (size != 0 && size == tFailAllocationOf) {
        tFailAllocationOf = 0;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhausted memory, while operator new must
    // return a usable pointer for size 0. One byte is requested instead.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// The nothrow forms report failure by null. An exception leaving this noexcept function would end
// the program, so the planned failure is turned into null here too.
void* AllocateNoThrow(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// Every non-aligned form is replaced, so each allocation is freed by the same allocator.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The size the language passes to these forms is not needed, since free finds it from the pointer.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace fabprobe::test {
namespace {

// The system-area table with blocks of 8 pages, as the drive below has.
std::array<std::uint8_t, param::kSize> Table(std::uint8_t sectorsPerPage) {
    // Starts from the shared table and changes only the page size and the block length. The page
    // size matters to the callers because the steps' page buffers have one sector more than a
    // page.
    auto t = SystemAreaTable();
    t[param::kSectorsPerPage] = sectorsPerPage;
    t[param::kPagePerSlcBlock] = 8;
    return t;
}

// An exception inside a step returns 0 and leaves no code, no fail line and no record copy;
// the operator learns of it from the error box.
TEST(InfoTables, AStepThatCannotAllocateItsPageShowsItsBoxAndRecordsNothing) {
    const std::uint8_t driveNumber = 1;
    const DriveRef drive = &driveNumber;
    std::vector<std::uint8_t> mpInfo(8192, 0x77);
    std::vector<std::uint8_t> image(64 * 512, 0x5A);
    std::vector<std::uint8_t> badInfo(kBadInfoBufferBytes, 0), dump(64 * 1024, 0), blockStatus(kBlockStatusTableBytes, 0);
    std::vector<std::uint8_t> setting(2048, 0);
    // Settings are entries of four bytes, so entry 26 begins at byte 104; its low byte alone
    // switches the merge on.
    setting[26 * 4] = 1;  // merge the firmware's table: the step allocates its page buffer
    // Only the bad-information bit is set and the dumped-table bit is not, which is why the
    // expected log of the last case says that the parameter table does not exist.
    std::uint8_t flag = kFoundBadInfoLocation;

    struct Case {
        const char* name;
        std::uint8_t sectorsPerPage;
        // One sector more than the page: 17 + 1 sectors give 9216 bytes and 40 + 1 give 20,992.
        // The size has to be one that the step does not request earlier for something else, or the
        // wrong allocation would fail.
        std::size_t failing;  // bytes of the step's page buffer
        std::function<std::uint8_t(std::uint8_t* table, std::uint8_t* report)> run;
        std::string box;
        std::string log;
    };
    const Case cases[] = {
        {"MP-info write", 17, 18 * 512,
         [&](std::uint8_t* table, std::uint8_t* report) {
             return VtlPtestWriteMpInfo(drive, mpInfo.data(), 0, table, report);
         },
         "Func:VTLWriteMPInfo Error", "\nEnter PtestWriteMPInfo:\n"},
        {"checksum compare", 17, 18 * 512,
         [&](std::uint8_t* table, std::uint8_t* report) {
             return VtlPtestCompareInfoCheckSum(drive, table, image.data(), 64, report);
         },
         "Func:VtlPtestCompareInfoCheckSum Error", "\n\nPtestCompareInfoCheckSum:Enter.\n"},
        // The step's own handler: its exit line is still written.
        {"last-bad reference", 40, 41 * 512,
         [&](std::uint8_t* table, std::uint8_t* report) {
             return VtlPtestRefRTLastBad(drive, &flag, badInfo.data(), table, dump.data(), setting.data(),
                                         blockStatus.data(), report);
         },
         "Func:PtestRefRTLastBad Error",
         "\n\nEnter PtestRefRTLastBad \nParamTable info dose not exist\nRef Runtime Bad and BadInfoTable exist\n"
         "Exit PtestRefRTLastBad, Status=0\n"},
    };
    for (const Case& c : cases) {
        auto table = Table(c.sectorsPerPage);
        std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
        platform::RecordingMessageSink boxes;
        // Armed last, after the table, the report and the message sink have been built, so that
        // none of their allocations can use up the failure.
        tFailAllocationOf = c.failing;
        const std::uint8_t result = c.run(table.data(), report.data());
        // Read and cleared before any check runs, because the checks allocate too. A value still
        // set means that the step did not ask for this size, and then the rest of the case would
        // prove nothing.
        const bool allocationFailed = tFailAllocationOf == 0;
        tFailAllocationOf = 0;
        ASSERT_TRUE(allocationFailed) << c.name;
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(Texts(boxes), std::vector<std::string>{c.box}) << c.name;
        EXPECT_EQ(LogOf(report), c.log) << c.name;
        EXPECT_EQ(report[0], 0) << c.name << ": no code";
        EXPECT_EQ(report[1], 0) << c.name;
        // A record copy would begin at byte 512 of the report. The MP-info given to the first case
        // is filled with 0x77, so a copy would show as a nonzero byte.
        EXPECT_EQ(report[512], 0) << c.name << ": no record copy";
    }
}

// The last run's total table: whole sectors of it, from the dumped image's section that byte 115
// names, over the start of the caller's table. A table the dumped parameter table places past
// the dump, or larger than the status table, fails the step rather than being dropped quietly.
TEST(InfoTables, LastRunTotalTableIsCopiedInWholeSectors) {
    // An FBlock has 64 bytes in the table. 1000 of them are 64,000 bytes, exactly 125 sectors;
    // 1001 are 64,064 bytes, rounded up to 126 sectors or 64,512 bytes. 4097 FBlocks are one too
    // many for the status table, and page 255 of 255 sectors each starts at byte 33,292,800,
    // beyond the dump.
    const struct {
        std::uint16_t fblocks;
        std::uint8_t sectorsPerPage, startPage;
        std::size_t bytes;  // 0: refused
    } cases[] = {{1000, 32, 3, 64000}, {1001, 32, 3, 64512}, {4097, 32, 3, 0}, {4096, 255, 255, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fblocks);
        auto table = Table(c.sectorsPerPage);
        // The count is stored low byte first: 4097, or 0x1001, becomes 0x01 followed by 0x10.
        table[param::kTotalFBlock] = static_cast<std::uint8_t>(c.fblocks);
        table[param::kTotalFBlock + 1] = static_cast<std::uint8_t>(c.fblocks >> 8);
        table[param::kTotalBadBlkStatusStartPage] = c.startPage;
        std::vector<std::uint8_t> dump(kDumpBufferBytes, 0x00), blockStatus(kBlockStatusTableBytes, 0xEE);
        const std::size_t section = std::size_t{c.startPage} * table[param::kSectorsPerPage] * 512;
        // For the last case the section starts beyond the buffer, where even forming the iterator
        // would be invalid. Otherwise more is filled than the step should copy, so that copying
        // too much shows up in the count below.
        if (section < dump.size())
            std::fill(dump.begin() + static_cast<std::ptrdiff_t>(section),
                      dump.begin() + static_cast<std::ptrdiff_t>(std::min(dump.size(), section + kBlockStatusTableBytes)),
                      0x5A);
        std::vector<std::uint8_t> setting(2048, 0), badInfo(kBadInfoBufferBytes, 0);
        // Entry 25 asks for the last run's table. Entry 26 stays 0, hence the line "Don't Ref
        // Runtime Bad" in both expected logs.
        setting[25 * 4] = 1;
        std::uint8_t flag = kDumpedInfoBlock;
        std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
        const std::uint8_t driveNumber = 1;
        const auto result = VtlPtestRefRTLastBad(&driveNumber, &flag, badInfo.data(), table.data(), dump.data(),
                                                 setting.data(), blockStatus.data(), report.data());
        if (c.bytes == 0) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(report[0], 0x13);
            EXPECT_EQ(report[1], 3);
            // Every byte still has its marker, so a refused table is not copied even in part.
            EXPECT_EQ(std::count(blockStatus.begin(), blockStatus.end(), 0xEE), static_cast<long>(blockStatus.size()));
            EXPECT_NE(LogOf(report).find("FBlocks does not fit\nDon't Ref Runtime Bad\nFail!(ErrorCode= 0x03)\n"
                                         "Exit PtestRefRTLastBad, Status=0"),
                      std::string::npos)
                << LogOf(report);
            continue;
        }
        EXPECT_EQ(result, 1);
        // The count gives the amount copied, and the two bytes on either side of the end show that
        // it is one run from the start of the table.
        EXPECT_EQ(std::count(blockStatus.begin(), blockStatus.end(), 0x5A), static_cast<long>(c.bytes));
        EXPECT_EQ(blockStatus[c.bytes - 1], 0x5A);
        EXPECT_EQ(blockStatus[c.bytes], 0xEE);
        EXPECT_NE(LogOf(report).find("Confirm ParamTag Success\nGet Last Time Bad Block Success\n"
                                     "Don't Ref Runtime Bad\nExit PtestRefRTLastBad, Status=1"),
                  std::string::npos)
            << LogOf(report);
    }
}

class InfoTablesOnDrive : public SimulatedDrives {
protected:
    // 8 pages per block: the MP-info record on every page stays short.
    void SetUp() override { StartFile(SystemAreaPart(8), 1); }

    // Neighbouring bytes differ, so a record shifted by a byte does not compare equal. The tag is
    // written last, over the first six bytes of the pattern and without a terminating zero.
    std::vector<std::uint8_t> Record() {
        std::vector<std::uint8_t> record(8192);
        for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::memcpy(record.data(), "MPINFO", 6);
        return record;
    }
};

// SysIdx 2 is index 10: FBlock 2, plane 1, way 0, channel 0.
TEST_F(InfoTablesOnDrive, MpInfoRecordIsOnEveryPageWithTheBlockIdInItsPlanesSlot) {
    auto table = Table(32);
    const auto record = Record();
    std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
    // The step gets a copy that it could write to, and the original stays as the reference for
    // this check and for the pages read back.
    auto in = record;
    ASSERT_EQ(VtlPtestWriteMpInfo(Drive(0), in.data(), 0, table.data(), report.data()), 1) << LogOf(report);
    EXPECT_EQ(in, record) << "the record is copied, not changed";
    const std::string log = LogOf(report);
    EXPECT_NE(log.find("\nEnter PtestWriteMPInfo:\nVndrCmdEraseBlock OK. [Block:=2, Plane:1, Intlv:0, Ch:0, Ce:0, "
                       "Die:0] \nVndrCmdProgramFlashPage OK [Block:=2, Plane:1, Intlv:0, Ch:0, Page:8] \n"
                       "PtestWriteMPInfo done.\n\n"),
              std::string::npos)
        << log;
    for (std::uint16_t p = 0; p < 8; ++p) {
        // Room for 32 data sectors and the spare sector behind them. The 0xCC filling keeps a read
        // that delivers nothing from passing the zero check on the padding.
        std::vector<std::uint8_t> page(33 * 512, 0xCC);
        ASSERT_EQ(VtlDataInVendorCmdReadPhysicalPage(Drive(0), page.data(), 33, 2, p, 0, 0, 0, 0x81, 0, 0xC5, nullptr),
                  1);
        EXPECT_TRUE(std::equal(record.begin(), record.end(), page.begin())) << "page " << p;
        // The record fills 16 of the page's 32 sectors; the rest must have been programmed as
        // zeros, not with leftovers from the page buffer.
        EXPECT_TRUE(std::all_of(page.begin() + 8192, page.begin() + 32 * 512, [](std::uint8_t b) { return b == 0; }))
            << "page " << p;
        // Read back, the page's own slot comes first.
        const std::uint8_t* slot = page.data() + 32 * 512;
        // The block identifier stands at the start of both 16-byte halves of the slot, and the
        // sampled bytes around it must be zero.
        EXPECT_EQ(slot[0], 0xE7) << "page " << p;
        EXPECT_EQ(slot[16], 0xE7) << "page " << p;
        for (std::size_t i : {1u, 5u, 15u, 17u, 31u}) EXPECT_EQ(slot[i], 0) << "page " << p << " byte " << i;
    }
}

TEST_F(InfoTablesOnDrive, MpInfoEraseFailureProgramsNothingAndKeepsTheRecordInTheReport) {
    // Spoils plane 1 of FBlock 2, the block that the record goes to, so that its erase fails.
    simulation_->Drive(0)->AddGrownBadBlock(0, 0, 0, 1, 2);
    auto table = Table(32);
    auto record = Record();
    std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
    // Taken after the setup, so that an equal count afterwards proves that no page was programmed
    // behind the failed erase.
    const std::size_t written = simulation_->Drive(0)->WrittenPages();
    EXPECT_EQ(VtlPtestWriteMpInfo(Drive(0), record.data(), 0, table.data(), report.data()), 0);
    EXPECT_EQ(simulation_->Drive(0)->WrittenPages(), written);
    EXPECT_EQ(report[0], 0x21);
    EXPECT_EQ(report[1], 1);
    // The record the step could not store is kept behind the first sector of the report.
    EXPECT_TRUE(std::equal(record.begin(), record.end(), report.begin() + 512));
    EXPECT_NE(LogOf(report).find("PtestWriteMPInfo::VndrCmdEraseBlock Fail. [Block:=2, Plane:1, Intlv:0, Ch:0, Ce:0, "
                                 "Die:0] \nFail!(ErrorCode=01)\n"),
              std::string::npos)
        << LogOf(report);
}

// A bad-information page that cannot be read fails the step; a lost tag earlier in the call
// names the failure.
TEST_F(InfoTablesOnDrive, UnreadableBadInfoPageFailsTheReference) {
    const struct {
        const char* name;
        std::uint8_t flag;
        bool tagLost;
        std::uint8_t sub;
    } cases[] = {
        {"after a lost tag", kDumpedInfoBlock | kFoundBadInfoLocation, true, 1},
        {"without a dumped table", kFoundBadInfoLocation, false, 2},
    };
    for (const auto& c : cases) {
        auto table = Table(32);
        // Breaks the tag at the start of the parameter table while the flag still claims that a
        // table was dumped, which is the contradiction logged below.
        if (c.tagLost) table[0] = 'X';
        std::vector<std::uint8_t> badInfo(kBadInfoBufferBytes, 0), dump(kDumpBufferBytes, 0);
        std::vector<std::uint8_t> blockStatus(kBlockStatusTableBytes, 0), setting(2048, 0);
        setting[25 * 4] = 1;
        setting[26 * 4] = 1;
        badInfo[badinfolocation::kFBlock] = 0xFF;  // FBlock 0x03FF: past the flash
        badInfo[badinfolocation::kFBlock + 1] = 0x03;
        std::uint8_t flag = c.flag;
        std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
        EXPECT_EQ(VtlPtestRefRTLastBad(Drive(0), &flag, badInfo.data(), table.data(), dump.data(), setting.data(),
                                       blockStatus.data(), report.data()),
                  0)
            << c.name;
        EXPECT_EQ(report[0], 0x13) << c.name;
        // Both cases end in the same failed read, but the first failure keeps its code: 1 from the
        // lost tag is not replaced by the 2 of the read.
        EXPECT_EQ(report[1], c.sub) << c.name;
        const std::string log = LogOf(report);
        EXPECT_EQ(log.find("ParamTable is lost but uDumpSysBlockSucsFlag bit0 is high") != std::string::npos, c.tagLost)
            << c.name;
        // The lost tag does not end the step; it still goes on to the bad-information page, so
        // this line appears in both cases.
        EXPECT_NE(log.find("Ref Runtime Bad and BadInfoTable exist\n"), std::string::npos) << c.name;
        EXPECT_NE(log.find("Fail!(ErrorCode= 0x0" + std::to_string(c.sub) + ")\nExit PtestRefRTLastBad, Status=0\n"),
                  std::string::npos)
            << c.name << "\n" << log;
        EXPECT_EQ(blockStatus, std::vector<std::uint8_t>(kBlockStatusTableBytes, 0)) << c.name;
    }
}

// The step reads or writes every one of its tables; a missing one fails it before any command
// goes to the drive and before anything is merged.
TEST_F(InfoTablesOnDrive, LastBadReferenceWithAMissingTableFailsBeforeAnyCommand) {
    for (int missing = 0; missing < 5; ++missing) {
        SCOPED_TRACE(missing);
        auto table = Table(32);
        std::vector<std::uint8_t> badInfo(kBadInfoBufferBytes, 0), dump(kDumpBufferBytes, 0);
        std::vector<std::uint8_t> blockStatus(kBlockStatusTableBytes, 0), setting(2048, 0);
        // With both settings and both flag bits on, no table can be skipped as unneeded, so the
        // refusal comes from the missing pointer alone.
        setting[25 * 4] = 1;
        setting[26 * 4] = 1;
        std::uint8_t flag = kDumpedInfoBlock | kFoundBadInfoLocation;
        std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
        // Counted just before the call, because starting the simulated drive may already have run
        // commands.
        const auto commands = simulation_->Drive(0)->CommandsRun();
        EXPECT_EQ(VtlPtestRefRTLastBad(Drive(0), &flag, missing == 0 ? nullptr : badInfo.data(),
                                       missing == 1 ? nullptr : table.data(), missing == 2 ? nullptr : dump.data(),
                                       missing == 3 ? nullptr : setting.data(),
                                       missing == 4 ? nullptr : blockStatus.data(), report.data()),
                  0);
        EXPECT_EQ(report[0], 0x13);
        EXPECT_EQ(simulation_->Drive(0)->CommandsRun(), commands);
        EXPECT_TRUE(LogOf(report).ends_with("PtestRefRTLastBad: a table or buffer is missing\n"
                                            "Exit PtestRefRTLastBad, Status=0\n"))
            << LogOf(report);
    }
}

}  // namespace
}  // namespace fabprobe::test
