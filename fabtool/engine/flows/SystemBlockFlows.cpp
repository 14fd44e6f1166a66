#include "SystemBlockFlows.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ChunkDownloads.h"
#include "FlowSteps.h"
#include "GenericHelpers.h"
#include "MpispDownload.h"
#include "NvmeController.h"
#include "PortResultInputs.h"
#include "LibraryStep.h"

namespace fabtool::engine {

namespace {

constexpr std::size_t kFlashIdBytes = 2048;
constexpr std::size_t kDriveInfoBytes = 2048;
constexpr std::size_t kMpInfoReadBytes = 8192;
// MP-information bytes 4936..4939: the system area's size in KB as decimal text.
constexpr std::size_t kSystemAreaKbAt = 4936;
constexpr int kRomSettleMs = 500;
// The boot ROM looks for its firmware in FBlocks 0..19.
constexpr int kBootRomBlocks = 20;
constexpr std::uint8_t kEraseMode = 0x84;
constexpr std::uint8_t kBootPageReadMode = 0x95;
constexpr std::uint8_t kSystemPageReadMode = 0xC5;
constexpr std::uint8_t kInfoPageTag = 0xE1;
// Tag bytes 32 and 33: the page's ECC-failure flags. A page with either set is not trusted.
constexpr std::size_t kEccFlagAt = 32;

bool HasParameterTag(std::span<const std::uint8_t> info) {
    return info.size() >= driveinfo::kTag.size() &&
           std::equal(driveinfo::kTag.begin(), driveinfo::kTag.end(), info.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// The run mode from a fresh flash-id read, or nothing when the read failed.
std::optional<std::uint8_t> ReadRunMode(VX4810QT& device, std::span<std::uint8_t> flashId) {
    std::fill(flashId.begin(), flashId.end(), 0);
    if (device.ReadFlashId(flashId, 0) != kVendorOk) return std::nullopt;
    return flashId[flashid::kRunModeAt];
}

std::span<const std::uint8_t> MpispImageOf(const PortRunRecord& r) {
    const std::size_t size = static_cast<std::size_t>(std::clamp<std::int64_t>(r.mpispImageSize, 0, kMpispImageBytes));
    return std::span<const std::uint8_t>(r.mpispImage.data(), size);
}

// Progress of a loop: from a start percent, one more every `every` steps.
int StepEvery(std::size_t steps, std::size_t parts) { return static_cast<int>(std::max<std::size_t>(1, (steps + parts - 1) / parts)); }

class DeviceFlow {
public:
    explicit DeviceFlow(FlowContext& context) : c_(context) {}

    bool Fail(std::string_view text) {
        c_.worker.flowErrorText.assign(text);
        failed_ = true;
        return false;
    }
    void Pass(std::string_view text) {
        c_.worker.flowErrorText.assign(text);
        c_.ShowStepStatus(text, 100, 1);
    }
    bool Finish() {
        const bool passed = !failed_;
        c_.record.flowOutcome = passed ? FlowOutcome::Passed : FlowOutcome::Failed;
        return passed;
    }

protected:
    FlowContext& c_;
    bool failed_ = false;
};

class FwDump : public DeviceFlow {
public:
    using DeviceFlow::DeviceFlow;

    bool Run() {
        VX4810QT* device = c_.record.device;
        if (!device) {
            Fail("Dump System block Read Flash ID fail!");
            return Finish();
        }
        Body(*device);
        // A drive put into its MPISP firmware goes back to its own, also after a failure.
        if (mode_ == kRunModeMpisp) {
            (void)device->ResetCpu(false);
            if (!failed_) {
                if (ReadRunMode(*device, flashId_) == kRunModeIsp)
                    Pass("Dump system block complete......");
                else
                    Fail("Dump System block Set ISP mode fail");
            }
        }
        if (!dump_.empty()) c_.DumpPortFile("DumpSysInfoBlock_FWPtest.bin", dump_.data(), dump_.size(), true);
        return Finish();
    }

private:
    void Body(VX4810QT& device) {
        const auto read = ReadRunMode(device, flashId_);
        if (!read) return (void)Fail("Dump System block Read Flash ID fail!");
        mode_ = *read;
        if (device.ReadDriveInfo(driveInfo_) != kVendorOk) return (void)Fail("Dump System block Read Drive Info fail!");
        if (device.ReadMpInfo(mpInfo_) != kVendorOk) return (void)Fail("Dump System block Read MPInfo fail!");
        const std::string_view kbText(reinterpret_cast<const char*>(mpInfo_.data() + kSystemAreaKbAt), 4);
        const std::int64_t systemAreaBytes = std::max<std::int32_t>(0, ParseDec32(kbText, 4)) * std::int64_t{1024};

        if (mode_ == kRunModeRom) return (void)Fail("Can't dump System block in ROM mode fail!");
        (void)device.ResetCpu(true);
        c_.Wait(kRomSettleMs);
        const auto rom = ReadRunMode(device, flashId_);
        mode_ = rom.value_or(0xFF);
        if (mode_ != kRunModeRom) return (void)Fail("Dump System block Reset to ROM mode fail!");

        const auto image = MpispImageOf(c_.record);
        if (!DownloadImageByChunks(c_, image.data(), static_cast<std::uint32_t>(image.size())))
            return (void)Fail("Dump System block Download MPISP fail");
        mode_ = ReadRunMode(device, flashId_).value_or(0xFF);
        if (mode_ != kRunModeMpisp) return (void)Fail("Dump System block Set MPISP mode fail");
        // Without its sectors per page the table cannot place a page: such a table is no table.
        // The boot pages are read three sectors short of the spare sector: a page needs more.
        const std::size_t sectors = driveInfo_[sysinfo::kSectorsPerPage];
        if (!HasParameterTag(driveInfo_) || sectors < 4)
            return (void)Fail("Can't dump System block without parameter table");

        const std::size_t pageBytes = sectors * 512;
        const std::size_t pages = driveInfo_[sysinfo::kHeaderPages] + static_cast<std::size_t>(systemAreaBytes) / pageBytes;
        std::vector<std::uint8_t> page;
        try {
            page.assign((sectors + 1) * 512, 0);
        } catch (const std::bad_alloc&) {
            return (void)Fail("allocate Read Flash buffer fail!!");
        }
        try {
            dump_.assign(pageBytes * pages, 0);
        } catch (const std::bad_alloc&) {
            return (void)Fail("allocate Dump system bock  buffer fail!!");
        }
        if (!ReadCandidates(device, page, pageBytes, pages))
            return (void)Fail("Dump System block no readable system block fail!");
    }

    // The first of the eight system blocks whose pages all read without ECC failure.
    bool ReadCandidates(VX4810QT& device, std::vector<std::uint8_t>& page, std::size_t pageBytes, std::size_t pages) {
        const int every = StepEvery(pages, 90);
        for (std::size_t k = 0; k < 8; ++k) {
            int percent = 10;
            c_.ShowStepStatus("Dump System Block....", percent, 1);
            const auto place = SplitFlashBlockIndex(driveInfo_[sysinfo::kSystemBlocks + k], driveInfo_);
            if (!place) continue;
            std::size_t filled = 0;
            bool abandoned = false;
            for (std::size_t p = 0; p < pages && !abandoned; ++p) {
                // Pages 0..3 belong to the boot ROM, which reads them short.
                const bool bootPage = p < 4;
                const std::size_t length = bootPage ? pageBytes - 1536 : page.size();
                std::fill(page.begin(), page.end(), 0);
                const auto transfer = std::span<std::uint8_t>(page).first(length);
                if (device.ReadPhysicalPage(transfer, static_cast<std::uint16_t>(place->fblock), static_cast<std::uint16_t>(p),
                                            static_cast<std::uint8_t>(place->plane), 0,
                                            static_cast<std::uint8_t>(place->channel), static_cast<std::uint8_t>(place->ce),
                                            static_cast<std::uint8_t>(place->die),
                                            bootPage ? kBootPageReadMode : kSystemPageReadMode) == 1) {
                    const std::uint8_t* tag = transfer.data() + length - 512;
                    if (tag[kEccFlagAt] != 0 || tag[kEccFlagAt + 1] != 0) {
                        abandoned = true;
                        continue;
                    }
                    if (tag[0] == kInfoPageTag && filled + pageBytes <= dump_.size()) {
                        std::copy_n(page.begin(), pageBytes, dump_.begin() + static_cast<std::ptrdiff_t>(filled));
                        filled += pageBytes;
                    }
                }
                if ((p + 1) % static_cast<std::size_t>(every) == 0) c_.ShowStepStatus("Dump System Block....", ++percent, 1);
            }
            if (!abandoned) return true;
            std::fill(dump_.begin(), dump_.end(), 0);
        }
        return false;
    }

    std::array<std::uint8_t, kFlashIdBytes> flashId_{};
    std::array<std::uint8_t, kDriveInfoBytes> driveInfo_{};
    std::array<std::uint8_t, kMpInfoReadBytes> mpInfo_{};
    std::vector<std::uint8_t> dump_;
    std::uint8_t mode_ = 0xFF;
};

class FwErase : public DeviceFlow {
public:
    using DeviceFlow::DeviceFlow;

    bool Run() {
        VX4810QT* device = c_.record.device;
        if (!device) {
            Fail("Erase System block Read Flash ID fail!");
            return Finish();
        }
        Body(*device);
        if (mpisp_) {
            (void)device->ResetCpu(false);
            if (!failed_) {
                c_.ShowStepStatus("Check Device Status....", 80, 1);
                if (ReadRunMode(*device, flashId_) != kRunModeRom)
                    Fail("Erase System block unsuccess......");
                else
                    Pass("Erase system block complete......");
            }
        }
        return Finish();
    }

private:
    void Body(VX4810QT& device) {
        auto mode = ReadRunMode(device, flashId_);
        if (!mode) return (void)Fail("Erase System block Read Flash ID fail!");
        if (device.ReadDriveInfo(driveInfo_) != kVendorOk) return (void)Fail("Erase System block Read Drive Info fail!");
        if (*mode != kRunModeRom) {
            (void)device.ResetCpu(true);
            c_.Wait(kRomSettleMs);
            if (ReadRunMode(device, flashId_) != kRunModeRom) return (void)Fail("Erase System block Reset to ROM mode fail!");
        }
        const auto image = MpispImageOf(c_.record);
        if (!DownloadImageByChunks(c_, image.data(), static_cast<std::uint32_t>(image.size())))
            return (void)Fail("Erase System block Download MPISP fail");
        // From here the drive runs the MPISP firmware and must be reset at the end, whatever
        // the flash-id read says.
        mpisp_ = true;
        if (ReadRunMode(device, flashId_) != kRunModeMpisp) return (void)Fail("Erase System block Set MPISP mode fail");

        int channels = 4;
        if (HasParameterTag(driveInfo_) && driveInfo_[sysinfo::kChannels] != 0) channels = driveInfo_[sysinfo::kChannels];
        const int every = StepEvery(static_cast<std::size_t>(kBootRomBlocks * channels), 30);
        int percent = 50;
        int done = 0;
        c_.ShowStepStatus("Erase System Block....", percent, 1);
        for (int block = 0; block < kBootRomBlocks; ++block) {
            for (int channel = 0; channel < channels; ++channel) {
                if (device.ErasePhysicalBlock(static_cast<std::uint16_t>(block), static_cast<std::uint8_t>(channel), 0,
                                              kEraseMode) != kVendorOk)
                    return (void)Fail("Erase System block fail!");
                if (++done % every == 0) c_.ShowStepStatus("Erase System Block....", ++percent, 1);
            }
        }
    }

    std::array<std::uint8_t, kFlashIdBytes> flashId_{};
    std::array<std::uint8_t, kDriveInfoBytes> driveInfo_{};
    bool mpisp_ = false;
};

// ---- through the library -------------------------------------------------------------------

constexpr std::uint8_t kEraseMajor = 0x71;
constexpr std::size_t kStepResultAt = 512;
constexpr std::size_t kMpispPacketBytes = 0x4000;

class DllErase {
public:
    explicit DllErase(FlowContext& context) : c_(context), r_(context.record), dll_(context.dll) {}

    bool Run() {
        c_.ShowStepStatus("Start Erase System Block", 10, 1);
        ClearPortResult(r_);
        r_.majorCode = kEraseMajor;
        bool passed = false;
        if (!AllocPortBuffers(r_, c_.settings.system.StatusBinSize))
            r_.subCode = 0x01;
        else
            passed = Steps();
        if (passed) r_.flowOutcome = FlowOutcome::Passed;
        ShowFinalResult();
        FreePortBuffers(r_);
        return passed;
    }

private:
    std::uint8_t* report() const { return r_.buffers.statusBlock(); }
    DriveRef drive() const { return r_.libraryDrive; }

    bool Fail(std::uint8_t sub, std::uint8_t api) { return FailLibraryStep(r_, sub, api); }
    template <typename Fn, typename... Args>
    bool Call(Fn fn, std::uint8_t sub, std::uint8_t api, Args... args) {
        return CallLibraryStep(r_, sub, api, fn, args...);
    }
    // The bring-up steps whose failure leaves a per channel/CE result in the report block.
    template <typename Fn, typename... Args>
    bool CallKeepingStepResult(Fn fn, std::uint8_t sub, std::uint8_t api, Args... args) {
        if (fn && fn(args...) == 1) return true;
        std::copy_n(report() + kStepResultAt, r_.chCeResult.size(), r_.chCeResult.begin());
        return Fail(sub, api);
    }
    bool RunModeIs(std::uint8_t wanted, std::uint8_t sub) {
        std::uint8_t mode = 0xFF;
        if (!dll_.dll_VtlPtestCheckRunMode || dll_.dll_VtlPtestCheckRunMode(drive(), &mode, report()) != 1 ||
            mode != wanted)
            return Fail(sub, 0x01);
        return true;
    }

    bool Steps() {
        const auto image = MpispImageOf(r_);
        if (!DownloadMPISPBySmallPacket(c_, image.data(), image.size(), kMpispPacketBytes)) return false;
        if (!RunModeIs(kRunModeMpisp, 0x05)) return false;
        std::uint8_t* pt = r_.paramTable.data();
        std::uint8_t* dst = r_.driveSettingTable.data();
        std::array<std::uint8_t, 512> gpio{};
        if (!CallKeepingStepResult(dll_.dll_VtlPtestChkGPIOSetting, 0x06, 0x05, drive(), dst, gpio.data(),
                                   std::uint32_t{1}, report()))
            return false;
        std::array<std::uint8_t, 1024> connectivity{};
        if (!CallKeepingStepResult(dll_.dll_VtlPtestFlashConnectivityTest, 0x08, 0x07, drive(), dst,
                                   connectivity.data(), std::uint32_t{2}, report()))
            return false;
        if (!CallKeepingStepResult(dll_.dll_VtlPtestSetChCeMap, 0x09, 0x08, drive(), dst, connectivity.data(), pt,
                                   report()))
            return false;
        if (!Call(dll_.dll_VtlPtestTranDriveSettingTableToParamTable, 0x0A, 0x09, drive(), dst, pt, report()))
            return false;
        // The card mode takes the parameter table with the seed table behind it.
        const std::size_t seedBytes =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(r_.seedTableSize, 0)), r_.seedTable.size());
        const std::size_t cardSectors = (seedBytes + r_.paramTable.size() + 511) / 512;
        std::vector<std::uint8_t> card(cardSectors * 512, 0);
        std::copy(r_.paramTable.begin(), r_.paramTable.end(), card.begin());
        std::copy_n(r_.seedTable.begin(), seedBytes, card.begin() + static_cast<std::ptrdiff_t>(r_.paramTable.size()));
        if (!Call(dll_.dll_VtlPtestSetCardMode, 0x0B, 0x0A, drive(), card.data(), static_cast<std::uint32_t>(cardSectors),
                  report()))
            return false;
        // The training writes its whole result area, not only the window the run keeps.
        std::vector<std::uint8_t> window(2560, 0);
        if (!CallKeepingStepResult(dll_.dll_VtlPtestTranAdj, 0x0C, 0x0D, drive(), window.data(), pt, dst, report()))
            return false;
        std::array<std::uint8_t, 1024> info{};
        if (!Call(dll_.dll_VtlDataInVendorCmdReadDriveInfo, 0x25, 0x1D, drive(), info.data(), std::uint32_t{2},
                  report()))
            return false;

        c_.ShowStepStatus("Erase System Block....", 50, 1);
        const int planes = info[sysinfo::kPlanes] ? info[sysinfo::kPlanes] : 2;
        const int channels = info[sysinfo::kChannels] ? info[sysinfo::kChannels] : 4;
        const int ces = info[sysinfo::kCes] ? info[sysinfo::kCes] : 1;
        for (int block = 0; block < kBootRomBlocks; ++block)
            for (int plane = 0; plane < planes; ++plane)
                for (int channel = 0; channel < channels; ++channel)
                    for (int ce = 0; ce < ces; ++ce)
                        if (!Call(dll_.dll_VtlNonDataVendorCmdErasePhysicalBlock, 0x37, 0x26, drive(),
                                  static_cast<std::uint16_t>(block), static_cast<std::uint8_t>(channel),
                                  static_cast<std::uint8_t>(ce), std::uint8_t{0}, static_cast<std::uint8_t>(plane),
                                  kEraseMode, report()))
                            return false;

        c_.ShowStepStatus("Check Device Status....", 80, 1);
        if (!Call(dll_.dll_VtlPtestResetDrive, 0x1D, 0x1B, drive(), std::uint8_t{0}, report())) return false;
        if (!RunModeIs(kRunModeRom, 0x02)) return false;
        UpdateDeviceInformation();
        return true;
    }

    // The panel's device information follows the drive into its ROM; only a display, so its
    // failure leaves the erase's result as it is.
    void UpdateDeviceInformation() {
        const auto major = r_.majorCode, sub = r_.subCode, api = r_.apiCode;
        const std::string text = c_.worker.flowErrorText;
        (void)RequestDeviceInfoUpdate(c_);
        r_.majorCode = major;
        r_.subCode = sub;
        r_.apiCode = api;
        c_.worker.flowErrorText = text;
    }

    void ShowFinalResult() {
        const FinalResult result = BuildFinalResult(FinalResultInputOf(r_));
        if (result.storeText) CopyText(r_.finalText, result.text);
        if (result.style == FinalResultStyle::None) return;
        c_.ShowProgress(result.Percent(), result.text, 0,
                        result.style == FinalResultStyle::Pass ? kColourGreen : kColourRed);
    }

    FlowContext& c_;
    PortRunRecord& r_;
    const TestLibraryExports& dll_;
};

}  // namespace

bool FwDumpSystemBlock(FlowContext& context) { return FwDump(context).Run(); }

bool FwEraseSystemBlock(FlowContext& context) { return FwErase(context).Run(); }

bool DllEraseSystemBlock(FlowContext& context) { return DllErase(context).Run(); }

}  // namespace fabtool::engine
