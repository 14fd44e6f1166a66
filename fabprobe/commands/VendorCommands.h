/*
 * Declares the C++ calls that run vendor commands on a drive, grouped by the way the data moves:
 * drive to host, host to drive, none, and the GreyBox exchanges. A call names its drive through
 * DriveRef, moves bulk data through the caller's buffer and answers with one result byte. The
 * functions share no state through their signatures, so whatever a command needs must come in its
 * arguments. The order of those arguments differs from function to function, and integers convert
 * silently, so check each signature before copying a call. None is declared noexcept; a caller at
 * a C boundary has to catch, as VendorExports.cpp does.
 */
#pragma once
// The vendor commands of the drive's test firmware, one function per firmware routine. Each
// packs its own arguments into the command words and sends its row (VendorCommandRows.h)
// through the one send path. Arguments keep the order every caller in the library uses.
//
// buf, n: the caller's data buffer and its length in 512-byte sectors; dbg, dn: the buffer for
// the debug information and its sectors (512 bytes and 1 from every caller). Results: 1 done,
// 0 failed (the caller's buffers keep what they held), 2 no transfer buffer, nothing sent.
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

// ---- drive to host ----
std::uint8_t dataInVendorCmdReadDriveInfo(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                          std::uint32_t dn, LogCtx* ctx);
// index comes after the log pointer, at the very end. VtlDataInVendorCmdReadFlashId fixes it at 0,
// so another index has to be passed by calling this function directly.
std::uint8_t dataInVendorCmdReadFlashId(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                        std::uint32_t dn, LogCtx* ctx, std::uint8_t index);
// n and address are neighbours of the same type, so swapping them compiles. Two sectors from
// address 0x20000 are n = 2, address = 0x20000; swapped, the call would ask for 131072 sectors
// while the buffer holds 1024 bytes.
std::uint8_t dataInVendorCmdReadMemory(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint32_t address,
                                       std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataInVendorCmdFlashConnectivityTest(DriveRef drive, std::uint8_t* buf, std::uint32_t n,
                                                  std::uint8_t p1, std::uint8_t p2, std::uint8_t* dbg,
                                                  std::uint32_t dn, LogCtx* ctx);
// block and page are 16 bits wide and the other coordinates 8. A wider value is cut on the way in
// without an error: block 65536 arrives as 0 and channel 256 arrives as 0, which names a different
// page. Range checks belong before the call.
std::uint8_t dataInVendorCmdReadPhysicalPage(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                             std::uint32_t dn, std::uint16_t block, std::uint16_t page,
                                             std::uint8_t ch, std::uint8_t ce, std::uint8_t die, std::uint8_t plane,
                                             std::uint8_t extra, std::uint8_t mode, LogCtx* ctx);
std::uint8_t dataInVendorCmdScanOrgBadBlock(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                            std::uint32_t dn, LogCtx* ctx);
// p1 first FBlock, p2 last FBlock, p3 FBlocks per part.
std::uint8_t dataInVendorCmdScanEraseBadBlock(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint16_t p1,
                                              std::uint16_t p2, std::uint8_t mode, std::uint16_t p3,
                                              std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx);
// Takes no log pointer, unlike the physical page read above, and its mode comes last. The two
// 32-bit values stand next to each other after dn, itself 32 bits, so the compiler does not notice
// if any of these three trade places.
std::uint8_t dataInVendorCmdReadFlashPage(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                          std::uint32_t dn, std::uint32_t p1, std::uint32_t p2, std::uint8_t p3,
                                          std::uint8_t mode);
// rec: the channel's five interface bytes.
std::uint8_t dataInVendorCmdTranAdj(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint16_t p1,
                                    std::uint8_t p2, std::uint8_t p3, std::uint8_t* dbg, std::uint32_t dn,
                                    std::uint8_t mode, const std::uint8_t* rec, LogCtx* ctx);
// page stands before the buffer and block after dn, the reverse of the physical page read, which
// takes block and then page. Both are 16 bits, so block 5, page 9 passed the other way round
// compiles and addresses block 9, page 5. c15 sits between extra and mode, all three of them
// single bytes.
std::uint8_t dataInVendorCmdInfoCheckSum(DriveRef drive, std::uint16_t page, std::uint8_t* buf, std::uint32_t n,
                                         std::uint8_t* dbg, std::uint32_t dn, std::uint16_t block, std::uint8_t ch,
                                         std::uint8_t ce, std::uint8_t die, std::uint8_t plane, std::uint8_t extra,
                                         std::uint8_t c15, std::uint8_t mode, LogCtx* ctx);
// Despite its name this is a data-in command: buf receives data from the drive and is not the
// source of what gets programmed. There is no log pointer, so the result byte and the two buffers
// are all the caller has to go by.
std::uint8_t dataInVendorCmdProgramAll(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint16_t p1,
                                       std::uint16_t p2, std::uint16_t p3, std::uint16_t p4, std::uint8_t mode,
                                       std::uint8_t* dbg, std::uint32_t dn);
std::uint8_t dataInVendorCmdSramTest(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                     std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataInVendorCmdDumpEraseCnt(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                         std::uint32_t dn);
std::uint8_t dataInVendorCmdGetRuntimeBadBlock(DriveRef drive, std::uint8_t* buf, std::uint32_t n,
                                               std::uint8_t* dbg, std::uint32_t dn);
// Addresses a page with the same coordinates in the same order as the physical page read, but has
// no extra byte: mode follows plane directly.
std::uint8_t dataInVendorCmdReadDistribution(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                             std::uint32_t dn, std::uint16_t block, std::uint16_t page,
                                             std::uint8_t ch, std::uint8_t ce, std::uint8_t die, std::uint8_t plane,
                                             std::uint8_t mode, LogCtx* ctx);
// lba goes before the buffer, not after the debug pair where the page coordinates of other
// commands stand. The reverse lookup, dataInVendorCmdPba2Lba, gives back one 32-bit value instead
// of filling a sector buffer.
std::uint8_t dataInVendorCmdLba2Pba(DriveRef drive, std::uint32_t lba, std::uint8_t* buf, std::uint32_t n,
                                    std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx);
// The sector address of a physical page through the firmware's map, or 0xFFFFFFFF when the
// page maps to none; out is written only on success.
std::uint8_t dataInVendorCmdPba2Lba(DriveRef drive, std::uint32_t* out, std::uint16_t block, std::uint16_t page,
                                    std::uint8_t ch, std::uint8_t ce, std::uint8_t die, std::uint8_t plane,
                                    std::uint8_t index);
// table: the 2048-byte DriveSettingTable.
std::uint8_t dataInVendorCmdChkGPIOSetting(DriveRef drive, const std::uint8_t* table, std::uint8_t* buf,
                                           std::uint32_t n, std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataInVendorCmdReadGlobEraseCnt(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                             std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataInVendorCmdReadWproPage(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t p1,
                                         std::uint8_t p2, std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx);
// Has the same parameter list as dataInVendorCmdReadPhysicalPage, so the compiler cannot tell a
// call to one from a call to the other. Choose by the firmware routine wanted.
std::uint8_t dataInVendorCmdReadPhysicalPageForRDT(DriveRef drive, std::uint8_t* buf, std::uint32_t n,
                                                   std::uint8_t* dbg, std::uint32_t dn, std::uint16_t block,
                                                   std::uint16_t page, std::uint8_t ch, std::uint8_t ce,
                                                   std::uint8_t die, std::uint8_t plane, std::uint8_t extra,
                                                   std::uint8_t mode, LogCtx* ctx);
std::uint8_t dataInVendorCmdTranRTC(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                    std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataInVendorCmdSetPMIC(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                    std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataInVendorCmdReadGlobReadCnt(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                            std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataInVendorCmdShallowEraseFix(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                            std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataInVendorCmdChkProgTime(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint16_t p,
                                        std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx);
// block comes after the log pointer here, while the physical page commands take it before the log
// pointer.
std::uint8_t dataInVendorCmdBlkGetDiffAddr(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                           std::uint32_t dn, LogCtx* ctx, std::uint16_t block);
// Always 14 sectors (7168 bytes) into buf.
inline constexpr std::uint32_t kHmbInfoSectors = 14;
// Takes no length, so nothing in the call shows how much is written: buf must have room for
// kHmbInfoSectors, 14 * 512 = 7168 bytes, whatever the caller means to use of it.
std::uint8_t dataInVendorCmdReadHmbInfo(DriveRef drive, std::uint8_t* buf);
std::uint8_t dataInVendorCmdDistinguishGrade(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                             std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataInVendorCmdChangeId(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                     std::uint32_t dn, LogCtx* ctx);
// Spelled with a capital D, unlike its neighbours. Names are case sensitive, so a search or a call
// written with the usual lower-case prefix misses it.
std::uint8_t DataInVendorCmdIdReadRetryTab(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                           std::uint32_t dn, LogCtx* ctx, std::uint8_t b0, std::uint8_t b1,
                                           std::uint8_t b2, std::uint8_t b3);

// ---- host to drive ----
// offset in sectors; it must stay below 0x1000000, whose bits the last-chunk flag shares.
std::uint8_t dataOutVendorCmdDownloadFirmware(DriveRef drive, std::uint8_t* buf, std::uint32_t n,
                                              std::uint8_t chunkFlag, std::uint32_t offset, std::uint8_t lastFlag,
                                              LogCtx* ctx);
// The extra byte is taken, as the page read takes it, but not sent.
std::uint8_t dataOutVendorCmdWritePhysicalPage(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                               std::uint32_t dn, std::uint16_t block, std::uint16_t page,
                                               std::uint8_t ch, std::uint8_t ce, std::uint8_t die,
                                               std::uint8_t plane, std::uint8_t extra, std::uint8_t mode,
                                               LogCtx* ctx);
std::uint8_t dataOutVendorCmdSetCardMode(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                         std::uint32_t dn, LogCtx* ctx);
// The write counterpart of dataInVendorCmdReadMemory, with the same parameter list. Only the name
// tells the directions apart: here buf must already hold n * 512 bytes to send, and n and address
// can be swapped unnoticed just as there.
std::uint8_t dataOutVendorCmdWriteRam(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint32_t address,
                                      std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataOutVendorCmdSetScanOrgBadBlParam(DriveRef drive, std::uint8_t* buf, std::uint32_t n,
                                                  std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataOutVendorCmdSetRefBadBlock(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                            std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataOutVendorCmdSetSprInfo(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                        std::uint32_t dn, LogCtx* ctx);
std::uint8_t dataOutVendorCmdProgSpiRom(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                        std::uint32_t dn, LogCtx* ctx);

// ---- no data ----
std::uint8_t nonDataVendorCmdErasePhysicalBlock(DriveRef drive, std::uint8_t* dbg, std::uint32_t dn,
                                                std::uint16_t block, std::uint8_t ch, std::uint8_t ce,
                                                std::uint8_t die, std::uint8_t plane, std::uint8_t mode,
                                                LogCtx* ctx);
// The short form of the erase above: no channel, chip, die or plane, and neither debug buffer nor
// log. The result byte is all that comes back.
std::uint8_t nonDataVendorCmdEraseBlock(DriveRef drive, std::uint16_t block);
std::uint8_t nonDataVendorCmdJumpCode(DriveRef drive, std::uint32_t address);
// The reset-CPU flow: ResetCpu.h.

// ---- GreyBox: 4096-byte exchanges, parameters from buf bytes 1, 2 and 4..7 ----
inline constexpr std::uint32_t kGreyBoxSectors = 8;
// buf works both ways in the data-in exchanges: its parameter bytes must be set before the call,
// and a successful reply then lands in the same 4096 bytes. Set them again before reusing the
// buffer. n is still the caller's to pass; the exports pass kGreyBoxSectors, 8 * 512 = 4096 bytes.
std::uint8_t dataInVendorCmdGreyBoxPre(DriveRef drive, std::uint8_t* buf, std::uint32_t n);
std::uint8_t dataInVendorCmdGreyBoxTrig(DriveRef drive, std::uint8_t* buf, std::uint32_t n);
std::uint8_t dataInVendorCmdGreyBoxDone(DriveRef drive, std::uint8_t* buf, std::uint32_t n);
// Shares its name with the data-in trigger except for the prefix. Here the buffer's contents go to
// the drive, so all 4096 bytes must be filled in beforehand and not just the parameter bytes.
std::uint8_t dataOutVendorCmdGreyBoxTrig(DriveRef drive, std::uint8_t* buf, std::uint32_t n);
// Needs no buffer from the caller, since its one parameter is passed by value.
std::uint8_t dataInVendorCmdGreyBoxInit(DriveRef drive, std::uint8_t param);
std::uint8_t dataInVendorCmdGreyBoxDeepErase(DriveRef drive);

}  // namespace fabprobe
