/*
 * Collects a drive's RDT record in one of two ways and files a copy under the tool folder. One way
 * uses the port's device object: it loads the MPISP image where needed and gathers physical pages
 * into its own buffer. The other goes through the test library's exports: it takes the record from
 * the dumped system blocks, or has the library check the drive. Both allocate the port buffers
 * first, reset a drive that was put into MPISP and free the buffers last. They share the port's
 * run record, but the first reports failures in the worker's flow error text, the second in the
 * RDT read status.
 */
#include "RdtReadBack.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ChunkDownloads.h"
#include "FlowSteps.h"
#include "GenericHelpers.h"
#include "MpispDownload.h"
#include "NvmeController.h"
#include "PortBuffers.h"
#include "Pretest.h"
#include "results/DriveIdentifiers.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"
#include "LibraryStep.h"

namespace fabtool::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRecordBytes = kRdtResultBytes;   // 0x28000
constexpr std::size_t kFlashIdBytes = 2048;
constexpr std::size_t kDriveInfoBytes = 2048;
constexpr std::uint8_t kRdtPageMode = 0xCD;
constexpr std::size_t kSpareBytes = 512;
constexpr std::size_t kExtendedFlagAt = 2065;   // 2: the channel logs follow the record
constexpr std::size_t kFinishedAt = 8;
constexpr std::size_t kSectorsPerPageAt = 67;
constexpr std::size_t kRdtStartPageAt = 191;
// This one byte is a flat block index, not a flash address; SplitBlockIndex turns it into
// coordinates before a page can be read.
constexpr std::size_t kRdtBlockIndexAt = 35;
// The CH/CE thresholds have two possible sources, the MP information at this offset or the record
// itself at the next one; the RdtChCeThInMPInfo setting picks which is used.
constexpr std::size_t kThresholdsInMpInfo = 4128;
constexpr std::size_t kThresholdsInRecord = 16288;
constexpr std::size_t kMpispPacketBytes = 0x4000;
constexpr std::size_t kIspRevisionTail = 65536;   // the information block runs this far past "ISP Rev:"

// Tests the leading mark and nothing else: a match does not say the test finished or passed. Fewer
// than four bytes are no record.
bool IsRdt(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "RDT@", 4) == 0;
}

// A failed allocation becomes an empty result, so the dump routines can return 0 instead of
// throwing through the flow. The zero fill matters too: pages that are never read show up as zeros
// in the written dump.
std::optional<Bytes> ZeroedBuffer(std::size_t bytes) {
    try {
        return Bytes(bytes, 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::filesystem::path ToolPath(const FlowContext& context, const std::string& stored) {
    return platform::HostPath(context.settings.toolFolder, stored);
}

// Errors from both calls are dropped, so a dump that cannot be written never changes the outcome
// of the read.
void WriteWhole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    (void)platform::WriteFileAtomic(path, bytes);
}

// The dump of a record and, for the extended record, its channel logs.
void WriteRdtDump(FlowContext& context, std::span<const std::uint8_t> buffer) {
    WriteWhole(ToolPath(context, "RDT File\\" + RdtFileSerial(context) + "_RDT.bin"), buffer);
    // The logs lie behind the record, so they are split out only when the configured size reaches
    // past the threshold; DumpCrlcLogs still checks that each one fits.
    if (context.settings.system.ChannelFW2 && context.record.rdtResultSizeKb > kCrlcLogsAboveKb)
        DumpCrlcLogs(context, buffer);
}

// A flat system-block index in flash coordinates by the drive information's planes (byte 19),
// channels (20), channels x ways (22) and dies per CE (23): channel fastest, then way, plane,
// FBlock. Nothing when one of them is 0.
struct BlockPlace {
    // Values are given by position, and the last four share a type: reordering the members would
    // swap coordinates without a compile error.
    std::uint16_t block;
    std::uint8_t plane, channel, ce, die;
};
std::optional<BlockPlace> SplitBlockIndex(std::uint32_t index, std::span<const std::uint8_t> info) {
    const std::uint32_t planes = info[19], channels = info[20], interleaves = info[22], dies = info[23];
    if (!planes || !channels || !interleaves || !dies) return std::nullopt;
    // Example with 2 planes, 4 channels, 8 interleaves and 2 dies: index 29 leaves 29 % 16 = 13,
    // so the FBlock is 1, the plane 13 / 8 = 1, the channel 5 % 4 = 1 and the way 5 / 4 = 1. That
    // way is CE 0, die 1, because the die counts faster than the CE.
    const std::uint32_t inFBlock = index % (interleaves * planes);
    const std::uint32_t way = (inFBlock % interleaves) / channels;
    return BlockPlace{static_cast<std::uint16_t>(index / (interleaves * planes)), static_cast<std::uint8_t>(inFBlock / interleaves),
                      static_cast<std::uint8_t>((inFBlock % interleaves) % channels), static_cast<std::uint8_t>(way / dies),
                      static_cast<std::uint8_t>(way % dies)};
}

// The pages of a read: each lands behind the last with its spare sector, which the next page
// overwrites, so the buffer holds one page and one sector more than the pages it collects.
class PageCollector {
public:
    // The buffer must hold keep + pageBytes + kSpareBytes. It is held by reference, so it must
    // outlive the collector and must not be resized while pages are read.
    PageCollector(VX4810QT& device, Bytes& buffer, std::size_t keep, std::size_t pageBytes, std::uint8_t mode)
        : device_(device), buffer_(buffer), keep_(keep), page_(pageBytes), mode_(mode) {}

    // Another page is read while the kept bytes are not all filled; the buffer's slack of one
    // page and its spare sector takes a last page that runs past them.
    bool Room() const { return filled_ < keep_; }
    bool Read(const BlockPlace& at, std::uint32_t page) {
        // With a buffer of the size the callers allocate, Room alone keeps the read inside it; the
        // size test guards any other buffer. The page limit protects the cast to 16 bits below.
        if (!Room() || page > 0xFFFF || filled_ + page_ + kSpareBytes > buffer_.size()) return false;
        auto into = std::span(buffer_).subspan(filled_, page_ + kSpareBytes);
        // This call reports success as 1, while ReadFlashId and ReadDriveInfo on the same object
        // report it as 0; the comparisons are not interchangeable.
        if (device_.ReadPhysicalPage(into, at.block, static_cast<std::uint16_t>(page), at.plane, 0, at.channel, at.ce,
                                     at.die, mode_) != 1)
            return false;
        // Moves on by the page without its spare sector, which is how the next page comes to
        // overwrite it. After a failed read the position stays where it was.
        filled_ += page_;
        return true;
    }
    std::size_t filled() const { return filled_; }

private:
    VX4810QT& device_;
    Bytes& buffer_;
    std::size_t keep_;
    std::size_t page_;
    std::uint8_t mode_;
    // Page bytes collected so far, spare sectors not counted; also the offset the next page goes
    // to. It can end above keep_ when the last page runs past it.
    std::size_t filled_ = 0;
};

// The drive information of a dump routine and the page size it gives. A page size of 0, or one
// the record's buffer cannot take, is refused: the reads are counted by it.
struct DumpGeometry {
    Bytes info = Bytes(kDriveInfoBytes, 0);
    std::size_t pageBytes = 0;
};
std::optional<DumpGeometry> ReadDumpGeometry(VX4810QT& device) {
    DumpGeometry g;
    if (device.ReadDriveInfo(g.info) != 0) return std::nullopt;
    // The sector count is one byte, so a page is at most 255 * 512 = 130560 bytes, which bounds
    // the slack the callers add to their buffers.
    g.pageBytes = static_cast<std::size_t>(g.info[kSectorsPerPageAt]) * 512;
    if (g.pageBytes == 0) return std::nullopt;
    return g;
}

// Rounds up, so a partly used last page is counted. For the 163840-byte record, 16384-byte pages
// give 10, and 18432-byte pages give 9, since 8 would hold only 147456 bytes.
std::size_t PagesFor(std::size_t bytes, std::size_t pageBytes) { return (bytes + pageBytes - 1) / pageBytes; }

// The format must take exactly two integers, the first two report bytes; a null report prints as
// zeros. Bytes 0x05 and 0x1A turn "Tran Adj Fail(0x%.2X/0x%.2X)" into "Tran Adj Fail(0x05/0x1A)".
std::string StatusText(const char* format, const std::uint8_t* report) {
    char text[96];
    std::snprintf(text, sizeof text, format, report ? report[0] : 0, report ? report[1] : 0);
    return text;
}

}  // namespace

// The result is never below one whole record, so callers may copy kRecordBytes from a buffer of
// this size. A setting of 100 gives 102400 bytes and is raised to 163840; a negative one counts as
// 0 and is raised likewise.
std::size_t RdtReadBytes(std::int32_t kb) {
    const std::size_t bytes = static_cast<std::size_t>(std::max(kb, 0)) * 1024;
    return std::clamp(bytes, kRecordBytes, kLargestRdtReadBytes);
}

void MakeRdtVersionText(PortRunRecord& record, std::span<const std::uint8_t> rdt) {
    // Too short an input leaves the earlier version text in place rather than clearing it.
    if (rdt.size() < 8) return;
    CopyText(record.rdtReadStatus.versionText, MakeRdtVersionText(rdt));
}

// The serial the device object reports comes first, and the one stored in the record stands in
// when that is empty. NVMe pads serials with blanks, so trailing ones are cut before the text
// becomes part of a file name.
std::string RdtFileSerial(const FlowContext& context) {
    const PortRunRecord& record = context.record;
    std::string serial = record.device ? record.device->IdentitySerial() : std::string();
    if (serial.empty()) serial = std::string(TextOf(record.deviceSerial));
    while (!serial.empty() && serial.back() == ' ') serial.pop_back();
    return SafeFileNamePart(serial);
}

void DumpCrlcLogs(FlowContext& context, std::span<const std::uint8_t> buffer) {
    const std::string serial = RdtFileSerial(context);
    for (int channel = 0; channel < kCrlcChannels; ++channel) {
        const std::size_t at = kRecordBytes + static_cast<std::size_t>(channel) * kCrlcLogBytes;
        // Logs are stored one after another by channel, so the first that does not fit whole ends
        // the loop; a shorter read gives fewer files, never a cut one.
        if (at + kCrlcLogBytes > buffer.size()) return;
        WriteWhole(ToolPath(context, "RDT File\\" + serial + "_CH" + std::to_string(channel) + "_CRLC_log.bin"),
                   buffer.subspan(at, kCrlcLogBytes));
    }
}

// Reads the record from block 0, beginning at the page the drive information names. Returns 1 on
// success and 0 on failure. A failed page ends the read, and the port's stored record is replaced
// only after the signature is found.
int DumpRdtResultInRom(FlowContext& context) {
    PortRunRecord& record = context.record;
    if (!record.device) return 0;
    // Without readable drive information there is no page size and no start page: the read
    // fails rather than collecting pages from wherever zeros point.
    const auto geometry = ReadDumpGeometry(*record.device);
    if (!geometry) return 0;
    const std::size_t keep = RdtReadBytes(record.rdtResultSizeKb);
    // One page and one spare sector more than is kept, because the last page may start just below
    // the limit. With 163840 bytes kept and 18432-byte pages, the ninth starts at 147456 and ends
    // with its spare at 166400.
    auto buffer = ZeroedBuffer(keep + geometry->pageBytes + kSpareBytes);
    if (!buffer) return 0;
    PageCollector pages(*record.device, *buffer, keep, geometry->pageBytes, kRdtPageMode);
    const BlockPlace block0{0, 0, 0, 0, 0};
    std::uint32_t page = geometry->info[kRdtStartPageAt];
    for (std::size_t n = PagesFor(kRecordBytes, geometry->pageBytes); n > 0; --n)
        if (!pages.Read(block0, page++)) return 0;
    if ((*buffer)[kExtendedFlagAt] == 2)
        for (std::size_t n = (keep - pages.filled()) / geometry->pageBytes; n > 0; --n)
            if (!pages.Read(block0, page++)) return 0;
    if (!IsRdt(*buffer)) return 0;
    std::copy_n(buffer->begin(), kRecordBytes, record.rdtResult.begin());
    MakeRdtVersionText(record, *buffer);
    WriteRdtDump(context, std::span(*buffer).first(keep));
    return 1;
}

// Reads the record from the save block named by the drive information, from page 0 on. Unlike
// DumpRdtResultInRom it checks the signature after the first page and accepts a failed later page,
// provided the whole record has been collected by then.
int DumpRdtResultRdt(FlowContext& context) {
    PortRunRecord& record = context.record;
    if (!record.device) return 0;
    const auto geometry = ReadDumpGeometry(*record.device);
    if (!geometry) return 0;
    const auto block = SplitBlockIndex(geometry->info[kRdtBlockIndexAt], geometry->info);
    if (!block) return 0;
    const std::size_t keep = RdtReadBytes(record.rdtResultSizeKb);
    auto buffer = ZeroedBuffer(keep + geometry->pageBytes + kSpareBytes);
    if (!buffer) return 0;
    PageCollector pages(*record.device, *buffer, keep, geometry->pageBytes, kRdtPageMode);
    // A save block without the record is no record read.
    if (!pages.Read(*block, 0) || !IsRdt(*buffer)) return 0;
    // Set before the remaining pages are read, so the version text stays even when the record then
    // turns out too short.
    MakeRdtVersionText(record, *buffer);
    const std::size_t recordPages = PagesFor(kRecordBytes, geometry->pageBytes);
    // Page 0 is already in, so this number also equals the count of pages collected, which is what
    // the comparison with recordPages relies on.
    std::uint32_t page = 1;
    while (pages.Room()) {
        // Both bytes lie inside the record, so they can be trusted only once its pages are in. The
        // pages behind it are read only for an extended record whose finished byte is 1; otherwise
        // the rest of the dump stays zero.
        if (page == recordPages && !((*buffer)[kExtendedFlagAt] == 2 && (*buffer)[kFinishedAt] == 1)) break;
        if (!pages.Read(*block, page)) break;
        ++page;
    }
    // The loop also ends on a failed read, so the length decides here: losing pages of the logs is
    // accepted, losing part of the record is not.
    if (pages.filled() < kRecordBytes) return 0;
    std::copy_n(buffer->begin(), kRecordBytes, record.rdtResult.begin());
    WriteRdtDump(context, std::span(*buffer).first(keep));
    return 1;
}

namespace {

// One read through the device object, used once: passed_ starts true, and the first failure
// settles both the result and the error text.
class FwRdtRead {
public:
    explicit FwRdtRead(FlowContext& context) : c_(context), r_(context.record) {}

    bool Run() {
        if (!r_.device) return Fail("RDT Read Flash ID fail!");
        VX4810QT& device = *r_.device;
        Bytes flashId(kFlashIdBytes, 0), info(kDriveInfoBytes, 0);
        if (device.ReadFlashId(flashId, 0) != 0) return Fail("RDT Read Flash ID fail!");
        if (device.ReadDriveInfo(info) != 0) return Fail("RDT Read Parameter table fail!");
        const std::uint8_t mode = flashId[flashid::kRunModeAt];
        // Any mode other than ISP counts here, not just the boot ROM; IntoMpisp then brings the
        // drive to ROM if it is not there yet.
        const bool dumpInRom = mode != kRunModeIsp;
        const bool throughMpisp = dumpInRom || IsRdtDrive(info);
        const bool buffers = AllocPortBuffers(r_, c_.settings.system.StatusBinSize);
        if (!buffers) Fail("RDT Memory Initial fail");
        if (throughMpisp) {
            CopyText(r_.rdtReadStatus.versionText,
                     std::string_view(reinterpret_cast<const char*>(info.data() + driveinfo::kVersionTextAt), 8));
            if (!buffers || IntoMpisp(mode)) {
                if (dumpInRom) {
                    // A drive not running ISP firmware may hold the record in either place, so the
                    // save block is tried when block 0 gives none. Only both failing is an error.
                    if (!DumpRdtResultInRom(c_) && !DumpRdtResultRdt(c_)) Fail("DumpRdtResult in ROM fail!");
                } else if (!DumpRdtResultRdt(c_)) {
                    Fail("DumpRdtResultRDT fail!");
                }
            }
            (void)device.ResetCpu(false);
        } else {
            // ISP firmware without RDT: whatever the information block holds is taken as it is.
            (void)DumpRdtResultInRom(c_);
        }
        // The returns further up all come before the allocation, so this single call serves every
        // path that reaches it.
        FreePortBuffers(r_);
        c_.Wait(200);
        return passed_;
    }

private:
    // Keeps the first text only, so a later failure cannot hide the cause. It returns false so
    // that callers can report and leave in one statement.
    bool Fail(std::string_view text) {
        if (passed_) c_.worker.flowErrorText.assign(text);
        passed_ = false;
        return false;
    }

    // A failed read yields 0xFF instead of an error of its own; the callers compare the result
    // with the mode they expect and report the mismatch.
    std::uint8_t RunMode() {
        Bytes flashId(kFlashIdBytes, 0);
        if (r_.device->ReadFlashId(flashId, 0) != 0) return 0xFF;
        return flashId[flashid::kRunModeAt];
    }

    // Brings the drive to MPISP in a fixed order: boot ROM, image download, mode check. The image
    // is sent only once the drive is seen in ROM mode, and a download that reports success must
    // still show in the run mode.
    bool IntoMpisp(std::uint8_t mode) {
        VX4810QT& device = *r_.device;
        if (mode != kRunModeRom) {
            (void)device.ResetCpu(true);
            c_.Wait(500);
            if (RunMode() != kRunModeRom) return Fail("RDT Reset to ROM mode fail!");
        }
        // The stored size is signed and comes from outside this step; a negative one becomes 0,
        // and one above kMpispImageBytes is cut to it before it sets how many bytes are read from
        // the image.
        const auto size = static_cast<std::uint32_t>(std::clamp<std::int32_t>(r_.mpispImageSize, 0, kMpispImageBytes));
        c_.DumpPortFile("MpIsp.bin", r_.mpispImage.data(), size, true);
        if (!DownloadImageByChunks(c_, r_.mpispImage.data(), size)) return Fail("RDT Download MPISP fail");
        if (RunMode() != kRunModeMpisp) return Fail("RDT Set MPISP mode fail");
        // The content is dropped. The read shows that the drive answers under MPISP before the
        // dump routines ask for the same table to find the record.
        Bytes info(kDriveInfoBytes, 0);
        if (device.ReadDriveInfo(info) != 0) return Fail("RDT Get parameter table fail");
        return true;
    }

    FlowContext& c_;
    PortRunRecord& r_;
    bool passed_ = true;
};

}  // namespace

// Whatever the run met, a pass leaves no error text behind from an earlier step, and the flow
// outcome always matches the returned value.
bool FwReadRdtResult(FlowContext& context) {
    const bool passed = FwRdtRead(context).Run();
    if (passed) context.worker.flowErrorText.clear();
    context.record.flowOutcome = passed ? FlowOutcome::Passed : FlowOutcome::Failed;
    return passed;
}

namespace {

class DllRdtRead {
public:
    explicit DllRdtRead(FlowContext& context) : c_(context), r_(context.record), dll_(context.dll) {}

    bool Run() {
        ClearPortResult(r_);
        SetRdtReadStatus(r_.rdtReadStatus, 0, 0, "", "");
        if (!AllocPortBuffers(r_, c_.settings.system.StatusBinSize)) {
            // No report block: neither the library nor the status file can be given one.
            SetRdtReadStatus(r_.rdtReadStatus, kRdtNotStarted, 0, "", "RDT Memory Initial fail");
            return false;
        }
        // The order matters: the drive is reset even after a failed read, the status file is
        // written after the reset so that a reset failure also marks it as failed, and the buffers
        // go last because the report block lives in them.
        const bool read = Read();
        Reset();
        WriteStatusDump();
        FreePortBuffers(r_);
        // A good read still fails when the reset afterwards left an error code.
        return read && r_.rdtReadStatus.errorCode == 0;
    }

private:
    std::uint8_t* report() const { return r_.buffers.statusBlock(); }
    std::uint8_t* Buf(PortBuffer which) const { return r_.buffers.Get(which); }
    DriveRef drive() const { return r_.libraryDrive; }

    // The first error code wins and later ones are ignored, which lets Reset run after a failed
    // read without replacing its cause. Always returns false, for use in a return statement.
    bool Error(std::uint8_t code, const char* format) {
        if (r_.rdtReadStatus.errorCode != 0) return false;
        r_.rdtReadStatus.errorCode = code;
        CopyText(r_.rdtReadStatus.message, StatusText(format, report()));
        return false;
    }

    template <class Fn, class... Args>
    bool Call(Fn fn, Args... args) {
        // The library's exports return nonzero for success. An export the library does not have
        // counts as a failed call, so no step is passed over silently.
        return fn && fn(args...) != 0;
    }

    bool CheckRunMode(std::uint8_t& mode) { return Call(dll_.dll_VtlPtestCheckRunMode, drive(), &mode, report()); }
    bool ReadDriveInfo(std::uint8_t* info) {
        return Call(dll_.dll_VtlDataInVendorCmdReadDriveInfo, drive(), info, std::uint32_t{4}, report());
    }

    // The drive forced back to its boot ROM and given the MPISP image in small packets through
    // the port's device object.
    bool DownloadMpisp() {
        const auto size = static_cast<std::size_t>(std::clamp<std::int32_t>(r_.mpispImageSize, 0, kMpispImageBytes));
        return DownloadMPISPBySmallPacket(c_, r_.mpispImage.data(), size, kMpispPacketBytes);
    }

    bool Read() {
        std::uint8_t mode = 0;
        if (!CheckRunMode(mode)) {
            FailLibraryStep(r_, 0x02, 0x01);
            return Error(kRdtNotStarted, "Check Run Mode Fail(0x%.2X/0x%.2X)");
        }
        c_.worker.runMode = mode;
        Bytes info(kDriveInfoBytes, 0);
        // The two flags steer the rest. ISP mode with RDT firmware keeps false/true: no
        // system-block dump, the library checks the record. ISP mode without it gives true/false:
        // the dump must find the information block. Any other mode keeps false/true but does dump,
        // and a missing block is tolerated.
        bool ispFlag = false, rdtFlag = true;
        if (mode == kRunModeIsp) {
            if (!ReadDriveInfo(info.data())) return Error(kRdtDriveInfoFailed, "Read Drive Info Fail(0x%.2X/0x%.2X)");
            if (IsRdtDrive(info)) {
                flagBit3_ = DriveInfoFlagBit3(info);
                flagBit0_ = DriveInfoFlagBit0(info);
            } else {
                ispFlag = true;
                rdtFlag = false;
            }
        }
        if (!DownloadMpisp()) return Error(kRdtMpispDownloadFailed, "Download MPISP Fail(0x%.2X/0x%.2X)");
        std::uint8_t now = 0;
        // A download that reports success is not enough: the drive must also say that it now runs
        // MPISP, since the calls below are made in that mode.
        if (!CheckRunMode(now) || now != kRunModeMpisp) {
            r_.rdtReadStatus.errorCode = kRdtNotInMpisp;
            CopyText(r_.rdtReadStatus.message, "Not MPISP Mode");
            return false;
        }
        const auto& s = c_.settings.system;
        if (s.EnRDTCHCETH && s.RdtChCeThInMPInfo) {
            // A failed read is no error here; the thresholds then keep the values they had.
            Bytes mpInfo(kMpInfoBytes, 0);
            if (ReadMpInfoFromFlash(c_, mpInfo.data(), mpInfo.size()))
                std::copy_n(mpInfo.begin() + kThresholdsInMpInfo, r_.rdtChCeThresholds.size(), r_.rdtChCeThresholds.begin());
        }
        if (s.EnableReadFlashUidInRDT && dll_.dll_VtlDataInVendorCmdReadFlashUniqueId)
            (void)dll_.dll_VtlDataInVendorCmdReadFlashUniqueId(drive(), r_.flashUniqueId.data(), 4, report());
        // In ISP mode the table was read before the download and is kept; in any other mode this
        // is the first read, made once MPISP runs.
        if (mode != kRunModeIsp && !ReadDriveInfo(info.data()))
            return Error(kRdtSysBlockDumpFailed, "Read Drive Info in not ISP mode Fail(0x%.2X/0x%.2X)");
        std::copy_n(info.begin(), r_.lastDriveInfo.size(), r_.lastDriveInfo.begin());
        bool skipCheck = false;
        if ((mode == kRunModeIsp && ispFlag) || (mode != kRunModeIsp && rdtFlag)) {
            if (!DumpFromSystemBlocks(info, rdtFlag, skipCheck)) return false;
        }
        std::uint8_t* rdt = Buf(PortBuffer::RdtWork);
        // The library check is left out when the dump gave both the revision text and a record, or
        // when a drive with ISP firmware and no RDT has the signature in the work buffer. An RDT
        // drive in ISP mode always goes through it.
        if (!skipCheck && !(IsRdt(std::span(rdt, 4)) && ispFlag) && !LibraryCheck(info)) return false;
        const std::size_t keep = std::min(RdtReadBytes(r_.rdtResultSizeKb), r_.buffers.SizeOf(PortBuffer::RdtWork));
        WriteRdtDump(c_, std::span<const std::uint8_t>(rdt, keep));
        // Has to follow the library check, which clears the start of the work buffer and has the
        // record put there anew.
        if (s.EnRDTCHCETH && !s.RdtChCeThInMPInfo)
            std::copy_n(rdt + kThresholdsInRecord, r_.rdtChCeThresholds.size(), r_.rdtChCeThresholds.begin());
        return true;
    }

    // Returns true also when no record was taken, leaving skipCheck false so that Read goes on to
    // its other tests. False means an error has already been stored.
    bool DumpFromSystemBlocks(const Bytes& info, bool rdtFlag, bool& skipCheck) {
        std::array<std::uint8_t, 256> work{};
        std::uint8_t flags = 0;
        if (!Call(dll_.dll_VtlPtestDumpSysBlock, drive(), Buf(PortBuffer::IndexBuffer), Buf(PortBuffer::DumpBuffer),
                  Buf(PortBuffer::InfoBlockBuffer), work.data(), Buf(PortBuffer::DumpAuxBuffer), &flags, report()))
            return Error(kRdtSysBlockDumpFailed, "Dump SysBlock Fail(0x%.2X/0x%.2X)");
        if (!(flags & 1)) {
            // Here the missing block is accepted, because the library check that follows can still
            // get the record.
            if (rdtFlag) return true;
            char text[48];
            std::snprintf(text, sizeof text, "Dump Info Block Fail(Flag = 0x%X)", flags);
            r_.rdtReadStatus.errorCode = kRdtSysBlockDumpFailed;
            CopyText(r_.rdtReadStatus.message, text);
            return false;
        }
        const std::uint8_t* dump = Buf(PortBuffer::DumpBuffer);
        const std::size_t dumpBytes = r_.buffers.SizeOf(PortBuffer::DumpBuffer);
        const std::size_t infoBytes =
            FindIspRevOffset(dump, dumpBytes, Buf(PortBuffer::IndexBuffer), static_cast<std::int64_t>(dumpBytes));
        const std::size_t revisionAt = infoBytes - kIspRevisionTail;
        const bool revisionFound = revisionAt + 8 <= dumpBytes && std::memcmp(dump + revisionAt, "ISP Rev:", 8) == 0;
        c_.Dump("RDT_DumpInfoBlockBuf.bin", dump, std::min(infoBytes, dumpBytes));
        // The record's place in the dump comes from the drive: it is taken only when the record
        // lies wholly inside the dump.
        const std::size_t at = static_cast<std::size_t>(info[kSectorsPerPageAt]) * info[kRdtStartPageAt] * 512;
        const std::size_t keep = std::min(RdtReadBytes(r_.rdtResultSizeKb), r_.buffers.SizeOf(PortBuffer::RdtWork));
        // Both factors are single bytes, so the offset cannot overflow: at most 255 * 255 * 512 =
        // 33292800. With 32 sectors per page and start page 64 the record begins at 1048576. A
        // record outside the dump is not an error; it is just not copied.
        if (at + keep <= dumpBytes) {
            std::uint8_t* rdt = Buf(PortBuffer::RdtWork);
            std::copy_n(dump + at, keep, rdt);
            std::copy_n(rdt, kRecordBytes, r_.rdtResult.begin());
            MakeRdtVersionText(r_, std::span<const std::uint8_t>(rdt, kRecordBytes));
            skipCheck = revisionFound && IsRdt(std::span<const std::uint8_t>(rdt, 4));
        }
        return true;
    }

    // Prepares the library's tables and then lets it judge the record. The calls build on one
    // another: the connectivity buffer goes into the CH/CE map, the map step and the conversion
    // work on the parameter table, and card mode sends that table. Moving one changes what the
    // next is given.
    bool LibraryCheck(const Bytes& info) {
        CopyText(r_.rdtReadStatus.versionText,
                 std::string_view(reinterpret_cast<const char*>(info.data() + driveinfo::kVersionTextAt), 8));
        std::uint8_t* dst = r_.driveSettingTable.data();
        std::uint8_t& word27 = dst[27 * 4];
        // Replaces bits 3 and 0 of the byte and keeps the rest: 0xFF with flag 3 set and flag 0
        // clear becomes 0xF6, then 0xFE.
        word27 = static_cast<std::uint8_t>((word27 & ~0x09) | (flagBit3_ ? 0x08 : 0) | (flagBit0_ ? 0x01 : 0));
        std::uint8_t* pt = r_.paramTable.data();
        std::array<std::uint8_t, 512> gpio{};
        std::array<std::uint8_t, 1024> connect{};
        if (!Call(dll_.dll_VtlPtestChkGPIOSetting, drive(), dst, gpio.data(), std::uint32_t{1}, report()))
            return Error(kRdtGpioFailed, "Check GPIO Setting Fail(0x%.2X/0x%.2X)");
        if (!Call(dll_.dll_VtlPtestFlashConnectivityTest, drive(), dst, connect.data(), std::uint32_t{2}, report()))
            return Error(kRdtConnectivityFailed, "Check Flash Connectivity Fail(0x%.2X/0x%.2X)");
        if (!Call(dll_.dll_VtlPtestSetChCeMap, drive(), dst, connect.data(), pt, report()))
            return Error(kRdtChCeMapFailed, "Gen CH/CE Map Fail(0x%.2X/0x%.2X)");
        if (!Call(dll_.dll_VtlPtestTranDriveSettingTableToParamTable, drive(), dst, pt, report()))
            return Error(kRdtParamTableFailed, "Gen Database to Parameter Fail(0x%.2X/0x%.2X)");
        const std::size_t seedBytes = static_cast<std::size_t>(std::clamp<std::int32_t>(r_.seedTableSize, 0, 8192));
        // Card mode is given whole sectors, so the sum is rounded up: 9000 bytes become 18
        // sectors, or 9216 bytes, with zeros behind the data. The seed table follows the parameter
        // table directly, without alignment.
        const std::size_t sectors = (seedBytes + kParamTableBytes + 511) / 512;
        Bytes card(sectors * 512, 0);
        std::copy(r_.paramTable.begin(), r_.paramTable.end(), card.begin());
        std::copy_n(r_.seedTable.begin(), seedBytes, card.begin() + kParamTableBytes);
        if (!Call(dll_.dll_VtlPtestSetCardMode, drive(), card.data(), static_cast<std::uint32_t>(sectors), report()))
            return Error(kRdtCardModeFailed, "Set Card Mode Fail(0x%.2X/0x%.2X)");
        Bytes window(2560, 0);
        if (!Call(dll_.dll_VtlPtestTranAdj, drive(), window.data(), pt, dst, report()))
            return Error(kRdtTranAdjFailed, "Tran Adj Fail(0x%.2X/0x%.2X)");
        std::uint8_t* rdt = Buf(PortBuffer::RdtWork);
        // Wipes a signature that the system-block dump may have left, so the old bytes cannot be
        // mistaken for the record the library is about to deliver.
        std::fill_n(rdt, std::min<std::size_t>(1024, r_.buffers.SizeOf(PortBuffer::RdtWork)), std::uint8_t{0});
        if (!Call(dll_.dll_VtlPtestCheckRDTReport, drive(), rdt, Buf(PortBuffer::TotalBlockStatus), pt,
                  static_cast<void*>(r_.seedTable.data()), report())) {
            // The library judged the record: its own sub code says why, for the page's text.
            r_.rdtReadStatus.errorCode = kRdtReportCheckFailed;
            r_.rdtReadStatus.librarySubCode = report()[1];
            return false;
        }
        // Reached only when the library accepts the record; this also replaces bytes the
        // system-block dump may have stored there without a signature check.
        std::copy_n(rdt, kRecordBytes, r_.rdtResult.begin());
        return true;
    }

    void Reset() {
        if (!Call(dll_.dll_VtlPtestResetDrive, drive(), std::uint8_t{0}, report()))
            Error(kRdtResetFailed, "Reset CPU Fail(0x%.2X/0x%.2X)");
    }

    // A failed run gets a file of its own by drive serial, while passing runs share one name and
    // overwrite each other. The report block must still be allocated here.
    void WriteStatusDump() {
        const bool failed = r_.rdtReadStatus.errorCode != 0;
        const std::string name = failed ? RdtFileSerial(c_) + "_Fail_Status.bin" : std::string("Status.bin");
        WriteWhole(ToolPath(c_, "RDT File\\DBG\\" + name),
                   std::span<const std::uint8_t>(report(), r_.buffers.SizeOf(PortBuffer::StatusBlock)));
    }

    FlowContext& c_;
    PortRunRecord& r_;
    const TestLibraryExports& dll_;
    // Both stay 0 unless the drive was found in ISP mode with RDT firmware; LibraryCheck then
    // clears the two bits in the drive setting table.
    int flagBit3_ = 0;
    int flagBit0_ = 0;
};

}  // namespace

// The cause of a failure is left in the RDT read status, not in the worker's flow error text that
// FwReadRdtResult uses.
bool DllCheckRdtResult(FlowContext& context) {
    const bool passed = DllRdtRead(context).Run();
    context.record.flowOutcome = passed ? FlowOutcome::Passed : FlowOutcome::Failed;
    return passed;
}

}  // namespace fabtool::engine
