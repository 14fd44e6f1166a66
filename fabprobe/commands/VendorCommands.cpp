/*
 * Offers one function per vendor command, each of which packs its own arguments into the command
 * words and passes a row of the table to a shared send path. Most take the path with an optional
 * separate debug read; three take the combined path, where data and debug information share one
 * transfer. Nothing is kept between calls. Arguments that must be dereferenced to build the words
 * are checked here, before packing, because the senders check buffers only afterwards. Results 0,
 * 1 and 2 come back from the senders unchanged.
 */
#include "commands/VendorCommands.h"

#include <array>
#include <string>

#include "commands/VendorCommandRows.h"
#include "commands/VendorCommand.h"
#include "frame/ErrorBox.h"
#include "frame/LittleEndian.h"

namespace fabprobe {
namespace {

// Builds the value byte by byte, so the pointer needs no alignment and the host's byte order does
// not matter: bytes 34 12 give 0x1234.
std::uint16_t Le16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The high half is widened before the shift; as a promoted int, a value of 0x8000 or more would be
// shifted into the sign bit. Low 0x0002 and high 0x0001 give 0x00010002.
std::uint32_t Word(std::uint16_t low, std::uint16_t high) {
    return static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(high) << 16;
}

// The words and flags not set here stay 0, which is how commands with a single parameter leave the
// rest of the block empty.
VendorParams Cdw13(std::uint32_t value) {
    VendorParams params;
    params.cdw13 = value;
    return params;
}

// Works on its own copy, so it can wrap a freshly built set of words in one expression.
VendorParams WithMode(VendorParams params, std::uint8_t mode) {
    params.mode = mode;
    return params;
}

// Fixes the argument order for the positional initialisation of FlashAddress. Block and page have
// the same type, and so do the five bytes after them, so a swapped pair compiles without complaint
// and addresses another place in the flash.
FlashAddress Address(std::uint16_t block, std::uint16_t page, std::uint8_t ch, std::uint8_t ce, std::uint8_t die,
                     std::uint8_t plane, std::uint8_t extra) {
    return FlashAddress{block, page, ch, ce, die, plane, extra};
}

// The sector counts n and dn are in units of 512 bytes, so buf must have room for n x 512 and dbg
// for dn x 512. Where the row says Separate, dbg must be present and dn at least 1, or the call
// fails after the command itself has run.
std::uint8_t Send(DriveRef drive, const VendorCommandRow& row, const VendorParams& params, std::uint8_t* buf,
                  std::uint32_t n, std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx) {
    return SendVendorCommand(drive, row, params, {buf, n, dbg, dn}, ctx);
}

// Passes no data buffer and a count of 0; the debug buffer is still needed when the row asks for a
// separate read.
std::uint8_t SendNoData(DriveRef drive, const VendorCommandRow& row, const VendorParams& params, std::uint8_t* dbg,
                        std::uint32_t dn, LogCtx* ctx) {
    return SendVendorCommand(drive, row, params, {nullptr, 0, dbg, dn}, ctx);
}

// Has no log argument because this path reports its failures in a box. If the answer does not
// begin with the test firmware's debug information, dbg keeps its old contents and the result can
// still be 1.
std::uint8_t Combined(DriveRef drive, const VendorCommandRow& row, const VendorParams& params, std::uint8_t* buf,
                      std::uint32_t n, std::uint8_t* dbg, std::uint32_t dn) {
    return SendCombinedDataIn(drive, row, params, {buf, n, dbg, dn});
}

// A missing argument that the command's words are made from: the row's failure channel says
// where the text goes, and nothing is sent.
std::uint8_t MissingArgument(const VendorCommandRow& row, LogCtx* ctx) {
    // The wording matches the text SendVendorCommand produces for a bad buffer, so the message
    // does not depend on which check caught it.
    const std::string text = std::string("Bad drive or buffer in ") + row.name;
    if (row.passThroughFailure == ShowIn::Box) {
        showErrorBox(text);
    } else {
        setLogInfo(ctx, text);
    }
    return kResultFailed;
}

// GreyBox parameters travel in the first bytes of the exchange buffer.
VendorParams GreyBoxParams(const std::uint8_t* buf, bool withWord) {
    // Byte 1 goes to CDW13, byte 2 to CDW14 and, with the word, bytes 4 to 7 to CDW15 in
    // little-endian order. A buffer starting 00 03 01 00 10 00 00 00 gives 3, 1 and 0x10. Bytes 0
    // and 3 are not read here.
    VendorParams params;
    params.cdw13 = buf[1];
    params.cdw14 = buf[2];
    if (withWord) params.cdw15 = ReadLe32(buf + 4);
    return params;
}

std::uint8_t GreyBoxDataIn(DriveRef drive, const VendorCommandRow& row, std::uint8_t* buf, std::uint32_t n) {
    // Must come before GreyBoxParams reads the buffer. The sender would also accept 0 sectors,
    // which would leave no guarantee that the parameter bytes exist.
    if (!buf || n == 0) return MissingArgument(row, nullptr);
    return Send(drive, row, GreyBoxParams(buf, true), buf, n, nullptr, 0, nullptr);
}

// The command itself is all that matters; its 4096 bytes of answer are dropped.
std::uint8_t GreyBoxDropped(DriveRef drive, const VendorCommandRow& row, const VendorParams& params) {
    // The transfer still needs a buffer of the full size, since the row is a data-in command and
    // the sender copies the answer out on success. The array lives on the stack and ends with the
    // call.
    std::array<std::uint8_t, kGreyBoxSectors * kSectorBytes> scratch{};
    return Send(drive, row, params, scratch.data(), kGreyBoxSectors, nullptr, 0, nullptr);
}

}  // namespace

// ---- drive to host ----

std::uint8_t dataInVendorCmdReadDriveInfo(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                          std::uint32_t dn, LogCtx* ctx) {
    // No parameters: CDW12 carries the sub-operation alone and CDW13 to CDW15 are 0.
    return Send(drive, rows::kReadDriveInfo, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdReadFlashId(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                        std::uint32_t dn, LogCtx* ctx, std::uint8_t index) {
    return Send(drive, rows::kReadFlashId, Cdw13(index), buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdReadMemory(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint32_t address,
                                       std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx) {
    // The address goes into CDW13 as given; neither its alignment nor its range is checked on this
    // side.
    return Send(drive, rows::kReadMemory, Cdw13(address), buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdFlashConnectivityTest(DriveRef drive, std::uint8_t* buf, std::uint32_t n,
                                                  std::uint8_t p1, std::uint8_t p2, std::uint8_t* dbg,
                                                  std::uint32_t dn, LogCtx* ctx) {
    // p1 takes bits 0 to 7 and p2 bits 8 to 15, so 2 and 3 give 0x0302.
    return Send(drive, rows::kFlashConnectivityTest, Cdw13(p1 | static_cast<std::uint32_t>(p2) << 8), buf, n, dbg,
                dn, ctx);
}

std::uint8_t dataInVendorCmdReadPhysicalPage(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                             std::uint32_t dn, std::uint16_t block, std::uint16_t page,
                                             std::uint8_t ch, std::uint8_t ce, std::uint8_t die, std::uint8_t plane,
                                             std::uint8_t extra, std::uint8_t mode, LogCtx* ctx) {
    // Split form: plane 0x81 is sent as plane flag 1 with plane 1 in CDW14. The extra byte travels
    // in CDW14 bits 16 to 23. The sibling for RDT packs the same arguments in whole form, so the
    // two calls cannot share their words.
    const auto params = FlashAddressParams(Address(block, page, ch, ce, die, plane, extra), PlaneForm::Split,
                                           ExtraByte::Carried, mode);
    return Send(drive, rows::kReadPhysicalPage, params, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdScanOrgBadBlock(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                            std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kScanOrgBadBlock, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdScanEraseBadBlock(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint16_t p1,
                                              std::uint16_t p2, std::uint8_t mode, std::uint16_t p3,
                                              std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx) {
    // p1 is the low half of CDW13 and p2 the high half; p3 has CDW14 to itself with the upper 16
    // bits 0.
    VendorParams params = WithMode(Cdw13(Word(p1, p2)), mode);
    params.cdw14 = p3;
    return Send(drive, rows::kScanEraseBadBlock, params, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdReadFlashPage(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                          std::uint32_t dn, std::uint32_t p1, std::uint32_t p2, std::uint8_t p3,
                                          std::uint8_t mode) {
    // The halves of p2 are spread over two words: its high half joins the low half of p1 in CDW13,
    // and its low half goes to CDW14 under p3. With p1 0x00120034, p2 0x56789ABC and p3 7, CDW13
    // is 0x56780034 and CDW14 is 0x00079ABC. The upper half of p1 is dropped.
    VendorParams params = WithMode(Cdw13((p1 & 0xFFFFu) | (p2 & 0xFFFF0000u)), mode);
    params.cdw14 = (p2 & 0xFFFFu) | static_cast<std::uint32_t>(p3) << 16;
    return Combined(drive, rows::kReadFlashPage, params, buf, n, dbg, dn);
}

std::uint8_t dataInVendorCmdTranAdj(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint16_t p1,
                                    std::uint8_t p2, std::uint8_t p3, std::uint8_t* dbg, std::uint32_t dn,
                                    std::uint8_t mode, const std::uint8_t* rec, LogCtx* ctx) {
    // The record is read to build the words, so a null one has to be refused before that.
    if (!rec) return MissingArgument(rows::kTranAdj, ctx);
    // p3 sits below p2, against the order of the arguments: p1 0x1234, p2 0x56 and p3 0x78 give
    // 0x56781234.
    VendorParams params = WithMode(
        Cdw13(p1 | static_cast<std::uint32_t>(p3) << 16 | static_cast<std::uint32_t>(p2) << 24), mode);
    // The record must hold at least five bytes: the first four form CDW14 in little-endian order
    // and the fifth is the low byte of CDW15.
    params.cdw14 = ReadLe32(rec);
    params.cdw15 = rec[4];
    return Send(drive, rows::kTranAdj, params, buf, n, dbg, dn, ctx);
}

// The page comes before the buffer in this argument list and the block after the debug buffer,
// unlike in the page reads. Both are 16-bit numbers, so the compiler will not notice them
// exchanged.
std::uint8_t dataInVendorCmdInfoCheckSum(DriveRef drive, std::uint16_t page, std::uint8_t* buf, std::uint32_t n,
                                         std::uint8_t* dbg, std::uint32_t dn, std::uint16_t block, std::uint8_t ch,
                                         std::uint8_t ce, std::uint8_t die, std::uint8_t plane, std::uint8_t extra,
                                         std::uint8_t c15, std::uint8_t mode, LogCtx* ctx) {
    VendorParams params = FlashAddressParams(Address(block, page, ch, ce, die, plane, extra), PlaneForm::Whole,
                                             ExtraByte::Carried, mode);
    // Set after the address is packed, because FlashAddressParams returns CDW15 as 0.
    params.cdw15 = c15;
    return Send(drive, rows::kInfoCheckSum, params, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdProgramAll(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint16_t p1,
                                       std::uint16_t p2, std::uint16_t p3, std::uint16_t p4, std::uint8_t mode,
                                       std::uint8_t* dbg, std::uint32_t dn) {
    // Four 16-bit arguments fill two words, low half first: 1, 2, 3 and 4 give CDW13 0x00020001
    // and CDW14 0x00040003.
    VendorParams params = WithMode(Cdw13(Word(p1, p2)), mode);
    params.cdw14 = Word(p3, p4);
    return Combined(drive, rows::kProgramAll, params, buf, n, dbg, dn);
}

std::uint8_t dataInVendorCmdSramTest(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                     std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kSramTest, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdDumpEraseCnt(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                         std::uint32_t dn) {
    // Combined path: the transfer covers n + dn sectors, and the split depends on whether the
    // answer starts with the test firmware's debug tag and run mode.
    return Combined(drive, rows::kDumpEraseCnt, {}, buf, n, dbg, dn);
}

std::uint8_t dataInVendorCmdGetRuntimeBadBlock(DriveRef drive, std::uint8_t* buf, std::uint32_t n,
                                               std::uint8_t* dbg, std::uint32_t dn) {
    return Combined(drive, rows::kGetRuntimeBadBlock, {}, buf, n, dbg, dn);
}

std::uint8_t dataInVendorCmdReadDistribution(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                             std::uint32_t dn, std::uint16_t block, std::uint16_t page,
                                             std::uint8_t ch, std::uint8_t ce, std::uint8_t die, std::uint8_t plane,
                                             std::uint8_t mode, LogCtx* ctx) {
    // The extra byte is given as 0 and also dropped, so CDW14 bits 16 to 23 stay clear. The plane
    // byte travels whole, with bit 7 left in place.
    const auto params = FlashAddressParams(Address(block, page, ch, ce, die, plane, 0), PlaneForm::Whole,
                                           ExtraByte::Dropped, mode);
    return Send(drive, rows::kReadDistribution, params, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdLba2Pba(DriveRef drive, std::uint32_t lba, std::uint8_t* buf, std::uint32_t n,
                                    std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kLba2Pba, Cdw13(lba), buf, n, dbg, dn, ctx);
}

// Turns a physical flash address into a logical sector number by reading one pair of map words and
// scaling them. A pair of 0xFFFF, 0xFFFF yields 0xFFFFFFFF, which callers must treat as a marker
// and not as a sector number. On a failure *out is not written.
std::uint8_t dataInVendorCmdPba2Lba(DriveRef drive, std::uint32_t* out, std::uint16_t block, std::uint16_t page,
                                    std::uint8_t ch, std::uint8_t ce, std::uint8_t die, std::uint8_t plane,
                                    std::uint8_t index) {
    // Mode 5 of the page-read routine answers the run-mode sector and then one sector of map
    // words; the index picks a word pair inside that second sector.
    static constexpr std::uint8_t kMapMode = 5;
    static constexpr std::uint32_t kSectors = 2;
    // The second word of the pair counts units of 0x1C000 (114688) sectors and the first counts
    // units of 8. Words 3 and 2 therefore give 2 x 114688 + 3 x 8 = 229400.
    static constexpr std::uint32_t kSectorsPerHighUnit = 0x1C000;
    static constexpr std::uint32_t kSectorsPerLowUnit = 8;
    // The pair of index 255 would end two bytes past the answer.
    if (!out || 2u * index + 4 > kSectorBytes) return MissingArgument(rows::kPba2Lba, nullptr);
    // The index has two uses: here it travels to the drive as the extra byte, and below it selects
    // the place in the answer.
    const auto params = FlashAddressParams(Address(block, page, ch, ce, die, plane, index), PlaneForm::Whole,
                                           ExtraByte::Carried, kMapMode);
    std::array<std::uint8_t, kSectors * kSectorBytes> answer{};
    const std::uint8_t result = Send(drive, rows::kPba2Lba, params, answer.data(), kSectors, nullptr, 0, nullptr);
    // Passes on the sender's own code, so a caller can still tell an allocation failure (2) from a
    // failed command (0).
    if (result != kResultDone) return result;
    // The index steps by one 16-bit word although two are read, so neighbouring indexes overlap.
    // Index 10 reads the words at bytes 532 and 534, and index 11 starts at 534.
    const std::size_t at = kSectorBytes + 2u * index;
    const std::uint16_t w0 = Le16At(answer.data() + at);
    const std::uint16_t w1 = Le16At(answer.data() + at + 2);
    *out = (w0 == 0xFFFF && w1 == 0xFFFF) ? 0xFFFFFFFFu : w1 * kSectorsPerHighUnit + w0 * kSectorsPerLowUnit;
    return kResultDone;
}

std::uint8_t dataInVendorCmdChkGPIOSetting(DriveRef drive, const std::uint8_t* table, std::uint8_t* buf,
                                           std::uint32_t n, std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx) {
    // DriveSettingTable bytes: 512 the flash maker code (word 128), 584 the option bits of word
    // 146 (bit 4 is the toggle-pin check), 212 the option of word 53.
    if (!table) return MissingArgument(rows::kChkGPIOSetting, ctx);
    // The table must reach at least byte 584. Only bit 4 of that byte counts, and byte 212 is
    // reduced to zero or not zero. With table[512] = 0x2C, table[584] = 0x12 and table[212] = 0,
    // the word is 0x0000012C.
    const std::uint32_t cdw13 = table[512] | (table[584] & 0x10u ? 1u : 0u) << 8 | (table[212] != 0 ? 1u : 0u) << 16;
    return Send(drive, rows::kChkGPIOSetting, Cdw13(cdw13), buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdReadGlobEraseCnt(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                             std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kReadGlobEraseCnt, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdReadWproPage(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t p1,
                                         std::uint8_t p2, std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx) {
    // Each byte gets a word of its own, p1 in CDW13 and p2 in CDW14, instead of being packed
    // together.
    VendorParams params = Cdw13(p1);
    params.cdw14 = p2;
    return Send(drive, rows::kReadWproPage, params, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdReadPhysicalPageForRDT(DriveRef drive, std::uint8_t* buf, std::uint32_t n,
                                                   std::uint8_t* dbg, std::uint32_t dn, std::uint16_t block,
                                                   std::uint16_t page, std::uint8_t ch, std::uint8_t ce,
                                                   std::uint8_t die, std::uint8_t plane, std::uint8_t extra,
                                                   std::uint8_t mode, LogCtx* ctx) {
    // Whole form leaves the plane flag 0 and puts all eight plane bits into CDW14, so plane 0x81
    // is sent here as 0x81 and not as flag 1 with plane 1.
    const auto params = FlashAddressParams(Address(block, page, ch, ce, die, plane, extra), PlaneForm::Whole,
                                           ExtraByte::Carried, mode);
    return Send(drive, rows::kReadPhysicalPageForRDT, params, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdTranRTC(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                    std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kTranRTC, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdSetPMIC(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                    std::uint32_t dn, LogCtx* ctx) {
    // buf is for the answer. The transfer starts from zeros, so settings placed in it beforehand
    // are not delivered.
    return Send(drive, rows::kSetPMIC, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdReadGlobReadCnt(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                            std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kReadGlobReadCnt, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdShallowEraseFix(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                            std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kShallowEraseFix, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdChkProgTime(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint16_t p,
                                        std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kChkProgTime, Cdw13(p), buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdBlkGetDiffAddr(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                           std::uint32_t dn, LogCtx* ctx, std::uint16_t block) {
    // The block stands last in the argument list, behind the log, and fills the low half of CDW13.
    return Send(drive, rows::kBlkGetDiffAddr, Cdw13(block), buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdReadHmbInfo(DriveRef drive, std::uint8_t* buf) {
    // The size is fixed, so buf must have room for kHmbInfoSectors x 512 bytes; the caller has no
    // count to limit the copy. With no log passed, the return value is the sign of failure.
    return Send(drive, rows::kReadHmbInfo, {}, buf, kHmbInfoSectors, nullptr, 0, nullptr);
}

std::uint8_t dataInVendorCmdDistinguishGrade(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                             std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kDistinguishGrade, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataInVendorCmdChangeId(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                     std::uint32_t dn, LogCtx* ctx) {
    // As with kSetPMIC, the buffer is overwritten with the answer on success and its former
    // contents are not sent.
    return Send(drive, rows::kChangeId, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t DataInVendorCmdIdReadRetryTab(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                           std::uint32_t dn, LogCtx* ctx, std::uint8_t b0, std::uint8_t b1,
                                           std::uint8_t b2, std::uint8_t b3) {
    // b0 is the lowest byte: 0x11, 0x22, 0x33, 0x44 give 0x44332211. The casts keep b3 values of
    // 0x80 and above out of an int's sign bit.
    const std::uint32_t cdw13 = b0 | static_cast<std::uint32_t>(b1) << 8 | static_cast<std::uint32_t>(b2) << 16 |
                                static_cast<std::uint32_t>(b3) << 24;
    return Send(drive, rows::kIdReadRetryTab, Cdw13(cdw13), buf, n, dbg, dn, ctx);
}

// ---- host to drive ----

std::uint8_t dataOutVendorCmdDownloadFirmware(DriveRef drive, std::uint8_t* buf, std::uint32_t n,
                                              std::uint8_t chunkFlag, std::uint32_t offset, std::uint8_t lastFlag,
                                              LogCtx* ctx) {
    // Offset bits 24..31 would merge with the last-chunk flag and put the chunk somewhere else
    // in the drive's download area.
    if (offset > 0x00FFFFFFu) {
        // Refused before anything is sent, so earlier chunks stay as they were and the caller
        // learns of it by the result 0.
        setLogInfo(ctx, "Offset beyond 0xFFFFFF sectors in dataOutVendorCmdDownloadFirmware");
        return kResultFailed;
    }
    // The offset is in sectors and shares CDW13 with the last-chunk flag: offset 0x100 with flag 1
    // gives 0x01000100. The largest accepted offset, 0xFFFFFF, just fills the 24 bits below the
    // flag.
    VendorParams params = Cdw13(offset | static_cast<std::uint32_t>(lastFlag) << 24);
    // The chunk flag travels apart from the last-chunk flag, in the top byte of CDW12.
    params.flag = chunkFlag;
    // No debug buffer is needed, since this row has no debug read; success is judged from the
    // pass-through status.
    return Send(drive, rows::kDownloadFirmware, params, buf, n, nullptr, 0, ctx);
}

std::uint8_t dataOutVendorCmdWritePhysicalPage(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                               std::uint32_t dn, std::uint16_t block, std::uint16_t page,
                                               std::uint8_t ch, std::uint8_t ce, std::uint8_t die,
                                               std::uint8_t plane, std::uint8_t extra, std::uint8_t mode,
                                               LogCtx* ctx) {
    // The plane byte is split as for the page read, but the extra byte stays out of CDW14. When a
    // page is written and read back, the two commands therefore differ in bits 16 to 23 if extra
    // is not 0.
    const auto params = FlashAddressParams(Address(block, page, ch, ce, die, plane, extra), PlaneForm::Split,
                                           ExtraByte::Dropped, mode);
    return Send(drive, rows::kWritePhysicalPage, params, buf, n, dbg, dn, ctx);
}

std::uint8_t dataOutVendorCmdSetCardMode(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                         std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kSetCardMode, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataOutVendorCmdWriteRam(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint32_t address,
                                      std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx) {
    VendorParams params = Cdw13(address);
    // The length is sent twice in different units: for n = 2, CDW10 holds 256 dwords and CDW14
    // holds 2 sectors.
    params.cdw14 = n;
    return Send(drive, rows::kWriteRam, params, buf, n, dbg, dn, ctx);
}

std::uint8_t dataOutVendorCmdSetScanOrgBadBlParam(DriveRef drive, std::uint8_t* buf, std::uint32_t n,
                                                  std::uint8_t* dbg, std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kSetScanOrgBadBlParam, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataOutVendorCmdSetRefBadBlock(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                            std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kSetRefBadBlock, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataOutVendorCmdSetSprInfo(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                        std::uint32_t dn, LogCtx* ctx) {
    return Send(drive, rows::kSetSprInfo, {}, buf, n, dbg, dn, ctx);
}

std::uint8_t dataOutVendorCmdProgSpiRom(DriveRef drive, std::uint8_t* buf, std::uint32_t n, std::uint8_t* dbg,
                                        std::uint32_t dn, LogCtx* ctx) {
    // The value is fixed in CDW13 and the caller cannot choose another; buf and n decide only what
    // is written and how much.
    static constexpr std::uint32_t kSpiRomArea = 0xA000;
    return Send(drive, rows::kProgSpiRom, Cdw13(kSpiRomArea), buf, n, dbg, dn, ctx);
}

// ---- no data ----

std::uint8_t nonDataVendorCmdErasePhysicalBlock(DriveRef drive, std::uint8_t* dbg, std::uint32_t dn,
                                                std::uint16_t block, std::uint8_t ch, std::uint8_t ce,
                                                std::uint8_t die, std::uint8_t plane, std::uint8_t mode,
                                                LogCtx* ctx) {
    // An erase acts on a whole block, so the page half of CDW13 is 0. Plane 0x81 is split into
    // flag 1 and plane 1, the same way as for page reads and programs, which keeps all three on
    // the same plane.
    const auto params = FlashAddressParams(Address(block, 0, ch, ce, die, plane, 0), PlaneForm::Split,
                                           ExtraByte::Dropped, mode);
    return SendNoData(drive, rows::kErasePhysicalBlock, params, dbg, dn, ctx);
}

std::uint8_t nonDataVendorCmdEraseBlock(DriveRef drive, std::uint16_t block) {
    // Sends the block number alone. CDW14 stays 0, which in the layout of FlashAddressParams means
    // channel 0, CE 0, die 0 and plane 0; an erase elsewhere needs
    // nonDataVendorCmdErasePhysicalBlock.
    return SendNoData(drive, rows::kEraseBlock, Cdw13(block), nullptr, 0, nullptr);
}

std::uint8_t nonDataVendorCmdJumpCode(DriveRef drive, std::uint32_t address) {
    // The address is sent as given, without a check. A result of 1 reports the pass-through status
    // and does not show that the target code started.
    return SendNoData(drive, rows::kJumpCode, Cdw13(address), nullptr, 0, nullptr);
}

// ---- GreyBox ----

std::uint8_t dataInVendorCmdGreyBoxPre(DriveRef drive, std::uint8_t* buf, std::uint32_t n) {
    // The parameters reach the drive through the command words, as this row's transfer starts from
    // zeros. On success the answer overwrites buf, including the bytes the parameters came from,
    // so they must be set again before another call.
    return GreyBoxDataIn(drive, rows::kGreyBoxPre, buf, n);
}

std::uint8_t dataInVendorCmdGreyBoxTrig(DriveRef drive, std::uint8_t* buf, std::uint32_t n) {
    // Here the drive gets the parameters twice, in the words and in the transfer buffer, which
    // starts as a copy of buf. That buf is overwritten with the answer once the command succeeds.
    return GreyBoxDataIn(drive, rows::kGreyBoxTrigIn, buf, n);
}

std::uint8_t dataInVendorCmdGreyBoxDone(DriveRef drive, std::uint8_t* buf, std::uint32_t n) {
    // Reads its parameters from buf like the two steps above, so the answer of an earlier step
    // left there would be taken as parameters.
    return GreyBoxDataIn(drive, rows::kGreyBoxDone, buf, n);
}

std::uint8_t dataOutVendorCmdGreyBoxTrig(DriveRef drive, std::uint8_t* buf, std::uint32_t n) {
    if (!buf || n == 0) return MissingArgument(rows::kGreyBoxTrigOut, nullptr);
    // CDW15 is left at 0 because the word at bytes 4 to 7 is not taken up; it still reaches the
    // drive as part of the outgoing data.
    return Send(drive, rows::kGreyBoxTrigOut, GreyBoxParams(buf, false), buf, n, nullptr, 0, nullptr);
}

std::uint8_t dataInVendorCmdGreyBoxInit(DriveRef drive, std::uint8_t param) {
    // The single byte goes to CDW13. This is the GreyBox call whose send failure shows in a box,
    // and its row demands that the whole status be 0.
    return GreyBoxDropped(drive, rows::kGreyBoxInit, Cdw13(param));
}

std::uint8_t dataInVendorCmdGreyBoxDeepErase(DriveRef drive) {
    // Takes no address or option, so the caller has no say in what is erased. With no log passed,
    // the return value is the only sign of a failed send.
    return GreyBoxDropped(drive, rows::kGreyBoxDeepErase, {});
}

}  // namespace fabprobe
