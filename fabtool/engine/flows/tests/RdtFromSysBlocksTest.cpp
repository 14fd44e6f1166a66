// Pretest step <5> judges the RDT record it finds in the dumped system blocks at the place the
// drive's parameter table names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "FlowSteps.h"
#include "PortBuffers.h"

namespace fabtool::engine {
namespace {

struct Case {
    const char* name;
    std::uint8_t dumpFlags;
    std::uint8_t sectorsPerPage;   // parameter-table byte 67
    std::uint8_t rdtStartPage;     // parameter-table byte 191
    const char* signature;
    std::uint8_t finished;
    std::uint16_t errorWord;
    std::uint8_t sub;              // 0: the step passes
};

TEST(RdtFromSystemBlocks, JudgesTheRecordAtThePlaceTheDriveNames) {
    const Case cases[] = {
        {"a finished, passed record", 0x01, 8, 12, "RDT@", 1, 0, 0},
        {"no information block in the dump", 0x02, 8, 12, "RDT@", 1, 0, 0x2C},
        {"no record signature", 0x01, 8, 12, "RDT", 1, 0, 0x2C},
        {"an unfinished RDT run", 0x01, 8, 12, "RDT@", 0, 0, 0x2B},
        {"a failed RDT run", 0x01, 8, 12, "RDT@", 1, 0x0102, 0x21},
        {"a record running past the dump's end", 0x01, 255, 128, "RDT@", 1, 0, 0x2C},
        {"a place wholly outside the dump", 0x01, 255, 200, "RDT@", 1, 0, 0x2C},
    };
    TestLibraryExports dll;   // no export: the drive information is already the run's
    FlowSettings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_unique<PortRunRecord>();
        ASSERT_TRUE(AllocPortBuffers(*record, 1));
        record->lastDriveInfo[67] = c.sectorsPerPage;
        record->lastDriveInfo[191] = c.rdtStartPage;
        const std::size_t at = std::size_t{c.sectorsPerPage} * c.rdtStartPage * 512;
        std::uint8_t* dump = record->buffers.Get(PortBuffer::DumpBuffer);
        const std::size_t dumpBytes = record->buffers.SizeOf(PortBuffer::DumpBuffer);
        if (at + 12 <= dumpBytes) {
            std::memcpy(dump + at, c.signature, std::strlen(c.signature));
            dump[at + 8] = c.finished;
            dump[at + 10] = static_cast<std::uint8_t>(c.errorWord);
            dump[at + 11] = static_cast<std::uint8_t>(c.errorWord >> 8);
            dump[at + 100] = 0x5A;
        }
        FlowContext context(*record, dll, settings);
        EXPECT_EQ(CheckISPReadRDTResultForRefRDTBad(context, c.dumpFlags), c.sub == 0);
        EXPECT_EQ(record->subCode, c.sub);
        if (c.sub == 0x21) {
            EXPECT_EQ(record->rdtErrorWord, c.errorWord);
        }
        if (c.sub == 0) {
            EXPECT_EQ(record->buffers.Get(PortBuffer::RdtWork)[100], 0x5A);
        }
        FreePortBuffers(*record);
    }
}

TEST(RdtFromSystemBlocks, ADriveInformationThatCannotBeReadFailsTheStep) {
    TestLibraryExports dll;
    FlowSettings settings;
    auto record = std::make_unique<PortRunRecord>();
    ASSERT_TRUE(AllocPortBuffers(*record, 1));
    FlowContext context(*record, dll, settings);
    EXPECT_FALSE(CheckISPReadRDTResultForRefRDTBad(context, 0x01));
    EXPECT_EQ(record->subCode, 0x25);
    FreePortBuffers(*record);
}

// The drive information as the drive answers it now: the record at 8 x 12 sectors.
std::uint8_t CurrentDriveInfo(DriveRef, std::uint8_t* buffer, std::uint32_t sectors, std::uint8_t*) {
    std::memset(buffer, 0, std::size_t{sectors} * 512);
    buffer[67] = 8;
    buffer[191] = 12;
    return 1;
}
std::uint8_t UnreadableDriveInfo(DriveRef, std::uint8_t*, std::uint32_t, std::uint8_t*) { return 0; }

// Taking the record from the system blocks, the step reads the drive information again: a table
// the run kept from before (another place) does not decide where the record is, and a drive that
// cannot answer fails the step.
TEST(RdtFromSystemBlocks, TakingTheRecordFromTheSystemBlocksReadsTheDriveInformationAgain) {
    struct ReadCase {
        const char* name;
        decltype(TestLibraryExports::dll_VtlDataInVendorCmdReadDriveInfo) read;
        std::uint8_t sub;
    };
    const ReadCase cases[] = {{"the drive answers", &CurrentDriveInfo, 0}, {"the drive does not answer", &UnreadableDriveInfo, 0x25}};
    FlowSettings settings;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestLibraryExports dll;
        dll.dll_VtlDataInVendorCmdReadDriveInfo = c.read;
        auto record = std::make_unique<PortRunRecord>();
        ASSERT_TRUE(AllocPortBuffers(*record, 1));
        record->lastDriveInfo[67] = 8;    // kept from before: a place that holds nothing
        record->lastDriveInfo[191] = 20;
        std::uint8_t* dump = record->buffers.Get(PortBuffer::DumpBuffer);
        const std::size_t at = std::size_t{8} * 12 * 512;
        std::memcpy(dump + at, "RDT@", 4);
        dump[at + 8] = 1;
        FlowContext context(*record, dll, settings);
        context.worker.rdtFromSysBlocks = true;
        EXPECT_EQ(CheckISPReadRDTResultForRefRDTBad(context, 0x01), c.sub == 0);
        EXPECT_EQ(record->subCode, c.sub);
        if (c.sub == 0) {
            EXPECT_EQ(record->lastDriveInfo[191], 12);
        }
        FreePortBuffers(*record);
    }
}

}  // namespace
}  // namespace fabtool::engine
