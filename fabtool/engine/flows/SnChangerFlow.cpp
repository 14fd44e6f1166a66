// The serial-number change of a drive that has been through MP: new serial, model, NGUID,
// EUI-64 and PSID from the port's Setting.set row, without running MP again.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "ChunkDownloads.h"
#include "DeviceCommandFlows.h"
#include "PanelViews.h"
#include "DeviceFlowSupport.h"
#include "FlowSteps.h"
#include "GenericHelpers.h"
#include "MpInfoFlash.h"
#include "NvmeController.h"
#include "PortBuffers.h"
#include "results/Sha256.h"

namespace fabtool::engine {

using namespace deviceflows;

namespace {

constexpr std::uint8_t kSnChangeMajor = 0x80;

// Bytes of the MP-information record this flow reads or writes.
namespace mpinfo {
constexpr std::size_t kChangeSerialAt = 268;
constexpr std::size_t kChangeModelAt = 296;
constexpr std::size_t kSerialAt = 4608;
constexpr std::size_t kModelAt = 4640;
constexpr std::size_t kNguidAt = 4704;
constexpr std::size_t kFormatNumberAt = 4936;
constexpr std::size_t kPsidAt = 5088;
constexpr std::size_t kFlashSpareAt = 6404;
}  // namespace mpinfo

// The newest record format that still takes the change command.
constexpr std::int32_t kLastChangeRecordFormat = 640;
constexpr std::size_t kC6SpareAt = 624;

// A Setting.set field is present when its first byte is not 0; texts fill their field without
// a terminator.
template <std::size_t N>
std::string_view RowText(const char (&field)[N], std::size_t width) {
    std::size_t length = 0;
    while (length < width && length < N && field[length] != '\0') ++length;
    return std::string_view(field, length);
}

void PutText(std::span<std::uint8_t> record, std::size_t at, std::size_t width, std::string_view text) {
    std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(at), width, std::uint8_t{0});
    std::copy_n(text.begin(), std::min(width, text.size()), record.begin() + static_cast<std::ptrdiff_t>(at));
}

class SnChanger {
public:
    explicit SnChanger(FlowContext& context)
        : c_(context), r_(context.record), row_(RowOf(context)) {}

    bool Run();

private:
    static const settings::SnIndicatorRow& RowOf(const FlowContext& context) {
        const int port = std::clamp(context.record.portIndex, 0, kPortCount - 1);
        return context.settings.snIndicatorTable[static_cast<std::size_t>(port)];
    }
    void Step(int percent, std::string_view text, int waitMs = 100) { c_.ShowProgress(percent, text, waitMs, kColourBlue); }
    bool Fail(std::string_view text, std::optional<std::uint8_t> sub = std::nullopt) {
        c_.worker.flowErrorText.assign(text);
        if (sub) r_.subCode = *sub;
        return false;
    }
    bool ReadDriveState();
    bool SendChangeRecord();
    bool BringUpMpisp();
    bool RewriteMpInfo();
    bool BackToIsp();
    bool Report();
    void End(bool passed);

    FlowContext& c_;
    PortRunRecord& r_;
    const settings::SnIndicatorRow& row_;
    std::string_view serial_;
    std::string_view model_;
    bool isDefault_ = false;
    std::array<std::uint8_t, 2048> driveInfo_{};
    std::array<std::uint8_t, kMpInfoBytes> mpInfo_{};
    std::int32_t formatNumber_ = 0;
    std::uint16_t flashSpare_ = 0;
    std::array<std::uint8_t, 4096> identify_{};
};

// Steps 2 to 4 read what the drive holds. A failed drive-information read still lets the
// other reads run (their failure replaces its text); a drive not in its ISP firmware stops
// everything before anything is written.
bool SnChanger::ReadDriveState() {
    VX4810QT& device = *r_.device;
    bool ok = true;
    Step(5, "Read Drive Info");
    if (device.ReadDriveInfo(driveInfo_) != kVendorOk) ok = Fail("Read DriveInfo fail!", 0x25);
    Step(10, "Check Run mode");
    if (ReadRunMode(device) != kRunModeIsp) return Fail("SN Changer have to device start from ISP mode!", 0x1E);
    Step(15, "Read MPInfo");
    if (device.ReadMpInfo(mpInfo_) != kVendorOk) return Fail("Read MPInfo fail", 0x4D);
    c_.Dump("_MPInfo_Org.bin", mpInfo_.data(), mpInfo_.size());
    const std::string format = FieldText(mpInfo_, mpinfo::kFormatNumberAt, 4);
    formatNumber_ = ParseSignedDec(format, 4);
    return ok;
}

// A change command that failed ends the flow: rewriting the MP information after it would
// leave the drive's identity and its record disagreeing.
bool SnChanger::SendChangeRecord() {
    if (formatNumber_ > kLastChangeRecordFormat || isDefault_) return true;
    ChangeRecord record{};
    if (!BuildChangeRecord(serial_, model_, record)) return Fail("LS Change Command Fail!", 0x4E);
    PutText(mpInfo_, mpinfo::kChangeSerialAt, 20, serial_);
    if (!model_.empty()) PutText(mpInfo_, mpinfo::kChangeModelAt, 40, model_);
    if (r_.device->SendLsChangeCommand(record) != kVendorOk) return Fail("LS Change Command Fail!", 0x4E);
    return true;
}

bool SnChanger::BringUpMpisp() {
    VX4810QT& device = *r_.device;
    Step(20, "Force ROM");
    const bool reset = device.ResetCpu(true) == kVendorOk;
    c_.Wait(500);
    if (!reset || ReadRunMode(device) != kRunModeRom) return Fail("Reset to ROM mode fail!");
    Step(25, "Memory Initial");
    if (!AllocPortBuffers(r_, c_.settings.system.StatusBinSize)) return Fail("Memory Initial fail", 0x01);
    Step(30, "Download MPISP");
    const auto size = static_cast<std::uint32_t>(std::clamp<std::int32_t>(r_.mpispImageSize, 0, kMpispImageBytes));
    bool ok = true;
    if (!DownloadImageByChunks(c_, r_.mpispImage.data(), size)) ok = Fail("Download MPISP fail", 0x04);
    if (ok && ReadRunMode(device) != kRunModeMpisp) ok = Fail("Set MPISP mode fail", 0x05);
    // The spare count and stored PSID come from the on-flash copy whatever the download gave; a
    // read that fails leaves them and the flow's text as they were.
    std::array<std::uint8_t, kMpInfoBytes> onFlash{};
    const std::string text = c_.worker.flowErrorText;
    if (ReadMpInfoFromFlash(c_, onFlash.data(), onFlash.size())) {
        flashSpare_ = Le16(onFlash, mpinfo::kFlashSpareAt);
        std::copy_n(onFlash.begin() + mpinfo::kPsidAt, r_.mpInfoIdText.size(), r_.mpInfoIdText.begin());
    }
    c_.worker.flowErrorText = text;
    return ok;
}

bool SnChanger::RewriteMpInfo() {
    Step(50, "Update MPinfo");
    if (isDefault_) {
        c_.worker.flowErrorText = "sn is default, no change anything";
        return true;
    }
    PutText(mpInfo_, mpinfo::kSerialAt, 20, serial_);
    if (!model_.empty()) PutText(mpInfo_, mpinfo::kModelAt, 40, model_);
    // The EUI-64 goes over the first half of the NGUID field when both are given.
    if (row_.nguid[0] != 0) std::copy_n(row_.nguid, 16, mpInfo_.begin() + mpinfo::kNguidAt);
    if (row_.eui64[0] != 0) std::copy_n(row_.eui64, 8, mpInfo_.begin() + mpinfo::kNguidAt);
    if (row_.psid[0] != 0) PutText(mpInfo_, mpinfo::kPsidAt, 32, RowText(row_.psid, 32));
    Step(60, "Write MPinfo");
    if (WriteMpInfoByDevice(c_, *r_.device, driveInfo_, mpInfo_)) return true;
    c_.Wait(100);
    if (WriteMpInfoByDevice(c_, *r_.device, driveInfo_, mpInfo_)) return true;
    return Fail("!!write mpinfo fail!!", 0x4E);
}

bool SnChanger::BackToIsp() {
    Step(90, "Reset drive", 50);
    const bool reset = r_.device->ResetCpu(false) == kVendorOk;
    c_.Wait(3000);
    if (!reset || ReadRunMode(*r_.device) != kRunModeIsp) return Fail("Back to ISP mode fail!", 0x1E);
    return true;
}

bool SnChanger::Report() {
    VX4810QT& device = *r_.device;
    // The label shows what the drive reports; an identify that fails leaves its fields empty.
    if (device.IdentifyNvme(identify_, 0, true) != 1) identify_.fill(0);
    char caption[160];
    std::snprintf(caption, sizeof caption, "[Port%d]FW Rev:%s\rMN:%s\rSN:%s",
                  r_.portIndex + c_.settings.system.StartPortIndex, FieldText(identify_, 64, 8).c_str(),
                  FieldText(identify_, 24, 40).c_str(), FieldText(identify_, 4, 20).c_str());
    c_.worker.deviceLabel = caption;
    std::array<std::uint8_t, 1024> logC6{};
    if (device.GetLogPage(logC6.data(), 0xC6, static_cast<std::uint32_t>(logC6.size()), 0xFFFFFFFFu) != 0) {
        r_.spareCount = -1;
        return Fail("Get Log Page C6 fail!", 0x4F);
    }
    r_.spareCount = flashSpare_ != 0 ? flashSpare_ : static_cast<std::int32_t>(Le32(logC6, kC6SpareAt));
    return true;
}

void SnChanger::End(bool passed) {
    if (passed) {
        std::string text = c_.worker.flowErrorText;
        if (text.empty())
            text = "SN=" + FieldText(identify_, 4, 20) + ",ModelName=" + FieldText(identify_, 24, 40) + " \rset accomplished";
        c_.ShowProgress(100, text, 2000, kColourGreen);
        r_.resultWord = kResultPassed;
    } else {
        c_.ShowProgress(c_.worker.percent, c_.worker.flowErrorText, 2000, kColourRed);
    }
    FreePortBuffers(r_);
    r_.flowOutcome = passed ? FlowOutcome::Passed : FlowOutcome::Failed;
}

bool SnChanger::Run() {
    ClearPortResult(r_);
    c_.worker.flowErrorText.clear();
    serial_ = RowText(row_.serialNumber, 20);
    model_ = RowText(row_.modelName, 40);
    isDefault_ = serial_.starts_with("DEFAULT");
    CopyText(r_.portSerial, serial_);
    r_.majorCode = kSnChangeMajor;
    bool passed = r_.device != nullptr;
    if (!passed) Fail("Target disk miss!");
    passed = passed && ReadDriveState() && SendChangeRecord() && BringUpMpisp() && RewriteMpInfo() && BackToIsp();
    if (passed && c_.settings.system.ENCLEARSMART != 0) {
        const std::string text = c_.worker.flowErrorText;
        passed = ClearSmartFlow(c_);
        c_.worker.flowErrorText = passed ? text : "Clear SMART Fail!";
    }
    passed = passed && Report();
    End(passed);
    return passed;
}

}  // namespace

bool BuildChangeRecord(std::string_view serial, std::string_view model, ChangeRecord& record) {
    record.fill(0);
    record[0] = static_cast<std::uint8_t>(0x02 | (model.empty() ? 0 : 0x04));
    PutText(record, 24, 20, serial);
    if (!model.empty()) PutText(record, 44, 40, model);
    return Sha256DigestGlobal(record.data(), record.size(), record.data() + 992);
}

bool SnChangerFlow(FlowContext& context) { return SnChanger(context).Run(); }

}  // namespace fabtool::engine
