// The MP run of a port on the controller's own firmware commands, for a tool that works
// without the production-test library: boot ROM, MPISP firmware and its second image, the
// firmware's built-in pretest, then boot ISP, ISP, MP information and index block, and the
// optional key, PSID, production-flag, namespace, format and QC steps.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "ChunkDownloads.h"
#include "DeviceCommandFlows.h"
#include "DeviceFlowSupport.h"
#include "results/DriveIdentifiers.h"
#include "FlowSteps.h"
#include "GenericHelpers.h"
#include "NvmeController.h"
#include "PortBuffers.h"

namespace fabtool::engine {

using namespace deviceflows;

namespace {

constexpr std::uint32_t kNormalTimeoutSeconds = 5;
// Holds for the pretest command alone; RunPretest puts the normal timeout back afterwards.
constexpr std::uint32_t kPretestTimeoutSeconds = 120;
constexpr std::uint32_t kDriveSettingTableAddress = 0x40180000;
constexpr std::size_t kDriveSettingTableBytes = 2048;
constexpr std::size_t kPreviousStateAt = 121;     // drive-setting table byte: what the drive ran before
constexpr std::size_t kFirmwarePretestBytes = 1024;
constexpr std::size_t kLightSwitchBytes = 4096;
constexpr std::size_t kLightSwitchFromEnd = 65536;
// A core 0 of this size or larger gets no light switch from LoadIspPackage.
constexpr std::int32_t kLargeCore0Bytes = 0xF0000;
constexpr std::size_t kPretestBadCountAt = 62;
// The boot ROM keeps its version tag in controller memory here.
constexpr std::uint32_t kRomTagAddress = 0x9FF0;

// Keeps the low 16 bits only, so 0x0001002A prints as 002A. The format must hold exactly one
// unsigned conversion, and text beyond 95 characters is cut.
std::string WithCode(const char* format, std::uint32_t code) {
    char text[96];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(code & 0xFFFF));
    return text;
}

// A download takes whole sectors; the record's image buffers are zero beyond their image.
template <std::size_t N>
std::span<const std::uint8_t> Sectors(const std::array<std::uint8_t, N>& buffer, std::int32_t size) {
    // Rounds up to whole sectors: 1000 bytes give (1000 + 511) / 512 * 512 = 1024. A negative size
    // counts as 0 and gives an empty span, which the callers treat as a missing image; the cap at
    // N keeps the span inside the buffer.
    const std::size_t bytes = std::min<std::size_t>((static_cast<std::size_t>(std::max(size, 0)) + 511) / 512 * 512, N);
    return std::span<const std::uint8_t>(buffer.data(), bytes);
}

// One run of one port. Run calls the steps in order and tests ok_ between them, so a step reports
// failure by calling Fail and need not return anything. The steps hand results on through the
// members and the record: ForceRom leaves the start mode and drive information for BringUpMpisp,
// ChooseRomPackage the package for LoadIspPackage and InstallFirmware.
class FwPretest {
public:
    explicit FwPretest(FlowContext& context) : c_(context), r_(context.record) {}
    bool Run();

private:
    // The latest text wins: a second Fail in the same step replaces the first one's text. Always
    // returns false, so it can end a condition or a return.
    bool Fail(std::string_view text) {
        c_.worker.flowErrorText.assign(text);
        ok_ = false;
        return false;
    }
    void Step(int percent, std::string_view text, int waitMs) { c_.ShowProgress(percent, text, waitMs, kColourNavy); }
    // A nonzero firmware code after a command that succeeded fails the step with it.
    bool CheckFirmwareCode(const char* format) {
        const std::uint32_t code = ReadFwDebugInfo(c_);
        return code == 0 || Fail(WithCode(format, code));
    }
    VX4810QT& device() { return *r_.device; }

    void ForceRom();
    void ChooseRomPackage();
    void BringUpMpisp();
    void RunPretest();
    void LoadIspPackage();
    void InstallFirmware();
    void ProgramKeys();
    void ResetToIsp();
    void OptionalSteps();
    void DoQcStep();
    void End();

    FlowContext& c_;
    PortRunRecord& r_;
    // Goes from true to false once and is never set back.
    bool ok_ = true;
    // The mode found before any reset; BringUpMpisp derives the previous-state byte from it.
    int startMode_ = kNoRunMode;
    int package_ = 1;            // 0 = A1 .. 3 = A4
    // Set even when the command failed, but DoQcStep, its reader, runs only while ok_ holds, so
    // there it means the PSID was accepted.
    bool psidWritten_ = false;
    // Read before the reset to ROM, so it describes the drive as it arrived.
    std::array<std::uint8_t, 2048> driveInfo_{};
    std::array<std::uint8_t, 1024> efuseKey_{};
};

// The drive information and the run mode are taken before the reset, because afterwards the drive
// no longer shows what it was running. A drive already in its boot ROM is left without a reset.
void FwPretest::ForceRom() {
    if (device().ReadDriveInfo(driveInfo_) != kVendorOk) Fail("Read DriveInfo fail!");
    startMode_ = ReadRunMode(device());
    if (startMode_ == kRunModeRom) return;
    Step(5, "Force ROM", 200);
    const bool reset = device().ResetCpu(true) == kVendorOk;
    // The pause comes before the mode is read back, to give the controller time to restart. A
    // reset command that succeeded is not enough: the drive must also report ROM mode.
    c_.Wait(500);
    if (!reset || ReadRunMode(device()) != kRunModeRom) Fail("Reset to ROM mode fail!");
}

// The package is the drive's own, found while its boot ROM answers: a ROM that reports revision
// "023x" is A1; the others are told apart by the version tag the ROM keeps in its memory. The
// library's pretest, which otherwise finds it, never runs in this mode, so a package kept from
// an earlier run could belong to another drive.
void FwPretest::ChooseRomPackage() {
    std::array<std::uint8_t, 4096> identify{};
    const bool identified = device().IdentifyNvme(identify, 0, true) == 1;
    std::array<std::uint8_t, 512> rom{};
    const bool tagRead = device().ReadRam(rom, kRomTagAddress) == kVendorOk;
    // A failed read gives an empty tag, which matches none of the known ones. The package then
    // stays 1 unless the revision says A1; the run does not fail here.
    const std::string tag = tagRead ? FieldText(rom, 0, 16) : std::string();
    if ((identified && FieldText(identify, 64, 3) == "023") || tag == "4810ROM:SVN00235")
        package_ = 0;
    else if (tag == "4810ROM:SVN02777")
        package_ = 2;
    else if (tag == "4810ROM:SVN09650")
        package_ = 3;
    else
        package_ = 1;
    // Both values go to the record: LoadIspPackage picks its file by firstRomVersion. With the tag
    // "4810ROM:SVN02777" the package is 2 and firstRomVersion 0, so the boot image is number 2 and
    // the package file one of the _A2 names, unless RDT is programmed.
    r_.romPackage = package_;
    r_.firstRomVersion = package_ == 0 ? 1 : 0;
}

// Gets the drive from its boot ROM into the MPISP firmware, then gives that firmware its second
// image and the drive-setting table. The mode must be MPISP before either RAM write is sent.
void FwPretest::BringUpMpisp() {
    Step(10, "Memory Initial", 200);
    if (!AllocPortBuffers(r_, c_.settings.system.StatusBinSize)) {
        Fail("Memory Initial fail");
        return;
    }
    Step(15, "Download MPISP", 1200);
    // Clamping before the cast keeps a negative size from becoming a huge unsigned length.
    const auto mpispSize = static_cast<std::uint32_t>(std::clamp<std::int32_t>(r_.mpispImageSize, 0, kMpispImageBytes));
    c_.Dump("MpIsp.bin", r_.mpispImage.data(), mpispSize);
    if (!DownloadImageByChunks(c_, r_.mpispImage.data(), mpispSize)) Fail("Download MPISP fail");
    // Checked even after a failed download, so if the mode is wrong too, the port shows the mode
    // text rather than the download text.
    if (ReadRunMode(device()) != kRunModeMpisp) Fail("Set MPISP mode fail");
    if (!ok_) return;

    Step(17, "Write MPISP2", 500);
    const auto mpisp2 = Sectors(r_.mpisp2Image, r_.mpisp2ImageSize);
    c_.Dump("MpIsp2.bin", mpisp2.data(), mpisp2.size());
    // An empty image fails here without a write being sent.
    if (mpisp2.empty() || device().WriteRam(mpisp2, 0) != kVendorOk) {
        Fail("Write MPISP2 fail");
        return;
    }
    // The command's own status only says that it was carried out; the firmware's code is asked for
    // separately.
    if (!CheckFirmwareCode("Write MPISP2 fail(%04X)")) return;

    // The byte is 0 when RDT is to be programmed, whatever the drive ran before. Otherwise a drive
    // that started in ISP mode gives 1 if it is an RDT drive and 2 if not, and any other start
    // mode leaves 3.
    std::uint8_t previous = 3;
    if (r_.programRdt) previous = 0;
    else if (startMode_ == kRunModeIsp) previous = IsRdtDrive(driveInfo_) ? 1 : 2;
    // Must be set before the table is dumped and sent, so that the dump file shows what the drive
    // received.
    r_.driveSettingTable[kPreviousStateAt] = previous;
    Step(20, "Write DriveSetting table", 500);
    const std::span<const std::uint8_t> table(r_.driveSettingTable.data(), kDriveSettingTableBytes);
    c_.Dump("DriveSetTbl.bin", table.data(), table.size());
    if (device().WriteRam(table, kDriveSettingTableAddress) != kVendorOk) {
        Fail("Write Driving setting table fail");
        return;
    }
    CheckFirmwareCode("Write Driving setting table fail(%04X)");
}

// Two checks decide the result: the command status first, and only if that is good the firmware
// code. There is no return between the two timeout calls, so the normal timeout is restored after
// a failure as well.
void FwPretest::RunPretest() {
    device().SetCommandTimeout(kPretestTimeoutSeconds);
    Step(30, "DoPretest", 200);
    std::array<std::uint8_t, kFirmwarePretestBytes> answer{};
    if (device().RunFirmwarePretest(answer) != kVendorOk)
        Fail("Do pre-test command fail");
    else
        CheckFirmwareCode("Pretest error code:(%04X)");
    device().SetCommandTimeout(kNormalTimeoutSeconds);
}

// Runs whatever the earlier steps gave: the package file the Start handler exported, and the
// run's light switch placed into core 0 of it.
void FwPretest::LoadIspPackage() {
    // Sends nothing to the drive: it only prepares ispPackageImage, which InstallFirmware
    // downloads.
    const bool a1 = r_.firstRomVersion != 0;
    // The authenticated package needs both the record's flag and the procedure setting.
    // Programming RDT overrides the choice.
    const bool auth = r_.fwAuthentication != 0 && c_.settings.procedure.EnableFWAuth != 0;
    const char* name = r_.programRdt ? "4810QT_RDT_Package.bin"
                       : auth        ? (a1 ? "4810QT_ISP_Package_Auth.bin" : "4810QT_ISP_Package_Auth_A2.bin")
                                     : (a1 ? "4810QT_ISP_Package.bin" : "4810QT_ISP_Package_A2.bin");
    const std::string path = c_.settings.toolFolder + "File For Linux Tool/" + name;
    // Added in 64 bits, since two large 32-bit sizes could overflow. If the file is missing or the
    // total is outside 1 to kIspPackageBytes, the image keeps what it held.
    const std::int64_t total = std::int64_t{r_.ispCore0Size} + r_.ispCore1Size;
    if (std::filesystem::exists(path) && total > 0 && total <= static_cast<std::int64_t>(kIspPackageBytes))
        (void)ReadWholeFile(path, r_.ispPackageImage.data(), static_cast<int>(total));

    const std::int32_t variant = c_.settings.core0VariantSizes[a1 ? 0 : 1];
    if (r_.programRdt || r_.ispCore0Size >= kLargeCore0Bytes || variant <= 0) return;
    // The place is counted back from the end of both cores: lengths adding up to 0x100000 give
    // 0x100000 - 0x10000 = 0xF0000. The test below rejects a place before the image or one whose
    // 4096 bytes would run past it.
    const std::int64_t at = std::int64_t{c_.settings.core0Length} + c_.settings.core1Length - std::int64_t{kLightSwitchFromEnd};
    if (at < 0 || at + static_cast<std::int64_t>(kLightSwitchBytes) > static_cast<std::int64_t>(kIspPackageBytes)) return;
    std::copy_n(r_.mpInfoRecord.begin(), kLightSwitchBytes, r_.ispPackageImage.begin() + at);
}

// Writes boot ISP, ISP, MP information and index block in that order and returns at the first
// failure, so no later part is written on top of a missing earlier one.
void FwPretest::InstallFirmware() {
    Step(50, "Download BootISP", 200);
    // package_ runs from 0 to 3 and indexes the boot images directly; a new package needs an entry
    // in both arrays.
    const auto bootIsp = Sectors(r_.bootIspImages[static_cast<std::size_t>(package_)],
                                 r_.bootIspSizes[static_cast<std::size_t>(package_)]);
    c_.Dump("downloadBootISP.bin", bootIsp.data(), bootIsp.size());
    // Packages 1 to 3 share the A2 text.
    if (bootIsp.empty() || device().DownloadBootIsp(bootIsp) != kVendorOk) {
        Fail(package_ == 0 ? "Download BootISP_A1 fail" : "Download BootISP_A2 fail");
        return;
    }

    Step(60, "Download ISP", 200);
    const std::int64_t total = std::clamp<std::int64_t>(std::int64_t{r_.ispCore0Size} + r_.ispCore1Size, 0,
                                                        static_cast<std::int64_t>(kIspPackageBytes));
    c_.Dump("downloadISP.bin", r_.ispPackageImage.data(), static_cast<std::size_t>(total));
    std::uint32_t code = 0;
    // code is filled by the download and shown in the failure text, so no separate
    // CheckFirmwareCode follows.
    if (!DownloadIspByChunks(c_, r_.ispPackageImage.data(), static_cast<std::int32_t>(total), code)) {
        Fail(WithCode("Download ISP fail(%04X)", code));
        return;
    }
    // The size test keeps the offset from going negative. This only writes a dump file; the image
    // was already sent.
    if (!r_.programRdt && total >= static_cast<std::int64_t>(kLightSwitchFromEnd))
        c_.Dump("downloadLSinISP.bin", r_.ispPackageImage.data() + (total - static_cast<std::int64_t>(kLightSwitchFromEnd)),
                kLightSwitchBytes);

    Step(80, "Write MPInfo", 200);
    c_.Dump("FinalMpInfo.bin", r_.mpInfoRecord.data(), r_.mpInfoRecord.size());
    if (device().WriteMpInfo(r_.mpInfoRecord) != kVendorOk) {
        Fail("Write MPInfo fail");
        return;
    }
    if (!CheckFirmwareCode("Write MPInfo error code:(%04X)")) return;

    Step(85, "Write Index block", 200);
    if (device().WriteIndexBlock() != kVendorOk) {
        Fail("Write Index block fail");
        return;
    }
    CheckFirmwareCode("Write Index block error code:(%04X)");
}

// The download option gates both steps: with it off, programEfuseKey has no effect. The key has to
// reach the drive before it can be programmed.
void FwPretest::ProgramKeys() {
    const MainFormSnapshot& form = c_.settings.form;
    if (!form.downloadEfuseKey) return;
    Step(88, "Download eFuse Key", 200);
    if (device().DownloadEfuseKey(efuseKey_) != kVendorOk) {
        Fail("Download eFuse Key fail");
        return;
    }
    Step(89, "Program eFuse Key", 200);
    if (form.programEfuseKey && device().ProgramEfuseKey() != kVendorOk) Fail("Program eFuse Key fail");
}

// A reset command that failed leaves the drive in its test firmware: that is a failure too.
void FwPretest::ResetToIsp() {
    Step(90, "Reset Device", 200);
    if (device().ResetCpu(false) != kVendorOk) {
        Fail("Reset Device fail!");
        return;
    }
    c_.Wait(500);
    // The reset is meant to start the firmware just installed, so a drive in any other mode fails
    // the run.
    if (ReadRunMode(device()) != kRunModeIsp) Fail("set ISP mode fail!");
}

// Run calls this only with ok_ true, so the first block needs no test of its own; each later one
// tests ok_ and is skipped after a failure.
void FwPretest::OptionalSteps() {
    const MainFormSnapshot& form = c_.settings.form;
    const auto& system = c_.settings.system;
    // Either the visible, ticked form option or the system setting asks for this step, and in both
    // cases the security index must be above 0.
    if (((form.setPsidButtonVisible && form.psidSetChecked) || system.ShowSupportPSID != 0) && form.oemSecurityIndex > 0) {
        Step(92, "Set PSID/MSID", 1000);
        // PSID takes bytes 0 to 31 and MSID bytes 32 to 47. Longer texts are cut and shorter ones
        // padded with zeros: an 8-character MSID leaves bytes 40 to 47 at zero.
        std::array<std::uint8_t, 512> block{};
        const std::string_view psid = TextOf(r_.psidText);
        const std::string_view msid = form.msidText;
        std::copy_n(psid.begin(), std::min<std::size_t>(psid.size(), 32), block.begin());
        std::copy_n(msid.begin(), std::min<std::size_t>(msid.size(), 16), block.begin() + 32);
        if (device().SetPsidMsid(block) != kVendorOk) Fail("set PSID/MSID fail!");
        psidWritten_ = true;
    }
    if (ok_ && form.programProductionKey) {
        Step(93, "Program production flag", 200);
        if (device().ProgramProductionFlag() != kVendorOk) Fail("Program production flag fail!");
    }
    if (ok_ && system.ShowSlcNsPercentage != 0 && form.slcNsPercentageChecked) {
        Step(92, "set SLC Namespace percentage", 200);
        if (!SetSlcNamespacePercentage(c_, PercentFromText(form.slcNsPercentageText))) Fail("Process SLC namespace fail!");
    }
    // The format result counts: a drive the operator asked to have formatted and that was not
    // must not pass.
    if (ok_ && form.formatChecked && form.formatVisible && c_.settings.usbBridgeMode) {
        Step(93, "Format Target device", 200);
        if (!FormatInWorker(c_)) Fail("Format Target device fail!");
    }
    // QC comes last so that it judges the drive as the steps above left it.
    if (ok_ && r_.doQc) DoQcStep();
}

void FwPretest::DoQcStep() {
    Step(94, "Do QC", 200);
    // Kept so that a QC that passes cannot leave its own text behind in flowErrorText.
    const std::string before = c_.worker.flowErrorText;
    bool passed = r_.programRdt ? DoRdtQc(c_) : DoQc(c_);
    // Asked only after a normal QC passed and a PSID was written in this run. The cut to 32
    // characters matches what OptionalSteps put in the block.
    if (passed && !r_.programRdt && psidWritten_ && !CheckPsidByTcg(c_, TextOf(r_.psidText).substr(0, 32))) {
        c_.worker.failText = "QC:PSID not match";
        r_.subCode = 0x80;
        passed = false;
    }
    if (passed) {
        c_.worker.flowErrorText = before;
        return;
    }
    // A QC that failed without a text of its own keeps the text its step left.
    Fail(c_.worker.failText.empty() ? (c_.worker.flowErrorText.empty() ? std::string("Do QC fail") : c_.worker.flowErrorText)
                                    : c_.worker.failText);
}

// Every run ends here, passed or failed, so the buffers are released and the outcome set in one
// place. The device is used only in the passed branch, which keeps the call valid when the port
// has no device.
void FwPretest::End() {
    if (ok_) {
        Step(100, "Initial card Successful", 200);
        c_.worker.flowErrorText.clear();
        // An unreadable block leaves the count at 0.
        std::array<std::uint8_t, 2048> info{};
        const unsigned bad = device().ReadDriveInfo(info) == kVendorOk ? Le16(info, kPretestBadCountAt) : 0u;
        char text[128];
        // The precision prints at most 8 characters of the revision. The temporary string lives
        // until the call has finished, so its pointer is still good.
        std::snprintf(text, sizeof text, "Pass! Firmware : %.8s , Pretest Total FBlock Bad:%u",
                      std::string(TextOf(r_.fwRevisionText)).c_str(), bad);
        c_.worker.flowErrorText = text;
        r_.resultWord = kResultPassed;
    }
    c_.ShowProgress(100, c_.worker.flowErrorText, 200, ok_ ? kColourGreen : kColourRed);
    FreePortBuffers(r_);
    c_.Wait(200);
    r_.flowOutcome = ok_ ? FlowOutcome::Passed : FlowOutcome::Failed;
}

// Clears the last run's result and text first, so nothing of an earlier drive can show up in this
// one.
bool FwPretest::Run() {
    ClearPortResult(r_);
    c_.worker.flowErrorText.clear();
    const auto& key = c_.settings.manufacturingKey;
    // A key longer than 1024 bytes is cut; a shorter one leaves zeros behind it.
    std::copy_n(key.begin(), std::min(key.size(), efuseKey_.size()), efuseKey_.begin());
    // device() dereferences the pointer without a test, so this check must come before any step.
    if (!r_.device) {
        Fail("Target disk miss!");
        End();
        return false;
    }
    device().SetCommandTimeout(kNormalTimeoutSeconds);
    ForceRom();
    if (ok_) ChooseRomPackage();
    if (ok_) BringUpMpisp();
    if (ok_) RunPretest();
    LoadIspPackage();
    if (ok_) InstallFirmware();
    if (ok_) ProgramKeys();
    if (ok_) ResetToIsp();
    if (ok_) OptionalSteps();
    End();
    return ok_;
}

}  // namespace

// A new object for each call, so the ok_ flag and the start mode never carry over to another run.
bool FwPretestInitialFlow(FlowContext& context) { return FwPretest(context).Run(); }

}  // namespace fabtool::engine
