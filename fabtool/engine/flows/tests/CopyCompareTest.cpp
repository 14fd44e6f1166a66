// Copy compare over a simulated drive through the real libraries: what it writes, how it reads
// back, what a bad read or a corrupted sector does, and where it stops; the range and pattern
// rules as tables; the library failures the drive cannot be made to show, over fake exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "CopyCompareRange.h"
#include "FlowSteps.h"
#include "OneSimulatedPort.h"
#include "TestFiles.h"

namespace fabtool::engine {
namespace {

using fabtest::ReadFile;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One plane of 16 blocks x 16 pages x 16,384 bytes is 4 MiB, or 8,192 sectors of 512 bytes, so the
// 4,096-sector namespace used below takes half of the data area.
const char* kPart =
    "[FlashPart.Small]\nChannels=1\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
    "PagesPerBlock=16\nPageDataBytes=16384\nSpareBytes=1024\nFlashId=EC 3A 98 B3 7E 72\n";

// A drive prepared for copy compare, fresh for each test. The faults text is appended to the
// drive's settings, so it must consist of whole "Name=value" lines.
struct CopyComparePort : testing::OneSimulatedPort {
    explicit CopyComparePort(const std::string& faults = "")
        : OneSimulatedPort(kPart, "RunMode=FinalFW\nSerial=CCSN0001\nNamespaceSectors=4096\n" + faults) {
        // Type 0 takes the range from the percentage; type 1 would take it from copyCompareMb and
        // ignore the percentage.
        record->copyCompareRangeType = 0;
        record->copyComparePercentage = 50;   // 2,048 sectors: 16 chunks
        record->copyComparePattern = 0;
    }
    // Reads from the simulated drive itself rather than through the step under test, so the
    // contents are checked independently of the step's own read back.
    Bytes Sectors(std::uint64_t lba, std::uint32_t count) {
        // The 0xEE filling is neither the zeros nor the start of a pattern the tests expect, so a
        // read that leaves the buffer untouched cannot pass.
        Bytes out(count * 512u, 0xEE);
        EXPECT_EQ(drive().ReadSectors(lba, count, out), simdrive::status::kSuccess);
        return out;
    }
    // The tests take the absence of this folder as the sign that no mismatch was reported.
    fs::path FailFolder() const { return tool() / "Log File" / "CopyCompareFail"; }
};

TEST(CopyCompareOnDrive, WritesThePatternOverTheRangeReadsItBackAndTheCleanStepFormats) {
    CopyComparePort port;
    std::vector<std::string> texts;
    FlowContext context = port.Context({[&](int, std::string_view text, int) { texts.emplace_back(text); }, {}});
    ASSERT_TRUE(CopyCompare(context)) << int(port.record->subCode);
    EXPECT_EQ(port.record->subCode, 0);
    Bytes pattern(kCopyCompareChunkBytes);
    FillCopyComparePattern(0, pattern);
    // LBA 0 starts the first chunk and LBA 1920 (15 x 128) the last of the sixteen. Pattern 0
    // depends only on the offset within a chunk, so one buffer serves for both.
    for (std::uint64_t lba : {0u, 1920u}) EXPECT_EQ(port.Sectors(lba, 128), pattern) << lba;
    EXPECT_EQ(port.Sectors(2048, 1), Bytes(512, 0)) << "nothing past the range";
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Copy Compare Write (0/16)"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Copy Compare Read && Compare (0/16)"), texts.end());
    EXPECT_FALSE(fs::exists(port.FailFolder()));

    // The range still holds the non-zero pattern here, so the zeros read afterwards can only come
    // from the format.
    ASSERT_TRUE(CleanCopyCompare(context));
    EXPECT_EQ(port.Sectors(0, 128), Bytes(kCopyCompareChunkBytes, 0));
}

TEST(CopyCompareOnDrive, ATransientBadReadAndAOneOffCorruptionDoNotFailTheStep) {
    // The faults fall in different chunks: sector 300 in the one at LBA 256, sectors 1000 and 1001
    // in the one at LBA 896. The failed read and the wrong data are thus met separately, and each
    // must be cured by reading again.
    CopyComparePort port("FaultReadFailOnce=300\nFaultCorruptReadOnce=1000,1001\n");
    FlowContext context = port.Context();
    EXPECT_TRUE(CopyCompare(context));
    EXPECT_EQ(port.record->subCode, 0);
    EXPECT_FALSE(fs::exists(port.FailFolder()));
}

TEST(CopyCompareOnDrive, APersistentMismatchGivesA2AndLeavesBothBuffers) {
    CopyComparePort port("FaultCorruptRead=0x105\n");
    // Pattern 3 is a constant 0x55, so the saved write buffer can be checked without calling the
    // fill function.
    port.record->copyComparePattern = 3;
    FlowContext context = port.Context();
    EXPECT_FALSE(CopyCompare(context));
    EXPECT_EQ(port.record->subCode, 0xA2);
    const Bytes written = ReadFile(port.FailFolder() / "CCSN0001_WriteBuffer.bin");
    // The file name carries the start of the failing chunk, not the failing sector: 0x105 lies in
    // the chunk of 0x80 sectors that starts at 0x100.
    const Bytes read = ReadFile(port.FailFolder() / "CCSN0001_LBA0x100_ReadBuffer.bin");
    ASSERT_EQ(written, Bytes(kCopyCompareChunkBytes, 0x55));
    // The mismatch search below runs through the read buffer for the length of the written one, so
    // a short file must end the test first.
    ASSERT_EQ(read.size(), kCopyCompareChunkBytes);
    const auto differs = std::mismatch(written.begin(), written.end(), read.begin());
    // Sector 0x105 is the sixth of its chunk, at byte 5 x 512 = 2560. The simulated drive's
    // corruption first shows 256 bytes into the sector, which gives 2816.
    EXPECT_EQ(differs.first - written.begin(), 5 * 512 + 256) << "the corrupted sector of the chunk at LBA 0x100";
}

TEST(CopyCompareOnDrive, AStopBetweenChunksEndsTheStepAsStopped) {
    CopyComparePort port;
    int asked = 0;
    // The step asks once before writing and once after every chunk: stop after the third chunk.
    FlowContext context = port.Context({{}, [&] { return ++asked > 3; }});
    EXPECT_FALSE(CopyCompare(context));
    // A stop has its own major and sub codes, so it can be told from the write, read and compare
    // failures (0xA0 to 0xA2).
    EXPECT_EQ(port.record->majorCode, 0xF0);
    EXPECT_EQ(port.record->subCode, 0x90);
    Bytes pattern(kCopyCompareChunkBytes);
    FillCopyComparePattern(0, pattern);
    // The first three questions are answered no and the fourth, after the chunk at LBA 256, yes.
    // That chunk is therefore complete, and the one at LBA 384 still reads as zeros.
    EXPECT_EQ(port.Sectors(256, 128), pattern);
    EXPECT_EQ(port.Sectors(384, 128), Bytes(kCopyCompareChunkBytes, 0)) << "no chunk after the stop";
}

TEST(CopyCompareRange, SixtyFourBitRangesCutToTheNamespaceAndTheExportsReach) {
    struct Case {
        std::int32_t type, percent, mb;
        std::uint64_t namespaceSectors;
        std::uint64_t sectors, chunks;
    };
    // Type 1 counts 2,048 sectors per MB; type 0 takes a percentage of the namespace, rounded
    // down. Chunks are whole groups of 128 sectors, so 3% of 4,096 gives 122 sectors and no chunk,
    // and 39,070,291 sectors give 305,236 chunks with 83 sectors left over. Negative values give
    // an empty range, and 150% is held to the namespace.
    const Case cases[] = {
        {1, 0, 1, 4096, 2048, 16},
        {1, 0, 3, 4096, 4096, 32},                 // more MB than the namespace holds
        {1, 0, -5, 4096, 0, 0},
        {0, 0, 0, 4096, 0, 0},
        {0, 3, 0, 4096, 122, 0},                   // under one chunk: nothing is written
        {0, 150, 0, 4096, 4096, 32},
        {0, -1, 0, 4096, 0, 0},
        {0, 50, 0, 1ull << 33, 1ull << 32, 1ull << 25},   // the 32-bit start LBA's reach
        {0, 1, 0, 3'907'029'168ull, 39'070'291, 305'236},  // no overflow on the product
        {1, 0, 2'000'000, 1ull << 40, 2'000'000ull * 2048, 2'000'000ull * 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << "/" << c.percent << "/" << c.mb << " over " << c.namespaceSectors);
        auto record = std::make_unique<PortRunRecord>();
        record->copyCompareRangeType = c.type;
        record->copyComparePercentage = c.percent;
        record->copyCompareMb = c.mb;
        const CopyCompareRange range = CopyCompareRangeOf(*record, c.namespaceSectors);
        EXPECT_EQ(range.sectors, c.sectors);
        EXPECT_EQ(range.chunks, c.chunks);
    }
}

TEST(CopyComparePattern, EachPatternFillsTheWholeBuffer) {
    // Numbers without a pattern of their own, here 8 and -1, fill with zeros like pattern 1.
    const std::pair<int, std::uint8_t> fills[] = {{1, 0x00}, {2, 0xFF}, {3, 0x55}, {4, 0xAA},
                                                  {5, 0x5A}, {6, 0xA5}, {8, 0x00}, {-1, 0x00}};
    // 0x11 is none of the expected fills, so the first pattern cannot pass on an untouched buffer.
    Bytes buffer(kCopyCompareChunkBytes, 0x11);
    for (auto [pattern, fill] : fills) {
        FillCopyComparePattern(pattern, buffer);
        EXPECT_EQ(buffer, Bytes(kCopyCompareChunkBytes, fill)) << pattern;
    }
    FillCopyComparePattern(0, buffer);
    // Pattern 0 is the offset's low byte: it starts again at 256, and 65535, the last byte of a
    // 128-sector chunk, gives 255.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[255], 255);
    EXPECT_EQ(buffer[256], 0);
    EXPECT_EQ(buffer[65535], 255);
    Bytes other(kCopyCompareChunkBytes);
    FillCopyComparePattern(7, buffer);
    FillCopyComparePattern(7, other);
    EXPECT_NE(buffer, other) << "drawn anew for every run of the step";
}

// The library failures: an export that answers 0 every time, over fake exports.
struct FakeExports {
    // The exports are plain function pointers with no object behind them, so the choice of failure
    // and the counters are static and outlive each case.
    static inline int failing = 0;   // 1 identify, 2 write, 3 read, 4 format
    static inline int writes = 0, reads = 0;
    static std::uint8_t Identify(DriveRef, std::uint8_t* buffer, std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t*) {
        // The namespace size is read low byte first: 0x00, 0x10 is 0x1000.
        buffer[0] = 0x00;
        buffer[1] = 0x10;   // 4,096 sectors
        return failing == 1 ? 0 : 1;
    }
    static std::uint8_t Write(DriveRef, std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t) {
        ++writes;
        return failing == 2 ? 0 : 1;
    }
    static std::uint8_t Read(DriveRef, std::uint8_t* buffer, std::uint32_t, std::uint32_t, std::uint32_t) {
        ++reads;
        // Matches pattern 0, so a read that succeeds also compares equal, and the cases see only
        // the export failures.
        for (std::size_t i = 0; i < kCopyCompareChunkBytes; ++i) buffer[i] = static_cast<std::uint8_t>(i);
        return failing == 3 ? 0 : 1;
    }
    static std::uint8_t Format(DriveRef) { return failing == 4 ? 0 : 1; }
};

TEST(CopyCompareLibraryFailures, EachFailingExportGivesItsCodesAfterItsRetries) {
    struct Case {
        int failing;
        std::uint8_t sub, api;
        int writes, reads;
    };
    // 1 MB is 16 chunks. A failing identify ends the step before any write, and a failing write
    // ends it at the first chunk. Reading starts only after all 16 writes, so a failing read shows
    // 16 writes and six attempts at the first chunk. With nothing failing, each chunk is written
    // and read once.
    const Case cases[] = {
        {1, 0x24, 0x1C, 0, 0},
        {2, 0xA0, 0x24, 6, 0},   // the call and five retries
        {3, 0xA1, 0x25, 16, 6},
        {0, 0x00, 0x00, 16, 16},
    };
    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
    TestLibraryExports dll;
    dll.dll_VtlNVMeIdentifyDevice = &FakeExports::Identify;
    dll.dll_VtlNVMeWriteLba = &FakeExports::Write;
    dll.dll_VtlNVMeReadLba = &FakeExports::Read;
    dll.dll_VtlNVMeFormat = &FakeExports::Format;
    FlowSettings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // A new record for each case, so codes left by an earlier failure cannot satisfy a later
        // one.
        auto record = std::make_unique<PortRunRecord>();
        record->copyCompareRangeType = 1;
        record->copyCompareMb = 1;
        FakeExports::failing = c.failing;
        FakeExports::writes = FakeExports::reads = 0;
        FlowContext context(*record, dll, settings);
        EXPECT_EQ(CopyCompare(context), c.sub == 0);
        EXPECT_EQ(record->subCode, c.sub);
        EXPECT_EQ(record->apiCode, c.api);
        EXPECT_EQ(FakeExports::writes, c.writes);
        EXPECT_EQ(FakeExports::reads, c.reads);
    }
    auto record = std::make_unique<PortRunRecord>();
    FlowContext context(*record, dll, settings);
    FakeExports::failing = 4;
    EXPECT_FALSE(CleanCopyCompare(context));
    EXPECT_EQ(record->subCode, 0xA3);
    dll.dll_VtlNVMeFormat = nullptr;
    // Cleared so that the 0xA3 checked below must come from the second call.
    record->subCode = 0;
    EXPECT_FALSE(CleanCopyCompare(context)) << "a missing export is a failure, never a call";
    EXPECT_EQ(record->subCode, 0xA3);
}

}  // namespace
}  // namespace fabtool::engine
