#pragma once
// The USB tester board of a switch fixture: slot power, a pass/fail light per slot, slot
// presence and an information page with the board's model ("VX582" four slots, "VX581" eight).
// Every command is one 16-byte vendor CDB (byte 0 0xF0) run through the board's device with
// the tolerant open; a command succeeds exactly when the request completes.
//
// The objects hold no lock: the lights come from worker threads, which serialise them under
// the named mutex "ThreadLed"; power and presence come from the UI thread.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "StorageDevice.h"

namespace fabtool {

enum class TesterModelKind : std::uint32_t { None = 0, EightSlot = 1, FourSlot = 2 };

inline constexpr std::uint8_t kTesterVendorCommand = 0xF0;
inline constexpr std::uint8_t kTesterSlotPower = 0x40;
inline constexpr std::uint8_t kTesterSlotLight = 0x43;
inline constexpr std::uint8_t kTesterStatus = 0x42;
inline constexpr std::uint8_t kTesterInformation = 0x04;
inline constexpr std::uint8_t kTesterAllSlotsCode = 5;
inline constexpr std::uint8_t kTesterAllLightsCode = 6;
inline constexpr std::size_t kTesterModelAt = 430;

// Slots 1..4 are codes 1..4, slots 5..8 codes 0x11..0x14, slot 0 code 0; none outside 0..8.
std::optional<std::uint8_t> TesterSlotCode(int slot);
// Slot presence from the two status bytes (active low): bit i - 1 stands for slot i.
int DecodeTesterPresence(std::uint8_t statusA, std::uint8_t statusB, TesterModelKind kind);

class Tester582 {
public:
    bool SetSlotPower(int slot, bool on, bool all);
    bool SetSlotLed(int slot, bool pass, bool all);
    // Reply bytes 4 and 5 and a zero byte. A reply without the board's "VTL" signature is not a
    // status: false, and the output stays as the caller set it.
    bool GetSlotStatus(std::array<std::uint8_t, 3>& out);
    bool GetBoardModel(std::array<char, 6>& out);
    bool PowerOnAll() { return SetSlotPower(kTesterAllSlotsCode, true, true); }
    bool PowerOffAll() { return SetSlotPower(kTesterAllSlotsCode, false, true); }

    bool IsTester() const { return attached_; }
    std::uint32_t GetSlotCount() const { return slotCount_; }
    void SetSlotCount(std::uint32_t count) { slotCount_ = count; }
    TesterModelKind GetModelKind() const { return modelKind_; }
    void SetModelKind(TesterModelKind kind) { modelKind_ = kind; }
    const std::shared_ptr<StorageDevice>& Device() const { return device_; }

protected:
    bool Run(std::uint8_t operation, std::uint8_t code, std::uint8_t flag, std::span<std::uint8_t> data,
             std::uint8_t transferSize);

    // The board's device of the tester enumerator; shared so that a rescan never frees it
    // under a command.
    std::shared_ptr<StorageDevice> device_;
    bool attached_ = false;
    std::uint8_t adapter_ = 0;
    std::uint8_t target_ = 0;
    std::uint8_t lun_ = 0;
    std::uint32_t slotCount_ = 0;
    TesterModelKind modelKind_ = TesterModelKind::None;
};

class Tester582A : public Tester582 {
public:
    // Takes the device when its INQUIRY vendor begins "VTLPCIE" and its product "TESTER".
    bool Attach(std::shared_ptr<StorageDevice> device);
    void Detach();
    bool SetSlotPass(int slot) { return SetSlotLedEx(slot, true, false); }
    bool SetSlotFail(int slot) { return SetSlotLedEx(slot, false, false); }
    bool SetAllSlotLeds() { return SetSlotLedEx(0, true, true); }
    // Every light goes through here: nothing reaches a board that was not attached.
    bool SetSlotLedEx(int slot, bool pass, bool all);
    // 0 when the status cannot be read.
    int GetPresenceBits();
};

}  // namespace fabtool
