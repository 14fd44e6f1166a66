// Pretest step <5>: a drive that already ran its final firmware keeps its RDT record in the
// information block the earlier run wrote; the record is taken from the dumped system blocks
// instead of being read from the drive again.
#include <algorithm>
#include <cstring>
#include <span>

#include "FlowSteps.h"
#include "PortBuffers.h"
#include "Pretest.h"
#include "RdtResult.h"

namespace fabtool::engine {
namespace {

constexpr std::uint8_t kSubNoRecord = 0x2C;
constexpr std::uint8_t kSubNotFinished = 0x2B;
constexpr std::uint8_t kSubDriveInfo = 0x25;
constexpr std::uint8_t kSubProgramTime = 0x41;
constexpr std::uint8_t kSubNotPassed = 0x21;
constexpr std::size_t kSectorsPerPageAt = 67;   // drive information = the parameter table
constexpr std::size_t kRdtStartPageAt = 191;    // the page the information block's RDT section starts at
constexpr std::size_t kErrorWordAt = 10;

}  // namespace

bool CheckISPReadRDTResultForRefRDTBad(FlowContext& context, std::uint8_t dumpFlags) {
    PortRunRecord& r = context.record;
    StepRunner steps = context.Steps();
    // Bit 0: the information block was found in the dump; without it there is no record.
    if (!(dumpFlags & 0x01)) return steps.FailSub(kSubNoRecord);
    // The record's place comes from the drive's parameter table: read again when the worker takes
    // the record from the system blocks (the table the run read earlier may be another firmware's),
    // and whenever none was read.
    if (context.worker.rdtFromSysBlocks || r.lastDriveInfo[kSectorsPerPageAt] == 0 ||
        r.lastDriveInfo[kRdtStartPageAt] == 0) {
        if (!context.dll.dll_VtlDataInVendorCmdReadDriveInfo ||
            context.dll.dll_VtlDataInVendorCmdReadDriveInfo(r.libraryDrive, r.lastDriveInfo.data(), 2,
                                                            r.buffers.statusBlock()) != 1)
            return steps.FailSub(kSubDriveInfo);
    }
    const std::uint8_t* dump = r.buffers.Get(PortBuffer::DumpBuffer);
    std::uint8_t* rdt = r.buffers.Get(PortBuffer::RdtWork);
    if (!dump || !rdt) return steps.FailSub(kSubNoRecord);
    const std::size_t wanted =
        r.rdtResultSizeKb >= 160 ? static_cast<std::size_t>(r.rdtResultSizeKb) * 1024 : kRdtResultBytes;
    const std::size_t bytes = std::min(wanted, r.buffers.SizeOf(PortBuffer::RdtWork));
    const std::size_t at =
        std::size_t{r.lastDriveInfo[kSectorsPerPageAt]} * r.lastDriveInfo[kRdtStartPageAt] * 512;
    // A place the drive names outside the dump is no record, never a read past the buffer.
    if (at > r.buffers.SizeOf(PortBuffer::DumpBuffer) || bytes > r.buffers.SizeOf(PortBuffer::DumpBuffer) - at)
        return steps.FailSub(kSubNoRecord);
    std::copy_n(dump + at, bytes, rdt);
    const std::span<const std::uint8_t> record(rdt, bytes);
    if (!HasRdtSignature(record)) return steps.FailSub(kSubNoRecord);
    if (!IsRdtFinished(record)) return steps.FailSub(kSubNotFinished);
    if (r.checkRdtResult && r.checkTProg &&
        (!context.services.checkRdtProgramTime || !context.services.checkRdtProgramTime(rdt, bytes)))
        return steps.FailSub(kSubProgramTime);
    if (!IsRdtPass(record)) {
        r.rdtErrorWord = RdtWord(record, kErrorWordAt);
        return steps.FailSub(kSubNotPassed);
    }
    return true;
}

}  // namespace fabtool::engine
