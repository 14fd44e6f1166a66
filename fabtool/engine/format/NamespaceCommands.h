#pragma once
// The NVMe namespace commands the SLC split sends through the port's controller object, the
// split's sizes, and the split itself.
#include <cstdint>
#include <span>

namespace fabtool {
class VX4807;
}

namespace fabtool::engine {

inline constexpr std::uint32_t kAllNamespacesId = 0xFFFFFFFF;
inline constexpr std::size_t kNamespaceDataBytes = 4096;
inline constexpr std::size_t kNamespaceSlcByteAt = 1024;

// Each true when the drive answered success.
bool FormatAllNamespaces(VX4807& device);
bool DetachNamespace(VX4807& device, std::uint32_t nsid);
bool AttachNamespace(VX4807& device, std::uint32_t nsid);
bool DeleteAllNamespaces(VX4807& device);
// data: the 4,096-byte namespace data structure.
bool CreateNamespace(VX4807& device, std::uint32_t nsid, std::span<const std::uint8_t> data);
bool SendVendorC0Setting(VX4807& device, std::uint8_t value);

// The creation data of one namespace: size and capacity of blocks, the SLC byte when asked.
void BuildNamespaceData(std::span<std::uint8_t, kNamespaceDataBytes> out, std::uint64_t blocks, bool slc);

struct SlcSplit {
    std::uint64_t slc = 0;
    std::uint64_t tlc = 0;
    friend bool operator==(const SlcSplit&, const SlcSplit&) = default;
};
// The sizes of the first method: a third of the SLC share (one bit per cell instead of three),
// rounded to the alignment unit when that is smaller; the TLC part rounded to 8 blocks.
// align must not be 0.
SlcSplit SplitSlcNamespace(std::uint64_t total, std::uint32_t percent, std::uint32_t align);

}  // namespace fabtool::engine
