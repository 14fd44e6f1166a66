#pragma once
// The firmware's block-status scans: the original (factory-mark) scan and the erase scan, each
// run one part of FBlocks at a time after a data-out command that sets the part up. Their
// answer is one 64-byte status entry per FBlock of the part: byte channel x 16 + CE x 4 +
// plane, bit = die, set = bad, channel and CE physical.
#include <cstdint>

#include "VendorCommands.h"

namespace simdrive {

// Data-out 0x91: the 512-byte parameter sector of the next original scan.
std::uint32_t SetScanParameters(VendorContext& ctx);
// Data-out 0x92: the reference entries of the next erase scan, from the part's first FBlock.
std::uint32_t SetReferenceEntries(VendorContext& ctx);
// Data-in 0x85: the factory-marked bad blocks of the part the parameter sector names.
std::uint32_t ScanOrgBadBlock(VendorContext& ctx);
// Data-in 0x83: erases the part (CDW13 first | last << 16, mode in CDW12 bits 8..15) and
// answers the blocks that did not erase.
std::uint32_t ScanEraseBadBlock(VendorContext& ctx);

}  // namespace simdrive
