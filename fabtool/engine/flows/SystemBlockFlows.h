#pragma once
// Service jobs on a drive's system blocks: the dump that takes them off a drive for analysis
// (through the controller's own firmware commands) and the erase that brings a drive back to a
// blank boot ROM (through the firmware commands, or the library's steps). The split of a flat
// system-block index is results/FlashBlockIndex.h.
#include <cstdint>
#include <optional>
#include <span>

#include "FlowContext.h"
#include "results/FlashBlockIndex.h"

namespace fabtool::engine {

// Drive-information bytes the system-block jobs read.
namespace sysinfo {
inline constexpr std::size_t kCes = 18;             // 0 means 1
inline constexpr std::size_t kPlanes = 19;          // 0 means 2
inline constexpr std::size_t kChannels = 20;        // 0 means 4
inline constexpr std::size_t kInterleaves = 22;     // channels x interleaves
inline constexpr std::size_t kDiesPerCe = 23;
inline constexpr std::size_t kSystemBlocks = 32;    // 8 flat indexes
inline constexpr std::size_t kMpInfoIndex = 34;
inline constexpr std::size_t kMpInfoBlock = 42;     // FBlock of the MP information for raw reads
inline constexpr std::size_t kSectorsPerPage = 67;
inline constexpr std::size_t kMpInfoPages = 72;     // 16 bits
inline constexpr std::size_t kHeaderPages = 118;    // first page of the information block's core image
}  // namespace sysinfo

// Each sets the record's flow outcome; the device-command flows leave their failure (or pass)
// text in the worker's flowErrorText.
bool FwDumpSystemBlock(FlowContext& context);
bool FwEraseSystemBlock(FlowContext& context);
// Major code 0x71 with the sub and library-API codes of the failing step.
bool DllEraseSystemBlock(FlowContext& context);

}  // namespace fabtool::engine
