/*
 * Turns each legacy drive routine into a command block and sends it through the mailbox. A read
 * function puts its arguments at fixed byte offsets, describes where the answer goes and what
 * counts as success, and passes both to SendLegacyRead; most write functions pass a block and
 * their data to SendLegacyWrite. The code download is the exception: it runs the command flow and
 * the mailbox writes itself. The local helpers hold the block layouts that several commands share.
 * All bodies run inside Guarded, so an exception reaches the caller as result 0, and nothing is
 * kept between calls.
 */
#include "commands/LegacyCommands.h"

#include <cstring>
#include <string>

#include "frame/ErrorBox.h"

namespace fabprobe {
namespace {

// The error that rdVndrCmdReadRunBadBlock records, followed by its two sub codes, which tell a
// failed read from an unlock that failed before it.
constexpr std::uint8_t kRunBadBlockError = 0x27;
constexpr std::uint8_t kRunBadBlockReadFailed = 1;
constexpr std::uint8_t kRunBadBlockUnlockFailed = 2;
// The caller's buffer must hold all 16 sectors, 8,192 bytes, since that function takes no size.
constexpr std::uint16_t kRunBadBlockSectors = 16;

// Every command catches what its body throws: the box with its text, result 0.
template <class Body>
std::uint8_t Guarded(const char* boxText, Body&& body) {
    try {
        return body();
    } catch (...) {
        // A null text means silence, for callers whose own caller reports the failure.
        if (boxText) showErrorBox(boxText);
        return 0;
    }
}

// Describes an answer that may start with header sectors, which go to a buffer apart from the
// data. Success here depends on the answer having been read, not just on the unlock.
LegacyAnswer Header(std::uint8_t* out, std::uint16_t dataSectors, std::uint8_t* header, std::uint16_t headerSectors) {
    return LegacyAnswer{out, dataSectors, header, headerSectors, LegacyAnswerForm::Header, LegacyResultRule::AnswerRead};
}

// Describes an answer that is data from its first sector, so there is no header buffer. The caller
// picks the rule: Unlocked reports 1 as soon as the unlock succeeded, AnswerRead needs the answer
// as well.
LegacyAnswer Direct(std::uint8_t* out, std::uint16_t sectors, LegacyResultRule rule) {
    return LegacyAnswer{out, sectors, nullptr, 0, LegacyAnswerForm::Direct, rule};
}

// For routines without arguments: the block carries just the read type and the sub-operation.
std::uint8_t HeaderOnly(DriveHandle* h, std::uint8_t subOp, const char* boxText, std::uint8_t* out,
                        std::uint16_t dataSectors, std::uint8_t* header, std::uint16_t headerSectors) {
    // Capturing by reference is fine in these bodies because Guarded runs them before it returns.
    return Guarded(boxText, [&] {
        return SendLegacyRead(h, LegacyVendorCommand(kLegacyReadType, subOp), Header(out, dataSectors, header, headerSectors));
    });
}

// Lays out the four words at bytes 2 to 9, low byte first, so w1 = 0x1234 puts 0x34 at byte 2 and
// 0x12 at byte 3. Byte 10 is not set; the mode byte follows at 11.
std::uint8_t Range(DriveHandle* h, std::uint8_t subOp, const char* boxText, std::uint8_t* out,
                   std::uint16_t dataSectors, std::uint16_t w1, std::uint16_t w2, std::uint16_t w3, std::uint16_t w4,
                   std::uint8_t m, std::uint8_t* header, std::uint16_t headerSectors) {
    return Guarded(boxText, [&] {
        LegacyVendorCommand block(kLegacyReadType, subOp);
        block.SetLe16(2, w1);
        block.SetLe16(4, w2);
        block.SetLe16(6, w3);
        block.SetLe16(8, w4);
        block.bytes[11] = m;
        return SendLegacyRead(h, block, Header(out, dataSectors, header, headerSectors));
    });
}

// The physical-page routines fail quietly: their export shows its own boxes.
std::uint8_t PhysicalPage(DriveHandle* h, std::uint8_t subOp, std::uint8_t* out, std::uint16_t dataSectors,
                          std::uint16_t w1, std::uint16_t w2, const LegacyPageBytes& b, std::uint8_t* header,
                          std::uint16_t headerSectors) {
    return Guarded(nullptr, [&] {
        LegacyVendorCommand block(kLegacyReadType, subOp);
        block.SetLe16(2, w1);
        block.SetLe16(4, w2);
        // The seven bytes land at 6 to 12, directly behind the two words. The array type fixes the
        // length, so a caller can't pass too few.
        std::memcpy(block.bytes.data() + 6, b.data(), b.size());
        return SendLegacyRead(h, block, Header(out, dataSectors, header, headerSectors));
    });
}

// Despite the name it can return 0, when the unlock fails or something throws. A 1 says nothing
// about the data, so callers have to judge the content of the buffer.
std::uint8_t DirectAlwaysDone(DriveHandle* h, std::uint8_t subOp, const char* boxText, std::uint8_t* out,
                              std::uint16_t sectors) {
    return Guarded(boxText, [&] {
        return SendLegacyRead(h, LegacyVendorCommand(kLegacyReadType, subOp),
                              Direct(out, sectors, LegacyResultRule::Unlocked));
    });
}

}  // namespace

std::uint8_t rdVndrCmdReadDriveInfo(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint8_t* header,
                                    std::uint16_t headerSectors) {
    return HeaderOnly(h, 0x04, "Func:rdVndrCmdReadDriveInfo Error", out, dataSectors, header, headerSectors);
}

std::uint8_t rdVndrCmdTranRTC(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint8_t* header,
                              std::uint16_t headerSectors) {
    return HeaderOnly(h, 0x05, "Func:rdVndrCmdTranRTC Error", out, dataSectors, header, headerSectors);
}

std::uint8_t rdVndrCmdReadFlashPage(DriveHandle* h, std::uint8_t* out, std::uint16_t sectors, std::uint16_t block,
                                    std::uint16_t page, std::uint8_t p6, std::uint8_t p7, std::uint8_t p8,
                                    std::uint8_t p9, std::uint8_t p10) {
    return Guarded("Func:rdVndrCmdReadFlashPage Error", [&] {
        LegacyVendorCommand command(kLegacyReadType, 0x0A);
        // Block and page go high byte first here, unlike the words in Range and PhysicalPage:
        // block 0x0102 puts 0x01 at byte 2 and 0x02 at byte 3. Swapping the setters would address
        // another page.
        command.SetBe16(2, block);
        command.SetBe16(4, page);
        command.bytes[6] = p6;
        command.bytes[7] = p7;
        command.bytes[8] = p8;
        command.bytes[9] = p9;
        command.bytes[10] = p10;
        return SendLegacyRead(h, command, Direct(out, sectors, LegacyResultRule::Unlocked));
    });
}

// Sent as a read because the drive's answer comes back in the out buffer. A result of 1 means the
// unlock succeeded, not that the block was erased. The sector count is a single byte, so 255 is
// the most that can be asked for.
std::uint8_t rdVndrCmdEraseBlock(DriveHandle* h, std::uint8_t* out, std::uint8_t sectors, std::uint16_t block,
                                 std::uint8_t q7, std::uint8_t q8, std::uint8_t q9, std::uint8_t q10) {
    return Guarded("Func:rdVndrCmdEraseBlock Error", [&] {
        LegacyVendorCommand command(kLegacyReadType, 0x0C);
        command.SetBe16(2, block);
        // Bytes 4 to 6, where the page read has its page number and p6, are not set: an erase
        // addresses a whole block.
        command.bytes[7] = q7;
        command.bytes[8] = q8;
        command.bytes[9] = q9;
        command.bytes[10] = q10;
        return SendLegacyRead(h, command, Direct(out, sectors, LegacyResultRule::Unlocked));
    });
}

// Has the same block layout as rdVndrCmdRange0E; the sub-operation alone tells the drive which one
// is meant.
std::uint8_t rdVndrCmdRange0D(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t w1,
                              std::uint16_t w2, std::uint16_t w3, std::uint16_t w4, std::uint8_t m,
                              std::uint8_t* header, std::uint16_t headerSectors) {
    return Range(h, 0x0D, "Func:rdVndrCmdRange0D Error", out, dataSectors, w1, w2, w3, w4, m, header, headerSectors);
}

std::uint8_t rdVndrCmdRange0E(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t w1,
                              std::uint16_t w2, std::uint16_t w3, std::uint16_t w4, std::uint8_t m,
                              std::uint8_t* header, std::uint16_t headerSectors) {
    return Range(h, 0x0E, "Func:rdVndrCmdRange0E Error", out, dataSectors, w1, w2, w3, w4, m, header, headerSectors);
}

std::uint8_t rdVndrCmdSRAMTestAll(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint8_t* header,
                                  std::uint16_t headerSectors) {
    return HeaderOnly(h, 0x10, "Func:rdVndrCmdSRAMTestAll Error", out, dataSectors, header, headerSectors);
}

// Takes its arguments in the Range layout too, so a change to that helper reaches this command as
// well.
std::uint8_t rdVndrCmdProgramDummy(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t w1,
                                   std::uint16_t w2, std::uint16_t w3, std::uint16_t w4, std::uint8_t m,
                                   std::uint8_t* header, std::uint16_t headerSectors) {
    return Range(h, 0x11, "Func:rdVndrCmdProgramDummy Error", out, dataSectors, w1, w2, w3, w4, m, header,
                 headerSectors);
}

std::uint8_t rdVndrCmdReadPhyPage(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t w1,
                                  std::uint16_t w2, const LegacyPageBytes& b, std::uint8_t* header,
                                  std::uint16_t headerSectors) {
    return PhysicalPage(h, 0x12, out, dataSectors, w1, w2, b, header, headerSectors);
}

// The out buffer receives the answer; no page content is sent to the drive.
// wrVndrCmdProgramFlashPage is the one that takes data to program.
std::uint8_t rdVndrCmdProgramPhyPage(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t w1,
                                     std::uint16_t w2, const LegacyPageBytes& b, std::uint8_t* header,
                                     std::uint16_t headerSectors) {
    return PhysicalPage(h, 0x13, out, dataSectors, w1, w2, b, header, headerSectors);
}

// Keeps the argument layout of the page read and program, although it acts on a block.
std::uint8_t rdVndrCmdErasePhyBlock(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t w1,
                                    std::uint16_t w2, const LegacyPageBytes& b, std::uint8_t* header,
                                    std::uint16_t headerSectors) {
    return PhysicalPage(h, 0x14, out, dataSectors, w1, w2, b, header, headerSectors);
}

std::uint8_t rdVndrCmdReadFlashID(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint8_t* header,
                                  std::uint16_t headerSectors) {
    return HeaderOnly(h, 0x20, "Func:rdVndrCmdReadFlashID Error", out, dataSectors, header, headerSectors);
}

// The data length is fixed at two sectors, so the caller chooses just the header length.
std::uint8_t rdVndrCmdReadParamTable(DriveHandle* h, std::uint8_t* out, std::uint8_t* header,
                                     std::uint16_t headerSectors) {
    return HeaderOnly(h, 0x22, "Func:rdVndrCmdReadParamTable Error", out, 2, header, headerSectors);
}

// The sector count is used twice: in the block it tells the drive how much to send, in the answer
// it tells the host how much to fetch. The two must agree. Address 0x20001000 becomes 20 00 10 00
// from byte 4 on. Unlike the table reads, this one returns 1 only if the answer was read.
std::uint8_t rdVndrCmdReadMemory(DriveHandle* h, std::uint8_t* out, std::uint32_t address, std::uint16_t sectors) {
    return Guarded("Func:rdVndrCmdReadMemory Error", [&] {
        LegacyVendorCommand command(kLegacyReadType, 0x2A);
        command.SetBe32(4, address);
        command.SetBe16(10, sectors);
        return SendLegacyRead(h, command, Direct(out, sectors, LegacyResultRule::AnswerRead));
    });
}

// The single argument goes to byte 2. The result follows the answer, so a drive that sends none
// back counts as a failure.
std::uint8_t rdVndrCmdResetCPU(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint8_t p,
                               std::uint8_t* header, std::uint16_t headerSectors) {
    return Guarded("Func:rdVndrCmdResetCPU Error", [&] {
        LegacyVendorCommand command(kLegacyReadType, 0x2C);
        command.bytes[2] = p;
        return SendLegacyRead(h, command, Header(out, dataSectors, header, headerSectors));
    });
}

// This and the other two DirectAlwaysDone commands report 1 after the unlock even if the table
// itself didn't arrive.
std::uint8_t rdVndrCmdReadSmartTable(DriveHandle* h, std::uint8_t* out, std::uint16_t sectors) {
    return DirectAlwaysDone(h, 0x3E, "Func:rdVndrCmdReadSmartTable Error", out, sectors);
}

std::uint8_t rdVndrCmdRead3F(DriveHandle* h, std::uint8_t* out, std::uint16_t sectors) {
    return DirectAlwaysDone(h, 0x3F, "Func:rdVndrCmdRead3F Error", out, sectors);
}

std::uint8_t rdVndrCmdReadEraseCntTable(DriveHandle* h, std::uint8_t* out, std::uint16_t sectors) {
    return DirectAlwaysDone(h, 0x42, "Func:rdVndrCmdReadEraseCntTable Error", out, sectors);
}

std::uint8_t rdVndrCmdReadRunBadBlock(DriveHandle* h, std::uint8_t* out, LogCtx* ctx) {
    return Guarded("Func:VTLReadRunBadBlock Error", [&]() -> std::uint8_t {
        // Set by SendLegacyRead. The result alone can't tell an unlock failure from a failed read,
        // and the two get different sub codes.
        bool unlockFailed = false;
        const std::uint8_t result = SendLegacyRead(h, LegacyVendorCommand(kLegacyReadType, 0x43),
                                                   Direct(out, kRunBadBlockSectors, LegacyResultRule::AnswerRead),
                                                   &unlockFailed);
        if (unlockFailed) {
            // Nothing was read: the unlock failure has a sub code of its own.
        } else if (result == 1) {
            setLogInfo(ctx, "VndrCmdReadVndrCmd OK");
        } else {
            setLogInfo(ctx, "VndrCmdReadVndrCmd Fail!!");
        }
        // Covers result 2, no memory, as well as 0; both get the read-failed sub code unless the
        // unlock was at fault. An exception skips this block, so it leaves a box and result 0 but
        // no recorded error.
        if (result != 1) {
            const std::uint8_t subCode = unlockFailed ? kRunBadBlockUnlockFailed : kRunBadBlockReadFailed;
            SetFirstError(ctx, kRunBadBlockError, subCode);
            // The logged text carries the sub code, while 0x27 goes only into the recorded error.
            setLogInfo(ctx, "Fail!(ErrorCode=" + getHexString(subCode, 2) + ")");
        }
        // Passed on unchanged, so the caller can still tell 2 from 0.
        return result;
    });
}

// The rule is Unlocked, so a 1 is no verdict on the checksum; that has to come from the returned
// data.
std::uint8_t rdVndrCmdCheckISPChksum(DriveHandle* h, std::uint8_t p, std::uint8_t* out, std::uint16_t sectors) {
    return Guarded("Func:rdVndrCmdCheckISPChksum Error", [&] {
        LegacyVendorCommand command(kLegacyReadType, 0x62);
        command.bytes[2] = p;
        return SendLegacyRead(h, command, Direct(out, sectors, LegacyResultRule::Unlocked));
    });
}

std::uint8_t rdVndrCmdReadConnectivityTest(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors,
                                           std::uint8_t* header, std::uint16_t headerSectors, std::uint8_t p) {
    return Guarded("Func:rdVndrCmdReadConnectivityTest Error", [&] {
        LegacyVendorCommand command(kLegacyReadType, 0xA2);
        command.bytes[2] = p;
        return SendLegacyRead(h, command, Header(out, dataSectors, header, headerSectors));
    });
}

// The parameter order is not the byte order: p1 fills bytes 2 and 3 high byte first, p4 goes to 5,
// the five bytes of p5 to 6 through 10, then p2 to 11 and p3 to 12. Byte 4 is not set. Check a
// call against these offsets, as p2, p3 and p4 share a type and the compiler won't notice a swap.
std::uint8_t rdVndrCmdTranAdj(DriveHandle* h, std::uint8_t* out, std::uint16_t dataSectors, std::uint16_t p1,
                              std::uint8_t p2, std::uint8_t p3, std::uint8_t* header, std::uint16_t headerSectors,
                              std::uint8_t p4, const std::array<std::uint8_t, 5>& p5) {
    return Guarded("Func:rdVndrCmdTranAdj Error", [&] {
        LegacyVendorCommand command(kLegacyReadType, 0xA3);
        command.SetBe16(2, p1);
        command.bytes[5] = p4;
        std::memcpy(command.bytes.data() + 6, p5.data(), p5.size());
        command.bytes[11] = p2;
        command.bytes[12] = p3;
        return SendLegacyRead(h, command, Header(out, dataSectors, header, headerSectors));
    });
}

std::uint8_t rdVndrCmdReadVndrCmd(DriveHandle* h, const LegacyFreeParams& c, std::uint8_t* out, std::uint8_t sectors) {
    return Guarded("Func:rdVndrCmdReadVndrCmd Error", [&] {
        // The sub-operation is written twice with the same value, by the constructor and as the
        // first copied byte. The copy starts at byte 1 so that the caller can't change the read
        // type in byte 0.
        LegacyVendorCommand command(kLegacyReadType, c[0]);
        std::memcpy(command.bytes.data() + 1, c.data(), c.size());
        return SendLegacyRead(h, command, Direct(out, sectors, LegacyResultRule::Unlocked));
    });
}

std::uint8_t wrVndrCmdProgramFlashPage(DriveHandle* h, std::uint8_t* data, std::uint16_t sectors,
                                       const std::uint8_t* spare32, std::uint16_t block, std::uint16_t page,
                                       std::uint8_t q6, std::uint8_t plane, std::uint8_t q8, std::uint8_t q9,
                                       std::uint8_t q10) {
    // The return type is spelled out because a plain 0 on its own would be deduced as int.
    return Guarded("Func:wrVndrCmdProgramFlashPage Error", [&]() -> std::uint8_t {
        // Plane 7 is the last whose spare slot fits: it covers bytes 480 to 511, while plane 8
        // would begin at 512. This refusal shows no box.
        if (plane > 7) return 0;
        LegacyVendorCommand command(kLegacyWriteType, 0x0B);
        command.SetBe16(2, block);
        command.SetBe16(4, page);
        command.bytes[6] = q6;
        command.bytes[7] = plane;
        command.bytes[8] = q8;
        command.bytes[9] = q9;
        command.bytes[10] = q10;
        // Without spare bytes the slot keeps what the constructor left there, and the page is
        // still programmed.
        if (spare32) std::memcpy(command.bytes.data() + 256 + std::size_t{plane} * 32, spare32, 32);
        return SendLegacyWrite(h, command, data, sectors);
    });
}

// Sends the image in two writes, its first 1,024 bytes and then the rest, and follows with a
// separate one-sector block for sub-operation 0x28. With 64 sectors the writes are 2 and 62
// sectors. The command flow has to return 1 before each of the two stages.
std::uint8_t wrVndrCmdDownloadCode(DriveHandle* h, std::uint8_t* image, std::uint16_t sectors) {
    return Guarded("Func:wrVndrCmdDownloadCode Error", [&]() -> std::uint8_t {
        // Keeps the 1,024-byte copy inside the image and the subtraction of 2 from wrapping
        // around.
        if (!image || sectors < 2) return 0;
        // A local copy, because it is later rewritten into the second block and the caller's image
        // must stay intact.
        std::array<std::uint8_t, 1024> head{};
        std::memcpy(head.data(), image, head.size());
        std::uint8_t runMode = kLegacyRunModeOther;
        if (sendVndrCmdFlow(h, &runMode) != 1) {
            // Returning normally from here means Guarded adds no second box.
            showErrorBox("sendVndrCmdFlow Error");
            return 0;
        }
        (void)writeSCSIData(h, kLegacyMailboxLba, head.data(), 2);
        (void)writeSCSIData(h, kLegacyMailboxLba, image + head.size(), static_cast<std::uint16_t>(sectors - 2));
        // Clearing one sector is enough, as only the first 512 bytes are sent from here on.
        std::memset(head.data(), 0, 512);
        // Must come before the next two assignments: they replace bytes 0 and 1, and bytes 2 to 15
        // of the image header remain in the block.
        std::memcpy(head.data(), image, 16);
        head[0] = kLegacyWriteType;
        head[1] = 0x28;
        if (sendVndrCmdFlow(h, &runMode) != 1) {
            showErrorBox("sendVndrCmdFlow Error");
            return 0;
        }
        (void)writeSCSIData(h, kLegacyMailboxLba, head.data(), 1);
        // The same sector goes out a second time, and this write alone supplies the result; those
        // of the three earlier writes are dropped.
        return writeSCSIData(h, kLegacyMailboxLba, head.data(), 1);
    });
}

std::uint8_t wrVndrCmdWriteMemory(DriveHandle* h, std::uint8_t* data, std::uint8_t indexMode, std::uint8_t bufferIndex,
                                  std::uint32_t address, std::uint16_t sectors) {
    return Guarded("Func:wrVndrCmdWriteMemory Error", [&]() -> std::uint8_t {
        LegacyVendorCommand command(kLegacyWriteType, 0x2B);
        // The two forms use different bytes. By index, byte 2 is set to 1, byte 3 names the buffer
        // and the address argument is ignored; otherwise the address fills bytes 4 to 7 and the
        // index is ignored.
        if (indexMode == kLegacyMemoryByIndex) {
            // Refused before anything is sent, with a box that gives the reason instead of the
            // general one.
            if (bufferIndex == 0) {
                showErrorBox("Func:wrVndrCmdWriteMemory Error (Index Mode don't use in TSB 0)!!");
                return 0;
            }
            command.bytes[2] = 1;
            command.bytes[3] = bufferIndex;
        } else {
            command.SetBe32(4, address);
        }
        // Both forms need the count in the block, and it must match the length handed to the send
        // below.
        command.SetBe16(10, sectors);
        return SendLegacyWrite(h, command, data, sectors);
    });
}

// Has no arguments in its block; whatever the drive needs to know travels in the data sectors.
std::uint8_t wrVndrCmdSetCardMode(DriveHandle* h, std::uint8_t* data, std::uint16_t sectors) {
    return Guarded("Func:wrVndrCmdSetCardMode Error", [&] {
        return SendLegacyWrite(h, LegacyVendorCommand(kLegacyWriteType, 0x72), data, sectors);
    });
}

// The write counterpart of rdVndrCmdReadVndrCmd: the caller's 15 bytes fill 1 to 15, and byte 0
// keeps the write type. Nothing checks the bytes, so the refusals of the specific commands, such
// as the plane limit, don't apply here.
std::uint8_t wrVndrCmdWriteVndrCmd(DriveHandle* h, const LegacyFreeParams& c, std::uint8_t* data, std::uint8_t sectors) {
    return Guarded("Func:wrVndrCmdWriteVndrCmd Error", [&] {
        LegacyVendorCommand command(kLegacyWriteType, c[0]);
        std::memcpy(command.bytes.data() + 1, c.data(), c.size());
        return SendLegacyWrite(h, command, data, sectors);
    });
}

}  // namespace fabprobe
