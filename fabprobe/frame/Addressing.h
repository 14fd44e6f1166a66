#pragma once
// Flash addressing over the parameter table and the small arithmetic the steps share.
// A system-block index names one plane-block: the channel varies fastest, then the way, the
// plane and the FBlock. Channels and CEs come out logical; getPhyChannel/getPhyCe map them.
#include <cstdint>

namespace fabprobe {

struct SysBlockAddress {
    std::uint16_t fblock = 0;
    std::uint8_t plane = 0;
    std::uint8_t way = 0;
    std::uint8_t channel = 0;
    std::uint8_t ce = 0;   // long form only
    std::uint8_t die = 0;  // long form only
};

// Short form: FBlock, plane, way, channel. 0 (and the box "tranSysBlockAddr Fail.") when the
// table's planes, interleaves or channels are 0; the outputs are then left as they were.
std::uint8_t tranSysBlockAddr(const std::uint8_t* paramTable, std::uint16_t index,
                              std::uint16_t* fblock, std::uint8_t* plane, std::uint8_t* way,
                              std::uint8_t* channel);
// Long form: also CE and die, split from the way.
std::uint8_t tranSysBlockAddr(const std::uint8_t* paramTable, std::uint16_t index,
                              SysBlockAddress* address);
// CE = way / dies per CE, die = way mod dies per CE; 0 when dies per CE is 0.
std::uint8_t splitCeDie(const std::uint8_t* paramTable, std::uint8_t way, std::uint8_t* ce,
                        std::uint8_t* die);

// The n-th present channel (CE) by the map; n itself when fewer are present or n > 3.
std::uint8_t getPhyChannel(const std::uint8_t* paramTable, std::uint8_t logical);
std::uint8_t getPhyCe(const std::uint8_t* paramTable, std::uint8_t logical);

// Plane pages needed for sectors; 0 (and the box "getAlignPlaneNum Fail.") when the table's
// sectors per plane page is 0.
std::uint16_t getAlignPlaneNum(const std::uint8_t* paramTable, std::uint16_t sectors);

// a mod b and a / b; 0 for b = 0 rather than a fault.
std::uint32_t calRemainder(std::uint32_t a, std::uint32_t b);
std::uint32_t calQuotient(std::uint32_t a, std::uint32_t b);
std::uint8_t getLog2(std::uint32_t n);
std::uint8_t getBitLength(std::uint32_t n);
// Waits ms on the clock (sleeping, not spinning); returns the milliseconds that passed.
std::uint32_t delayMs(std::uint32_t ms);

void orBufMem(std::uint8_t* destination, const std::uint8_t* a, const std::uint8_t* b,
              std::uint32_t count);
std::uint16_t getMinWord(const std::uint16_t* words, std::uint32_t count);
void setBufByte(std::uint8_t* buffer, std::uint16_t position, std::uint8_t value);
// The flash-type code of the six id bytes in words 128..133 of a drive-setting table; 0 when
// the id is unknown.
std::uint8_t getFlashTypeById(const std::uint8_t* driveSettingTable);

}  // namespace fabprobe
