// The vendor commands that the program sends besides the library's: MP information, eFuse key,
// ISP and boot ISP pieces, SPI ROM, PSID/MSID, SMART clearing, the PCIe configuration page, and
// the reads the program makes while the firmware from the system blocks runs. Each handler
// checks the fields of its own packing, so a command packed otherwise fails instead of landing
// somewhere else.
#include <algorithm>
#include <cstring>

#include "UsageLogs.h"
#include "VendorCommands.h"

namespace simdrive {
namespace {

constexpr std::size_t kMpInfoBytes = 8192;
constexpr std::size_t kChangeRecordBytes = 1024;
constexpr std::size_t kEfuseKeyBytes = 1024;
// The program's SPI ROM command names the image length in CDW13; the library names the ROM's
// programming window, 0xA000, and lets CDW10 give the length. Both program the same image.
constexpr std::uint32_t kSpiRomWindow = 0xA000;

// A command the test firmware answers (the table in VendorCommands.cpp), answered the same
// way by the firmware from the system blocks.
std::uint32_t AsTheTestFirmware(VendorContext& ctx) {
    const VendorCommandRow* row = FindVendorCommand(ctx.command.Opcode(), ctx.command.SubOperation(), RunMode::Mpisp);
    return row ? row->handler(ctx) : status::kInvalidOpcode;
}

// The record the program last sent, else the one the run's MP-information write left on page 0
// of the MP-information block; zeros on a drive that has neither.
std::uint32_t ReadMpInfo(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    const auto& record = ctx.drive.program.mpInfo;
    if (record.empty()) {
        (void)ReadMpInfoBlockPage(ctx.drive, ctx.data);
        return status::kSuccess;
    }
    std::copy_n(record.begin(), std::min(record.size(), ctx.data.size()), ctx.data.begin());
    return status::kSuccess;
}

// The firmware from the system blocks keeps a live erase count per FBlock.
std::uint32_t ReadGlobalEraseCount(VendorContext& ctx) {
    FillEraseCountTable(ctx.drive, ctx.data);
    return status::kSuccess;
}

// The PCIe configuration page: link width in bits 4..6 of byte 130. A drive behind the USB
// bridge has no PCIe link of its own to report.
std::uint32_t ReadPcieConfig(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    if (ctx.drive.settings.transport == Transport::UsbBridge) {
        std::memcpy(ctx.data.data(), "UNKNOWN", 7);
        return status::kSuccess;
    }
    ctx.data[0] = 0x5B;   // vendor id 0x1E5B, device id 0x4810
    ctx.data[1] = 0x1E;
    ctx.data[2] = 0x10;
    ctx.data[3] = 0x48;
    ctx.data[130] = 4u << 4;
    return status::kSuccess;
}

std::uint32_t DownloadEfuseKey(VendorContext& ctx) {
    if (ctx.data.size() != kEfuseKeyBytes) return status::kInvalidField;
    ctx.drive.program.efuseKey.assign(ctx.data.begin(), ctx.data.end());
    return status::kSuccess;
}

// Burning needs a key downloaded since the firmware started; a burnt fuse takes no second key.
std::uint32_t ProgramEfuseKey(VendorContext& ctx) {
    auto& state = ctx.drive.program;
    if (state.efuseKey.empty() || state.efuseBurnt) return status::kInvalidField;
    state.efuseBurnt = true;
    return status::kSuccess;
}

std::uint32_t WriteIndexBlock(VendorContext& ctx) {
    ++ctx.drive.program.indexBlockWrites;
    return status::kSuccess;
}

std::uint32_t ProgramProductionFlag(VendorContext& ctx) {
    ctx.drive.program.productionFlag = true;
    return status::kSuccess;
}

std::uint32_t ClearSmart(VendorContext& ctx) {
    ++ctx.drive.program.smartClears;
    return status::kSuccess;
}

std::uint32_t ProgramSpiRom(VendorContext& ctx) {
    const std::uint32_t named = ctx.command.Cdw13();
    if (named != kSpiRomWindow && named != ctx.data.size()) return status::kInvalidField;
    ctx.drive.program.spiRom.assign(ctx.data.begin(), ctx.data.end());
    return status::kSuccess;
}

std::uint32_t DownloadBootIsp(VendorContext& ctx) {
    ctx.drive.program.bootIsp.assign(ctx.data.begin(), ctx.data.end());
    return status::kSuccess;
}

// Pieces of the ISP image arrive in order; CDW13 is the sector index of the piece.
std::uint32_t DownloadIspChunk(VendorContext& ctx) {
    auto& state = ctx.drive.program;
    const std::uint32_t index = ctx.command.Cdw13();
    if (index == 0) state.ispSectors = 0;
    if (index != state.ispSectors) return status::kInvalidField;
    state.ispSectors += static_cast<std::uint32_t>(ctx.data.size() / kSectorBytes);
    return status::kSuccess;
}

// One sub-operation, told apart by its length: the serial/model change record or the
// MP-information record.
std::uint32_t WriteRecord(VendorContext& ctx) {
    auto& state = ctx.drive.program;
    if (ctx.data.size() == kMpInfoBytes) state.mpInfo.assign(ctx.data.begin(), ctx.data.end());
    else if (ctx.data.size() == kChangeRecordBytes) state.changeRecord.assign(ctx.data.begin(), ctx.data.end());
    else return status::kInvalidField;
    return status::kSuccess;
}

std::uint32_t SetPsidMsid(VendorContext& ctx) {
    ctx.drive.program.psidBlock.assign(ctx.data.begin(), ctx.data.end());
    return status::kSuccess;
}

// The newer PSID/MSID command: sub-code 0xFE with mode byte 7.
std::uint32_t SetPsidMsidNew(VendorContext& ctx) {
    if (ctx.command.ModeByte() != 7) return status::kInvalidField;
    return SetPsidMsid(ctx);
}

// The WD MPISP's data blocks 0..6 (CDW13), 2 KB each. This firmware keeps no such data: it
// answers each block as empty, and refuses a block it does not have.
std::uint32_t ReadWdMpispData(VendorContext& ctx) {
    if (ctx.command.Cdw13() > 6) return status::kInvalidField;
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    return status::kSuccess;
}

constexpr std::uint8_t R = opcode::kVendorRead;
constexpr std::uint8_t W = opcode::kVendorWrite;
constexpr std::uint8_t N = opcode::kVendorNoData;
constexpr std::uint8_t kRunningFirmware = kInMpisp | kInFinal | kInRdt;
// The boot ISP and ISP images fill at most one of the tool's 2,113,536-byte image buffers.
constexpr std::uint32_t kImageSectors = 2113536 / 512;

constexpr VendorCommandRow kProgramRows[] = {
    // opcode, sub-op, run modes, min and max sectors, described, name, handler
    // Reads the program also makes while the firmware from the system blocks runs.
    {R, 0x40, kInFinal, 1, 16, true, "ReadFlashId", AsTheTestFirmware},
    {R, 0x53, kInFinal, 1, 256, true, "ReadGlobalEraseCount", ReadGlobalEraseCount},
    {R, 0x5B, kInFinal, 1, 0, true, "ReadWproPage", AsTheTestFirmware},
    // The program's own.
    {R, 0x58, kInAnyMode, 16, 16, true, "ReadMpInfo", ReadMpInfo},
    {R, 0x90, kInAnyMode, 1, 2, true, "ReadPcieConfig", ReadPcieConfig},
    {R, 0xFE, kInMpisp, 4, 4, true, "ReadWdMpispData", ReadWdMpispData},
    {W, 0x85, kInMpisp, 2, 2, true, "DownloadEfuseKey", DownloadEfuseKey},
    {W, 0x94, kInMpisp | kInRdt, 1, 256, true, "ProgramSpiRom", ProgramSpiRom},
    {W, 0x95, kInMpisp, 1, kImageSectors, true, "DownloadBootIsp", DownloadBootIsp},
    {W, 0x96, kInMpisp, 1, 256, true, "DownloadIspChunk", DownloadIspChunk},
    {W, 0x97, kInMpisp, 2, 16, true, "WriteMpInfo", WriteRecord},
    // The normal run sets the PSID and the production flag once the ISP runs.
    {W, 0xCC, kInMpisp | kInFinal, 1, 1, true, "SetPsidMsid", SetPsidMsid},
    {W, 0xFE, kInMpisp | kInFinal, 1, 1, true, "SetPsidMsidNew", SetPsidMsidNew},
    {N, 0x04, kInMpisp, 0, 0, true, "WriteIndexBlock", WriteIndexBlock},
    {N, 0x07, kInMpisp | kInFinal, 0, 0, true, "ProgramProductionFlag", ProgramProductionFlag},
    {N, 0x0C, kInMpisp, 0, 0, true, "ProgramEfuseKey", ProgramEfuseKey},
    {N, 0x0E, kRunningFirmware, 0, 0, true, "ClearSmart", ClearSmart},
};

}  // namespace

std::span<const VendorCommandRow> ProgramVendorCommandTable() { return kProgramRows; }

}  // namespace simdrive
