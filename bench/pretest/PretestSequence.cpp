#include "pretest/PretestSequence.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "Pretest.h"
#include "ReportBlock.h"

namespace pretest {
namespace {

namespace param = fabprobe::param;
namespace fe = fabtool::engine;

void SetWord(std::vector<std::uint8_t>& table, std::size_t word, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) table[4 * word + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// What the program builds from the configured flash: a TLC part of 16 KB pages (flash type 13).
// The capacity budget needs at least one whole F2H table (12288 4 KB pages for this maker) in
// the SLC pages of an FBlock: 576-page blocks give 192 SLC pages, times 2 planes x 4 channels
// x 2 ways x 4 units per page = 12288, so both CEs of a channel are taken as ways.
std::vector<std::uint8_t> DriveSettingTable(const simdrive::FlashPart& part) {
    std::vector<std::uint8_t> t(2048, 0);
    const auto& g = part.geometry;
    for (std::size_t i = 0; i < 6; ++i) SetWord(t, 128 + i, part.flashId[i]);
    SetWord(t, 0, 400);
    SetWord(t, 29, 13);
    SetWord(t, 134, 4);
    SetWord(t, 135, static_cast<std::uint32_t>(g.pageDataBytes / 1024));
    SetWord(t, 136, static_cast<std::uint32_t>(g.spareBytes));
    SetWord(t, 138, static_cast<std::uint32_t>(g.pagesPerBlock));
    SetWord(t, 139, static_cast<std::uint32_t>(g.blocksPerPlane * g.planesPerDie));
    SetWord(t, 142, static_cast<std::uint32_t>(g.planesPerDie));
    SetWord(t, 143, static_cast<std::uint32_t>(g.diesPerCe));
    SetWord(t, 141, static_cast<std::uint32_t>(g.blocksPerPlane * g.planesPerDie));  // die-address shift
    SetWord(t, 4, 0x80000000u);  // CE count set by hand: the CEs the channel map found
    // The scans work through the flash 64 FBlocks at a time: the erase scan erases every
    // block, the original scan programs.
    SetWord(t, 13, 64);
    SetWord(t, 15, 64);
    SetWord(t, 25, 1);  // carry the last run's total table over
    SetWord(t, 26, 1);  // and the firmware's bad-information table
    return t;
}

// What the run adds to the port's record and work buffers: the images of the configuration and
// the information block the run builds from the pretest's tables.
struct RunImages {
    std::vector<std::uint8_t> bootIsp = std::vector<std::uint8_t>(18432, 0x5B);
    std::vector<std::uint8_t> seed = std::vector<std::uint8_t>(16384, 0x5E);
    std::vector<std::uint8_t> opRom = std::vector<std::uint8_t>(80 * 512, 0x0B);
    std::vector<std::uint8_t> isp = std::vector<std::uint8_t>(1024 * 512, 0x15);
    std::vector<std::uint8_t> mpInfo = std::vector<std::uint8_t>(8192, 0x4D);
    std::array<std::uint8_t, 15> planeStart{};
    std::vector<std::uint8_t> image, map;
    std::uint32_t imageSectors = 0;
    std::uint16_t imagePages = 0;

    std::size_t Bytes() const {
        std::size_t bytes = sizeof(*this);
        for (const auto* v : {&bootIsp, &seed, &opRom, &isp, &mpInfo, &image, &map}) bytes += v->capacity();
        return bytes;
    }
};

// The MPISP test firmware from the configuration's image set: whole sectors.
constexpr std::uint32_t kMpispSectors = 128;

// Brings the drive onto the test firmware: a drive found in ISP or MPISP is reset by the
// download itself.
std::uint8_t BringUpTestFirmware(DriveRef drive, std::uint8_t* report) {
    std::uint8_t mode = 0;
    if (VtlPtestCheckRunMode(drive, &mode, report) != 1) return 0;
    std::vector<std::uint8_t> image(std::size_t{kMpispSectors} * 512, 0xA5);
    return VtlPtestDownloadMpisp(drive, image.data(), kMpispSectors, report);
}

// The failing step's last log lines, for the port's result.
std::string LastLogLines(const fe::PortBuffers& buffers, int lines) {
    const std::uint8_t* report = buffers.statusBlock();
    const std::size_t size = buffers.SizeOf(fe::PortBuffer::StatusBlock);
    const std::uint32_t length = report[4] | report[5] << 8 | report[6] << 16 | std::uint32_t{report[7]} << 24;
    constexpr std::size_t kLogText = 0x4200;
    const std::size_t end = std::min<std::size_t>(kLogText + length, size);
    std::string text(report + kLogText, report + std::max(end, kLogText));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::size_t from = text.size();
    for (int i = 0; i < lines && from != std::string::npos && from > 0; ++i) from = text.rfind('\n', from - 1);
    std::string tail = text.substr(from == std::string::npos ? 0 : from + 1);
    std::replace(tail.begin(), tail.end(), '\n', '|');
    return tail;
}

bool CompareSystemArea(DriveRef drive, fe::PortRunRecord& record, const RunImages& b, std::string& detail) {
    // The drive boots again on the test firmware and reports what it keeps.
    fe::ReportBlock report;
    if (BringUpTestFirmware(drive, report.data()) != 1) {
        detail = "no test firmware for the read-back";
        return false;
    }
    // The port's own dump buffers are used again, as the program does when it checks a drive.
    std::uint8_t* table = record.buffers.Get(fe::PortBuffer::IndexBuffer);
    std::uint8_t* dump = record.buffers.Get(fe::PortBuffer::DumpBuffer);
    std::uint8_t* badInfo = record.buffers.Get(fe::PortBuffer::DumpAuxBuffer);
    const std::uint8_t* paramTable = record.paramTable.data();
    std::uint8_t flag = 0;
    if (VtlPtestDumpSysBlock(drive, table, dump, nullptr, nullptr, badInfo, &flag, report.data()) != 1) {
        detail = "dump failed";
        return false;
    }
    if (!(flag & 0x03)) {
        detail = "dump flag 0x" + std::to_string(flag);
        return false;
    }
    if (std::memcmp(table, paramTable, 512) != 0) {
        detail = "ParamTable differs";
        return false;
    }
    if (std::memcmp(dump, b.image.data(), b.image.size()) != 0) {
        detail = "InfoBlock differs";
        return false;
    }
    // The MP-info block: page 0 of system block 2.
    const std::uint32_t s = paramTable[param::kSectorsPerPage];
    const std::uint32_t perFBlock = std::uint32_t{paramTable[param::kPlanes]} * paramTable[param::kInterleaves];
    const std::uint32_t index = paramTable[param::kSysIdxTable + 2];
    const std::uint32_t inFBlock = index % perFBlock, inPlane = inFBlock % paramTable[param::kInterleaves];
    const std::uint32_t way = inPlane / paramTable[param::kTotalChNum], dies = paramTable[param::kDiesPerCe];
    std::vector<std::uint8_t> page(std::size_t{s + 1} * 512, 0);
    if (VtlDataInVendorCmdReadPhysicalPage(drive, page.data(), s + 1, static_cast<std::uint16_t>(index / perFBlock), 0,
                                           static_cast<std::uint8_t>(inPlane % paramTable[param::kTotalChNum]),
                                           static_cast<std::uint8_t>(way / dies), static_cast<std::uint8_t>(way % dies),
                                           static_cast<std::uint8_t>(inFBlock / paramTable[param::kInterleaves]), 0,
                                           0xC5, nullptr) != 1 ||
        std::memcmp(page.data(), b.mpInfo.data(), b.mpInfo.size()) != 0) {
        detail = "MPInfo differs";
        return false;
    }
    return true;
}

// Everything the port's run holds: its record and its sixteen work buffers.
std::size_t RecordBytes(const fe::PortRunRecord& record) {
    std::size_t bytes = sizeof(record);
    for (std::size_t i = 0; i < fe::kPortBufferCount; ++i) bytes += record.buffers.SizeOf(static_cast<fe::PortBuffer>(i));
    return bytes;
}

// The library the program binds at start-up, here linked in: the same steps behind the same
// pointers.
fe::TestLibraryExports LinkedLibrary() {
    fe::TestLibraryExports e;
    e.dll_VtlPtestReadRomVersion = &VtlPtestReadRomVersion;
    e.dll_VtlPtestRomCodeTag = &VtlPtestRomCodeTag;
    e.dll_VtlPtestSetPMIC = &VtlPtestSetPMIC;
    e.dll_VtlPtestChkGPIOSetting = &VtlPtestChkGPIOSetting;
    e.dll_VtlPtestDumpSysBlock = &VtlPtestDumpSysBlock;
    e.dll_VtlPtestRefRTLastBad = &VtlPtestRefRTLastBad;
    e.dll_VtlPtestSramTest = &VtlPtestSramTest;
    e.dll_VtlPtestFlashConnectivityTest = &VtlPtestFlashConnectivityTest;
    e.dll_VtlPtestSetChCeMap = &VtlPtestSetChCeMap;
    e.dll_VtlPtestTranDriveSettingTableToParamTable = &VtlPtestTranDriveSettingTableToParamTable;
    e.dll_VtlPtestSetCardMode = &VtlPtestSetCardMode;
    e.dll_VtlPtestReadDriveInfo = &VtlPtestReadDriveInfo;
    e.dll_VTLPtestRdRetryTab = &VTLPtestRdRetryTab;
    e.dll_VtlPtestTranRTC = &VtlPtestTranRTC;
    e.dll_VTLPtestShallowEraseFix = &VTLPtestShallowEraseFix;
    e.dll_VtlPtestTranAdj = &VtlPtestTranAdj;
    e.dll_VtlPtestCheckRDTReport = &VtlPtestCheckRDTReport;
    e.dll_VtlPtestChkProgTime = &VtlPtestChkProgTime;
    e.dll_VtlPtestScanEraseBadBlock = &VtlPtestScanEraseBadBlock;
    e.dll_VtlPtestGenBadBlockBitMap = &VtlPtestGenBadBlockBitMap;
    e.dll_VtlPtestCalBadBlockCnt = &VtlPtestCalBadBlockCnt;
    e.dll_VtlPtestScanOrgBadBlock = &VtlPtestScanOrgBadBlock;
    e.dll_VtlPtestSetSystemBlockAndBoundaryBlock = &VtlPtestSetSystemBlockAndBoundaryBlock;
    e.dll_VtlPtestGenDiffAddrTable = &VtlPtestGenDiffAddrTable;
    e.dll_VtlPtestSetDiskCapacity = &VtlPtestSetDiskCapacity;
    e.dll_VtlPtestSaveInfoBlockOnly = &VtlPtestSaveInfoBlockOnly;
    e.dll_VtlPtestWriteMpInfo = &VtlPtestWriteMpInfo;
    e.dll_VtlPtestSaveOriRdtResult = &VtlPtestSaveOriRdtResult;
    return e;
}

}  // namespace

PortResult RunPretest(DriveRef drive, int port, const simdrive::FlashPart& part, fe::PortRunRecord& record,
                      const PretestOptions& options, const std::function<bool()>& stopRequested) {
    PortResult result;
    result.port = port;
    static const fe::TestLibraryExports dll = LinkedLibrary();
    auto sizes = fe::PortBufferSizesFor(0, 160);
    if (!sizes || !record.buffers.Allocate(*sizes, fe::SystemBufferAllocator())) {
        result.failedStep = "Init Memory";
        return result;
    }
    auto b = std::make_unique<RunImages>();
    const auto setting = options.driveSettingTable.size() == 2048 ? options.driveSettingTable : DriveSettingTable(part);
    std::copy(setting.begin(), setting.end(), record.driveSettingTable.begin());
    record.libraryDrive = drive;
    record.doPretest = 1;
    record.checkRdtResult = options.checkRdtResult;
    record.keepRdtResult = options.keepRdtResult;
    record.pretestOption = options.pretestOption;
    // The card-mode data behind the ParamTable: the seed table of the configuration.
    record.infoBlockSize = static_cast<std::int32_t>(b->seed.size());
    std::copy(b->seed.begin(), b->seed.end(), record.infoTemplate.begin());
    std::uint8_t* r = record.buffers.statusBlock();
    std::uint8_t* pt = record.paramTable.data();
    const auto buf = [&](fe::PortBuffer which) { return record.buffers.Get(which); };

    std::memcpy(b->bootIsp.data() + 16, "BOOTISP", 7);
    std::memcpy(b->mpInfo.data(), "MPINFO", 6);
    const auto fail = [&](const char* step, std::uint8_t code, std::uint8_t sub, std::string detail) {
        result.failedStep = step;
        result.errorCode = code;
        result.subCode = sub;
        result.detail = std::move(detail);
        result.bufferBytes = b->Bytes() + RecordBytes(record);
        return result;
    };
    if (BringUpTestFirmware(drive, r) != 1)
        return fail("VtlPtestCheckRunMode+VtlPtestDownloadMpisp", r[0], r[1], LastLogLines(record.buffers, 30));

    fe::PretestSettings settings;
    fe::PretestServices services;
    services.stopRequested = stopRequested;
    fe::PretestState state;
    if (!fe::DllDoPretest(dll, record, settings, services, state)) {
        char codes[48];
        std::snprintf(codes, sizeof codes, "major 0x%02X api 0x%02X: ", record.majorCode, record.apiCode);
        const bool library = record.libraryCode != 0;
        return fail("the pretest", library ? record.libraryCode : record.majorCode,
                    library ? record.librarySubCode : record.subCode, codes + LastLogLines(record.buffers, 30));
    }
    result.rdtChecked = options.keepRdtResult || options.checkRdtResult || options.pretestOption == 3;

    // The information block and the MP information, as the normal run writes them after the
    // pretest.
    const std::uint8_t* diff = buf(fe::PortBuffer::TotalDiffAddrTable);
    using Step = std::pair<const char*, std::function<std::uint8_t()>>;
    const std::vector<Step> steps = {
        {"VtlPtestCalculateInfoBlockBufSize",
         [&] {
             const std::uint8_t ok = VtlPtestCalculateInfoBlockBufSize(
                 &b->imageSectors, &b->imagePages, pt, b->planeStart.data(), 18432, 2, 16384, 512, 512, 0, 512, 2,
                 128, 80, 0, 512, 512, r);
             b->image.assign(std::size_t{b->imageSectors} * 512, 0);
             b->map.assign(b->imagePages + 1u, 0);
             return ok;
         }},
        {"VtlPtestGenInfoBlockBuf",
         [&] {
             return VtlPtestGenInfoBlockBuf(b->map.data(), b->planeStart.data(), b->image.data(), b->imageSectors,
                                            b->bootIsp.data(), 18432, pt, 2, b->seed.data(), 16384,
                                            buf(fe::PortBuffer::FactoryBadBlockStatus), 512,
                                            buf(fe::PortBuffer::EraseBadBlockStatus), 512, nullptr, 0,
                                            buf(fe::PortBuffer::TotalBlockStatus), 512,
                                            buf(fe::PortBuffer::BadBlockBitmap), 2, const_cast<std::uint8_t*>(diff),
                                            128, b->opRom.data(), 80, nullptr, 0, b->isp.data(), 1024, r);
         }},
        {"VtlPtestSaveInfoBlock",
         [&] { return VtlPtestSaveInfoBlock(drive, b->map.data(), b->image.data(), b->imageSectors, pt, r); }},
        {"VtlPtestCompareInfoCheckSum",
         [&] { return VtlPtestCompareInfoCheckSum(drive, pt, b->image.data(), b->imageSectors, r); }},
        {"VtlPtestWriteMpInfo", [&] { return VtlPtestWriteMpInfo(drive, b->mpInfo.data(), 0, pt, r); }},
    };
    for (const auto& [name, run] : steps)
        if (run() != 1) return fail(name, r[0], r[1], LastLogLines(record.buffers, 30));
    result.systemAreaMatches = CompareSystemArea(drive, record, *b, result.detail);
    result.bufferBytes = b->Bytes() + RecordBytes(record);
    result.passed = result.systemAreaMatches;
    if (!result.passed) result.failedStep = "system-area read-back";
    return result;
}

}  // namespace pretest
