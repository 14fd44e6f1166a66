#include "NamespaceFaults.h"

#include "simdrive/NvmeCommand.h"

namespace simdrive {
namespace {

constexpr std::size_t kSector = 512;

bool Covers(std::uint64_t lba, std::uint32_t count, std::uint64_t at) { return at >= lba && at - lba < count; }

// A changed byte in the middle of the sector: what a bit flip that escaped the drive's ECC
// looks like to the host.
void Corrupt(std::span<std::uint8_t> out, std::uint64_t lba, std::uint64_t at) {
    const std::size_t offset = static_cast<std::size_t>(at - lba) * kSector + kSector / 2;
    if (offset < out.size()) out[offset] ^= 0x5A;
}

}  // namespace

std::uint32_t ApplyNamespaceReadFaults(const FaultSettings& faults, SpentNamespaceFaults& spent, std::uint64_t lba,
                                       std::uint32_t count, std::span<std::uint8_t> out) {
    for (std::uint64_t at : faults.readFailOnce)
        if (Covers(lba, count, at) && spent.readFails.insert(at).second) return status::kUnrecoveredReadError;
    for (std::uint64_t at : faults.corruptOnce)
        if (Covers(lba, count, at) && spent.corruptions.insert(at).second) Corrupt(out, lba, at);
    for (std::uint64_t at : faults.corruptAlways)
        if (Covers(lba, count, at)) Corrupt(out, lba, at);
    return status::kSuccess;
}

}  // namespace simdrive
