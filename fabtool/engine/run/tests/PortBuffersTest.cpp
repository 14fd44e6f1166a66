// The port's work buffers: their sizes from the settings, the size the report block states to
// the library, and that an allocation failure at any buffer leaves nothing allocated and
// nothing freed twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "PortBuffers.h"
#include "PortRunRecord.h"
#include "ReportBlock.h"

namespace fabtool::engine {
namespace {

// Hands out real memory and fails the allocation numbered failAt (1-based; 0 = never).
class CountingAllocator final : public BufferAllocator {
public:
    explicit CountingAllocator(int failAt = 0) : failAt_(failAt) {}
    // Frees only what was never released; a count above 0 means Release has already freed that
    // memory.
    ~CountingAllocator() override {
        for (auto& [data, freed] : releases_)
            if (freed == 0) std::free(data);
    }
    std::uint8_t* Allocate(std::size_t bytes) override {
        // The count goes up before the comparison, so the first call is number 1 and a failAt of 0
        // never matches. The failing call is counted in allocations() but leaves no entry in
        // releases_.
        if (++allocations_ == failAt_) return nullptr;
        auto* data = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
        releases_[data] = 0;
        return data;
    }
    void Release(std::uint8_t* data) noexcept override {
        auto found = releases_.find(data);
        if (found == releases_.end()) {
            ++strayReleases_;
            return;
        }
        // Only the first release frees the memory. A second one just raises the count to 2, so a
        // double release fails EachReleasedOnce instead of corrupting the heap.
        if (found->second++ == 0) std::free(data);
    }

    int allocations() const { return allocations_; }
    std::size_t handedOut() const { return releases_.size(); }
    // Every buffer handed out released exactly once, and nothing else released.
    bool EachReleasedOnce() const {
        return strayReleases_ == 0 &&
               std::all_of(releases_.begin(), releases_.end(), [](const auto& entry) { return entry.second == 1; });
    }

private:
    int failAt_;
    int allocations_ = 0;
    int strayReleases_ = 0;
    std::map<std::uint8_t*, int> releases_;
};

// Entry n is the size of the buffer with index n + 1, since buffer 0 is the report block. The 0
// stands at index 8, whose size follows the settings and is checked separately.
constexpr std::size_t kFixedSizes[] = {262144, 262144, 262144, 1024, 262144, 131072, 65536,
                                       0,      40960,  1024,   16777216, 294912, 16384, 16384, 16384};

TEST(PortBufferSizes, ReportAndRdtBuffersFollowTheSettings) {
    struct Case {
        std::int64_t statusBinSize;
        std::int64_t rdtResultKb;
        std::size_t statusBytes;
        std::size_t rdtBytes;
    };
    // A bin size of 0 or less gives the default report block, and a positive one counts in MB: 3
    // gives 3 * 1,048,576 = 3,145,728 bytes. The RDT size has a floor of 160 KB: 100 KB still
    // gives 163,840 bytes, while 512 KB gives 524,288.
    const Case cases[] = {
        {0, 0, 1024000, 163840},
        {-2, -5, 1024000, 163840},
        {3, 100, 3145728, 163840},
        {1, 160, 1048576, 163840},
        {2, 512, 2097152, 524288},
        // 4,095 MB is the largest block whose size the 32-bit size field can state.
        {4095, 0, 4095ull * 1048576, 163840},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.statusBinSize) + " MB, " + std::to_string(c.rdtResultKb) + " KB");
        const auto sizes = PortBufferSizesFor(c.statusBinSize, c.rdtResultKb);
        ASSERT_TRUE(sizes.ok()) << sizes.error();
        EXPECT_EQ((*sizes)[0], c.statusBytes);
        EXPECT_EQ((*sizes)[8], c.rdtBytes);
        for (std::size_t i = 1; i < kPortBufferCount; ++i) {
            if (i == 8) continue;
            EXPECT_EQ((*sizes)[i], kFixedSizes[i - 1]) << "buffer " << i + 1;
        }
    }
}

TEST(PortBufferSizes, AStatusBinSizePastThirtyTwoBitsIsRefusedNotWrapped) {
    // 4,096 MB is 2^32 bytes: in 32-bit arithmetic a block of 0 bytes.
    for (std::int64_t mb : {4096ll, 8192ll, 2147483647ll}) {
        // The last value would not wrap to 0 but to 4,293,918,720 bytes, which is 4,095 MB and
        // looks valid, so a check for a zero size alone would let it through.
        SCOPED_TRACE(mb);
        EXPECT_FALSE(PortBufferSizesFor(mb, 0).ok());
    }
    auto record = std::make_unique<PortRunRecord>();
    CountingAllocator allocator;
    EXPECT_FALSE(AllocPortBuffers(*record, 4096, allocator));
    // The size must be refused before the first buffer is requested, not after some have been
    // handed out.
    EXPECT_EQ(allocator.allocations(), 0);
    EXPECT_FALSE(record->buffers.allocated());
}

TEST(PortBuffers, AllocatedBuffersAreZeroedAndTheReportBlockStatesItsSize) {
    auto record = std::make_unique<PortRunRecord>();
    // 200 KB lies above the 160 KB floor, so the setting itself decides the size: 200 * 1,024 =
    // 204,800 bytes.
    record->rdtResultSizeKb = 200;
    CountingAllocator allocator;
    ASSERT_TRUE(AllocPortBuffers(*record, 3, allocator));
    EXPECT_EQ(allocator.allocations(), 16);
    for (std::size_t i = 0; i < kPortBufferCount; ++i) {
        const auto which = static_cast<PortBuffer>(i);
        ASSERT_NE(record->buffers.Get(which), nullptr) << i;
        const std::uint8_t* data = record->buffers.Get(which);
        // The report block is checked from byte 12 because its size field is not zero: 3 MB is
        // 0x00300000, which puts 0x30 in byte 10.
        const std::size_t from = i == 0 ? 12 : 0;
        EXPECT_TRUE(std::all_of(data + from, data + record->buffers.SizeOf(which), [](std::uint8_t b) { return b == 0; }))
            << "buffer " << i + 1;
    }
    EXPECT_EQ(record->buffers.SizeOf(PortBuffer::RdtWork), 204800u);
    EXPECT_EQ(StatedReportBlockSize(record->buffers.statusBlock()), 3145728u);
    // A flow that clears its report block between calls keeps the size stated.
    ClearReportBlock(record->buffers.statusBlock(), record->buffers.SizeOf(PortBuffer::StatusBlock));
    EXPECT_EQ(StatedReportBlockSize(record->buffers.statusBlock()), 3145728u);

    FreePortBuffers(*record);
    FreePortBuffers(*record);   // the finish handling, then the worker
    EXPECT_FALSE(record->buffers.allocated());
    // Shows that the second free released nothing: a repeat would raise a count to 2, and an
    // unknown pointer would count as stray.
    EXPECT_TRUE(allocator.EachReleasedOnce());
}

TEST(PortBuffers, AFailureAtAnyBufferFreesWhatWasAllocatedOnce) {
    // Fails each allocation in turn, from the first, where nothing has to be undone, to the last,
    // where all the earlier buffers must be given back.
    for (int failAt = 1; failAt <= static_cast<int>(kPortBufferCount); ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        auto record = std::make_unique<PortRunRecord>();
        CountingAllocator allocator(failAt);
        EXPECT_FALSE(AllocPortBuffers(*record, 0, allocator));
        EXPECT_EQ(allocator.allocations(), failAt) << "no allocation after the failing one";
        // With failAt 5, four buffers were handed out; the fifth call returned null and has
        // nothing to release.
        EXPECT_EQ(allocator.handedOut(), static_cast<std::size_t>(failAt - 1));
        for (std::size_t i = 0; i < kPortBufferCount; ++i)
            EXPECT_EQ(record->buffers.Get(static_cast<PortBuffer>(i)), nullptr) << "buffer " << i + 1;
        EXPECT_TRUE(allocator.EachReleasedOnce());
        // The flow's closing free and the finish handling's free find nothing left.
        FreePortBuffers(*record);
        FreePortBuffers(*record);
        EXPECT_TRUE(allocator.EachReleasedOnce());
    }
}

TEST(PortBuffers, ANewRunFreesTheBuffersAPreviousRunLeft) {
    auto record = std::make_unique<PortRunRecord>();
    CountingAllocator first;
    ASSERT_TRUE(AllocPortBuffers(*record, 0, first));
    CountingAllocator second;
    // The record still holds buffers from first here. They must go back to first, although this
    // call is given second; released through second they would count as stray there and stay
    // unreleased in first.
    ASSERT_TRUE(AllocPortBuffers(*record, 0, second));
    EXPECT_TRUE(first.EachReleasedOnce());
    // Locals are destroyed in reverse order, so second goes before record; the buffers are freed
    // while their allocator still exists.
    FreePortBuffers(*record);
    EXPECT_TRUE(second.EachReleasedOnce());
}

TEST(ReportBlock, AFreshBlockIsZeroAndStatesItsSize) {
    ReportBlock block;
    ASSERT_EQ(block.size(), 1024000u);
    EXPECT_EQ(StatedReportBlockSize(block.data()), 1024000u);
    // Both marks lie outside bytes 8..11, so Clear must zero them while the size field reads the
    // same afterwards.
    block.data()[0] = 7;
    block.data()[20000] = 9;
    block.Clear();
    EXPECT_EQ(block.data()[0], 0);
    EXPECT_EQ(block.data()[20000], 0);
    EXPECT_EQ(StatedReportBlockSize(block.data()), 1024000u);
}

}  // namespace
}  // namespace fabtool::engine
