/*
 * Splits a system-block index into its address through the parameter table, words such addresses
 * for the log lines, and adds up byte buffers.
 */
#include "steps/SystemArea.h"

namespace fabprobe {

// Callers must test ok before using address: it stays false for an index above 0xFFFF, refused
// before the split runs, and when tranSysBlockAddr does not return 1.
SystemBlock SplitSystemBlock(const std::uint8_t* paramTable, std::uint32_t index) {
    SystemBlock block;
    // A super-block index that does not fit the split's 16 bits would name another block.
    if (index > 0xFFFF) return block;
    block.ok = tranSysBlockAddr(paramTable, static_cast<std::uint16_t>(index), &block.address) == 1;
    return block;
}

// The die comes from the parameter and not from a.die, so one split address can be logged for
// another die.
std::string EraseAddressText(const SysBlockAddress& a, std::uint8_t die) {
    return "[Block:=" + std::to_string(a.fblock) + ", Plane:" + std::to_string(a.plane) +
           ", Intlv:" + std::to_string(a.way) + ", Ch:" + std::to_string(a.channel) + ", Ce:" + std::to_string(a.ce) +
           ", Die:" + std::to_string(die) + "] ";
}

std::string ProgramAddressText(const SysBlockAddress& a, std::uint32_t page, bool withEquals) {
    return std::string(withEquals ? "[Block:=" : "[Block:") + std::to_string(a.fblock) +
           ", Plane:" + std::to_string(a.plane) + ", Intlv:" + std::to_string(a.way) +
           ", Ch:" + std::to_string(a.channel) + ", Page:" + std::to_string(page) + "] ";
}

std::string DumpAddressText(const SysBlockAddress& a, std::uint32_t page) {
    return "FBlcok: 0x" + getHexString(a.fblock, 4) + ", Ch:0x" + getHexString(a.channel, 2) + ", uIntlv:0x" +
           getHexString(a.way, 2) + ", uCe:0x" + getHexString(a.ce, 2) + ", uDie:0x" + getHexString(a.die, 2) +
           ", uPlane:0x" + getHexString(a.plane, 2) + ", FPage:0x" + getHexString(page, 4);
}

// Carries out of the low byte are kept: two bytes of 0xFF give 0x1FE. A count of 0 gives 0.
std::uint32_t ByteSum(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return sum;
}

}  // namespace fabprobe
