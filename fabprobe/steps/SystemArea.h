#pragma once
// What the system-area steps share: the spare sector every system-block page carries, the
// address of a system block as the steps log and send it, and the page buffers they program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Addressing.h"
#include "frame/Report.h"
#include "steps/StepSupport.h"

namespace fabprobe {

inline constexpr std::size_t kSectorBytes = 512;

// InfoPageSpare: the spare sector behind the data sectors of a system-block page. One 32-byte
// slot per plane; a program fills the slot of its block's plane only. Read back, the page's
// own slot comes first, followed by its ECC-failure flags.
namespace spare {
inline constexpr std::size_t kSlotBytes = 32;
inline constexpr std::size_t kInfoId = 0;           // 0xE1 on info pages, 0xE7 on MP-info pages
inline constexpr std::size_t kInfoDataType = 1;
inline constexpr std::size_t kInfoPageNumber = 5;
inline constexpr std::size_t kBlockId = 16;         // 0xE1 / 0xE5 (index) / 0xE7
inline constexpr std::size_t kIndexTag = 17;        // 0x25 on the index marker
inline constexpr std::size_t kIndexSerial = 18;     // u32 LE, counted by the drive firmware
inline constexpr std::size_t kBadInfoLocation = 8;  // 6 bytes, none of them 0xFF when present
inline constexpr std::size_t kEccFlag0 = 32;        // read back only; 0 = corrected
inline constexpr std::size_t kEccFlag1 = 33;
inline constexpr std::uint8_t kInfoPageId = 0xE1;
inline constexpr std::uint8_t kIndexPageId = 0xE5;
inline constexpr std::uint8_t kIndexPageTag = 0x25;
inline constexpr std::uint8_t kMpInfoPageId = 0xE7;
}  // namespace spare

// Program and read modes of the system blocks.
inline constexpr std::uint8_t kBootPageMode = 0x95;  // info-block pages 0..3, read by the boot ROM
inline constexpr std::uint8_t kSystemPageMode = 0xC5;
inline constexpr std::uint8_t kInfoEraseMode = 0x84;
inline constexpr std::uint8_t kMpInfoEraseMode = 0x85;
inline constexpr std::uint8_t kInfoCheckSumMode = 0x8D;
// The erase and program commands of system blocks address the plane with bit 7 set.
inline constexpr std::uint8_t kSystemPlaneFlag = 0x80;

// A system-block index split over the parameter table, with the logical channel and CE the
// commands carry.
struct SystemBlock {
    SysBlockAddress address;
    bool ok = false;
};
SystemBlock SplitSystemBlock(const std::uint8_t* paramTable, std::uint32_t index);

// "[Block:=F, Plane:P, Intlv:W, Ch:C, Ce:E, Die:D] " (decimal), the form of the erase lines.
std::string EraseAddressText(const SysBlockAddress& a, std::uint8_t die);
// "[Block:=F, Plane:P, Intlv:W, Ch:C, Page:N] " (decimal), the form of the program lines.
std::string ProgramAddressText(const SysBlockAddress& a, std::uint32_t page, bool withEquals = true);
// "FBlcok: 0x...., Ch:0x.., uIntlv:0x.., uCe:0x.., uDie:0x.., uPlane:0x.., FPage:0x...." as the
// dump logs it.
std::string DumpAddressText(const SysBlockAddress& a, std::uint32_t page);

// Sectors x 512 bytes, zeroed, that never throw through a step's caller: an allocation failure
// surfaces as the step's exception path.
inline std::vector<std::uint8_t> Sectors(std::size_t count) { return std::vector<std::uint8_t>(count * kSectorBytes, 0); }

// The 8-bit sum of every byte into a 32-bit word, wrapping.
std::uint32_t ByteSum(const std::uint8_t* bytes, std::size_t count);

}  // namespace fabprobe
