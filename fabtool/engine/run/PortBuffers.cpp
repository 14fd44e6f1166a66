#include "PortBuffers.h"

#include <cstdlib>
#include <string>

#include "PortRunRecord.h"
#include "ReportBlock.h"

namespace fabtool::engine {

namespace {

class CallocAllocator final : public BufferAllocator {
public:
    std::uint8_t* Allocate(std::size_t bytes) override {
        return static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    }
    void Release(std::uint8_t* data) noexcept override { std::free(data); }
};

constexpr std::int64_t kMegabyte = 1048576;

}  // namespace

BufferAllocator& SystemBufferAllocator() {
    static CallocAllocator allocator;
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
