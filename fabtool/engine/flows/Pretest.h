#pragma once
// The pretest: the library's production-test steps in their fixed order on one port's drive,
// each behind its gate, with the port's buffers and tables, its trace lines, progress texts,
// dump files and failure codes. A failure after the drive's own blocks were erased writes back
// what the system-block dump found, when the settings allow it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "BoundExports.h"
#include "FlowContext.h"
#include "PortRunRecord.h"

namespace fabtool::engine {

// What the sequence reads besides the record: System.ini and the main form's state at Start.
struct PretestSettings {
    bool swapMode = false;                  // System.ini SwapMode 1
    bool enableRestoreInfo = false;         // System.ini EnableRestoreInfo nonzero
    bool secondLayoutLargeCore1 = false;
    bool enableProductLevel = false;
    bool edition = false;                   // the Vornick edition with Ravenx and no type folder
    bool writePerformanceBoxChecked = false;   // CheckBox_TestWritePerformance visible and checked
    std::string toolFolder;                 // with its trailing separator
    std::string flashPartName;              // TestProcedureStruct FlashPartNum
    bool autoSaveRdtResult = false;         // System.ini ShowAutoSaveRDTResult and the configuration's AutoSaveRDTResult
    bool rdtReportWanted = false;           // SaveBrisvelLog, EnabledPemuLog or SaveOqunLog
    bool rdtRetryAllowed = false;           // System.ini ShowRdtRetryEnable and the configuration's RdtRetryEnable
    bool vornick2 = false;                  // [OPTION] Vornick2
};

// How the sequence reaches the rest of the worker. Any member may be empty.
struct PretestServices {
    std::function<void(std::string_view line)> trace;
    std::function<void(std::string_view text, int percent)> showStep;
    std::function<void(const char* name, const std::uint8_t* data, std::size_t size)> dump;
    std::function<bool()> stopRequested;
    // The 2,048-byte flash-ID block through the port's device object.
    std::function<bool(std::uint8_t* out, std::size_t size)> readFlashId;
    // The drive's MP-information page from flash.
    std::function<bool(std::uint8_t* out, std::size_t size)> readMpInfoFromFlash;
    // Step <5>: the RDT record out of the dumped system blocks into the RDT buffer; on failure
    // the record holds the step's codes.
    std::function<bool(std::uint8_t dumpFlags)> readRdtFromSysBlocks;
    // The RDT record's judgements and report (see FlowServices).
    std::function<int(const std::uint8_t* record, std::size_t size, int kind)> classifyRdtResult;
    std::function<bool(const std::uint8_t* record, std::size_t size)> checkRdtProgramTime;
    std::function<void(const std::uint8_t* record, std::size_t size)> writeRdtReport;
};

// What the sequence leaves for the worker (and its restore).
struct PretestState {
    std::size_t infoDumpSize = 0;
    bool sysBlockDumped = false;
    bool eraseScanDone = false;
    bool rdtFromSysBlocks = false;
    bool keepRdtFromSysBlocks = false;
    std::uint8_t dumpFlags = 0;
};

inline constexpr std::uint8_t kPretestMajor = 0x30;
inline constexpr std::uint8_t kRdtCheckMajor = 0x31;
inline constexpr std::size_t kSystemDumpBytes = 16777216;

// Nonzero for pass; on failure the record holds the major, sub and API codes.
bool DllDoPretest(const TestLibraryExports& dll, PortRunRecord& record, const PretestSettings& settings,
                  const PretestServices& services, PretestState& state);

// The pretest of a port's flow: settings, services and what it leaves come from and go to the
// flow's context.
bool DllDoPretest(FlowContext& context);

// The size of the information-block image in a system dump: the offset of the "ISP Rev:" text,
// searched from where the information page puts the block, plus 64 KB. Never reads past the
// dump: a start or a step beyond it ends the search at the last 64 KB of the dump.
std::size_t FindIspRevOffset(const std::uint8_t* dump, std::size_t dumpBytes, const std::uint8_t* infoPage,
                             std::int64_t searchLimit);

// The factory bad-block status kept in the system dump, copied into the port's 256 KB table.
// The count the parameter table asks for and its place in the dump are both bounded by the
// table and the dump; returns the bytes copied.
std::size_t CopyFactoryStatus(const std::uint8_t* dump, std::size_t dumpBytes, const std::uint8_t* paramTable,
                              const std::uint8_t* infoPage, std::uint8_t* org, std::size_t orgBytes);

// The set bits (bits 0..3 of each byte) of a bad-block status table as a list of addresses:
// the count of set bits, big-endian, then one 4-byte entry per bit while the list has room
// (the 64-byte group as a big-endian 16-bit value, quarter x 16 + word, byte x 16 + bit).
// The count includes the bits no entry had room for.
void PackBadBlockAddresses(const std::uint8_t* status, std::size_t statusBytes, std::uint8_t* list,
                           std::size_t listBytes);

// Per channel/CE bad-block sums of a 2,048-byte count-information block.
void CountBadBlocksPerChCe(PortRunRecord& record, const std::uint8_t* countInfo);

}  // namespace fabtool::engine
