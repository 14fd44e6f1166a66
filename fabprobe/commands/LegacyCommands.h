#pragma once
// The commands of the legacy mailbox protocol, one function per firmware routine: rdVndrCmd*
// answer with data (read type), wrVndrCmd* send data after their block (write type). Each
// takes the drive handle pointer first and returns 1 done, 0 failed, 2 no memory.
//
// Header-form commands take a data buffer with its sector count and a header buffer with its
// count; under the test firmware (run mode 1) the answer begins with the header sectors, in
// the other run modes there is none and the header buffer is left alone.
#include <array>
#include <cstdint>

#include "commands/LegacyProtocol.h"
#include "frame/Report.h"

namespace fabprobe {

using LegacyFreeParams = std::array<std::uint8_t, 15>;   // block bytes 1..15 as the caller sets them

// ---- read type ------------------------------------------------------------------------------
std::uint8_t rdVndrCmdReadDriveInfo(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors,
                                    std::uint8_t* header, std::uint16_t headerSectors);
std::uint8_t rdVndrCmdTranRTC(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint8_t* header,
                              std::uint16_t headerSectors);
// Block and page big-endian, p6..p10 unchanged (0, plane, interleave, channel, mode). 1 once the
// unlock succeeded: the callers judge the page by its content.
std::uint8_t rdVndrCmdReadFlashPage(DriveHandle* h, std::uint8_t* out, std::uint16_t sectors, std::uint16_t block,
                                    std::uint16_t page, std::uint8_t p6, std::uint8_t p7, std::uint8_t p8,
                                    std::uint8_t p9, std::uint8_t p10);
std::uint8_t rdVndrCmdEraseBlock(DriveHandle* h, std::uint8_t* out, std::uint8_t sectors, std::uint16_t block,
                                 std::uint8_t q7, std::uint8_t q8, std::uint8_t q9, std::uint8_t q10);
// Four little-endian words and a mode byte (block byte 11).
std::uint8_t rdVndrCmdRange0D(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t w1,
                              std::uint16_t w2, std::uint16_t w3, std::uint16_t w4, std::uint8_t m,
                              std::uint8_t* header, std::uint16_t headerSectors);
std::uint8_t rdVndrCmdRange0E(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t w1,
                              std::uint16_t w2, std::uint16_t w3, std::uint16_t w4, std::uint8_t m,
                              std::uint8_t* header, std::uint16_t headerSectors);
std::uint8_t rdVndrCmdSRAMTestAll(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors,
                                  std::uint8_t* header, std::uint16_t headerSectors);
std::uint8_t rdVndrCmdProgramDummy(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t w1,
                                   std::uint16_t w2, std::uint16_t w3, std::uint16_t w4, std::uint8_t m,
                                   std::uint8_t* header, std::uint16_t headerSectors);
// Physical page routines: w1, w2 little-endian at bytes 2..5, b1..b7 at bytes 6..12.
using LegacyPageBytes = std::array<std::uint8_t, 7>;
std::uint8_t rdVndrCmdReadPhyPage(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t w1,
                                  std::uint16_t w2, const LegacyPageBytes& b, std::uint8_t* header,
                                  std::uint16_t headerSectors);
std::uint8_t rdVndrCmdProgramPhyPage(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t w1,
                                     std::uint16_t w2, const LegacyPageBytes& b, std::uint8_t* header,
                                     std::uint16_t headerSectors);
std::uint8_t rdVndrCmdErasePhyBlock(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t w1,
                                    std::uint16_t w2, const LegacyPageBytes& b, std::uint8_t* header,
                                    std::uint16_t headerSectors);
std::uint8_t rdVndrCmdReadFlashID(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint8_t* header,
                                  std::uint16_t headerSectors);
// 1,024 bytes (2 data sectors) to out.
std::uint8_t rdVndrCmdReadParamTable(DriveHandle* h, std::uint8_t* out, std::uint8_t* header,
                                     std::uint16_t headerSectors);
// Address at bytes 4..7 and count at bytes 10..11, both big-endian.
std::uint8_t rdVndrCmdReadMemory(DriveHandle* h, std::uint8_t* out, std::uint32_t address, std::uint16_t sectors);
std::uint8_t rdVndrCmdResetCPU(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint8_t p,
                               std::uint8_t* header, std::uint16_t headerSectors);
std::uint8_t rdVndrCmdReadSmartTable(DriveHandle* h, std::uint8_t* out, std::uint16_t sectors);
std::uint8_t rdVndrCmdRead3F(DriveHandle* h, std::uint8_t* out, std::uint16_t sectors);
std::uint8_t rdVndrCmdReadEraseCntTable(DriveHandle* h, std::uint8_t* out, std::uint16_t sectors);
// The firmware's run-time bad-block list, 16 sectors; logs into the report and records 0x27.
std::uint8_t rdVndrCmdReadRunBadBlock(DriveHandle* h, std::uint8_t* out, LogCtx* ctx);
std::uint8_t rdVndrCmdCheckISPChksum(DriveHandle* h, std::uint8_t p, std::uint8_t* out, std::uint16_t sectors);
std::uint8_t rdVndrCmdReadConnectivityTest(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors,
                                           std::uint8_t* header, std::uint16_t headerSectors, std::uint8_t p);
std::uint8_t rdVndrCmdTranAdj(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t p1,
                              std::uint8_t p2, std::uint8_t p3, std::uint8_t* header, std::uint16_t headerSectors,
                              std::uint8_t p4, const std::array<std::uint8_t, 5>& p5);
// Any routine: the caller sets block bytes 1..15 (byte 1 is the sub-operation).
std::uint8_t rdVndrCmdReadVndrCmd(DriveHandle* h, const LegacyFreeParams& c, std::uint8_t* out, std::uint8_t sectors);

// ---- write type -----------------------------------------------------------------------------
inline constexpr std::uint8_t kLegacyMemoryByIndex = 1;
// The 32 spare bytes go to block bytes 256 + plane x 32; planes above 7 have no slot there and
// are refused before anything is sent.
std::uint8_t wrVndrCmdProgramFlashPage(DriveHandle* h, std::uint8_t* data, std::uint16_t sectors,
                                       const std::uint8_t* spare32, std::uint16_t block, std::uint16_t page,
                                       std::uint8_t q6, std::uint8_t plane, std::uint8_t q8, std::uint8_t q9,
                                       std::uint8_t q10);
// The image begins with its own 2-sector header; shorter images are refused.
std::uint8_t wrVndrCmdDownloadCode(DriveHandle* h, std::uint8_t* image, std::uint16_t sectors);
// Index form (indexMode 1): transfer buffer bufferIndex, never 0. Any other mode: the address.
std::uint8_t wrVndrCmdWriteMemory(DriveHandle* h, std::uint8_t* data, std::uint8_t indexMode,
                                  std::uint8_t bufferIndex, std::uint32_t address, std::uint16_t sectors);
std::uint8_t wrVndrCmdSetCardMode(DriveHandle* h, std::uint8_t* data, std::uint16_t sectors);
std::uint8_t wrVndrCmdWriteVndrCmd(DriveHandle* h, const LegacyFreeParams& c, std::uint8_t* data,
                                   std::uint8_t sectors);

}  // namespace fabprobe
