#pragma once
// What the drive firmware fixes for the older LBA-mailbox protocol, and what a host needs to
// know to talk to it: the sectors it knocks on, the mailbox sectors, the identification it
// answers and the controller addresses of its buffers. A host reads the knock sectors in order
// and then the mailbox, which answers the identification sector; the next write into the
// mailbox is a 512-byte command block (0xF0 = the drive answers at the next mailbox read,
// 0xF1 = the next write to the same sector carries the data).
#include <cstdint>
#include <string_view>

namespace simdrive::legacy {

inline constexpr std::uint32_t kKnockLbas[4] = {0x7FFFFF10, 0x7FFFFF20, 0x7FFFFF30, 0x7FFFFF40};
inline constexpr std::uint32_t kMailboxLba = 0x7FFFFF00;
// While the ISP firmware runs, command blocks and data go here; answers still come from
// kMailboxLba.
inline constexpr std::uint32_t kIspMailboxLba = 0x7FFFFE00;

// Identification sector: byte 0 the firmware that runs ("ISP", "MPISP", or another text),
// bytes 46..51 the controller name.
inline constexpr std::size_t kControllerNameAt = 46;
inline constexpr std::string_view kControllerName = "VX4810";

// Drive information (sub-operation 0x04): bytes 512..527 carry the running ISP's code tag.
inline constexpr std::size_t kCodeTagAt = 512;
inline constexpr std::string_view kIspCodeTag = "4810ISP:SVN10412";

// The physical-page routines stage each plane's page at kPageBufferAddress + 16 KB x slot.
inline constexpr std::uint32_t kPageBufferAddress = 0x20000000;
inline constexpr std::uint32_t kPageBufferBytes = 16384;
// Transfer buffer n (the index form of the memory write) sits at kTransferBufferBase + n x
// kTransferBufferBytes; buffer 1 holds the block-status slice of the dummy program.
inline constexpr std::uint32_t kTransferBufferBase = 0x30000000;
inline constexpr std::uint32_t kTransferBufferBytes = 0x80000;

}  // namespace simdrive::legacy
