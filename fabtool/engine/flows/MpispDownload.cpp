/*
 * Gets a drive from whatever it is running into its boot ROM and sends it a firmware image in
 * packets; the WD bring-up builds on that. After its download the WD step has the library confirm
 * the run mode, writes a pattern to controller RAM and compares what comes back, then reads blocks
 * of drive data into dump files. The plain download works through the device object, the later WD
 * stages through the test library, and both record failures in the port's run record. The first
 * failed stage ends the step.
 */
#include "MpispDownload.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "NvmeController.h"
#include "LibraryStep.h"

namespace fabtool::engine {

namespace {

constexpr std::uint32_t kWdRamAddress = 0x40040000;
constexpr std::size_t kWdRamBytes = 65536;
constexpr std::size_t kWdReadBytes = 32768;
constexpr std::size_t kWdDataBytes = 2048;
constexpr int kWdDataBlocks = 7;
constexpr int kRomResetWaitMs = 3000;

}  // namespace

bool DownloadMPISPBySmallPacket(FlowContext& context, const std::uint8_t* image, std::size_t length,
                                std::size_t packetBytes) {
    PortRunRecord& r = context.record;
    VX4810QT* device = r.device;
    std::array<std::uint8_t, flashid::kBytes> id{};
    if (!device || device->ReadFlashId(id, 0) != 0) {
        r.subCode = 0x30;
        return false;
    }
    // Six bytes of two hex digits take 12 characters, and the 13th holds the terminator.
    char text[13];
    std::snprintf(text, sizeof text, "%.2X%.2X%.2X%.2X%.2X%.2X", id[48], id[49], id[50], id[51], id[52], id[53]);
    CopyText(r.controllerIdText, text);
    // A drive that runs any firmware, the burn-in's RDT firmware included, takes a download
    // only from its boot ROM.
    const std::uint8_t mode = id[flashid::kRunModeAt];
    // A drive in another mode goes straight to the download without the 3-second wait.
    if (mode == kRunModeMpisp || mode == kRunModeIsp || mode == kRunModeRdt) {
        (void)device->ResetCpu(true);
        context.Wait(kRomResetWaitMs);
    }
    if (!image || length == 0 || length > kMpispImageBytes) {
        r.subCode = 0x04;
        return false;
    }
    // The work copy: the device pads the last packet to whole sectors from it, never from
    // past the caller's image.
    const std::vector<std::uint8_t> work(image, image + length);
    // Packet sizes round down to whole sectors: 0x8000 gives 64, 16384 gives 32 and 1000 gives 1.
    const std::uint32_t sectors = packetBytes < 512 ? 32u : static_cast<std::uint32_t>(packetBytes / 512);
    if (device->DownloadFirmware(work, sectors, 0, false) != 0) {
        r.subCode = 0x04;
        return false;
    }
    return true;
}

bool DownloadWdMpisp(FlowContext& context) {
    PortRunRecord& r = context.record;
    const TestLibraryExports& dll = context.dll;
    StepRunner steps = context.Steps();
    std::uint8_t* report = r.buffers.statusBlock();
    steps.Show("Download WD MPISP", 0);
    steps.TraceStep("1", "DownloadMPISPBySmallPacket");
    // A negative size becomes 0, which the download refuses with sub 0x04, instead of wrapping to
    // a huge length.
    const std::size_t size = static_cast<std::size_t>(std::max(r.wdMpispImageSize, 0));
    if (!DownloadMPISPBySmallPacket(context, r.wdMpispImage.data(), size, 0x8000)) return false;

    context.Wait(500);
    steps.TraceStep("2", "VtlPtestCheckRunMode");
    std::uint8_t mode = 0;
    if (!steps.CallNonZero(dll.dll_VtlPtestCheckRunMode, 0x05, 0x01, r.libraryDrive, &mode, report)) return false;
    if (mode != kRunModeMpisp) return steps.Fail(0x05, 0x01);

    std::vector<std::uint8_t> ram(kWdRamBytes, 0x5A);
    if (!steps.CallNonZero(dll.dll_VtlDataOutVendorCmdWriteRam, 0x3A, 0x28, r.libraryDrive, ram.data(),
                           static_cast<std::uint32_t>(kWdRamBytes / 512), kWdRamAddress, report))
        return false;
    // The RAM test is judged on what comes back: both halves must read as written.
    for (std::uint32_t half = 0; half < 2; ++half) {
        // The buffer starts as zeros, so a read that returns nothing cannot pass for the 0x5A
        // pattern. Half 1 is read from 0x40040000 + 32768 = 0x40048000.
        std::vector<std::uint8_t> back(kWdReadBytes, 0);
        if (!steps.CallNonZero(dll.dll_VtlDataInVendorCmdReadRam, 0x3B, 0x29, r.libraryDrive, back.data(),
                               static_cast<std::uint32_t>(kWdReadBytes / 512),
                               static_cast<std::uint32_t>(kWdRamAddress + half * kWdReadBytes), report))
            return false;
        if (std::any_of(back.begin(), back.end(), [](std::uint8_t b) { return b != 0x5A; }))
            return steps.FailHere(0x3B, 0x29);
    }

    // The loop index is passed as the command's block number, and each answer is 2048 / 512 = 4
    // sectors.
    for (int i = 0; i < kWdDataBlocks; ++i) {
        std::array<std::uint8_t, kWdDataBytes> block{};
        if (!steps.CallNonZero(dll.dll_VtlNVMePassThrough, 0x3C, 0x2A, r.libraryDrive, block.data(),
                               static_cast<std::uint32_t>(kWdDataBytes / 512), std::uint8_t{0xC2}, std::uint32_t{0xFE},
                               static_cast<std::uint32_t>(i), std::uint32_t{0}, std::uint32_t{0}))
            return false;
        context.Dump("WD_MPISP_Data" + std::to_string(i) + ".bin", block.data(), block.size());
    }
    return true;
}

}  // namespace fabtool::engine
