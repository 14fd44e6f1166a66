#pragma once
// Where a flat system-block index of a drive's parameter table lies on the flash. The run's
// flows, the ID-table page and the bad-block window all read the table's block list through
// this one split.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace fabtool::engine {

// Parameter-table bytes the split reads.
inline constexpr std::size_t kFlashIndexPlanes = 19;
inline constexpr std::size_t kFlashIndexChannels = 20;
inline constexpr std::size_t kFlashIndexInterleaves = 22;   // channels x interleaves
inline constexpr std::size_t kFlashIndexDiesPerCe = 23;

// Channel fastest, then interleave (CE and die), plane and FBlock.
struct SystemBlockPlace {
    std::uint32_t fblock = 0, plane = 0, interleave = 0, channel = 0, ce = 0, die = 0;
};

// By the table's planes, channels, channels x interleaves and dies per CE; nothing when one of
// them is 0 (they divide) or the table is too short to hold them.
inline std::optional<SystemBlockPlace> SplitFlashBlockIndex(std::uint32_t index, std::span<const std::uint8_t> table) {
    if (table.size() <= kFlashIndexDiesPerCe) return std::nullopt;
    const std::uint32_t planes = table[kFlashIndexPlanes], channels = table[kFlashIndexChannels],
                        interleaves = table[kFlashIndexInterleaves], dies = table[kFlashIndexDiesPerCe];
    if (!planes || !channels || !interleaves || !dies) return std::nullopt;
    SystemBlockPlace place;
    place.fblock = index / (interleaves * planes);
    const std::uint32_t r = index % (interleaves * planes);
    place.plane = r / interleaves;
    const std::uint32_t r2 = r % interleaves;
    place.interleave = r2 / channels;
    place.channel = r2 % channels;
    place.ce = place.interleave / dies;
    place.die = place.interleave % dies;
    return place;
}

}  // namespace fabtool::engine
