#pragma once
// The steps the flows share, each built in its own module: the normal MP flow calls them, and so
// do the QC-only, RDT and device-command flows. Every step takes the port's context, leaves its
// codes in the record on failure and returns nonzero for pass.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FlowContext.h"

namespace fabtool::engine {

// ---- drive information, Zov display, trace log ----
// Opens the port's trace log and writes its identity lines (the flow's start).
void OpenPortTraceLog(FlowContext& context);
// Asks for the final device-information update (major 0x63 on failure).
bool RequestDeviceInfoUpdate(FlowContext& context);
// Reads the drive-information block once more into the record's lastDriveInfo.
bool RereadDriveInfo(FlowContext& context);
void ShowZovResult(FlowContext& context);
// The PCIe lane check of the normal run (major 0x65).
bool CheckPcieLaneWidth(FlowContext& context);

// ---- MP-information read-back and PSID ----
// The drive's MP-information page read from flash into out (size bytes).
bool ReadMpInfoFromFlash(FlowContext& context, std::uint8_t* out, std::size_t size);
bool CompareMPInfoData(FlowContext& context);
bool CompareMpInfoAndInfoBlock(FlowContext& context);
// The TCG check that the drive takes psid as its PSID.
bool CheckPsidByTcg(FlowContext& context, std::string_view psid);

// ---- QC and copy compare ----
bool DoQc(FlowContext& context);
bool DoRdtQc(FlowContext& context);
bool CopyCompare(FlowContext& context);
bool CleanCopyCompare(FlowContext& context);

// ---- namespaces and formatting ----
// Splits the drive's namespaces into an SLC part of percent and the rest.
bool SetSlcNamespacePercentage(FlowContext& context, int percent);
// The worker's own formatting of a USB-bridge drive (major 0x67, step status 8).
bool FormatInWorker(FlowContext& context);

}  // namespace fabtool::engine
