// The vendor command set of the controller's firmware. Each handler gets a transfer already
// checked against its row (run mode, whole sectors, size limits, inside the host buffer) and
// checks the fields of its own command before it touches the drive.
#include "VendorCommands.h"

#include "BlockScans.h"
#include "Faults.h"
#include "UsageLogs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace simdrive {
namespace {

// Where a flash address travels in the command: block and page in CDW13; channel, CE, plane,
// extra byte and die in CDW14. The split form keeps only seven bits of the plane in CDW14 (its
// top bit travels as the plane flag in CDW12).
PhysicalAddress DecodeAddress(const NvmeCommand& c, bool splitPlane) {
    PhysicalAddress a;
    a.block = static_cast<int>(c.Cdw13() & 0xFFFF);
    a.page = static_cast<int>(c.Cdw13() >> 16);
    a.channel = static_cast<int>(c.Cdw14() & 0xF);
    a.ce = static_cast<int>(c.Cdw14() >> 4 & 0xF);
    a.plane = static_cast<int>(c.Cdw14() >> 8 & (splitPlane ? 0x7F : 0xFF));
    a.die = static_cast<int>(c.Cdw14() >> 24);
    return a;
}

// A failed flash operation: the NVMe status the host sees and the code the debug information
// keeps for the steps that judge it.
std::uint32_t FlashFailure(VendorContext& ctx, FlashResult result, std::uint8_t badBlockCode) {
    switch (result) {
        case FlashResult::Ok: return status::kSuccess;
        case FlashResult::AddressOver:
            ctx.debugStatus = debuginfo::kStatusAddressOver;
            return status::kInvalidField;
        case FlashResult::NoFlash:
            ctx.debugStatus = debuginfo::kStatusAddressError;
            return status::kInvalidField;
        case FlashResult::Silent:
            ctx.debugStatus = debuginfo::kStatusTimeout;
            return status::kInternalError;
        case FlashResult::BadBlock:
        case FlashResult::NotErased:
            ctx.debugStatus = badBlockCode;
            return status::kWriteFault;
    }
    return status::kInternalError;
}

std::uint32_t ReadDebugInfo(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    std::memcpy(ctx.data.data(), ctx.drive.debugInfo.data(), debuginfo::kBytes);
    // The boot ROM's answer carries no tag, which is why the hosts read its run mode as 0;
    // the rest of the block is the same account of the command before it.
    if (ctx.drive.runMode == RunMode::Rom) std::fill_n(ctx.data.begin(), debuginfo::kTag.size(), std::uint8_t{0});
    if (ctx.drive.faults.corruptDebugInfo && ctx.drive.FaultsActive()) CorruptDebugInfo(ctx.data);
    return status::kSuccess;
}

std::uint32_t ReadDriveInfo(VendorContext& ctx) {
    auto out = ctx.data;
    std::fill(out.begin(), out.end(), 0);
    const auto& drive = ctx.drive;
    std::memcpy(out.data(), drive.paramTable.data(), std::min(out.size(), drive.paramTable.size()));
    // The firmware reports the channel and CE maps of the card mode it was given, which the
    // host checks before it scans the flash.
    const auto& card = drive.cardModeTable;
    if (card.size() > 17 && card[16] != 0 && card[17] != 0 && out.size() > 17) {
        out[16] = card[16];
        out[17] = card[17];
    }
    if (out.size() > driveinfo::kRunModeTagAt + 8) {
        std::fill(out.begin() + driveinfo::kRunModeAt, out.begin() + driveinfo::kRunModeTagAt + 8, 0);
        out[driveinfo::kRunModeAt] = static_cast<std::uint8_t>(drive.runMode);
        std::string_view tag;
        if (drive.runMode == RunMode::Mpisp) tag = "MPISP";
        if (drive.runMode == RunMode::FinalFirmware) tag = "ISP";
        if (drive.runMode == RunMode::Rdt) tag = "RDT";
        if (!tag.empty()) std::memcpy(out.data() + driveinfo::kRunModeTagAt, tag.data(), tag.size());
        // The firmware that runs from the system blocks names its version; the reliability-test
        // firmware marks itself inside that text.
        std::string version;
        if (drive.runMode == RunMode::FinalFirmware) version = "Q" + drive.settings.ispVersion + "_ISP";
        if (drive.runMode == RunMode::Rdt) version = "Q" + drive.settings.ispVersion + "_RDT";
        std::fill(out.begin() + driveinfo::kVersionTextAt, out.begin() + driveinfo::kRunModeAt, 0);
        version.resize(std::min<std::size_t>(version.size(), driveinfo::kRunModeAt - driveinfo::kVersionTextAt));
        if (!version.empty()) std::memcpy(out.data() + driveinfo::kVersionTextAt, version.data(), version.size());
    }
    return status::kSuccess;
}

}  // namespace

void FillFlashIdTrailer(VendorContext& ctx) {
    ctx.data[flashidblock::kRunModeAt] = static_cast<std::uint8_t>(ctx.drive.runMode);
    if (ctx.data.size() >= flashidblock::kSignatureAt + flashidblock::kSignature.size())
        std::memcpy(ctx.data.data() + flashidblock::kSignatureAt, flashidblock::kSignature.data(),
                    flashidblock::kSignature.size());
    if (ctx.data.size() > flashidblock::kParamTableAt) {
        const auto& table = ctx.drive.paramTable;
        std::memcpy(ctx.data.data() + flashidblock::kParamTableAt, table.data(),
                    std::min(table.size(), ctx.data.size() - flashidblock::kParamTableAt));
    }
}

namespace {

std::uint32_t ReadMemory(VendorContext& ctx) {
    const std::uint64_t address = ctx.command.Cdw13();
    if (address + ctx.data.size() > 0x1'0000'0000ull) return status::kInvalidField;
    ctx.drive.memory.Read(static_cast<std::uint32_t>(address), ctx.data);
    return status::kSuccess;
}

// Bit 0 of CDW13 makes the controller stay in its boot ROM. The program sends 1 to force the
// ROM; the library sends its flags byte whole, and its only flags with bit 0 set come before a
// download, which the ROM takes.
std::uint32_t ResetCpu(VendorContext& ctx) {
    const bool toRom = ctx.command.Cdw13() & 1u;
    ctx.drive.Boot(toRom ? DriveCore::BootSource::ResetToRom : DriveCore::BootSource::Reset);
    return status::kSuccess;
}

// Two packings reach the download. A chunk carries bit 31 of CDW12 and its sector offset in
// CDW13; bit 31 of CDW13 (the library's last flag 0x80 in bits 24..31, the program's 0x80000000)
// marks the last chunk, after which the image runs. Without bit 31 of CDW12 the transfer is a
// whole image in one piece at offset 0 (the program's single download), which runs at once.
std::uint32_t DownloadFirmware(VendorContext& ctx) {
    const std::uint8_t chunkFlag = static_cast<std::uint8_t>(ctx.command.Cdw12() >> 24);
    const std::uint32_t offset = ctx.command.Cdw13() & 0xFFFFFF;   // bits 24..31: the last-chunk flag
    const bool lastChunk = (ctx.command.Cdw13() >> 24) != 0;
    const std::uint32_t sectors = static_cast<std::uint32_t>(ctx.data.size() / kSectorBytes);
    const bool wholeImage = !(chunkFlag & 0x80);
    if (wholeImage && chunkFlag != 0) return status::kInvalidField;
    if (wholeImage && ctx.command.Cdw13() != 0) return status::kInvalidField;
    if (offset > kMaxDownloadSectors || sectors > kMaxDownloadSectors - offset) return status::kInvalidField;
    auto& area = ctx.drive.downloadArea;
    const std::size_t end = static_cast<std::size_t>(offset + sectors) * kSectorBytes;
    if (area.size() < end) area.resize(end, 0);
    std::memcpy(area.data() + static_cast<std::size_t>(offset) * kSectorBytes, ctx.data.data(), ctx.data.size());
    ctx.drive.downloadedSectors = std::max(ctx.drive.downloadedSectors, offset + sectors);
    if (wholeImage || lastChunk) ctx.drive.StartDownloadedImage();
    return status::kSuccess;
}

// Information-block pages 0..3 are the boot ROM's. When the drive runs its stronger boot ECC,
// the host reads them short (the data sectors the ROM uses, then the spare sector), and the
// firmware answers the spare sector as the last sector of such a transfer.
constexpr std::uint8_t kBootPageMode = 0x95;
constexpr std::uint8_t kSystemPageReadMode = 0xC5;

// The raw system-page read: the host names the MP-information block by its FBlock (drive
// information byte 42) and the copy by raw address byte 0 (2), and the firmware finds the
// block's channel, CE, die and plane in its own system-block table, so the read returns the
// page the run's MP-information write programmed.
constexpr std::uint8_t kRawSystemReadMode = 0x81;
constexpr std::uint32_t kMpInfoCopyAddress = 2;

PhysicalAddress PageReadAddress(const VendorContext& ctx) {
    PhysicalAddress address = DecodeAddress(ctx.command, true);
    if (ctx.command.ModeByte() != kRawSystemReadMode || ctx.command.Cdw14() != kMpInfoCopyAddress) return address;
    const std::optional<PhysicalAddress> mpInfo = MpInfoBlockAddress(ctx.drive);
    if (!mpInfo || mpInfo->block != address.block) return address;
    PhysicalAddress page = *mpInfo;
    page.page = address.page;
    return page;
}

std::uint32_t ReadPhysicalPage(VendorContext& ctx) {
    const PhysicalAddress address = PageReadAddress(ctx);
    const std::size_t dataSectors = static_cast<std::size_t>(ctx.drive.flash.geometry().DataSectorsPerPage());
    const std::size_t sectors = ctx.data.size() / kSectorBytes;
    const bool shortBootRead = ctx.command.ModeByte() == kBootPageMode && sectors >= 2 && sectors <= dataSectors;
    const std::size_t dataRead = shortBootRead ? sectors - 1 : std::min(sectors, dataSectors);
    auto dataOut = ctx.data.first(dataRead * kSectorBytes);
    auto spareOut = sectors > dataRead ? ctx.data.subspan(dataRead * kSectorBytes) : std::span<std::uint8_t>();
    ctx.busyMicros = ctx.drive.timing.settings().readUs;
    const FlashResult result = ctx.drive.flash.Read(address, dataOut, spareOut);
    // Spare bytes 32 and 33 are the page's ECC-failure flags.
    if (result == FlashResult::Ok && spareOut.size() > 33 &&
        EccFailure(ctx.drive.faults, ctx.drive.FaultsActive(), address))
        spareOut[32] = 1;
    // Outside the MPISP image the drive's own firmware answers a system page's type byte (the
    // first byte of the page's spare slot) at byte 2 of the spare sector.
    if (result == FlashResult::Ok && ctx.command.ModeByte() == kSystemPageReadMode &&
        ctx.drive.runMode != RunMode::Mpisp && spareOut.size() > 2)
        spareOut[2] = spareOut[0];
    return FlashFailure(ctx, result, debuginfo::kStatusOk);
}

std::uint32_t WritePhysicalPage(VendorContext& ctx) {
    const PhysicalAddress address = DecodeAddress(ctx.command, true);
    auto& flash = ctx.drive.flash;
    const std::size_t dataSectors = static_cast<std::size_t>(flash.geometry().DataSectorsPerPage());
    const std::size_t sectors = ctx.data.size() / kSectorBytes;
    // A transfer of one page and one more sector carries the spare sector last.
    auto dataIn = ctx.data.first(std::min(sectors, dataSectors) * kSectorBytes);
    auto spareIn = sectors > dataSectors ? ctx.data.subspan(dataSectors * kSectorBytes) : std::span<std::uint8_t>();
    ctx.busyMicros = ctx.drive.timing.settings().programUs;
    if (auto r = flash.Check(address, true); r != FlashResult::Ok)
        return FlashFailure(ctx, r, debuginfo::kStatusProgramFail);
    if (!flash.FactoryBad(address) && !flash.GrownBad(address) && flash.RollGrownBadOnProgram(address)) {
        (void)ctx.drive.RecordGrownBad(address);
        return FlashFailure(ctx, FlashResult::BadBlock, debuginfo::kStatusProgramFail);
    }
    const FlashResult result = flash.Program(address, dataIn, spareIn, ctx.command.ModeByte());
    if (result == FlashResult::Ok && !ctx.drive.RecordProgram(address)) return status::kInternalError;
    if (result == FlashResult::Ok) ctx.drive.CountProgrammedPage();
    return FlashFailure(ctx, result, debuginfo::kStatusProgramFail);
}

// The library sends the split plane form with the plane flag (CDW12 bit 16) always set. The
// program's erase leaves the flag clear and puts the channel in CDW14 bits 0..7 and the CE in
// bits 8..15, on die 0 and plane 0.
PhysicalAddress DecodeEraseAddress(const NvmeCommand& c) {
    if (c.Cdw12() & 0x10000u) return DecodeAddress(c, true);
    PhysicalAddress a;
    a.block = static_cast<int>(c.Cdw13() & 0xFFFF);
    a.channel = static_cast<int>(c.Cdw14() & 0xFF);
    a.ce = static_cast<int>(c.Cdw14() >> 8 & 0xFF);
    return a;
}

std::uint32_t ErasePhysicalBlock(VendorContext& ctx) {
    PhysicalAddress block = DecodeEraseAddress(ctx.command);
    block.page = 0;
    auto& flash = ctx.drive.flash;
    ctx.busyMicros = ctx.drive.timing.settings().eraseUs;
    if (auto r = flash.Check(block, false); r != FlashResult::Ok) return FlashFailure(ctx, r, debuginfo::kStatusEraseFail);
    if (!flash.FactoryBad(block) && !flash.GrownBad(block) && flash.RollGrownBadOnErase(block)) {
        (void)ctx.drive.RecordGrownBad(block);
        return FlashFailure(ctx, FlashResult::BadBlock, debuginfo::kStatusEraseFail);
    }
    const FlashResult result = flash.Erase(block);
    if (result == FlashResult::Ok && !ctx.drive.RecordErase(block)) return status::kInternalError;
    if (result == FlashResult::Ok) ctx.drive.NoteSystemBlockErased(block);
    return FlashFailure(ctx, result, debuginfo::kStatusEraseFail);
}

// The page-read routine in its map mode answers the run-mode sector and one sector of map
// words. This firmware keeps no logical map on flash, so every physical page maps to none.
constexpr std::uint8_t kMapMode = 5;

void PutDebugInfoHead(VendorContext& ctx, std::span<std::uint8_t> out) {
    ctx.drive.BuildDebugInfo(ctx.command, true, ctx.debugStatus, {});
    std::memcpy(out.data(), ctx.drive.debugInfo.data(), std::min(out.size(), debuginfo::kBytes));
}

std::uint32_t ReadPhysicalPageOrMap(VendorContext& ctx) {
    if (ctx.command.ModeByte() != kMapMode) return ReadPhysicalPage(ctx);
    if (ctx.data.size() != 2 * kSectorBytes) return status::kInvalidField;
    PutDebugInfoHead(ctx, ctx.data.first(kSectorBytes));
    std::fill(ctx.data.begin() + kSectorBytes, ctx.data.end(), 0xFF);
    return status::kSuccess;
}

// The RDT read and the checksum address the plane as a whole byte; a set bit 7 is not part of
// the plane number.
PhysicalAddress DecodeWholePlaneAddress(const NvmeCommand& c) {
    PhysicalAddress a = DecodeAddress(c, false);
    a.plane &= 0x7F;
    return a;
}

std::uint32_t ReadPhysicalPageWholePlane(VendorContext& ctx) {
    const PhysicalAddress address = DecodeWholePlaneAddress(ctx.command);
    const std::size_t dataSectors = static_cast<std::size_t>(ctx.drive.flash.geometry().DataSectorsPerPage());
    const std::size_t sectors = ctx.data.size() / kSectorBytes;
    auto dataOut = ctx.data.first(std::min(sectors, dataSectors) * kSectorBytes);
    auto spareOut = sectors > dataSectors ? ctx.data.subspan(dataSectors * kSectorBytes) : std::span<std::uint8_t>();
    ctx.busyMicros = ctx.drive.timing.settings().readUs;
    return FlashFailure(ctx, ctx.drive.flash.Read(address, dataOut, spareOut), debuginfo::kStatusOk);
}

// Byte sum of the data sectors of the first pages of a block (page count in CDW13 bits 16..31),
// answered as a little-endian word at the start of the transfer.
std::uint32_t InfoCheckSum(VendorContext& ctx) {
    PhysicalAddress address = DecodeWholePlaneAddress(ctx.command);
    const int pages = address.page;
    const auto& geometry = ctx.drive.flash.geometry();
    if (pages > geometry.pagesPerBlock) return FlashFailure(ctx, FlashResult::AddressOver, debuginfo::kStatusOk);
    std::vector<std::uint8_t> page(static_cast<std::size_t>(geometry.DataSectorsPerPage()) * kSectorBytes);
    std::uint32_t sum = 0;
    for (int p = 0; p < pages; ++p) {
        address.page = p;
        if (auto r = ctx.drive.flash.Read(address, page, {}); r != FlashResult::Ok) return FlashFailure(ctx, r, debuginfo::kStatusOk);
        for (std::uint8_t b : page) sum += b;
    }
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    for (int i = 0; i < 4 && static_cast<std::size_t>(i) < ctx.data.size(); ++i)
        ctx.data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sum >> (8 * i));
    ctx.busyMicros = static_cast<std::uint64_t>(ctx.drive.timing.settings().readUs) * static_cast<std::uint64_t>(pages);
    return status::kSuccess;
}

// Routines whose answer the steps read in layouts of their own: this firmware answers zeros
// with the command completed (no error bits, no failure positions).
std::uint32_t AnswerZeros(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    return status::kSuccess;
}

// Data and debug information in one transfer: the test firmware puts the debug information of
// this very command first (one sector), the routine's answer behind it.
std::uint32_t AnswerZerosAfterDebugInfo(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    if (ctx.drive.runMode == RunMode::Mpisp) PutDebugInfoHead(ctx, ctx.data.first(kSectorBytes));
    return status::kSuccess;
}

// A routine that takes its parameters and answers nothing.
std::uint32_t TakeParameters(VendorContext&) { return status::kSuccess; }

std::uint32_t WriteMemory(VendorContext& ctx) {
    const std::uint64_t address = ctx.command.Cdw13();
    if (ctx.command.Cdw14() * kSectorBytes != ctx.data.size()) return status::kInvalidField;
    if (address + ctx.data.size() > 0x1'0000'0000ull) return status::kInvalidField;
    ctx.drive.memory.Write(static_cast<std::uint32_t>(address), ctx.data);
    return status::kSuccess;
}

// The GreyBox trigger reads its parameters from the exchange buffer and answers in place.
std::uint32_t AnswerInPlace(VendorContext&) { return status::kSuccess; }

constexpr std::uint8_t kFlashModes = kInMpisp | kInRdt;
constexpr std::uint8_t R = opcode::kVendorRead;
constexpr std::uint8_t W = opcode::kVendorWrite;
constexpr std::uint8_t N = opcode::kVendorNoData;
// Largest part of a block-status scan: 4096 FBlocks of 64 bytes.
constexpr std::uint32_t kScanSectors = 512;

// The bring-up routines (flash id, connectivity, controller checks, retry table, training,
// card mode) have their rows in BringUpCommands.cpp, which is searched first.
constexpr VendorCommandRow kRows[] = {
    // opcode, sub-op, run modes, min and max sectors, described, name, handler
    {R, 0x88, kInAnyMode, 1, 8, false, "ReadVendorCmdDebugInfo", ReadDebugInfo},
    {R, 0x87, kInAnyMode, 1, 16, true, "ReadDriveInfo", ReadDriveInfo},
    {R, 0x52, kInAnyMode, 1, 256, true, "ReadMemory", ReadMemory},
    {R, 0x4E, kFlashModes, 1, 0, true, "ReadPhysicalPage", ReadPhysicalPageOrMap},
    {R, 0x85, kFlashModes, 1, kScanSectors, true, "ScanOrgBadBlock", ScanOrgBadBlock},
    {R, 0x83, kFlashModes, 1, kScanSectors, true, "ScanEraseBadBlock", ScanEraseBadBlock},
    {R, 0x4D, kFlashModes, 1, 0, true, "ReadFlashPage", AnswerZerosAfterDebugInfo},
    {R, 0x82, kFlashModes, 1, 0, true, "InfoCheckSum", InfoCheckSum},
    {R, 0x84, kFlashModes, 1, 256, true, "ProgramAll", AnswerZerosAfterDebugInfo},
    {R, 0x48, kFlashModes, 1, 256, true, "DumpEraseCnt", AnswerZerosAfterDebugInfo},
    {R, 0x41, kFlashModes, 1, 256, true, "GetRuntimeBadBlock", AnswerZerosAfterDebugInfo},
    {R, 0x77, kFlashModes, 1, 16, true, "ReadDistribution", AnswerZeros},
    {R, 0x78, kFlashModes, 1, 16, true, "Lba2Pba", AnswerZeros},
    {R, 0x53, kFlashModes, 1, 256, true, "ReadGlobEraseCnt", AnswerZeros},
    {R, 0x5B, kFlashModes, 1, 0, true, "ReadWproPage", AnswerZeros},
    {R, 0x8A, kFlashModes, 1, 0, true, "ReadPhysicalPageForRDT", ReadPhysicalPageWholePlane},
    {R, 0x54, kFlashModes, 1, 256, true, "ReadGlobReadCnt", AnswerZeros},
    {R, 0x55, kFlashModes, 1, 256, true, "BlkGetDiffAddr", AnswerZeros},
    {R, 0x8D, kFlashModes, 14, 14, true, "ReadHmbInfo", AnswerZeros},
    {R, 0xC1, kFlashModes, 8, 8, true, "GreyBoxPre", AnswerZeros},
    {R, 0xC2, kFlashModes, 8, 8, true, "GreyBoxTrig", AnswerInPlace},
    {R, 0xC3, kFlashModes, 8, 8, true, "GreyBoxDone", AnswerZeros},
    {R, 0xC5, kFlashModes, 8, 8, true, "GreyBoxInit", AnswerZeros},
    {R, 0xC6, kFlashModes, 8, 8, true, "GreyBoxDeepErase", AnswerZeros},
    {W, 0x88, kInAnyMode, 1, 64, true, "DownloadFirmware", DownloadFirmware},
    {W, 0x83, kFlashModes, 1, 0, true, "WritePhysicalPage", WritePhysicalPage},
    // Up to a whole MPISP image (the firmware pretest's second image goes to RAM in one piece).
    {W, 0x80, kInAnyMode, 1, 512, true, "WriteRam", WriteMemory},
    {W, 0x91, kFlashModes, 1, 1, true, "SetScanOrgBadBlParam", SetScanParameters},
    {W, 0x92, kFlashModes, 1, kScanSectors, true, "SetRefBadBlock", SetReferenceEntries},
    {W, 0x93, kFlashModes, 1, 64, true, "SetSprInfo", TakeParameters},
    {W, 0xC4, kFlashModes, 8, 8, true, "GreyBoxTrigOut", TakeParameters},
    {N, 0x01, kInAnyMode, 0, 0, true, "ResetCpu", ResetCpu},
    {N, 0x02, kInAnyMode, 0, 0, true, "JumpCode", TakeParameters},
    {N, 0x03, kFlashModes, 0, 0, true, "ErasePhysicalBlock", ErasePhysicalBlock},
};

}  // namespace

std::span<const VendorCommandRow> VendorCommandTable() { return kRows; }

const VendorCommandRow* FindVendorCommand(std::uint8_t op, std::uint8_t sub) {
    for (const auto& row : BringUpCommandTable())
        if (row.opcode == op && row.subOperation == sub) return &row;
    for (const auto& row : kRows)
        if (row.opcode == op && row.subOperation == sub) return &row;
    for (const auto& row : ProgramVendorCommandTable())
        if (row.opcode == op && row.subOperation == sub) return &row;
    return nullptr;
}

const VendorCommandRow* FindVendorCommand(std::uint8_t op, std::uint8_t sub, RunMode mode) {
    const unsigned bit = 1u << static_cast<int>(mode);
    for (const auto& row : BringUpCommandTable())
        if (row.opcode == op && row.subOperation == sub && (row.runModes & bit)) return &row;
    for (const auto& row : kRows)
        if (row.opcode == op && row.subOperation == sub && (row.runModes & bit)) return &row;
    for (const auto& row : ProgramVendorCommandTable())
        if (row.opcode == op && row.subOperation == sub && (row.runModes & bit)) return &row;
    return nullptr;
}

}  // namespace simdrive
