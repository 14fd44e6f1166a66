#pragma once
// The drive's 512-byte debug information about the vendor command run just before it
// (vendor read, sub-operation 0x88), and the run modes the controller moves between.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace simdrive {

// The value is the run-mode byte the drive reports wherever it reports one: byte 4 of the
// flash-id block, byte 528 of the drive information and byte 16 of the debug information. The
// library tests 1 and 2 (anything else is the ROM to it); the program also tells the
// reliability-test firmware by its 4. No firmware reports 3.
enum class RunMode : std::uint8_t {
    Rom = 0,            // boot ROM: no firmware on flash and none downloaded
    Mpisp = 1,          // the downloaded test firmware
    FinalFirmware = 2,  // the firmware booted from the drive's system blocks ("ISP")
    Rdt = 4,            // the reliability-test firmware
};

std::string_view RunModeName(RunMode mode);      // "ROM", "MPISP", "FinalFW", "RDT"
bool ParseRunMode(std::string_view text, RunMode& mode);

namespace debuginfo {
inline constexpr std::size_t kBytes = 512;
inline constexpr std::string_view kTag = "VNDRCMDDBGINFO";   // bytes 0..13
inline constexpr std::size_t kRunModeAt = 16;                // 1 = MPISP
inline constexpr std::size_t kCompletedAt = 17;              // 1 = completed, data valid
inline constexpr std::size_t kStatusAt = 18;                 // per-command status code
// Carried for people reading dumps; the hosts do not interpret them.
inline constexpr std::size_t kOpcodeAt = 20;
inline constexpr std::size_t kSubOperationAt = 21;
inline constexpr std::size_t kModeByteAt = 22;
inline constexpr std::size_t kSequenceAt = 24;               // 32-bit command counter
inline constexpr std::size_t kStartMicrosAt = 48;
inline constexpr std::size_t kEndMicrosAt = 52;
// Bytes 64..127 belong to the routine that ran: the interface training's flags (64 program-all,
// 65 read-all, 67 a third flag; 1 = good) and failure locations (80 program-all, 96 read-all,
// 112 sync reset or interface; one byte per channel x 4 + CE, one bit per die), the GPIO
// check's result in byte 96.
inline constexpr std::size_t kDetailAt = 64;
inline constexpr std::size_t kDetailBytes = 64;

// Status codes in byte 18 that the host steps judge.
inline constexpr std::uint8_t kStatusOk = 0x00;
inline constexpr std::uint8_t kStatusTimeout = 0xE0;        // a flash operation did not finish
inline constexpr std::uint8_t kStatusSyncResetFail = 0xE0;  // training: the sync reset failed
inline constexpr std::uint8_t kStatusInterfaceFail = 0xE1;  // training: the interface did not come up
inline constexpr std::uint8_t kStatusProgramFail = 0xE2;
inline constexpr std::uint8_t kStatusEraseFail = 0xE3;
inline constexpr std::uint8_t kStatusAddressOver = 0xFE;    // beyond the geometry
inline constexpr std::uint8_t kStatusAddressError = 0xFF;   // a position with no flash
}  // namespace debuginfo

// Drive information block (vendor read 0x87): the controller's parameter table, with the
// run mode and its tag added behind it.
namespace driveinfo {
inline constexpr std::size_t kFlashIdAt = 240;      // 8 bytes
inline constexpr std::size_t kRunModeAt = 528;
inline constexpr std::size_t kRunModeTagAt = 529;
// The firmware's version text (16 characters): "Q" and a 4-digit version, and "RDT" at 518
// when the firmware is the reliability-test one.
inline constexpr std::size_t kVersionTextAt = 512;
inline constexpr std::size_t kRdtMarkAt = 518;
}  // namespace driveinfo

// Flash-id block (vendor read 0x40): the run mode, an 8-byte slot per (channel, CE) from byte
// 48, the controller's signature, and in its second kilobyte the parameter table again.
namespace flashidblock {
inline constexpr std::size_t kRunModeAt = 4;
inline constexpr std::size_t kSignatureAt = 496;
inline constexpr std::string_view kSignature = "VX4810";
inline constexpr std::size_t kParamTableAt = 1024;
inline constexpr std::size_t kFirstSlotAt = 48;
constexpr std::size_t SlotOffset(int channel, int ce) {
    return kFirstSlotAt + static_cast<std::size_t>(ce * 4 + channel) * 8;
}
}  // namespace flashidblock

// The boot ROM's version tag lives in controller memory here, 16 characters.
inline constexpr std::uint32_t kRomTagAddress = 0x9FF0;

}  // namespace simdrive
