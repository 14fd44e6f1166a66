// The information-table steps when their own page buffer cannot be had: what the operator
// sees and what the report keeps. The binary replaces the global allocator so that one
// allocation of a chosen size fails on the thread that asked for it; every other allocation
// passes through.
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/LittleEndian.h"
#include "platform/MessageService.h"
#include "steps/BadInfoTable.h"
#include "steps/SysBlockDump.h"

namespace {

thread_local std::size_t tFailAllocationOf = 0;

void* Allocate(std::size_t size) {
    if (size != 0 && size == tFailAllocationOf) {
        tFailAllocationOf = 0;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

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
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace fabprobe::test {
namespace {

std::string LogOf(const std::vector<std::uint8_t>& report) {
    const std::uint32_t length = ReadLe32(report.data() + status::kLogLength);
    return std::string(reinterpret_cast<const char*>(report.data() + status::kLogText), length);
}

std::vector<std::string> Texts(const platform::RecordingMessageSink& sink) {
    std::vector<std::string> texts;
    for (const auto& message : sink.Messages()) texts.push_back(message.text);
    return texts;
}

std::array<std::uint8_t, param::kSize> Table(std::uint8_t sectorsPerPage) {
    std::array<std::uint8_t, param::kSize> t{};
    std::memcpy(t.data(), param::kTagText.data(), param::kTagText.size());
    t[param::kChMap] = 0x03;
    t[param::kCeMap] = 0x01;
    t[param::kPlanes] = 2;
    t[param::kTotalChNum] = 2;
    t[param::kInterleaves] = 2;
    t[param::kDiesPerCe] = 1;
    for (std::uint8_t i = 0; i < 8; ++i) t[param::kSysIdxTable + i] = static_cast<std::uint8_t>(8 + i);
    t[param::kTotalFBlock] = 64;
    t[param::kSectorsPerPage] = sectorsPerPage;
    t[param::kPagePerSlcBlock] = 4;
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
    setting[26 * 4] = 1;  // merge the firmware's table: the step allocates its page buffer
    std::uint8_t flag = kFoundBadInfoLocation;

    struct Case {
        const char* name;
        std::uint8_t sectorsPerPage;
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
        tFailAllocationOf = c.failing;
        const std::uint8_t result = c.run(table.data(), report.data());
        const bool allocationFailed = tFailAllocationOf == 0;
        tFailAllocationOf = 0;
        ASSERT_TRUE(allocationFailed) << c.name;
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(Texts(boxes), std::vector<std::string>{c.box}) << c.name;
        EXPECT_EQ(LogOf(report), c.log) << c.name;
        EXPECT_EQ(report[0], 0) << c.name << ": no code";
        EXPECT_EQ(report[1], 0) << c.name;
        EXPECT_EQ(report[512], 0) << c.name << ": no record copy";
    }
}

}  // namespace
}  // namespace fabprobe::test
