#pragma once
// QC of a finished drive: what it reports about itself (identify data, drive information, the
// MP-information record with its light-switch image) against the configuration. The first
// mismatch leaves its sub code in the record and its text in the worker's QC message; QC never
// writes to the drive. DoQc and DoRdtQc are the steps of FlowSteps.h.
#include <cstdint>

#include "FlowContext.h"

namespace fabtool::engine {

inline constexpr std::uint8_t kQcMajor = 0x62;

// The QC-only job of a port: the flash-id block must show the drive in ISP mode, then DoQc.
bool QcOnlyFlow(FlowContext& context);

// The sectors the capacity settings ask for (0: nothing to check).
std::uint64_t ExpectedDiskSectors(const settings::TestProcedureStruct& settings, int diskSizeIndex);

}  // namespace fabtool::engine
