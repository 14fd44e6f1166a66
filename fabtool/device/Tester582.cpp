/*
 * Builds the tester board's vendor CDBs and interprets its replies. Attach stores the device and
 * copies its address bytes; the base-class commands then go through Run, which sends them on that
 * device, so Attach has to come first. Power, status and model commands need only a stored device,
 * while lights sent through SetSlotLedEx and presence also need the attached flag that Attach sets
 * after checking the INQUIRY identity.
 */
#include "Tester582.h"

#include <algorithm>
#include <cstring>

namespace fabtool {
namespace {

constexpr std::uint8_t kStatusBytes = 0x10;
constexpr std::uint8_t kInformationPages = 0x01;

}  // namespace

std::optional<std::uint8_t> TesterSlotCode(int slot) {
    if (slot < 0 || slot > 8) return std::nullopt;
    if (slot <= 4) return static_cast<std::uint8_t>(slot);
    // Slot 5 gives 17 (0x11) and slot 8 gives 20 (0x14), which stays clear of 5 and 6, the
    // all-slots and all-lights codes.
    return static_cast<std::uint8_t>(slot + 12);
}

// With statusA 0xEE the inverted byte is 0x11: bit 0 stays and bit 4 moves to bit 3, giving 0x09,
// slots 1 and 4.
int DecodeTesterPresence(std::uint8_t statusA, std::uint8_t statusB, TesterModelKind kind) {
    const unsigned a = static_cast<std::uint8_t>(~statusA);
    const unsigned b = static_cast<std::uint8_t>(~statusB);
    // Slot 4 sits on bit 4 of the first byte; bit 3 carries nothing.
    int bits = static_cast<int>((a & 0x07) | ((a >> 1) & 0x08));
    // The bytes are active low, so a zero second byte would decode as four more drives; it counts
    // only for the eight-slot model.
    if (kind == TesterModelKind::EightSlot) bits |= static_cast<int>((b << 4) & 0xF0);
    return bits;
}

bool Tester582::Run(std::uint8_t operation, std::uint8_t code, std::uint8_t flag, std::span<std::uint8_t> data,
                    std::uint8_t transferSize) {
    if (!device_) return false;
    ScsiExecRequest request;
    request.command = kScsiExecExecute;
    request.adapter = adapter_;
    request.target = target_;
    request.lun = lun_;
    request.senseLength = 32;
    request.cdbLength = 16;
    request.cdb = {kTesterVendorCommand, operation, code, flag, 0, 0, 0, 0, 0, 0, 0, transferSize, 0, 0, 0, 0};
    // An empty span means a command without a data phase. The size in CDB byte 11 is passed
    // separately and has to suit the buffer.
    request.flags = data.empty() ? 0 : kScsiDataIn;
    request.buffer = data.empty() ? nullptr : data.data();
    request.bufferLength = static_cast<std::uint32_t>(data.size());
    device_->ExecScsiCmd(request, true);
    return request.status == kScsiComplete;
}

bool Tester582::SetSlotPower(int slot, bool on, bool all) {
    if (!device_) return false;
    const auto code = TesterSlotCode(slot);
    if (!code) return false;
    // The slot is checked even when all is set. PowerOnAll passes 5, which is in range, and its
    // code 0x11 then gives way to 5.
    return Run(kTesterSlotPower, all ? kTesterAllSlotsCode : *code, on ? 1 : 0, {}, 0);
}

bool Tester582::SetSlotLed(int slot, bool pass, bool all) {
    if (!device_) return false;
    std::uint8_t code = 0;
    if (all) {
        // Here the slot only selects between two group codes and is not range-checked;
        // SetAllSlotLeds passes 0 and so sends 6.
        code = slot != 0 ? kTesterAllSlotsCode : kTesterAllLightsCode;
    } else {
        const auto own = TesterSlotCode(slot);
        if (!own) return false;
        code = *own;
    }
    return Run(kTesterSlotLight, code, pass ? 1 : 0, {}, 0);
}

bool Tester582::GetSlotStatus(std::array<std::uint8_t, 3>& out) {
    if (!device_) return false;
    std::array<std::uint8_t, 16> reply{};
    if (!Run(kTesterStatus, 0, 0, reply, kStatusBytes)) {
        out[0] = 0;
        return false;
    }
    // A board that answered without its signature has told nothing about its slots; taking
    // the zeroed bytes would read as every slot holding a drive.
    if (std::memcmp(reply.data(), "VTL", 3) != 0) return false;
    out = {reply[4], reply[5], 0};
    return true;
}

bool Tester582::GetBoardModel(std::array<char, 6>& out) {
    if (!device_) return false;
    std::array<std::uint8_t, 512> page{};
    if (!Run(kTesterInformation, 0, 0, page, kInformationPages)) {
        out.fill('\0');
        return false;
    }
    std::copy_n(page.begin() + kTesterModelAt, 5, out.begin());
    out[5] = '\0';
    return true;
}

bool Tester582A::Attach(std::shared_ptr<StorageDevice> device) {
    device_ = std::move(device);
    attached_ = false;
    if (!device_) return false;
    adapter_ = static_cast<std::uint8_t>(device_->GetPortNumber());
    target_ = static_cast<std::uint8_t>(device_->GetTargetId());
    lun_ = static_cast<std::uint8_t>(device_->GetLun());
    const InquiryIds ids = device_->ReadInquiryIds();
    // Both tests are prefix matches. The device stays stored when they fail, so the caller must
    // call Detach or Attach again to let go of it.
    attached_ = ids.vendor.rfind("VTLPCIE", 0) == 0 && ids.product.rfind("TESTER", 0) == 0;
    return attached_;
}

void Tester582A::Detach() {
    device_.reset();
    attached_ = false;
    slotCount_ = 0;
    modelKind_ = TesterModelKind::None;
}

bool Tester582A::SetSlotLedEx(int slot, bool pass, bool all) {
    if (!attached_) return false;
    return SetSlotLed(slot, pass, all);
}

int Tester582A::GetPresenceBits() {
    if (!attached_) return 0;
    std::array<std::uint8_t, 3> status{};
    if (!GetSlotStatus(status)) return 0;
    return DecodeTesterPresence(status[0], status[1], modelKind_);
}

}  // namespace fabtool
