/*
 * Takes one drive through its production run: test firmware, pretest, ISP package, information
 * block, MP information, reset, then the optional checks. DllInitialFlow drives a NormalFlow
 * object, whose Steps stops at the first failure and whose Close then shows the result, saves the
 * status report and frees the buffers, whatever the outcome. The steps share the port's run
 * record: earlier ones fill in the images, tables and MP record that later ones send, so their
 * order matters. NormalFlow sets the major code before it calls a step, and the step adds the sub
 * code when it fails.
 */
#include "NormalFlow.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ChunkDownloads.h"
#include "FlashTypeFromName.h"
#include "FlowSteps.h"
#include "GenericHelpers.h"
#include "LoadFirmwareImages.h"
#include "MpispDownload.h"
#include "NvmeController.h"
#include "PortResultInputs.h"
#include "Pretest.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"
#include "results/DriveIdentifiers.h"
#include "results/FinalResultText.h"
#include "results/RunLengthEncode.h"
#include "results/Sha256.h"
#include "LibraryStep.h"

namespace fabtool::engine {

namespace {

namespace fs = std::filesystem;

// Major step codes of the flow.
constexpr std::uint8_t kMajorInitMemory = 0x01, kMajorCheckSmart = 0x02, kMajorMpisp = 0x20, kMajorWdMpisp = 0x21,
                       kMajorIsp = 0x40, kMajorInfoBlock = 0x50, kMajorMpInfo = 0x51, kMajorEfuseDownload = 0x52,
                       kMajorEfuseProgram = 0x53, kMajorProductionFlag = 0x54, kMajorMpInfoCompare = 0x56,
                       kMajorReset = 0x60, kMajorIspMode = 0x61, kMajorQc = 0x62, kMajorCopyCompare = 0x64,
                       kMajorPcieLane = 0x65, kMajorPsid = 0x66, kMajorSameGrade = 0x72;

// Where the MPISP image keeps the region its digest covers and the digest itself.
constexpr std::size_t kMpispHeaderAt = 656;
// The MP information's fields this flow writes.
constexpr std::size_t kMpInfoFwRevision = 8;
constexpr std::size_t kMpInfoDownloadCount = 4878;
constexpr std::size_t kMpInfoDataTypeCode = 4944;
constexpr std::size_t kMpInfoDriveSetting = 5120;
constexpr std::size_t kMpInfoCapacityCounts = 6400;
constexpr std::size_t kMpInfoSpareCount = 6404;
constexpr std::size_t kMpInfoStartTime = 6416;
constexpr std::size_t kMpInfoSnPsid = 5088;
constexpr std::size_t kLightSwitchBytes = 4096;
// The light switch area starts 64 KiB before the end of the package; its 4096 bytes are the front
// of that stretch.
constexpr std::size_t kLightSwitchFromEnd = 65536;
// The 16-byte tag closes core 0's first 64 KiB, since 65520 + 16 = 65536.
constexpr std::size_t kRevisionTagOffset = 65520;   // of core 0, behind core 1 in the package
constexpr std::size_t kRetryTagAt = 0x11C;
// The table begins 16 bytes after the start of its tag and ends at 300 + 496 = 796, the least size
// a package needs to carry it.
constexpr std::size_t kRetryTableAt = 0x12C;
constexpr std::size_t kRetryTableBytes = 496;
constexpr std::string_view kRetryTag = "HYNIX_RRT_TAG";
constexpr std::size_t kBootIspPartBytes = 16384;
constexpr std::size_t kSwapWorkBytes = 6 * 1024 * 1024;
constexpr std::size_t kReportDumpBytes = 1024000;
constexpr std::size_t kPlaneStartBytes = 15;
constexpr std::uint32_t kOpRomSectors = 80;

// Low byte first: the bytes 0x34 0x12 give 0x1234.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
    // The upper bytes are widened before the shift, so a set top bit in p[3] never lands in the
    // sign of an int.
    return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
// Only the low 16 bits are stored, so a value of 65536 is written as 0.
void PutLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// The index counts 32-bit words, stored low byte first: word 26 fills bytes 104 to 107 of the
// table.
void SetDstWord(PortRunRecord& r, std::size_t word, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) r.driveSettingTable[4 * word + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Rounds up, so 513 bytes take 2 sectors; zero and negative sizes give 0.
std::uint32_t SectorsOf(std::int64_t bytes) { return bytes <= 0 ? 0u : static_cast<std::uint32_t>((bytes + 511) / 512); }

// The phases' shared bookkeeping over one context.
class Phase {
public:
    // The status-block pointer is taken once, here. A Phase must therefore be made after
    // AllocPortBuffers and be gone before FreePortBuffers.
    explicit Phase(FlowContext& context)
        : c(context), r(context.record), dll(context.dll), report(context.record.buffers.statusBlock()),
          steps(context.Steps()) {}

    // The run-mode check; false when the export is missing or fails.
    bool RunMode(std::uint8_t& mode) {
        // Cleared first because callers reuse one variable for several checks; a call that writes
        // nothing then cannot leave the earlier mode standing.
        mode = 0;
        // The library answers nonzero for success, while most device-object calls in this flow
        // answer 0 for it. Keep the two conventions apart when adding a step.
        return dll.dll_VtlPtestCheckRunMode && dll.dll_VtlPtestCheckRunMode(r.libraryDrive, &mode, report) != 0;
    }
    bool Stopped() { return c.StopRequested(); }
    // When this is true, several of the extra dump files are not written.
    bool Edition() const { return r.vornickEdition && !c.settings.typeFolderFound; }
    std::uint8_t* Buf(PortBuffer which) const { return r.buffers.Get(which); }

    FlowContext& c;
    PortRunRecord& r;
    const TestLibraryExports& dll;
    std::uint8_t* report;
    StepRunner steps;  // a failed library call, or a failure found by the flow itself
};

// The boot ISP image of the drive's ROM package; A3's (entry 2) for a value naming none.
std::size_t BootIspIndex(const PortRunRecord& r) {
    // The index is one less than the number in the package name, so romPackage 3 selects
    // BootISP_A4.
    if (r.romPackage >= 0 && r.romPackage < 4) return static_cast<std::size_t>(r.romPackage);
    return 2;
}

// The ISP package as the image set sized it, never more than the record's buffer holds.
std::size_t PackageBytes(const PortRunRecord& r) {
    // The size is raised to 0 before the cast: a negative value turned into size_t would be huge,
    // and the minimum would then let the whole buffer through.
    return std::min<std::size_t>(static_cast<std::size_t>(std::max(r.ispPackageSize, 0)), r.ispPackageImage.size());
}

bool ReadPackageFile(const fs::path& path, std::uint8_t* into, std::size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(bytes));
    return true;
}

}  // namespace

// The first match wins. An RDT run takes its own package whatever the ROM, and the authenticated
// names need both the record's flag and the setting. ROM packages 2 and 3 are decided before
// firstRomVersion is looked at, so romPackage 3 without authentication gives the A4 name even when
// firstRomVersion is set.
const char* IspPackageFileName(const FlowContext& context) {
    const PortRunRecord& r = context.record;
    if (r.programRdt) return "4810QT_RDT_Package.bin";
    if (r.fwAuthentication && context.settings.procedure.EnableFWAuth) {
        if (r.romPackage == 2) return "4810QT_ISP_Package_Auth_A3.bin";
        if (r.romPackage == 3) return "4810QT_ISP_Package_Auth_A4.bin";
        if (r.firstRomVersion) return "4810QT_ISP_Package_Auth.bin";
        return "4810QT_ISP_Package_Auth_A2.bin";
    }
    if (r.romPackage == 2) return "4810QT_ISP_Package_A3.bin";
    if (r.romPackage == 3) return "4810QT_ISP_Package_A4.bin";
    if (r.firstRomVersion) return "4810QT_ISP_Package.bin";
    return "4810QT_ISP_Package_A2.bin";
}

// Everything wanted from the firmware now on the drive is collected before the download, because
// the download resets a running drive into its boot ROM. That covers the drive information, the
// RDT decision and the old MP information with its download count.
bool DllDownloadMpisp(FlowContext& context) {
    Phase p(context);
    PortRunRecord& r = p.r;
    const settings::SYSTEM_INI& system = context.settings.system;

    // The image authenticates itself: the digest of the region its header names goes into the
    // header. A region outside the image is a broken image, never a read past it.
    const std::size_t mpispBytes =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(r.mpispImageSize, 0)), r.mpispImage.size());
    // The 48 bytes are 16 of header fields and 32 of SHA-256 digest, so the image must reach byte
    // 704. A shorter one is left without a digest.
    if (mpispBytes >= kMpispHeaderAt + 48) {
        std::uint8_t* header = r.mpispImage.data() + kMpispHeaderAt;
        const std::size_t from = Le32(header + 4), length = Le32(header + 8);
        // The length is compared with what is left after the start, so no sum can wrap where
        // size_t has 32 bits. In a 1000-byte image, start 900 and length 200 fail because 200
        // exceeds the remaining 100.
        if (from > mpispBytes || length > mpispBytes - from) {
            context.worker.flowErrorText = "MPISP image: digest region outside the image";
            return p.steps.FailHere(0x04, 0);
        }
        if (!Sha256Digest(r.mpispImage.data() + from, length, header + 16)) return p.steps.FailHere(0x04, 0);
    }

    if (r.pretestOption == 3 && system.EnabledPemuLog) {
        std::array<std::uint8_t, 2048> info{};
        if (!p.steps.CallNonZero(p.dll.dll_VtlDataInVendorCmdReadDriveInfo, 0x25, 0x1D, r.libraryDrive, info.data(), 4, p.report)) return false;
        CopyText(r.driveInfoId, std::string_view(reinterpret_cast<const char*>(info.data() + 512), 8));
    }

    p.steps.Show("Download MPISP", 0);
    p.steps.TraceStep("1", "VtlPtestCheckRunMode");
    std::uint8_t mode = 0;
    if (!p.RunMode(mode)) return p.steps.Fail(0x02, 0x01);

    if (mode == kRunModeIsp) {
        p.steps.TraceStep("1.1", "VtlPtestReadDriveInfo");
        if (!p.steps.CallNonZero(p.dll.dll_VtlPtestReadDriveInfo, 0x25, 0x1D, r.libraryDrive, r.lastDriveInfo.data(), 2, p.report)) return false;
        if (!p.Edition()) context.Dump("DumpDriveInfo.bin", r.lastDriveInfo.data(), r.lastDriveInfo.size());
        context.worker.rdtFromSysBlocks = false;
        std::vector<std::uint8_t> page(8704, 0);
        const bool pageRead = ReadMpInfoFromFlash(context, page.data(), page.size());
        // The flash page refines the decision when it could be read; otherwise the drive
        // information decides alone, and the failed read does not end the step.
        const bool rdtDrive = pageRead ? IsRdtDrive(r.lastDriveInfo, page) : IsRdtDrive(r.lastDriveInfo);
        if (!rdtDrive) {
            // The drive keeps no RDT firmware results: the pretest takes them from the dumped
            // system blocks.
            if (r.pretestOption == 3) r.pretestOption = 2;
            SetDstWord(r, 26, 1);
            r.checkRdtResult = 0;
            context.worker.rdtFromSysBlocks = true;
        }
        // A run told to keep the RDT result takes this path even when the drive was recognised as
        // an RDT drive.
        if (r.keepRdtResult) context.worker.rdtFromSysBlocks = true;
        p.steps.TraceStep("2", "VtlDataInVendorCmdReadGlobEraseCnt");
        std::array<std::uint8_t, 512> counts{};
        if (!p.steps.CallNonZero(p.dll.dll_VtlDataInVendorCmdReadGlobEraseCnt, 0x03, 0x02, r.libraryDrive, counts.data(), 1, p.report)) return false;
    } else {
        context.worker.keepRdtFromSysBlocks = r.keepRdtResult != 0;
        if (r.keepRdtResult && system.SecondFirmwareLayout) {
            SetDstWord(r, 26, 1);
            r.pretestOption = 2;
        }
    }

    // A drive whose MP information cannot be read counts its downloads from 0.
    r.downloadCount = 0;
    // Set again only by a successful read, so a record left from an earlier drive cannot be taken
    // for this one.
    r.mpInfoReadBackValid = false;
    if (r.device && r.device->ReadMpInfo(r.mpInfoReadBack) == 0) {
        r.mpInfoReadBackValid = true;
        if (!p.Edition()) {
            context.Dump("DumpMPInfo.bin", r.mpInfoReadBack.data(), r.mpInfoReadBack.size());
            context.Dump("DumpLightSwitch.bin", r.mpInfoReadBack.data(), kLightSwitchBytes);
            context.Dump("DumpDriveSettingTable.bin", r.mpInfoReadBack.data() + kMpInfoDriveSetting, 1024);
        }
        // This is the count as the drive holds it. DllDownloadIsp adds one to it before it goes
        // into the new record.
        r.downloadCount = Le16(r.mpInfoReadBack.data() + kMpInfoDownloadCount);
    }

    p.steps.TraceStep("3", "DownloadMPISPBySmallPacket");
    // The 16384-byte packets are 32 sectors each. The helper has already set the sub code when it
    // returns false.
    if (!DownloadMPISPBySmallPacket(context, r.mpispImage.data(), mpispBytes, 16384)) return false;
    context.Dump("downloadMPISP.bin", r.mpispImage.data(), mpispBytes);

    p.steps.TraceStep("4", "VtlPtestCheckRunMode");
    // The mode is asked again because an accepted download does not prove that the new firmware is
    // running.
    if (!p.RunMode(mode)) return p.steps.Fail(0x02, 0x01);
    if (mode != kRunModeMpisp) return p.steps.Fail(0x05, 0x01);
    return true;
}

// Builds the package in the record's buffer and then sends it. The layers go on in order: package
// file, firmware revision, retry table, light switch. The light switch is copied from the MP
// record, so it has to follow the revision step, which writes byte 8 of that record.
bool DllDownloadIsp(FlowContext& context) {
    Phase p(context);
    PortRunRecord& r = p.r;
    const FlowSettings& s = context.settings;
    const std::size_t packageBytes = PackageBytes(r);
    const std::size_t core0 = static_cast<std::size_t>(std::max(r.ispCore0Size, 0));
    const std::size_t core1 = static_cast<std::size_t>(std::max(r.ispCore1Size, 0));

    const fs::path path =
        platform::HostPath(s.toolFolder, std::string(images::kExportFolder) + "\\" + IspPackageFileName(context));
    // Without an exported package file the image already in the record is sent, and the revision,
    // download count and start time in the MP record stay as they are.
    if (fs::exists(path)) {
        const std::size_t wanted = std::min(core0 + core1, r.ispPackageImage.size());
        if (!ReadPackageFile(path, r.ispPackageImage.data(), wanted)) {
            context.worker.flowErrorText = "Cannot read " + path.string();
            return p.steps.FailHere(0x16, 0x16);
        }
        // The revision field sits in core 0's version tag; a package too short to hold it
        // keeps the revision the run started with.
        const std::size_t field = core1 + kRevisionTagOffset;
        // With a core 1 of 131072 bytes the field starts at 196592, and the package must be at
        // least 196608 bytes long to hold it.
        if (field + 16 <= packageBytes) {
            std::memcpy(r.fwRevisionFull, r.ispPackageImage.data() + field, 16);
            r.fwRevisionFull[16] = '\0';
            std::memcpy(r.fwRevisionText, r.fwRevisionFull, 8);
            r.fwRevisionText[8] = '\0';
        }
        const std::string_view configured = TextOf(s.procedure.FWRevision);
        // A configured revision replaces the first 8 characters only. A shorter one is filled up
        // with zero bytes, so four characters are followed by four zeros, and the second half of
        // the full revision stays as the package had it.
        if (!configured.empty()) {
            char revision[8];
            std::fill(std::begin(revision), std::end(revision), '\0');
            std::copy_n(configured.begin(), std::min<std::size_t>(configured.size(), 8), revision);
            std::memcpy(r.fwRevisionText, revision, 8);
            r.fwRevisionText[8] = '\0';
            std::memcpy(r.fwRevisionFull, revision, 8);
        }
        // Byte 8 of the light switch area is the revision's place in the MP record too. An RDT
        // package gets no light switch copied over it below, so for that package this is the write
        // that sets the revision there.
        if (packageBytes >= kLightSwitchFromEnd)
            std::memcpy(r.ispPackageImage.data() + packageBytes - kLightSwitchFromEnd + 8, r.fwRevisionText, 8);
        // The full revision goes back into the tag, so that a configured revision and the one
        // inside the package agree.
        if (field + 16 <= packageBytes) std::memcpy(r.ispPackageImage.data() + field, r.fwRevisionFull, 16);
        std::memcpy(r.mpInfoRecord.data() + kMpInfoFwRevision, r.fwRevisionText, 8);
        r.downloadCount += 1;
        PutLe16(r.mpInfoRecord.data() + kMpInfoDownloadCount, static_cast<std::uint32_t>(r.downloadCount));
        const platform::LocalTime& t = r.startTime;
        char stamp[32];
        // Year, month, day, hour and minute make 12 digits, so the zeroed 16-byte field ends in
        // four zero bytes.
        std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute);
        std::fill_n(r.mpInfoRecord.data() + kMpInfoStartTime, 16, std::uint8_t{0});
        std::memcpy(r.mpInfoRecord.data() + kMpInfoStartTime, stamp, std::min<std::size_t>(std::strlen(stamp), 16));
    }

    const bool hynix = images::IsHynixV6OrV7Flash(TextOf(r.flashPartName), r.ravenxEdition != 0);
    // A normal ISP for these flash types needs the retry table; an RDT package gets it only when
    // both retry settings are on.
    if (hynix && (!r.programRdt || (s.system.ShowRdtRetryEnable && s.procedure.RdtRetryEnable))) {
        // The size test comes first and keeps the tag compare and the copy inside the package.
        // Without the tag the place is not known to be a retry table, so the step fails rather
        // than overwrite it.
        if (packageBytes < kRetryTableAt + kRetryTableBytes ||
            std::memcmp(r.ispPackageImage.data() + kRetryTagAt, kRetryTag.data(), kRetryTag.size()) != 0)
            return p.steps.FailHere(0x4A, 0);
        std::memcpy(r.ispPackageImage.data() + kRetryTableAt, r.newRetryTable.data(), kRetryTableBytes);
    }

    // The light switch goes into its area at the end of core 0; a package too small to have
    // that area cannot be sent.
    if (!r.programRdt) {
        if (packageBytes < kLightSwitchFromEnd) {
            context.worker.flowErrorText = "ISP package too small for its light switch";
            return p.steps.FailHere(0x16, 0x16);
        }
        std::memcpy(r.ispPackageImage.data() + packageBytes - kLightSwitchFromEnd, r.mpInfoRecord.data(),
                    kLightSwitchBytes);
    }

    p.steps.TraceStep("1", "VtlPtestDownloadIsp");
    p.steps.Show("Download Isp", 75);
    const std::size_t dumped = std::min(core0 + core1, r.ispPackageImage.size());
    context.Dump("downloadISP.bin", r.ispPackageImage.data(), dumped);
    if (!r.programRdt && dumped >= kLightSwitchFromEnd)
        context.Dump("downloadLSinISP.bin", r.ispPackageImage.data() + dumped - kLightSwitchFromEnd, kLightSwitchBytes);
    if (!p.steps.CallNonZero(p.dll.dll_VtlPtestDownloadIsp, 0x16, 0x16, r.libraryDrive, r.ispPackageImage.data(), static_cast<std::uint32_t>(packageBytes / 512), r.paramTable.data(), 0, p.report)) return false;
    // A stop request turns a finished step into false without setting a sub code. Several of the
    // steps below end in the same way.
    return !p.Stopped();
}

namespace {

// A package whose boot ISP the run did not load (A4 is loaded only with EnableBootISPA4) fails
// the step that would write it: another package's boot ISP would not start on this ROM.
bool BootIspLoaded(Phase& p, std::uint8_t sub) {
    // The caller passes the sub code of the library call the missing image would have fed: 0x1B
    // for the swap, 0x1A for the generated block.
    const std::size_t index = BootIspIndex(p.r);
    if (p.r.bootIspSizes[index] > 0) return true;
    const std::string text = "BootISP_A" + std::to_string(index + 1) + " not loaded";
    p.c.Trace("       " + text + "\r\n");
    p.c.ShowStepStatus(text, 80, 0);
    return p.steps.FailHere(sub, 0);
}

// Without the pretest the drive keeps its bad-block information: only the ISP inside its
// information block is exchanged.
bool SwapInfoBlock(Phase& p) {
    PortRunRecord& r = p.r;
    // Core 1 lies at the front of the package and core 0 behind it. Core 1 is bounded first and
    // core 0 gets at most the rest: with 256 KiB in the package and 200 KiB of core 1, a core 0
    // given as 150 KiB is cut to 56 KiB. The two can never reach past the package together.
    const std::size_t tail = std::min<std::size_t>(static_cast<std::size_t>(std::max(r.ispCore1Size, 0)),
                                                   PackageBytes(r));
    const std::size_t core0 = std::min<std::size_t>(static_cast<std::size_t>(std::max(r.ispCore0Size, 0)),
                                                    PackageBytes(r) - tail);
    if (!BootIspLoaded(p, 0x1B)) return false;
    std::vector<std::uint8_t> built, work;
    try {
        // Holds the 16 KiB boot ISP with core 1 directly behind it. A core 1 of 131072 bytes makes
        // 147456 bytes, or 288 sectors.
        built.assign(kBootIspPartBytes + tail, 0);
        work.assign(kSwapWorkBytes, 0);
    } catch (const std::bad_alloc&) {
        return p.steps.FailHere(0x18, 0);
    }
    const auto& boot = r.bootIspImages[BootIspIndex(r)];
    std::copy_n(boot.begin(), kBootIspPartBytes, built.begin());
    std::copy_n(r.ispPackageImage.begin(), tail, built.begin() + kBootIspPartBytes);

    std::uint8_t* core1 = built.data();
    std::uint32_t core1Sectors = SectorsOf(static_cast<std::int64_t>(built.size()));
    const bool tagged = PackageBytes(r) >= kRetryTableAt + kRetryTableBytes &&
                        std::memcmp(r.ispPackageImage.data() + kRetryTagAt, kRetryTag.data(), kRetryTag.size()) == 0;
    // Only a run with a type folder and a tagged package looks for the drive's own table; other
    // runs send the boot ISP and core 1 as joined above.
    if (p.c.settings.typeFolderFound && tagged) {
        // The drive's own read-retry table, from the dumped information block. Its place comes
        // from the drive's information page, so it is taken only when it lies inside the dump.
        const std::uint8_t* page = p.Buf(PortBuffer::IndexBuffer);
        const std::uint8_t* dump = p.Buf(PortBuffer::DumpBuffer);
        const std::size_t dumpBytes = r.buffers.SizeOf(PortBuffer::DumpBuffer);
        if (page && dump) {
            // The product of the two page bytes is a sector count. With 4 and 32 the block starts
            // at byte 65536 of the dump and its table at 65836.
            const std::size_t block = std::size_t{page[0x45]} * page[0x43] * 512;
            const std::size_t at = block + kRetryTableAt;
            // Both ends are checked before the tag is read, since the page bytes can name a place
            // beyond the dump. When the place or the tag does not fit, the package keeps the table
            // it already has.
            if (block + kRetryTagAt + kRetryTag.size() <= dumpBytes && at + kRetryTableBytes <= dumpBytes &&
                std::memcmp(dump + block + kRetryTagAt, kRetryTag.data(), kRetryTag.size()) == 0) {
                std::copy_n(dump + at, kRetryTableBytes, r.newRetryTable.begin());
                // The package is updated along with the record because core 1 is sent straight
                // from the package in this branch.
                std::copy_n(r.newRetryTable.begin(), kRetryTableBytes, r.ispPackageImage.begin() + kRetryTableAt);
            }
        }
        // The tagged package goes out without the boot ISP in front, so the sector count covers
        // core 1 alone.
        core1 = r.ispPackageImage.data();
        core1Sectors = SectorsOf(static_cast<std::int64_t>(tail));
    }
    std::uint16_t written = 0;
    if (!p.steps.CallNonZero(p.dll.dll_VtlPtestSwapInfoBlock, 0x1B, 0x19, r.libraryDrive, work.data(), &written, r.ispPackageImage.data() + tail, SectorsOf(static_cast<std::int64_t>(core0)), core1, core1Sectors, p.report)) return false;
    return true;
}

// A mag-table name is a file name inside the tool folder's "RDT File", nothing that leads out of it.
bool IsPlainFileName(std::string_view name) {
    // Refusing separators and the colon keeps out subfolders, absolute paths and drive letters:
    // "table.bin" passes, "a\table.bin" does not.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

// The operator's RDT mag table, "RDT File\<name>" in the tool folder, padded to whole sectors;
// nothing when the name is not a plain file name or the file cannot be read or is empty. It is
// bounded by what an information block can hold.
std::optional<std::vector<std::uint8_t>> ReadMagTable(const FlowSettings& s) {
    const std::string& name = s.form.magTableFileName;
    if (!IsPlainFileName(name)) return std::nullopt;
    auto bytes = platform::ReadFileBytes(platform::HostPath(s.toolFolder, "RDT File\\" + name), kSystemDumpBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    // The library is given sectors, so a 700-byte file grows to 1024 bytes, filled with zeros.
    bytes->resize((bytes->size() + 511) / 512 * 512, 0);
    return std::move(*bytes);
}

}  // namespace

// Four library calls in a fixed order: size the block, generate it, save it, compare its checksum.
// The plane starts from the sizing go into the generation, and the page types from the generation
// go into the saving. Without a pretest the block is not rebuilt and only the ISP in it is
// swapped.
bool DllWriteInfoBlock(FlowContext& context) {
    Phase p(context);
    PortRunRecord& r = p.r;
    const FlowSettings& s = context.settings;
    if (!r.doPretest) return SwapInfoBlock(p);

    p.steps.Show("Calculate Info Block Buf Size", 80);
    p.steps.TraceStep("1", "VtlPtestCalculateInfoBlockBufSize");
    // Two sectors to the kilobyte: 200 KB asks for 400 sectors. Below 160 KB, or without the
    // second layout, the count stays at 320.
    const std::uint32_t rdtSectors = s.system.SecondFirmwareLayout && r.rdtResultSizeKb >= 160
                                         ? static_cast<std::uint32_t>(r.rdtResultSizeKb) * 2
                                         : 320u;
    if (!BootIspLoaded(p, 0x1A)) return false;
    const std::size_t bootIndex = BootIspIndex(r);
    const auto bootBytes = static_cast<std::uint32_t>(
        std::clamp<std::int32_t>(r.bootIspSizes[bootIndex], 0, static_cast<std::int32_t>(kBootIspImageBytes)));
    const auto seedBytes = static_cast<std::uint32_t>(
        std::clamp<std::int32_t>(r.seedTableSize, 0, static_cast<std::int32_t>(r.seedTable.size())));
    const std::uint32_t core0Sectors = SectorsOf(r.ispCore0Size);
    const std::uint32_t core1Sectors = SectorsOf(r.ispCore1Size);
    std::uint32_t imageSectors = 0;
    std::uint16_t imagePages = 0;
    std::array<std::uint8_t, kPlaneStartBytes> planeStart{};
    std::uint8_t* pt = r.paramTable.data();
    bool sized = false;
    // The second form of the call takes one more argument, the 32 after the option-ROM sectors. If
    // its export is missing the plain form is used, and with neither present sized stays false and
    // the step fails.
    if (r.vornickEdition && s.system.Vornick2 && p.dll.dll_VtlPtestCalculateInfoBlockBufSize2)
        sized = p.dll.dll_VtlPtestCalculateInfoBlockBufSize2(&imageSectors, &imagePages, pt, planeStart.data(),
                                                             bootBytes, 2, seedBytes, 512, 512, 0, 512, 2, 128,
                                                             kOpRomSectors, 32, rdtSectors, core0Sectors,
                                                             core1Sectors, p.report) != 0;
    else if (p.dll.dll_VtlPtestCalculateInfoBlockBufSize)
        sized = p.dll.dll_VtlPtestCalculateInfoBlockBufSize(&imageSectors, &imagePages, pt, planeStart.data(),
                                                            bootBytes, 2, seedBytes, 512, 512, 0, 512, 2, 128,
                                                            kOpRomSectors, rdtSectors, core0Sectors, core1Sectors,
                                                            p.report) != 0;
    if (!sized) return p.steps.Fail(0x17, 0x17);

    // The library's sizes are bounded by what a drive's information block can be: the system
    // dump holds a whole one.
    std::vector<std::uint8_t> image, dataType;
    // The count is widened before the multiplication, so a large answer is measured at its true
    // size instead of wrapping below the limit.
    if (imageSectors == 0 || std::size_t{imageSectors} * 512 > kSystemDumpBytes) return p.steps.FailHere(0x18, 0);
    try {
        image.assign(std::size_t{imageSectors} * 512, 0);
    } catch (const std::bad_alloc&) {
        return p.steps.FailHere(0x18, 0);
    }
    try {
        // The extra byte keeps the vector non-empty, so its pointer is valid even for a page count
        // of 0.
        dataType.assign(std::size_t{imagePages} + 1, 0);
    } catch (const std::bad_alloc&) {
        return p.steps.FailHere(0x19, 0);
    }

    p.steps.Show("Gen Info Block Buf", 80);
    p.steps.TraceStep("2", "VtlPtestGenInfoBlockBuf");
    std::vector<std::uint8_t> magTable;
    // A table that is ticked and named must load, or the step fails; the block is not generated
    // without it. With none asked for, the library gets a null pointer and 0 sectors.
    if (s.form.magTableFileChecked && !s.form.magTableFileName.empty()) {
        auto read = ReadMagTable(s);
        if (!read) {
            context.Trace("       Load RDT File\\" + s.form.magTableFileName + " Fail\r\n");
            return p.steps.FailHere(0x1A, 0x18);
        }
        magTable = std::move(*read);
    }
    const auto magTableSectors = static_cast<std::uint32_t>(magTable.size() / 512);
    std::uint8_t* boot = r.bootIspImages[bootIndex].data();
    // The sector count is cut to what the work buffer holds: 320 sectors need 163840 bytes, and a
    // smaller buffer lowers the count.
    const std::uint32_t rdtBufferSectors = static_cast<std::uint32_t>(
        std::min<std::size_t>(std::size_t{rdtSectors} * 512, r.buffers.SizeOf(PortBuffer::RdtWork)) / 512);
    const std::uint32_t ispSectors = static_cast<std::uint32_t>(PackageBytes(r) / 512);
    auto gen = p.dll.dll_VtlPtestGenInfoBlockBuf;
    if (!gen ||
        gen(dataType.data(), planeStart.data(), image.data(), imageSectors, boot, bootBytes, pt, 2, r.seedTable.data(),
            seedBytes, p.Buf(PortBuffer::FactoryBadBlockStatus), 512, p.Buf(PortBuffer::EraseBadBlockStatus), 512,
            magTable.empty() ? nullptr : magTable.data(), magTableSectors, p.Buf(PortBuffer::TotalBlockStatus), 512,
            p.Buf(PortBuffer::BadBlockBitmap), 2,
            p.Buf(PortBuffer::TotalDiffAddrTable), 128, p.Buf(PortBuffer::InfoBlockWorkArea), kOpRomSectors,
            p.Buf(PortBuffer::RdtWork), rdtBufferSectors, r.ispPackageImage.data(), ispSectors, p.report) == 0)
        return p.steps.Fail(0x1A, 0x18);
    context.Dump("downloadBootISP.bin", boot, bootBytes);

    if (!(r.vornickEdition && r.ravenxEdition && !s.typeFolderFound)) {
        std::array<std::uint8_t, 64> code{};
        // The code takes at most 64 bytes, 4944 to 5007 of the MP record, which keeps it clear of
        // the field at 5088. An encoding that yields nothing leaves the field as it was. This has
        // to happen before DllWriteMpInfo sends the record.
        const int length = RunLengthEncode(dataType.data(), imagePages, code.data(), static_cast<int>(code.size()));
        if (length > 0)
            std::copy_n(code.begin(), length, r.mpInfoRecord.begin() + kMpInfoDataTypeCode);
    }
    context.Dump("upInfoDataType.bin", dataType.data(), imagePages);
    const fs::path tableFile = platform::HostPath(s.toolFolder, std::string(images::kExportFolder) + "\\ParameterTable.bin");
    (void)platform::WriteFileAtomic(tableFile, std::span<const std::uint8_t>(r.paramTable));

    p.steps.Show("Save Info Block", 80);
    p.steps.TraceStep("3", "VtlPtestSaveInfoBlock");
    if (!p.steps.CallNonZero(p.dll.dll_VtlPtestSaveInfoBlock, 0x1B, 0x19, r.libraryDrive, dataType.data(), image.data(), imageSectors, pt, p.report)) return false;
    p.steps.TraceStep("4", "VtlPtestCompareInfoCheckSum");
    // The check uses the same image that was just saved, so the buffer must not be changed between
    // the two calls.
    if (!p.steps.CallNonZero(p.dll.dll_VtlPtestCompareInfoCheckSum, 0x28, 0x21, r.libraryDrive, pt, image.data(), imageSectors, p.report)) return false;
    context.Dump("InfoBlockBuf_new.bin", image.data(), image.size());
    return !p.Stopped();
}

bool StoreCapacityResult(FlowContext& context) {
    PortRunRecord& r = context.record;
    std::copy_n(r.chCeResult.begin(), 4, r.mpInfoRecord.begin() + kMpInfoCapacityCounts);
    // The spare count is the first capacity word minus the second: 1000 and 960 give 40. Both
    // words are also kept as they are at byte 6400.
    const std::uint32_t spare = Le16(r.chCeResult.data()) - Le16(r.chCeResult.data() + 2);
    PutLe16(r.mpInfoRecord.data() + kMpInfoSpareCount, spare);
    return true;
}

bool DllWriteMpInfo(FlowContext& context) {
    Phase p(context);
    PortRunRecord& r = p.r;
    // The capacity fields go in first, because the dump and the write below both take the record
    // as it stands. The 16 in the call is its length in sectors, 8192 bytes.
    StoreCapacityResult(context);
    p.steps.Show("Write MpInfo", 87);
    p.steps.TraceStep("1", "VtlPtestWriteMpInfo");
    context.Dump("downloadMPInfo.bin", r.mpInfoRecord.data(), r.mpInfoRecord.size());
    if (!p.Edition())
        context.Dump("downloadDriveSettingTable.bin", r.mpInfoRecord.data() + kMpInfoDriveSetting, 1024);
    if (!p.steps.CallNonZero(p.dll.dll_VtlPtestWriteMpInfo, 0x1C, 0x1A, r.libraryDrive, r.mpInfoRecord.data(), 16, r.paramTable.data(), p.report)) return false;
    return !p.Stopped();
}

bool DllResetDrive(FlowContext& context) {
    Phase p(context);
    p.steps.Show("Reset Drive", 88);
    p.steps.TraceStep("1", "VtlPtestResetDrive");
    if (!p.steps.CallNonZero(p.dll.dll_VtlPtestResetDrive, 0x1D, 0x1B, p.r.libraryDrive, 0, p.report)) return false;
    return !p.Stopped();
}

// This belongs after the reset. A drive that answers in another mode has not started the ISP just
// written, and the step fails.
bool DllCheckIspMode(FlowContext& context) {
    Phase p(context);
    p.steps.Show("Check ISP Mode", 89);
    p.steps.TraceStep("1", "VtlPtestCheckRunMode");
    std::uint8_t mode = 0;
    if (!p.RunMode(mode)) return p.steps.Fail(0x1E, 0x01);
    if (mode != kRunModeIsp) return p.steps.FailHere(0x1E, 0x01);
    return !p.Stopped();
}

void ShowFinalResult(FlowContext& context) {
    const FlowSettings& s = context.settings;
    RunEndConditions end;
    end.pcieLaneIndex = s.procedure.PCIeLaneIndex;
    // In USB-bridge mode the format has already run inside OptionalSteps, so none is announced as
    // still to come.
    end.formatAfterRun = s.form.formatChecked && s.form.formatVisible && !s.usbBridgeMode;
    // In no-reset mode a pass is not the end while any port is still marked as waiting for its
    // ISP.
    end.ispBringUpDeferred = s.MpNoResetMode() && s.masks && s.masks->DeferredIsp() != 0;
    const FinalResult result = BuildFinalResult(FinalResultInputOf(context.record, end));
    // A result without a style leaves the last status on show and the stored final text alone.
    if (result.style == FinalResultStyle::None) return;
    context.ShowStepStatus(result.text, result.Percent(), result.style == FinalResultStyle::Pass ? 1 : 0);
    if (result.storeText) CopyText(context.record.finalText, result.text);
}

namespace {

// The flow's steps up to its closing; "end" is a return with the result so far.
class NormalFlow {
public:
    explicit NormalFlow(FlowContext& context) : c_(context), r_(context.record), s_(context.settings) {}

    bool Steps();
    void Close(bool result);

private:
    void Major(std::uint8_t code) { r_.majorCode = code; }
    bool Bringup();
    bool IspAndInformation();
    bool OptionalSteps();
    bool SetPsidMsid();

    FlowContext& c_;
    PortRunRecord& r_;
    const FlowSettings& s_;
    std::vector<std::uint8_t> key_;
    // Set once the drive has accepted the PSID; it makes the QC step check it.
    bool psidSet_ = false;
    bool ended_ = false;   // the flow ends early with the result its step returned
};

// Bringup and IspAndInformation return true both to go on and to end early. Only ended_ tells the
// two apart, so it must be looked at after each of them.
bool NormalFlow::Steps() {
    if (r_.device) CopyText(r_.deviceSerial, std::string_view(r_.device->GetSerialNumber()).substr(0, 20));
    // The run works on its own copy, brought to the fixed key length: a short key is filled with
    // zeros and a long one is cut.
    key_ = s_.manufacturingKey;
    key_.resize(images::kManufacturingKeyBytes, 0);
    if (r_.traceLog) OpenPortTraceLog(c_);
    ClearPortResult(r_);
    c_.worker.rdtFromSysBlocks = false;
    c_.worker.keepRdtFromSysBlocks = false;

    c_.Trace("Step0: Init Memory\r\n");
    Major(kMajorInitMemory);
    // The buffers must exist before the first library call, since the calls take the status block
    // from them. Close frees them again, also after a failure here.
    if (!AllocPortBuffers(r_, s_.system.StatusBinSize)) {
        r_.subCode = 0x01;
        c_.ShowStepStatus("Init Memory Fail", 5, 0);
        return false;
    }
    if (c_.StopRequested()) return false;

    if (s_.procedure.EnableCheckSMART) {
        c_.Trace("Step0: Check SMART\r\n");
        Major(kMajorCheckSmart);
        std::array<std::uint8_t, 512> smart{};
        // Log page 2 is the NVMe SMART/health log, and the all-ones namespace asks for the values
        // of the whole controller.
        if (!r_.device || r_.device->GetLogPage(smart.data(), 2, 512, 0xFFFFFFFF) != 0) {
            r_.subCode = 0x4B;
            c_.ShowStepStatus("Check SMART Fail", 5, 0);
            return false;
        }
        // Data Units Written: a drive that never took a write has not been through its test.
        if (std::all_of(smart.begin() + 48, smart.begin() + 64, [](std::uint8_t b) { return b == 0; })) {
            r_.subCode = 0x4C;
            return false;
        }
    }
    if (!Bringup()) return false;
    if (ended_) return true;
    if (!IspAndInformation()) return false;
    if (ended_) return true;
    return OptionalSteps();
}

bool NormalFlow::Bringup() {
    Major(kMajorMpisp);
    std::uint8_t mode = 0;
    if (!c_.Steps().CallNonZero(c_.dll.dll_VtlPtestCheckRunMode, 0x02, 0x01, r_.libraryDrive, &mode,
                                r_.buffers.statusBlock()))
        return false;
    // This is the mode the drive arrived in, kept before any download changes it.
    c_.worker.runMode = mode;

    if (r_.vornickEdition && !r_.ravenxEdition && r_.downloadWdMpisp) {
        c_.Trace("Step0-1: Download WD MPISP\r\n");
        Major(kMajorWdMpisp);
        if (!DownloadWdMpisp(c_)) return false;
    }

    c_.Trace("Step1: Download MPISP\r\n");
    Major(kMajorMpisp);
    r_.pretestStatus = kStepStarted;
    // With neither a pretest nor an ISP to program, the test firmware is not needed, and the flow
    // goes on with what the drive is running.
    if (!r_.doPretest && !s_.procedure.ProgramISP) return true;
    // A stop request after a good download also counts as a failed bring-up.
    if (!DllDownloadMpisp(c_) || c_.StopRequested()) {
        r_.pretestStatus = kStepFailed;
        return false;
    }
    if (s_.system.DownloadMPISP) {
        ended_ = true;
        return true;
    }
    c_.Trace("Step2: Do Pretest\r\n");
    Major(kPretestMajor);
    // The call does not depend on doPretest: a run that only programs the ISP passes through it as
    // well.
    const bool pretest = DllDoPretest(c_);
    // In this mode the run ends with the pretest's own answer, good or bad.
    if (s_.system.SwapMode == 1) {
        ended_ = true;
        return pretest;
    }
    if (!pretest) {
        r_.pretestStatus = kStepFailed;
        // These runs show no final text: the operator learns of the failure here.
        if (r_.dumpSysBlockRun) c_.ShowStepStatus("Dump system block Fail", 0, 0);
        if (r_.eraseWholeCard) c_.ShowStepStatus("Erase whole card Fail", 0, 0);
        return false;
    }
    // The three special runs from here on have done their work once the pretest returns. Ending
    // now keeps the ISP and information-block steps from writing to the drive.
    if (r_.onlyCheckB1xSameGrade) {
        Major(kMajorSameGrade);
        ended_ = true;
        return true;
    }
    if (r_.dumpSysBlockRun) {
        c_.ShowStepStatus("Dump system block complete", 100, 1);
        ended_ = true;
        return true;
    }
    if (r_.eraseWholeCard) {
        c_.ShowStepStatus("Erase whole card complete", 100, 1);
        ended_ = true;
        return true;
    }
    return true;
}


// Without programIsp the whole method is skipped, including the reset, the ISP mode check, the
// PSID and the production flag.
bool NormalFlow::IspAndInformation() {
    if (!r_.programIsp) return true;
    c_.Trace("Step3: Download ISP\r\n");
    Major(kMajorIsp);
    r_.ispStatus = kStepStarted;
    if (!DllDownloadIsp(c_)) return false;

    c_.Trace("Step4: Write Info Block\r\n");
    Major(kMajorInfoBlock);
    // Without the pretest the information-block swap is all that puts the new ISP on the
    // drive: its failure fails the port as it does with the pretest.
    if (!DllWriteInfoBlock(c_)) {
        r_.ispStatus = kStepFailed;
        return false;
    }

    c_.Trace("Step5: Write MP Info\r\n");
    Major(kMajorMpInfo);
    if (!DllWriteMpInfo(c_)) {
        r_.ispStatus = kStepFailed;
        return false;
    }

    if (s_.form.downloadEfuseKey) {
        Major(kMajorEfuseDownload);
        c_.Trace("Step5.1: Download eFuse Key\r\n");
        c_.ShowStepStatus("Download eFuse Key", 88, 1);
        if (!r_.device || r_.device->DownloadEfuseKey(key_) != 0) {
            r_.subCode = 0x42;
            r_.apiCode = 0xF0;
            r_.ispStatus = kStepFailed;
            return false;
        }
        // Programming sits inside the download branch: it needs the key that was just sent, and
        // ticking it alone does nothing. Fuses cannot be set back, so the download must have
        // succeeded first.
        if (s_.form.programEfuseKey) {
            Major(kMajorEfuseProgram);
            c_.Trace("Step5.2: Program eFuse Key\r\n");
            c_.ShowStepStatus("Program eFuse Key", 88, 1);
            if (r_.device->ProgramEfuseKey() != 0) {
                r_.subCode = 0x43;
                r_.apiCode = 0xF0;
                r_.ispStatus = kStepFailed;
                return false;
            }
        }
    }

    // One setting controls two compares, the first right after the writes and the second once the
    // new ISP is running. RDT runs skip both.
    const bool compareMpInfo = s_.system.CheckMPInfoAndInfoBlockData != 0 && !r_.programRdt;
    if (compareMpInfo) {
        c_.Trace("       <3>CompareMPInfoData()\r\n");
        Major(kMajorMpInfoCompare);
        if (!CompareMPInfoData(c_)) return false;
    }

    if (s_.MpNoResetMode()) {
        c_.ShowStepStatus("Prepare to bring up ISP ", 90, 1);
        // The mark is what ShowFinalResult reads through the deferred mask. The pass is recorded
        // here because ending early skips OptionalSteps, where it is otherwise set.
        if (s_.masks) s_.masks->MarkDeferredIsp(r_.portIndex);
        r_.resultWord = kResultPassed;
        ended_ = true;
        return true;
    }

    c_.Trace("Step6: Reset CPU\r\n");
    Major(kMajorReset);
    if (!DllResetDrive(c_)) {
        r_.ispStatus = kStepFailed;
        return false;
    }
    c_.Trace("Step7: Check If ISP Mode\r\n");
    Major(kMajorIspMode);
    r_.ispModeStatus = kStepStarted;
    if (!DllCheckIspMode(c_)) {
        r_.ispModeStatus = kStepFailed;
        return false;
    }
    if (compareMpInfo) {
        c_.Trace("       <2>CheckMPInfoAndInfoBlockData()\r\n");
        Major(kMajorMpInfoCompare);
        if (!CompareMpInfoAndInfoBlock(c_)) return false;
    }

    const bool psidPanel = (s_.form.setPsidButtonVisible && s_.form.psidSetChecked) || s_.system.ShowSupportPSID;
    // An index of 0 means no PSID is wanted. The call comes last in the condition, so the drive is
    // not touched unless everything before it holds.
    if (psidPanel && s_.form.oemSecurityIndex > 0 && !SetPsidMsid()) return false;

    // The flag comes last in this method, so a drive that failed a write, a compare or the ISP
    // start does not get it.
    if (s_.form.programProductionKey) {
        Major(kMajorProductionFlag);
        c_.Trace("Step7.2: Program production flag\r\n");
        c_.ShowStepStatus("Program production flag", 88, 1);
        if (!r_.device || r_.device->ProgramProductionFlag() != 0) {
            r_.subCode = 0x44;
            r_.apiCode = 0xF0;
            r_.ispStatus = kStepFailed;
            return false;
        }
    }
    return true;
}

// Tries SetPsidMsidNew first and counts it as done only when the firmware debug information can be
// read afterwards; otherwise the same block is sent with SetPsidMsid. The major code changes only
// when both ways fail.
bool NormalFlow::SetPsidMsid() {
    c_.Trace("Step7.1: Set PSID/MSID\r\n");
    c_.ShowStepStatus("Set PSID/MSID", 88, 1);
    // The PSID fills bytes 0 to 31 and the MSID up to 16 bytes from 32. A shorter MSID is followed
    // by zeros, as is the rest of the sector.
    std::array<std::uint8_t, 512> block{};
    std::copy_n(r_.psidText, 32, block.begin());
    const std::string& msid = s_.form.msidText;
    std::copy_n(msid.begin(), std::min<std::size_t>(msid.size(), 16), block.begin() + 32);
    if (r_.device && r_.device->SetPsidMsidNew(block) == 0 && ReadFwDebugInfo(c_) == 0) {
        psidSet_ = true;
        return true;
    }
    if (!r_.device || r_.device->SetPsidMsid(block) != 0) {
        Major(kMajorPsid);
        r_.ispStatus = kStepFailed;
        return false;
    }
    psidSet_ = true;
    return true;
}

bool NormalFlow::OptionalSteps() {
    if (s_.system.SaveBrisvelLog && r_.device) r_.capacitySectors = r_.device->GetCapacitySectors();
    if (s_.system.SaveQENLog) {
        std::array<std::uint8_t, 4096> identify{};
        // This device call answers 1 for success, unlike the ones above that answer 0.
        if (!r_.device || r_.device->IdentifyNvme(identify, 0, true) != 1) {
            r_.subCode = 0x24;
            r_.apiCode = 0xF0;
            r_.ispStatus = kStepFailed;
            return false;
        }
        char text[32];
        // Printed from byte 127 down to 120: if bytes 120 to 127 hold 01 to 08, the text is
        // "0x08070605 04030201", 19 characters.
        std::snprintf(text, sizeof text, "0x%.2X%.2X%.2X%.2X %.2X%.2X%.2X%.2X", identify[127], identify[126],
                      identify[125], identify[124], identify[123], identify[122], identify[121], identify[120]);
        CopyText(r_.fguidText, text);
    }

    if (r_.doQc) {
        c_.Trace("Step8: Do QC\r\n");
        Major(kMajorQc);
        r_.qcStatus = kStepStarted;
        bool passed = r_.programRdt ? DoRdtQc(c_) : DoQc(c_);
        // The PSID is checked only after the rest of the QC has passed, and only if this run set
        // it.
        if (passed && !r_.programRdt && psidSet_ && !CheckPsidByTcg(c_, TextOf(r_.psidText))) {
            // The drive must take the PSID this run set; the failure names the PSID, not the
            // firmware revision whose text the check once borrowed.
            c_.worker.failText = "QC:PSID not match";
            r_.majorCode = kMajorQc;
            r_.subCode = 0x80;
            passed = false;
        }
        if (!passed) {
            r_.qcStatus = kStepFailed;
            return false;
        }
    }

    if (r_.checkPcieLane) {
        c_.Trace("Step8.1: Check PCIe Lane\r\n");
        Major(kMajorPcieLane);
        if (!CheckPcieLaneWidth(c_)) return false;
    }

    if (r_.doCopyCompare) {
        c_.Trace("Step9: Do Copy Compare\r\n");
        Major(kMajorCopyCompare);
        r_.copyCompareStatus = kStepStarted;
        if (!CopyCompare(c_)) {
            r_.copyCompareStatus = kStepFailed;
            return false;
        }
        // Cleaning follows a compare that passed; after a failed one the flow has already
        // returned.
        if (r_.clearCopyCompare != 0) {
            c_.Trace("Step9-2: Clean Copy Compare\r\n");
            r_.cleanCopyCompareStatus = kStepStarted;
            if (!CleanCopyCompare(c_)) {
                r_.cleanCopyCompareStatus = kStepFailed;
                return false;
            }
        }
    }

    if (s_.system.ENSNINDICATOR == 2) {
        std::vector<std::uint8_t> page(8192, 0);
        // A failed read here does not fail the port; the two fields just keep what they held.
        if (ReadMpInfoFromFlash(c_, page.data(), page.size())) {
            r_.spareCount = Le16(page.data() + kMpInfoSpareCount);
            std::copy_n(page.begin() + kMpInfoSnPsid, r_.mpInfoIdText.size(), r_.mpInfoIdText.begin());
        }
    }

    // -1 stands for no request. A ticked form wins over the setting and may ask for 0 percent,
    // whereas a setting of 0 means unset and an RDT run ignores the setting.
    int slcPercent = -1;
    if (s_.system.ShowSlcNsPercentage && s_.form.slcNsPercentageChecked)
        slcPercent = PercentFromText(s_.form.slcNsPercentageText);
    else if (s_.system.SlcPercentage > 0 && !r_.programRdt)
        slcPercent = s_.system.SlcPercentage;
    if (slcPercent >= 0) {
        c_.ShowStepStatus("set SLC Namespace percentage", 92, 1);
        if (!SetSlcNamespacePercentage(c_, slcPercent)) return false;
    }

    if (s_.usbBridgeMode && s_.form.formatChecked && s_.form.formatVisible && !FormatInWorker(c_)) return false;

    c_.Trace("Final: Update Device Information\r\n");
    // The update is requested only when no format was chosen.
    if (!s_.form.formatChecked && !RequestDeviceInfoUpdate(c_)) return false;
    // Set after the last step that can fail. Runs that ended early in Bringup never come here.
    r_.resultWord = kResultPassed;
    return true;
}

void NormalFlow::Close(bool result) {
    // The outcome goes into the record first, since the status dump below reads it from there.
    r_.flowOutcome = result ? FlowOutcome::Passed : FlowOutcome::Failed;
    (void)RereadDriveInfo(c_);
    if (r_.zovMode)
        ShowZovResult(c_);
    else if (!r_.dumpSysBlockRun && !r_.eraseWholeCard)
        ShowFinalResult(c_);
    // There is no status block when the allocation failed, and then nothing is dumped. The length
    // is limited by the block's real size, and the dump must come before the buffers are freed.
    if (const std::uint8_t* report = r_.buffers.statusBlock())
        c_.DumpPortFile("StatusTable.bin", report,
                        std::min(kReportDumpBytes, r_.buffers.SizeOf(PortBuffer::StatusBlock)),
                        PortPassed(r_.flowOutcome, r_.subCode));
    FreePortBuffers(r_);
    r_.endTime = platform::CurrentClock().Now();
    if (r_.vornickEdition && !r_.ravenxEdition && !s_.typeFolderFound && s_.startedWithS)
        (void)platform::WriteFileAtomic(fs::path(s_.toolFolder) / "InitCardResult.log", result ? "Success" : "Fail");
}

}  // namespace

// Each run gets a fresh NormalFlow, so no flag carries over to the next drive. The result is fixed
// before Close, and nothing in the closing can change what the caller gets.
bool DllInitialFlow(FlowContext& context) {
    NormalFlow flow(context);
    const bool result = flow.Steps();
    flow.Close(result);
    return result;
}

}  // namespace fabtool::engine
