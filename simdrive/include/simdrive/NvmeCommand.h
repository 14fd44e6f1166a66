#pragma once
// The 64-byte NVMe admin submission entry as hosts hand it to the drive, and the completion
// status the drive answers with. Hosts build the block byte by byte (little-endian words), so
// the drive reads it the same way and never reinterprets the buffer as a struct.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace simdrive {

inline constexpr std::size_t kCommandBytes = 64;
inline constexpr std::size_t kSectorBytes = 512;

namespace opcode {
inline constexpr std::uint8_t kGetLogPage = 0x02;
inline constexpr std::uint8_t kIdentify = 0x06;
inline constexpr std::uint8_t kSetFeatures = 0x09;
inline constexpr std::uint8_t kFormatNvm = 0x80;
inline constexpr std::uint8_t kVendorNoData = 0xC0;   // vendor, no data
inline constexpr std::uint8_t kVendorWrite = 0xC1;    // vendor, host to drive
inline constexpr std::uint8_t kVendorRead = 0xC2;     // vendor, drive to host
}  // namespace opcode

// Bits 1..0 of an admin opcode give the direction of its data.
enum class DataDirection : std::uint8_t { None = 0, HostToDrive = 1, DriveToHost = 2, Both = 3 };
constexpr DataDirection DirectionOf(std::uint8_t op) { return static_cast<DataDirection>(op & 3u); }

class NvmeCommand {
public:
    NvmeCommand() { bytes_.fill(0); }
    static NvmeCommand FromBytes(std::span<const std::uint8_t, kCommandBytes> raw) {
        NvmeCommand c;
        for (std::size_t i = 0; i < kCommandBytes; ++i) c.bytes_[i] = raw[i];
        return c;
    }

    std::uint8_t Opcode() const { return bytes_[0]; }
    // Dword n of the entry (0..15): NSID is 1, CDW10 is 10.
    std::uint32_t Dword(int n) const {
        const std::size_t at = static_cast<std::size_t>(n) * 4;
        return static_cast<std::uint32_t>(bytes_[at]) | static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes_[at + 2]) << 16 | static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
    }
    void SetDword(int n, std::uint32_t value) {
        const std::size_t at = static_cast<std::size_t>(n) * 4;
        for (int i = 0; i < 4; ++i) bytes_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void SetOpcode(std::uint8_t op) { bytes_[0] = op; }

    std::uint32_t Nsid() const { return Dword(1); }
    std::uint32_t Cdw10() const { return Dword(10); }
    std::uint32_t Cdw11() const { return Dword(11); }
    std::uint32_t Cdw12() const { return Dword(12); }
    std::uint32_t Cdw13() const { return Dword(13); }
    std::uint32_t Cdw14() const { return Dword(14); }
    std::uint32_t Cdw15() const { return Dword(15); }
    // Vendor commands carry their sub-operation in the low byte of CDW12.
    std::uint8_t SubOperation() const { return static_cast<std::uint8_t>(Cdw12()); }
    std::uint8_t ModeByte() const { return static_cast<std::uint8_t>(Cdw12() >> 8); }

    const std::array<std::uint8_t, kCommandBytes>& bytes() const { return bytes_; }

private:
    std::array<std::uint8_t, kCommandBytes> bytes_{};
};

// Completion status: the NVMe status field (status code type << 8 | status code), so the low
// byte is 0 exactly when the command succeeded, which is all the hosts test. Failures that
// happen on the host's side of the link (no drive, time-out) use values above 16 bits, again
// with a non-zero low byte.
namespace status {
inline constexpr std::uint32_t kSuccess = 0x0000;
inline constexpr std::uint32_t kInvalidOpcode = 0x0001;
inline constexpr std::uint32_t kInvalidField = 0x0002;
inline constexpr std::uint32_t kDataTransferError = 0x0004;
inline constexpr std::uint32_t kInternalError = 0x0006;
inline constexpr std::uint32_t kInvalidNamespace = 0x000B;
inline constexpr std::uint32_t kLbaOutOfRange = 0x0080;
inline constexpr std::uint32_t kWriteFault = 0x0280;
inline constexpr std::uint32_t kUnrecoveredReadError = 0x0281;
inline constexpr std::uint32_t kHostTimeout = 0x10001;
inline constexpr std::uint32_t kNoDrive = 0x10002;
inline constexpr std::uint32_t kDriverStopped = 0x10003;
}  // namespace status

constexpr bool Succeeded(std::uint32_t completionStatus) { return (completionStatus & 0xFFu) == 0; }

}  // namespace simdrive
