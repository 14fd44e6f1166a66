// The short per-port jobs that replace the MP run when the operator asks for them: the SPI ROM
// programmed through the drive's own commands or through the library, the NVMe firmware update
// of a drive running its final firmware, and the SMART clearing.
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "ChunkDownloads.h"
#include "DeviceCommandFlows.h"
#include "DeviceFlowSupport.h"
#include "FlowSteps.h"
#include "GenericHelpers.h"
#include "NormalFlow.h"
#include "NvmeController.h"
#include "PortBuffers.h"
#include "PortResultInputs.h"

namespace fabtool::engine {

using namespace deviceflows;

namespace {

// The kinds ShowStepStatus tells apart: 1 draws green and waits 200 ms, any other value draws red
// and waits 50 ms.
constexpr int kPassKind = 1;
constexpr int kFailKind = 0;

// Hands passed back, so an exit can record the outcome and return in one statement.
bool EndJob(FlowContext& context, bool passed) {
    context.record.flowOutcome = passed ? FlowOutcome::Passed : FlowOutcome::Failed;
    return passed;
}

// The SPI image in whole sectors: the ROM's programming takes sectors, and the image buffer is
// zero behind the image.
std::span<const std::uint8_t> SpiSectors(const PortRunRecord& record) {
    // A negative size becomes 0 and one beyond the buffer is cut to it, so the span built below
    // cannot leave spiRomImage.
    const std::size_t size = static_cast<std::size_t>(std::clamp<std::int32_t>(record.spiRomImageSize, 0,
                                                                               static_cast<std::int32_t>(record.spiRomImage.size())));
    // Rounds up to 512: a 1000-byte image gives 1511 / 512 * 512 = 1024 bytes, two sectors, and
    // size 0 gives an empty span. The min keeps the rounded size within the buffer.
    return std::span<const std::uint8_t>(record.spiRomImage.data(), std::min((size + 511) / 512 * 512, record.spiRomImage.size()));
}

}  // namespace

// Programs the SPI ROM through the drive's own commands: the drive is brought to ROM mode, the
// MPISP is downloaded and must be running, and only then is the ROM written. The first step that
// fails leaves its text in failure, and an empty failure is the pass.
bool FwDownloadSpi(FlowContext& context) {
    PortRunRecord& r = context.record;
    ClearPortResult(r);
    std::string failure;
    // Holds the last mode read from the drive and outlives the steps, because the reset after them
    // depends on it. With no device it stays kNoRunMode, so that reset never touches a missing
    // device.
    int mode = kNoRunMode;
    // The steps sit in a lambda so that a return leaves only them: the reset, the status text and
    // the outcome below still run after a failure.
    [&] {
        if (!r.device) {
            failure = "Target disk miss!";
            return;
        }
        VX4810QT& device = *r.device;
        context.ShowStepStatus("Read Flash ID......", 0, kPassKind);
        mode = ReadRunMode(device);
        if (mode == kNoRunMode) {
            failure = "Download SPI Read Flash ID fail!";
            return;
        }
        // A drive already in ROM mode skips the reset. Otherwise the reset's own result is
        // ignored, and the mode read 500 ms later decides whether it worked.
        if (mode != kRunModeRom) {
            context.ShowStepStatus("Reset to ROM mode......", 10, kPassKind);
            (void)device.ResetCpu(true);
            context.Wait(500);
            mode = ReadRunMode(device);
            if (mode != kRunModeRom) {
                failure = "Download SPI Reset to ROM mode fail!";
                return;
            }
        }
        context.ShowStepStatus("Download MPISP......", 20, kPassKind);
        // Bounds the length to 0..kMpispImageBytes before it becomes unsigned, as a negative size
        // would turn into a huge one.
        const auto size = static_cast<std::uint32_t>(std::clamp<std::int32_t>(r.mpispImageSize, 0, kMpispImageBytes));
        if (!DownloadImageByChunks(context, r.mpispImage.data(), size)) {
            failure = "Download SPI Download MPISP fail";
            return;
        }
        context.ShowStepStatus("Program SPI......", 50, kPassKind);
        // A download that went through is not enough: the drive must report MPISP mode. This read
        // also makes the reset below happen if programming then fails.
        mode = ReadRunMode(device);
        if (mode != kRunModeMpisp) {
            failure = "Download SPI Set MPISP mode fail";
            return;
        }
        const auto image = SpiSectors(r);
        // An empty image fails without a command being sent. ProgramSpiRom reports success with 1,
        // unlike the device calls here that return 0.
        if (image.empty() || device.ProgramSpiRom(image) != 1) failure = "Download SPI Program ROM fail";
    }();
    // The test firmware does not stay on the drive.
    if (mode == kRunModeMpisp) (void)r.device->ResetCpu(false);
    const bool passed = failure.empty();
    context.worker.flowErrorText = passed ? "Download SPI Pass......" : failure;
    context.ShowStepStatus(context.worker.flowErrorText, 100, passed ? kPassKind : kFailKind);
    if (passed) r.resultWord = kResultPassed;
    return EndJob(context, passed);
}

// The same job through the bound library. It needs the port buffers for the library's status
// block, so they are allocated first and freed on the common path at the end, whether or not the
// programming passed.
bool DllDownloadSpi(FlowContext& context) {
    PortRunRecord& r = context.record;
    ClearPortResult(r);
    if (!AllocPortBuffers(r, context.settings.system.StatusBinSize)) {
        context.ShowStepStatus("Init Memory Fail", 5, kFailKind);
        return EndJob(context, false);
    }
    bool passed = DllDownloadMpisp(context);
    if (!passed) {
        context.ShowStepStatus("Download SPI: Download MPISP Fail", 0, kFailKind);
    } else {
        context.ShowStepStatus("Download SPI", 50, kPassKind);
        const auto image = SpiSectors(r);
        // The library counts sectors, not bytes: a 1024-byte span is passed as 2.
        const auto sectors = static_cast<std::uint32_t>(image.size() / 512);
        // Dumped as a pass before the ROM is written, so the file keeps its plain port name
        // whatever the programming returns.
        context.DumpPortFile("downloadSPI.bin", image.data(), image.size(), true);
        // No whole sector or an unbound export fails here without a library call, and ends with
        // the same API code as a refused call. Any nonzero return is a success.
        passed = sectors > 0 && context.dll.dll_VtlDataOutVendorCmdProgSpiRom &&
                 context.dll.dll_VtlDataOutVendorCmdProgSpiRom(r.libraryDrive, r.spiRomImage.data(), sectors,
                                                               r.buffers.statusBlock()) != 0;
        if (!passed) {
            r.apiCode = 0x1E;
            KeepDllStatus(r);
            context.ShowStepStatus("Download SPI Fail", 0, kFailKind);
        } else {
            context.ShowStepStatus("Download SPI Pass", 100, kPassKind);
            r.resultWord = kResultPassed;
        }
    }
    // The smaller of the two sizes keeps the dump inside the allocated block. It has to be written
    // before FreePortBuffers, and passed selects the normal or the Fail folder.
    const std::size_t statusBytes = std::min(kDefaultStatusBlockBytes, r.buffers.SizeOf(PortBuffer::StatusBlock));
    context.DumpPortFile("StatusTable.bin", r.buffers.statusBlock(), statusBytes, passed);
    FreePortBuffers(r);
    return EndJob(context, passed);
}

namespace {

constexpr std::size_t kFfuPieceBytes = 0x4000;
// The patched bytes start at 0x20000 + 0x58 = 0x20058 and run for 32 bytes, up to 0x20077.
constexpr std::uint32_t kPatchRamAddress = 0x20000;
constexpr std::size_t kPatchAt = 0x58;
constexpr std::size_t kPatchBytes = 32;

// The micro-code the update sends: the file must hold exactly the configuration's core-0 plus
// core-1 length, or the drive would be given a shortened image or a neighbour's bytes.
bool ReadMicroCode(FlowContext& context, std::size_t& length) {
    PortRunRecord& r = context.record;
    // Summed in 64 bits, so two large 32-bit lengths cannot overflow before the range checks
    // below.
    const std::int64_t expected = std::int64_t{context.settings.core0Length} + context.settings.core1Length;
    const std::string path = context.settings.toolFolder + "File For Linux Tool/MicroCodePatch.bin";
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // The error is tested first because size means nothing after a failed query. The buffer bound
    // must hold before the read, which writes expected bytes into ispPackageImage.
    if (error || expected <= 0 || expected > static_cast<std::int64_t>(r.ispPackageImage.size()) ||
        size != static_cast<std::uintmax_t>(expected))
        return false;
    // The size matched, but a read that comes back short still fails the update.
    if (ReadWholeFile(path, r.ispPackageImage.data(), static_cast<int>(expected)) != expected) return false;
    length = static_cast<std::size_t>(expected);
    // The command counts dwords: a tail short of one goes out zero-padded.
    const std::size_t padded = std::min((length + 3) / 4 * 4, r.ispPackageImage.size());
    // Clears what an earlier image may have left behind the file: a length of 10 is padded to 12,
    // so bytes 10 and 11 become zero.
    std::fill(r.ispPackageImage.begin() + static_cast<std::ptrdiff_t>(length),
              r.ispPackageImage.begin() + static_cast<std::ptrdiff_t>(padded), std::uint8_t{0});
    length = padded;
    return true;
}

// Everything of the update up to the commit, which is left to FfuFlow. Returns the failure text,
// or an empty string when the whole image was sent.
std::string FfuSteps(FlowContext& context) {
    PortRunRecord& r = context.record;
    if (!r.device) return "Target disk miss!";
    VX4810QT& device = *r.device;
    std::size_t length = 0;
    if (!ReadMicroCode(context, length)) return "Read MicroCodePatch.bin fail";
    context.ShowStepStatus("Patch RAM 0x20058......", 10, kPassKind);
    // The block is read, changed and written back whole, so the 480 bytes around the patch return
    // to RAM as they were.
    std::array<std::uint8_t, 512> block{};
    if (device.ReadRam(block, kPatchRamAddress) != kVendorOk) return "Patch RAM 0x20058 fail(Read RAM)";
    // Writes the values 0 to 31 in ascending order.
    for (std::size_t i = 0; i < kPatchBytes; ++i) block[kPatchAt + i] = static_cast<std::uint8_t>(i);
    if (device.WriteRam(block, kPatchRamAddress) != kVendorOk) return "Patch RAM 0x20058 fail(Write RAM)";
    context.Wait(1000);
    context.ShowStepStatus("Download FW Image......", 20, kPassKind);
    // The last piece carries the rest: 40000 bytes go out as 16384 at offset 0, 16384 at 16384 and
    // 7232 at 32768. Each offset is in bytes from the start of the image.
    for (std::size_t at = 0; at < length; at += kFfuPieceBytes) {
        const auto piece = static_cast<std::uint32_t>(std::min(kFfuPieceBytes, length - at));
        if (device.FirmwareImageDownload(r.ispPackageImage.data() + at, piece, static_cast<std::uint32_t>(at)) != 0)
            return "Download FW Image Fail";
    }
    return {};
}

}  // namespace

// Updates the firmware by download, then commit. The commit is sent only when FfuSteps returned no
// failure, so a partly sent image is never activated. The record's ispPackageImage is overwritten
// with the micro-code on the way.
bool FfuFlow(FlowContext& context) {
    PortRunRecord& r = context.record;
    ClearPortResult(r);
    if (!AllocPortBuffers(r, context.settings.system.StatusBinSize)) {
        context.ShowStepStatus("Init Memory Fail", 5, kFailKind);
        return EndJob(context, false);
    }
    std::string failure = FfuSteps(context);
    bool passed = failure.empty();
    if (!passed) {
        context.ShowStepStatus(failure, 55, kFailKind);
    } else {
        context.ShowStepStatus("FW Active Pass", 60, kPassKind);
        // The device is present here, since FfuSteps fails when it is missing.
        passed = r.device->CommitFirmware(3, 1) == 0;
        failure = passed ? "FFU Pass" : "FW Active Fail";
        context.ShowStepStatus(failure, passed ? 100 : 95, passed ? kPassKind : kFailKind);
    }
    // Holds the pass text as well as a failure's, so a text here does not by itself mean that the
    // job failed.
    context.worker.flowErrorText = failure;
    if (passed) r.resultWord = kResultPassed;
    FreePortBuffers(r);
    return EndJob(context, passed);
}

namespace {

constexpr std::uint8_t kClearSmartMajor = 0x70;
// Compared with the four characters after a leading 'Q': "Q1026" stops with 0x2F and "Q1027" goes
// on. A version text that does not start with 'Q' is not compared at all.
constexpr std::int32_t kFirstClearSmartFirmware = 1027;

// The SMART clearing's sub code, 0 when every step passed.
std::uint8_t ClearSmartSteps(FlowContext& context) {
    PortRunRecord& r = context.record;
    // A missing device and a run mode that cannot be read share code 0x30.
    if (!r.device) return 0x30;
    VX4810QT& device = *r.device;
    const int mode = ReadRunMode(device);
    if (mode == kNoRunMode) return 0x30;
    // The clearing is sent only to a drive running its ISP; ROM or MPISP mode ends here.
    if (mode != kRunModeIsp) return 0x1E;
    std::array<std::uint8_t, 1024> info{};
    if (device.ReadDriveInfo(info) != kVendorOk) return 0x25;
    // Firmware before 1027 has no SMART clearing ("FW Not Support").
    if (info[driveinfo::kVersionTextAt] == 'Q' &&
        ParseDec32(FieldText(info, driveinfo::kVersionTextAt + 1, 4), 4) < kFirstClearSmartFirmware)
        return 0x2F;
    // Set after the quick reads, so that the clearing and the format that follow both run under
    // it.
    device.SetCommandTimeout(30);
    if (device.ClearSmart() != kVendorOk) return 0x2E;
    context.Wait(500);
    // The format follows a successful clearing only. A failure here returns 0x31 although the
    // SMART data has already been cleared.
    if (device.FormatNvm(1) != 0) return 0x31;
    context.Wait(500);
    return 0;
}

}  // namespace

// Runs the steps and turns their sub code into the port's final result. The major code is set
// beforehand and stays in the record on a pass too, so the sub code alone tells pass from failure.
bool ClearSmartFlow(FlowContext& context) {
    PortRunRecord& r = context.record;
    ClearPortResult(r);
    r.majorCode = kClearSmartMajor;
    r.subCode = ClearSmartSteps(context);
    const bool passed = r.subCode == 0;
    r.flowOutcome = passed ? FlowOutcome::Passed : FlowOutcome::Failed;
    // Built from the record, so the codes and the outcome have to be stored before this call.
    const FinalResult result = BuildFinalResult(FinalResultInputOf(r));
    if (result.storeText) CopyText(r.finalText, result.text);
    // A result without a style leaves the panel as the last step left it.
    if (result.style != FinalResultStyle::None)
        context.ShowStepStatus(result.text, result.Percent(), result.style == FinalResultStyle::Pass ? kPassKind : kFailKind);
    return passed;
}

}  // namespace fabtool::engine
