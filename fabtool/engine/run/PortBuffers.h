#pragma once
// The sixteen work buffers of a port. The library's steps work on large caller-owned buffers
// (the report block and the bad-block, address-table, RDT and system-dump buffers), so each
// port's worker allocates its set when its flow starts and frees it when the flow ends: a
// port's memory exists only while it runs. The allocator is a parameter so that a test can
// make any one allocation fail.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/Expected.h"

namespace fabtool::engine {

struct PortRunRecord;

// In the order of the record's buffer table.
enum class PortBuffer : std::size_t {
    StatusBlock,            // the report block (PtestStatus)
    TotalBlockStatus,       // "workBuffer1"
    EraseBadBlockStatus,
    ProgramBadBlockStatus,
    BadBlockBitmap,         // also the training window
    FactoryBadBlockStatus,
    FullDiffAddrTable,
    TotalDiffAddrTable,
    RdtWork,                // the RDT record as the library reads it
    InfoBlockWorkArea,
    IndexBuffer,            // information page of the dumped system blocks
    DumpBuffer,             // the dumped system blocks
    InfoBlockBuffer,        // second output of the system-block dump
    DumpAuxBuffer,          // bad-information block
    EditionInfoCopy,
    EditionBadList,
};
inline constexpr std::size_t kPortBufferCount = 16;

inline constexpr std::size_t kDefaultStatusBlockBytes = 1024000;
inline constexpr std::size_t kMinRdtWorkBytes = 163840;

using PortBufferSizes = std::array<std::size_t, kPortBufferCount>;

// The sizes for one run. The report block is StatusBinSize MB (1,048,576 bytes each) when that
// is above 0, else 1,024,000 bytes; the RDT buffer rdtResultKb KB but at least 163,840 bytes.
// Both are worked out in 64 bits: a StatusBinSize of 4,096 no longer wraps to a block of 0
// bytes that the library would then write its log past. A report block whose size does not fit
// the 32-bit size field the library reads (StatusBinSize above 4,095) is refused.
platform::Expected<PortBufferSizes> PortBufferSizesFor(std::int64_t statusBinSizeMb, std::int64_t rdtResultKb);

class BufferAllocator {
public:
    virtual ~BufferAllocator() = default;
    // bytes of zeroed memory, or nullptr.
    virtual std::uint8_t* Allocate(std::size_t bytes) = 0;
    virtual void Release(std::uint8_t* data) noexcept = 0;
};

// Zeroed anonymous mappings, unmapped on release: a freed buffer goes back to the system.
BufferAllocator& SystemBufferAllocator();

class PortBuffers {
public:
    PortBuffers() = default;
    ~PortBuffers() { Free(); }
    PortBuffers(const PortBuffers&) = delete;
    PortBuffers& operator=(const PortBuffers&) = delete;

    // Allocates and zeroes every buffer in order, after freeing any left from before. When one
    // allocation fails the buffers allocated so far are freed again at once and every pointer
    // is empty, so nothing is left for a later free to find. The report block states its size.
    bool Allocate(const PortBufferSizes& sizes, BufferAllocator& allocator);
    // Frees every allocated buffer once and empties its pointer; a second call does nothing.
    void Free() noexcept;

    bool allocated() const { return data_[0] != nullptr; }
    std::uint8_t* Get(PortBuffer which) const { return data_[static_cast<std::size_t>(which)]; }
    std::size_t SizeOf(PortBuffer which) const { return sizes_[static_cast<std::size_t>(which)]; }
    std::uint8_t* statusBlock() const { return Get(PortBuffer::StatusBlock); }

private:
    std::array<std::uint8_t*, kPortBufferCount> data_{};
    std::array<std::size_t, kPortBufferCount> sizes_{};
    BufferAllocator* allocator_ = nullptr;
};

// At the flow's "Init Memory" step: the sizes from StatusBinSize and the record's
// rdtResultSizeKb. false when a size is refused or an allocation failed (nothing stays
// allocated then).
bool AllocPortBuffers(PortRunRecord& record, std::int32_t statusBinSizeMb,
                      BufferAllocator& allocator = SystemBufferAllocator());
void FreePortBuffers(PortRunRecord& record) noexcept;

}  // namespace fabtool::engine
