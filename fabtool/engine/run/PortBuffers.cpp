#include "PortBuffers.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "PortRunRecord.h"
#include "ReportBlock.h"

namespace fabtool::engine {

namespace {

// Each buffer is a mapping of its own, apart from the heap: freeing it gives its pages back to
// the system at once. From the heap, the freed megabytes of twelve workers would stay with the
// allocator's per-thread arenas (the allocator also raises its own mapping threshold after the
// first large free, so later runs' buffers would land in those arenas), and the window would keep
// a run's peak for the rest of the day. A fresh mapping is zero-filled.
class MappedAllocator final : public BufferAllocator {
public:
    std::uint8_t* Allocate(std::size_t bytes) override {
        if (bytes > SIZE_MAX - kHeader) return nullptr;
        const std::size_t length = kHeader + bytes;
        void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        std::memcpy(base, &length, sizeof length);
        return static_cast<std::uint8_t*>(base) + kHeader;
    }
    void Release(std::uint8_t* data) noexcept override {
        if (data == nullptr) return;
        std::uint8_t* base = data - kHeader;
        std::size_t length = 0;
        std::memcpy(&length, base, sizeof length);
        ::munmap(base, length);
    }

private:
    // The mapping's length in front of the buffer; the buffer keeps the heap's 16-byte alignment.
    static constexpr std::size_t kHeader = 16;
};

constexpr std::int64_t kMegabyte = 1048576;

}  // namespace

BufferAllocator& SystemBufferAllocator() {
    static MappedAllocator allocator;
    return allocator;
}

platform::Expected<PortBufferSizes> PortBufferSizesFor(std::int64_t statusBinSizeMb, std::int64_t rdtResultKb) {
    std::uint64_t statusBytes = kDefaultStatusBlockBytes;
    if (statusBinSizeMb > 0) {
        if (statusBinSizeMb > static_cast<std::int64_t>(kLargestReportBlockBytes / kMegabyte))
            return platform::MakeError("StatusBinSize " + std::to_string(statusBinSizeMb) +
                                       " MB is more than a report block can state");
        statusBytes = static_cast<std::uint64_t>(statusBinSizeMb) * kMegabyte;
    }
    std::uint64_t rdtBytes = kMinRdtWorkBytes;
    // Above 4 TB of RDT record the multiplication itself would wrap; nothing that large exists.
    if (rdtResultKb > 0 && rdtResultKb < (std::int64_t{1} << 32) &&
        static_cast<std::uint64_t>(rdtResultKb) * 1024 > rdtBytes)
        rdtBytes = static_cast<std::uint64_t>(rdtResultKb) * 1024;
    if (rdtResultKb >= (std::int64_t{1} << 32))
        return platform::MakeError("RDTResultSize " + std::to_string(rdtResultKb) + " KB is out of range");

    return PortBufferSizes{
        static_cast<std::size_t>(statusBytes),
        262144, 262144, 262144, 1024, 262144, 131072, 65536,
        static_cast<std::size_t>(rdtBytes),
        40960, 1024, 16777216, 294912, 16384, 16384, 16384,
    };
}

bool PortBuffers::Allocate(const PortBufferSizes& sizes, BufferAllocator& allocator) {
    Free();
    allocator_ = &allocator;
    for (std::size_t i = 0; i < kPortBufferCount; ++i) {
        data_[i] = allocator.Allocate(sizes[i]);
        if (!data_[i]) {
            Free();
            return false;
        }
        sizes_[i] = sizes[i];
    }
    StateReportBlockSize(data_[0], sizes_[0]);
    return true;
}

void PortBuffers::Free() noexcept {
    if (!allocator_) return;
    for (std::size_t i = 0; i < kPortBufferCount; ++i) {
        if (data_[i]) allocator_->Release(data_[i]);
        data_[i] = nullptr;
        sizes_[i] = 0;
    }
}

bool AllocPortBuffers(PortRunRecord& record, std::int32_t statusBinSizeMb, BufferAllocator& allocator) {
    const auto sizes = PortBufferSizesFor(statusBinSizeMb, record.rdtResultSizeKb);
    if (!sizes) {
        record.buffers.Free();
        return false;
    }
    return record.buffers.Allocate(*sizes, allocator);
}

void FreePortBuffers(PortRunRecord& record) noexcept { record.buffers.Free(); }

}  // namespace fabtool::engine
