// The vendor commands that the program sends besides the library's: MP information, eFuse key,
// ISP and boot ISP pieces, SPI ROM, PSID/MSID, SMART clearing, the PCIe configuration page, and
// the reads the program makes while the firmware from the system blocks runs. Each handler
// checks the fields of its own packing, so a command packed otherwise fails instead of landing
// somewhere else.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include <openssl/evp.h>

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

// The record on page 0 of the MP-information block (what the run's MP-information write, or a
// serial change, left there), else the one the program last sent; zeros on a drive that has
// neither.
std::uint32_t ReadMpInfo(VendorContext& ctx) {
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    if (ReadMpInfoBlockPage(ctx.drive, ctx.data)) return status::kSuccess;
    const auto& record = ctx.drive.program.mpInfo;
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

// The firmware's own pretest (the same read with a 1,024-byte answer while the test firmware
// runs): it finds the bad FBlocks (a block index bad on any die of any populated CE) and keeps
// their count where the drive information reports the pretest's bad-block count.
constexpr std::size_t kFirmwarePretestBytes = 1024;
constexpr std::size_t kPretestBadCountAt = 62;

std::uint32_t RunFirmwarePretest(VendorContext& ctx) {
    const FlashArray& flash = ctx.drive.flash;
    const FlashGeometry& g = flash.geometry();
    std::uint32_t badFBlocks = 0;
    for (int block = 0; block < g.blocksPerPlane; ++block) {
        bool bad = false;
        for (int ch = 0; ch < g.channels && !bad; ++ch)
            for (int ce = 0; ce < g.cesPerChannel && !bad; ++ce) {
                if (!flash.Populated(ch, ce)) continue;
                for (int die = 0; die < g.diesPerCe && !bad; ++die)
                    for (int plane = 0; plane < g.planesPerDie && !bad; ++plane) {
                        const PhysicalAddress a{ch, ce, die, plane, block, 0};
                        bad = flash.FactoryBad(a) || flash.GrownBad(a);
                    }
            }
        if (bad) ++badFBlocks;
    }
    const auto count = static_cast<std::uint16_t>(std::min<std::uint32_t>(badFBlocks, 0xFFFF));
    ctx.drive.paramTable[kPretestBadCountAt] = static_cast<std::uint8_t>(count);
    ctx.drive.paramTable[kPretestBadCountAt + 1] = static_cast<std::uint8_t>(count >> 8);
    ++ctx.drive.program.firmwarePretestRuns;
    std::fill(ctx.data.begin(), ctx.data.end(), 0);
    ctx.data[0] = static_cast<std::uint8_t>(count);
    ctx.data[1] = static_cast<std::uint8_t>(count >> 8);
    return status::kSuccess;
}

std::uint32_t ReadPcieConfigOrRunPretest(VendorContext& ctx) {
    if (ctx.drive.runMode == RunMode::Mpisp && ctx.data.size() == kFirmwarePretestBytes) return RunFirmwarePretest(ctx);
    return ReadPcieConfig(ctx);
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

// The index block closes the firmware pretest's install: with a boot ISP, an ISP image and an
// MP-information record taken, the drive boots its final firmware from now on.
std::uint32_t WriteIndexBlock(VendorContext& ctx) {
    auto& state = ctx.drive.program;
    ++state.indexBlockWrites;
    if (!state.bootIsp.empty() && state.ispChunks > 0 && state.mpInfo.size() == kMpInfoBytes) state.firmwareInstalled = true;
    return status::kSuccess;
}

std::uint32_t ProgramProductionFlag(VendorContext& ctx) {
    ctx.drive.program.productionFlag = true;
    return status::kSuccess;
}

// The firmware's SMART clearing starts the health counts afresh (and keeps them so).
std::uint32_t ClearSmart(VendorContext& ctx) {
    ++ctx.drive.program.smartClears;
    ctx.drive.usage = UsageCounters{};
    ctx.drive.usageFile.Store(ctx.drive.usage);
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

// The boot ISP and ISP images fill at most one of the tool's 2,113,536-byte image buffers.
constexpr std::uint32_t kImageSectors = 2113536 / 512;

// Pieces of the ISP image arrive in order; CDW13 counts them from 0, and piece 0 starts a new
// image.
std::uint32_t DownloadIspChunk(VendorContext& ctx) {
    auto& state = ctx.drive.program;
    const std::uint32_t index = ctx.command.Cdw13();
    if (index == 0) {
        state.ispChunks = 0;
        state.ispImage.clear();
    }
    if (index != state.ispChunks) return status::kInvalidField;
    if (state.ispImage.size() + ctx.data.size() > std::size_t{kImageSectors} * kSectorBytes) return status::kInvalidField;
    state.ispImage.insert(state.ispImage.end(), ctx.data.begin(), ctx.data.end());
    ++state.ispChunks;
    return status::kSuccess;
}

// The serial/model change record: flags at byte 0 (0x02 serial, 0x04 model), the serial at
// 24, the model at 44, and at 992 the SHA-256 of the whole record taken with those 32 bytes
// zero. A record whose digest does not match changes nothing.
constexpr std::size_t kChangeDigestAt = 992;
constexpr std::uint8_t kChangeSerial = 0x02;
constexpr std::uint8_t kChangeModel = 0x04;

bool ChangeDigestMatches(std::span<const std::uint8_t> record) {
    std::array<std::uint8_t, kChangeRecordBytes> copy{};
    std::copy(record.begin(), record.end(), copy.begin());
    std::fill(copy.begin() + kChangeDigestAt, copy.end(), std::uint8_t{0});
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(copy.data(), copy.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
        return false;
    return std::equal(digest.begin(), digest.end(), record.begin() + kChangeDigestAt);
}

std::string RecordText(std::span<const std::uint8_t> record, std::size_t at, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < width && record[at + i] != 0; ++i) text.push_back(static_cast<char>(record[at + i]));
    return text;
}

std::uint32_t ApplyChangeRecord(VendorContext& ctx) {
    if (ctx.data.size() != kChangeRecordBytes) return status::kInvalidField;
    const std::uint8_t flags = ctx.data[0];
    if (!(flags & kChangeSerial) || !ChangeDigestMatches(ctx.data)) return status::kInvalidField;
    auto& state = ctx.drive.program;
    state.changeRecord.assign(ctx.data.begin(), ctx.data.end());
    state.changedSerial = RecordText(ctx.data, 24, 20);
    if (flags & kChangeModel) state.changedModel = RecordText(ctx.data, 44, 40);
    return status::kSuccess;
}

// One sub-operation, told apart by its length: the serial/model change record or the
// MP-information record.
std::uint32_t WriteRecord(VendorContext& ctx) {
    auto& state = ctx.drive.program;
    if (ctx.data.size() == kChangeRecordBytes) return ApplyChangeRecord(ctx);
    if (ctx.data.size() != kMpInfoBytes) return status::kInvalidField;
    state.mpInfo.assign(ctx.data.begin(), ctx.data.end());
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
// The share of the flash that runs as SLC, sent before the namespaces are created: the firmware
// takes SLC namespaces only once it is set (Namespaces.h).
std::uint32_t SetSlcPercentage(VendorContext& ctx) {
    return ctx.drive.namespaces.SetSlcPercent(ctx.command.Cdw10() & 0xFF);
}

constexpr VendorCommandRow kProgramRows[] = {
    // opcode, sub-op, run modes, min and max sectors, described, name, handler
    // Reads the program also makes while the firmware from the system blocks runs.
    {R, 0x40, kInFinal, 1, 16, true, "ReadFlashId", AsTheTestFirmware},
    {R, 0x53, kInFinal, 1, 256, true, "ReadGlobalEraseCount", ReadGlobalEraseCount},
    {R, 0x5B, kInFinal, 1, 0, true, "ReadWproPage", AsTheTestFirmware},
    {R, 0x4E, kInFinal, 1, 0, true, "ReadPhysicalPage", AsTheTestFirmware},
    // The program's own.
    {R, 0x58, kInAnyMode, 16, 16, true, "ReadMpInfo", ReadMpInfo},
    {R, 0x90, kInAnyMode, 1, 2, true, "ReadPcieConfig", ReadPcieConfigOrRunPretest},
    {R, 0xFE, kInMpisp, 4, 4, true, "ReadWdMpispData", ReadWdMpispData},
    {W, 0x85, kInMpisp, 2, 2, true, "DownloadEfuseKey", DownloadEfuseKey},
    {W, 0x94, kInMpisp | kInRdt, 1, 256, true, "ProgramSpiRom", ProgramSpiRom},
    {W, 0x95, kInMpisp, 1, kImageSectors, true, "DownloadBootIsp", DownloadBootIsp},
    {W, 0x96, kInMpisp, 1, 256, true, "DownloadIspChunk", DownloadIspChunk},
    {W, 0x97, kInMpisp, 2, 16, true, "WriteMpInfo", WriteRecord},
    {W, 0x97, kInFinal, 2, 2, true, "SendLsChangeCommand", ApplyChangeRecord},
    // The normal run sets the PSID and the production flag once the ISP runs.
    {W, 0xCC, kInMpisp | kInFinal, 1, 1, true, "SetPsidMsid", SetPsidMsid},
    {W, 0xFE, kInMpisp | kInFinal, 1, 1, true, "SetPsidMsidNew", SetPsidMsidNew},
    {N, 0x04, kInMpisp, 0, 0, true, "WriteIndexBlock", WriteIndexBlock},
    {N, 0x07, kInMpisp | kInFinal, 0, 0, true, "ProgramProductionFlag", ProgramProductionFlag},
    {N, 0x0C, kInMpisp, 0, 0, true, "ProgramEfuseKey", ProgramEfuseKey},
    {N, 0x0E, kRunningFirmware, 0, 0, true, "ClearSmart", ClearSmart},
    {N, 0x13, kInFinal | kInRdt, 0, 0, true, "SetSlcPercentage", SetSlcPercentage},
};

}  // namespace

std::span<const VendorCommandRow> ProgramVendorCommandTable() { return kProgramRows; }

}  // namespace simdrive
