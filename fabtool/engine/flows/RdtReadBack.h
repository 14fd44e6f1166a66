#pragma once
// The RDT read-back jobs: bringing the record the drive's reliability-test firmware left in its
// system area back into the port's record and into files, through the program's own device
// commands (FwReadRdtResult) or through the test library, which also judges the record
// (DllCheckRdtResult). What they leave is read by the RDT pages: the record's rdtResult and
// rdtReadStatus, "RDT File\<serial>_RDT.bin" and, for the extended record, the four channel logs.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "FlowContext.h"
#include "results/RdtVersionText.h"

namespace fabtool::engine {

inline constexpr std::size_t kCrlcLogBytes = 0xCC000;
inline constexpr int kCrlcChannels = 4;
// The extended record: the RDT record followed by the four channel logs (3,424 KB).
inline constexpr std::int32_t kCrlcLogsAboveKb = 3423;
inline constexpr std::size_t kLargestRdtReadBytes = 64u << 20;

// RDT read error codes of rdtReadStatus.
enum RdtReadError : std::uint8_t {
    kRdtMpispDownloadFailed = 4,
    kRdtNotInMpisp = 5,
    kRdtGpioFailed = 6,
    kRdtConnectivityFailed = 8,
    kRdtChCeMapFailed = 9,
    kRdtParamTableFailed = 10,
    kRdtCardModeFailed = 11,
    kRdtTranAdjFailed = 12,
    kRdtResetFailed = 29,
    kRdtReportCheckFailed = 32,
    kRdtDriveInfoFailed = 37,
    kRdtSysBlockDumpFailed = 38,
    // Ours: the work buffers could not be had, or the run mode could not be read; the read did
    // not start, and the page must not show it as read.
    kRdtNotStarted = 0xFF,
};

// The bytes an RDT read keeps: rdtResultSizeKb KB, never less than the record itself and never
// more than kLargestRdtReadBytes (a hand-edited size).
std::size_t RdtReadBytes(std::int32_t rdtResultSizeKb);

// The version text of the RDT record (results/RdtVersionText.h) into the record's RDT read status.
void MakeRdtVersionText(PortRunRecord& record, std::span<const std::uint8_t> rdt);

// The serial the RDT files are named by: the port's drive as the device list shows it, made safe
// for a file name.
std::string RdtFileSerial(const FlowContext& context);

// "RDT File\<serial>_CH<i>_CRLC_log.bin", i = 0..3, each 0xCC000 bytes from buffer + 0x28000 +
// i x 0xCC000. A buffer too short for a log writes none from there on.
void DumpCrlcLogs(FlowContext& context, std::span<const std::uint8_t> buffer);

// Reads the record with the drive in its ROM or MPISP firmware: from the information block's RDT
// pages (drive-information byte 191 on), block 0. 1 when a record was read and written.
int DumpRdtResultInRom(FlowContext& context);
// Reads the record with the RDT or ISP firmware running: from the RDT save block the drive
// information names (byte 35). 1 when a record was read and written.
int DumpRdtResultRdt(FlowContext& context);

bool FwReadRdtResult(FlowContext& context);
bool DllCheckRdtResult(FlowContext& context);

}  // namespace fabtool::engine
