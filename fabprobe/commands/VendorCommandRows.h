/*
 * Supplies the constant table entries that the command functions pass to SendVendorCommand or
 * SendCombinedDataIn. The entries are filled by position, so their order must follow the fields of
 * VendorCommandRow; the success test and the start contents come last and fall back to the low
 * byte and zeros. A sub-operation has meaning only together with its opcode, since several numbers
 * appear under two opcodes for different work. An entry with None either gets no debug information
 * or has it inside the same transfer.
 */
#pragma once
// Every vendor command of the library as one row: its name (the failure texts carry it), its
// opcode and sub-operation, whether the debug information follows it and where its failure
// texts go. The command functions only pack their own arguments and hand a row to the one send
// path of VendorCommand.h.
#include "commands/VendorCommand.h"

namespace fabprobe::rows {

using enum DebugRead;
using enum ShowIn;

// Drive to host (0xC2).
// clang-format off
inline constexpr VendorCommandRow kReadDriveInfo        {"dataInVendorCmdReadDriveInfo",          kOpcodeDataIn, 0x87, Separate, Log, Log};
inline constexpr VendorCommandRow kReadFlashId          {"dataInVendorCmdReadFlashId",            kOpcodeDataIn, 0x40, Separate, Log, Log};
// Reading memory and writing it do not share a number: this is 0x52 under 0xC2, while kWriteRam is
// 0x80 under 0xC1.
inline constexpr VendorCommandRow kReadMemory           {"dataInVendorCmdReadMemory",             kOpcodeDataIn, 0x52, Separate, Log, Log};
inline constexpr VendorCommandRow kFlashConnectivityTest{"dataInVendorCmdFlashConnectivityTest",  kOpcodeDataIn, 0x80, Separate, Log, Log};
// Shares opcode and sub-operation with kPba2Lba; the mode byte in CDW12 tells the two requests
// apart. A failed page read interrupts with a box, while a failed debug read after it is only
// logged.
inline constexpr VendorCommandRow kReadPhysicalPage     {"dataInVendorCmdReadPhysicalPage",       kOpcodeDataIn, 0x4E, Separate, Box, Log};
inline constexpr VendorCommandRow kScanOrgBadBlock      {"dataInVendorCmdScanOrgBadBlock",        kOpcodeDataIn, 0x85, Separate, Log, Log};
// 0x83 scans for bad blocks under 0xC2, but under 0xC1 the same number programs a page
// (kWritePhysicalPage). A wrong opcode in this entry would therefore be a write.
inline constexpr VendorCommandRow kScanEraseBadBlock    {"dataInVendorCmdScanEraseBadBlock",      kOpcodeDataIn, 0x83, Separate, Log, Log};
// None, because this command goes through SendCombinedDataIn, which asks for the debug sectors in
// the same transfer. The second channel is not consulted on that path.
inline constexpr VendorCommandRow kReadFlashPage        {"dataInVendorCmdReadFlashPage",          kOpcodeDataIn, 0x4D, None,     Box, Box};
inline constexpr VendorCommandRow kTranAdj              {"dataInVendorCmdTranAdj",                kOpcodeDataIn, 0x81, Separate, Box, Log};
inline constexpr VendorCommandRow kInfoCheckSum         {"dataInVendorCmdInfoCheckSum",           kOpcodeDataIn, 0x82, Separate, Log, Log};
// The opcode makes this a data-in command: what the caller gets in the buffer is the drive's
// answer, and nothing from that buffer is sent. It takes the combined path, as kReadFlashPage
// does.
inline constexpr VendorCommandRow kProgramAll           {"dataInVendorCmdProgramAll",             kOpcodeDataIn, 0x84, None,     Box, Box};
inline constexpr VendorCommandRow kSramTest             {"dataInVendorCmdSramTest",               kOpcodeDataIn, 0x86, Separate, Log, Log};
// Also sent by the combined path, so a separate debug read here would fetch the information a
// second time.
inline constexpr VendorCommandRow kDumpEraseCnt         {"dataInVendorCmdDumpEraseCnt",           kOpcodeDataIn, 0x48, None,     Box, Box};
inline constexpr VendorCommandRow kGetRuntimeBadBlock   {"dataInVendorCmdGetRuntimeBadBlock",     kOpcodeDataIn, 0x41, None,     Box, Box};
inline constexpr VendorCommandRow kReadDistribution     {"dataInVendorCmdReadDistribution",       kOpcodeDataIn, 0x77, Separate, Box, Log};
inline constexpr VendorCommandRow kLba2Pba              {"dataInVendorCmdLba2Pba",                kOpcodeDataIn, 0x78, Separate, Log, Log};
// The same command as kReadPhysicalPage at the wire, used with mode 5. It goes through
// SendVendorCommand with no debug read, since the run-mode sector already comes as the first
// sector of its answer.
inline constexpr VendorCommandRow kPba2Lba              {"dataInVendorCmdPba2Lba",                kOpcodeDataIn, 0x4E, None,     Box, Box};
inline constexpr VendorCommandRow kChkGPIOSetting       {"dataInVendorCmdChkGPIOSetting",         kOpcodeDataIn, 0x89, Separate, Log, Log};
inline constexpr VendorCommandRow kReadGlobEraseCnt     {"dataInVendorCmdReadGlobEraseCnt",       kOpcodeDataIn, 0x53, Separate, Log, Log};
inline constexpr VendorCommandRow kReadWproPage         {"dataInVendorCmdReadWproPage",           kOpcodeDataIn, 0x5B, Separate, Log, Log};
// Takes the same address fields as kReadPhysicalPage but has its own sub-operation, and its caller
// packs the plane byte whole instead of split.
inline constexpr VendorCommandRow kReadPhysicalPageForRDT{"dataInVendorCmdReadPhysicalPageForRDT", kOpcodeDataIn, 0x8A, Separate, Box, Log};
inline constexpr VendorCommandRow kTranRTC              {"dataInVendorCmdTranRTC",                kOpcodeDataIn, 0x8B, Separate, Log, Log};
// Although it sets something, this is a data-in command starting from zeros, so bytes the caller
// leaves in the buffer do not reach the drive.
inline constexpr VendorCommandRow kSetPMIC              {"dataInVendorCmdSetPMIC",                kOpcodeDataIn, 0x8C, Separate, Log, Log};
inline constexpr VendorCommandRow kReadGlobReadCnt      {"dataInVendorCmdReadGlobReadCnt",        kOpcodeDataIn, 0x54, Separate, Log, Log};
inline constexpr VendorCommandRow kShallowEraseFix      {"dataInVendorCmdShallowEraseFix",        kOpcodeDataIn, 0x8F, Separate, Log, Log};
inline constexpr VendorCommandRow kChkProgTime          {"dataInVendorCmdChkProgTime",            kOpcodeDataIn, 0x8E, Separate, Log, Log};
inline constexpr VendorCommandRow kBlkGetDiffAddr       {"dataInVendorCmdBlkGetDiffAddr",         kOpcodeDataIn, 0x55, Separate, Log, Log};
// Shows nothing: its failure goes to a log it is never given.
inline constexpr VendorCommandRow kReadHmbInfo          {"dataInVendorCmdReadHmbInfo",            kOpcodeDataIn, 0x8D, None,     Log, Log};
inline constexpr VendorCommandRow kDistinguishGrade     {"dataInVendorCmdDistinguishGrade",       kOpcodeDataIn, 0x7F, Separate, Log, Log};
// Data-in as well: the caller's buffer receives the answer and its earlier contents are not sent.
inline constexpr VendorCommandRow kChangeId             {"dataInVendorCmdChangeId",               kOpcodeDataIn, 0x30, Separate, Log, Log};
inline constexpr VendorCommandRow kIdReadRetryTab       {"DataInVendorCmdIdReadRetryTab",         kOpcodeDataIn, 0x68, Separate, Log, Log};

// Host to drive (0xC1).
inline constexpr VendorCommandRow kDownloadFirmware     {"dataOutVendorCmdDownloadFirmware",      kOpcodeDataOut, 0x88, None,     Log, Log};
// The direction lies in the opcode, so this 0x83 writes flash while kScanEraseBadBlock's 0x83
// returns a scan result.
inline constexpr VendorCommandRow kWritePhysicalPage    {"dataOutVendorCmdWritePhysicalPage",     kOpcodeDataOut, 0x83, Separate, Box, Log};
inline constexpr VendorCommandRow kSetCardMode          {"dataOutVendorCmdSetCardMode",           kOpcodeDataOut, 0x90, Separate, Box, Box};
// Both channels show a box, so a failure of the write and a failure of its debug read are equally
// visible to the operator.
inline constexpr VendorCommandRow kWriteRam             {"dataOutVendorCmdWriteRam",              kOpcodeDataOut, 0x80, Separate, Box, Box};
inline constexpr VendorCommandRow kSetScanOrgBadBlParam {"dataOutVendorCmdSetScanOrgBadBlParam",  kOpcodeDataOut, 0x91, Separate, Log, Log};
inline constexpr VendorCommandRow kSetRefBadBlock       {"dataOutVendorCmdSetRefBadBlock",        kOpcodeDataOut, 0x92, Separate, Log, Log};
inline constexpr VendorCommandRow kSetSprInfo           {"dataOutVendorCmdSetSprInfo",            kOpcodeDataOut, 0x93, Separate, Log, Log};
inline constexpr VendorCommandRow kProgSpiRom           {"dataOutVendorCmdProgSpiRom",            kOpcodeDataOut, 0x94, Separate, Log, Log};

// No data (0xC0).
inline constexpr VendorCommandRow kErasePhysicalBlock   {"nonDataVendorCmdErasePhysicalBlock",    kOpcodeNonData, 0x03, Separate, Log, Log};
// The same drive command as kErasePhysicalBlock. It differs in having no debug read and in showing
// its failure in a box, so success here rests on the pass-through status alone.
inline constexpr VendorCommandRow kEraseBlock           {"nonDataVendorCmdEraseBlock",            kOpcodeNonData, 0x03, None,     Box, Box};
// Without a debug read, a result of 1 means that the pass-through reported no error, not that the
// code jumped to is running.
inline constexpr VendorCommandRow kJumpCode             {"nonDataVendorCmdJumpCode",              kOpcodeNonData, 0x02, None,     Box, Box};
inline constexpr VendorCommandRow kResetCpu             {"nonDataVendorCmdResetCpu",              kOpcodeNonData, 0x01, None,     Log, Log};

// GreyBox: fixed 4096-byte exchanges whose parameters come from the caller's buffer; they show
// nothing (a log they are never given) but the init's box.
inline constexpr VendorCommandRow kGreyBoxPre           {"dataInVendorCmdGreyBoxPre",             kOpcodeDataIn, 0xC1, None, Log, Log};
// CallersData matters here: the trigger takes its parameters from the exchange buffer, which would
// otherwise start as zeros. The success test has to be written out although it is the default,
// because the start field stands behind it.
inline constexpr VendorCommandRow kGreyBoxTrigIn        {"dataInVendorCmdGreyBoxTrig",            kOpcodeDataIn, 0xC2, None, Log, Log,
                                                         SuccessTest::LowByte, TransferStart::CallersData};
inline constexpr VendorCommandRow kGreyBoxDone          {"dataInVendorCmdGreyBoxDone",            kOpcodeDataIn, 0xC3, None, Log, Log};
// Needs no start setting, since outgoing data is sent from the caller's own buffer.
inline constexpr VendorCommandRow kGreyBoxTrigOut       {"dataOutVendorCmdGreyBoxTrig",           kOpcodeDataOut, 0xC4, None, Log, Log};
// The whole status must be 0 here. A status of 0x100 would pass the low-byte test of the
// neighbouring entries but fails this one.
inline constexpr VendorCommandRow kGreyBoxInit          {"dataInVendorCmdGreyBoxInit",            kOpcodeDataIn, 0xC5, None, Box, Box,
                                                         SuccessTest::WholeStatus};
// Judged by the whole status like the init, but its failure goes to the log channel, so the return
// value is what tells the caller.
inline constexpr VendorCommandRow kGreyBoxDeepErase     {"dataInVendorCmdGreyBoxDeepErase",       kOpcodeDataIn, 0xC6, None, Log, Log,
                                                         SuccessTest::WholeStatus};
// clang-format on

}  // namespace fabprobe::rows
