#include "pretest/PretestSequence.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"

namespace pretest {
namespace {

namespace param = fabprobe::param;

constexpr std::size_t kReportBytes = 1024000;
constexpr std::size_t kStatusTableBytes = 262144;
constexpr std::size_t kDumpBytes = 16u << 20;
constexpr std::size_t kRdtResultBytes = 0x28000;
constexpr std::size_t kInfoTemplateBytes = 8192;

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

// The buffers one port's run holds, at the program's sizes.
struct PortBuffers {
    std::vector<std::uint8_t> report = std::vector<std::uint8_t>(kReportBytes, 0);
    std::vector<std::uint8_t> paramTable = std::vector<std::uint8_t>(1024, 0);
    std::vector<std::uint8_t> setting;
    std::vector<std::uint8_t> org = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> erase = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> program = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> total = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> badCount = std::vector<std::uint8_t>(528, 0);
    std::vector<std::uint8_t> bitmap = std::vector<std::uint8_t>(1024, 0);
    std::vector<std::uint8_t> diffFull = std::vector<std::uint8_t>(0x20000, 0);
    std::vector<std::uint8_t> diffImage = std::vector<std::uint8_t>(0x10000, 0);
    std::vector<std::uint8_t> dump = std::vector<std::uint8_t>(kDumpBytes, 0);
    std::vector<std::uint8_t> dumpTable = std::vector<std::uint8_t>(1024, 0);
    std::vector<std::uint8_t> badInfo = std::vector<std::uint8_t>(0x4000, 0);
    std::uint8_t dumpFlag = 0;
    std::uint8_t romVersion = 0;
    std::vector<std::uint8_t> romBuffer = std::vector<std::uint8_t>(512, 0);
    std::vector<std::uint8_t> romTag = std::vector<std::uint8_t>(512, 0);
    std::vector<std::uint8_t> pmic = std::vector<std::uint8_t>(512, 0x3C);
    std::vector<std::uint8_t> gpio = std::vector<std::uint8_t>(512, 0);
    std::vector<std::uint8_t> connectMap = std::vector<std::uint8_t>(1024, 0);
    std::vector<std::uint8_t> cardMode;  // the ParamTable with the seed table behind it
    std::vector<std::uint8_t> retryTable = std::vector<std::uint8_t>(512, 0);
    std::vector<std::uint8_t> grade = std::vector<std::uint8_t>(512, 0);
    std::vector<std::uint8_t> progTime = std::vector<std::uint8_t>(1024, 0);
    std::vector<std::uint8_t> window = std::vector<std::uint8_t>(2560, 0);
    std::vector<std::uint8_t> rdt = std::vector<std::uint8_t>(kRdtResultBytes, 0);
    std::vector<std::uint8_t> infoTemplate = std::vector<std::uint8_t>(kInfoTemplateBytes, 0);
    // Images of the configuration.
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
        for (const auto* v : {&report, &paramTable, &setting, &org, &erase, &program, &total, &badCount, &bitmap,
                              &diffFull, &diffImage, &dump, &dumpTable, &badInfo, &romBuffer, &romTag, &pmic, &gpio,
                              &connectMap, &cardMode, &retryTable, &grade, &progTime, &window, &rdt, &infoTemplate,
                              &bootIsp, &seed, &opRom, &isp, &mpInfo, &image, &map})
            bytes += v->capacity();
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
std::string LastLogLines(const std::vector<std::uint8_t>& report, int lines) {
    const std::uint32_t length = report[4] | report[5] << 8 | report[6] << 16 | std::uint32_t{report[7]} << 24;
    constexpr std::size_t kLogText = 0x4200;
    const std::size_t end = std::min<std::size_t>(kLogText + length, report.size());
    std::string text(report.begin() + kLogText, report.begin() + static_cast<std::ptrdiff_t>(end));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::size_t from = text.size();
    for (int i = 0; i < lines && from != std::string::npos && from > 0; ++i) from = text.rfind('\n', from - 1);
    std::string tail = text.substr(from == std::string::npos ? 0 : from + 1);
    std::replace(tail.begin(), tail.end(), '\n', '|');
    return tail;
}

bool CompareSystemArea(DriveRef drive, PortBuffers& b, std::string& detail) {
    // The drive boots again on the test firmware and reports what it keeps.
    std::vector<std::uint8_t> report(kReportBytes, 0);
    if (BringUpTestFirmware(drive, report.data()) != 1) {
        detail = "no test firmware for the read-back";
        return false;
    }
    // The port's own dump buffers are used again, as the program does when it checks a drive.
    std::vector<std::uint8_t>& table = b.dumpTable;
    std::vector<std::uint8_t>& dump = b.dump;
    std::vector<std::uint8_t>& badInfo = b.badInfo;
    std::uint8_t flag = 0;
    if (VtlPtestDumpSysBlock(drive, table.data(), dump.data(), nullptr, nullptr, badInfo.data(), &flag,
                             report.data()) != 1) {
        detail = "dump failed";
        return false;
    }
    if (!(flag & 0x03)) {
        detail = "dump flag 0x" + std::to_string(flag);
        return false;
    }
    if (std::memcmp(table.data(), b.paramTable.data(), 512) != 0) {
        detail = "ParamTable differs";
        return false;
    }
    if (std::memcmp(dump.data(), b.image.data(), b.image.size()) != 0) {
        detail = "InfoBlock differs";
        return false;
    }
    // The MP-info block: page 0 of system block 2.
    const std::uint32_t s = b.paramTable[param::kSectorsPerPage];
    const std::uint32_t perFBlock = std::uint32_t{b.paramTable[param::kPlanes]} * b.paramTable[param::kInterleaves];
    const std::uint32_t index = b.paramTable[param::kSysIdxTable + 2];
    const std::uint32_t inFBlock = index % perFBlock, inPlane = inFBlock % b.paramTable[param::kInterleaves];
    const std::uint32_t way = inPlane / b.paramTable[param::kTotalChNum], dies = b.paramTable[param::kDiesPerCe];
    std::vector<std::uint8_t> page(std::size_t{s + 1} * 512, 0);
    if (VtlDataInVendorCmdReadPhysicalPage(drive, page.data(), s + 1, static_cast<std::uint16_t>(index / perFBlock), 0,
                                           static_cast<std::uint8_t>(inPlane % b.paramTable[param::kTotalChNum]),
                                           static_cast<std::uint8_t>(way / dies), static_cast<std::uint8_t>(way % dies),
                                           static_cast<std::uint8_t>(inFBlock / b.paramTable[param::kInterleaves]), 0,
                                           0xC5, nullptr) != 1 ||
        std::memcmp(page.data(), b.mpInfo.data(), b.mpInfo.size()) != 0) {
        detail = "MPInfo differs";
        return false;
    }
    return true;
}

// The program's judgement of the RDT record the check left in the buffer; sub code 0 when it
// passes.
bool HasRdtSignature(const std::vector<std::uint8_t>& rdt) { return std::memcmp(rdt.data(), "RDT@", 4) == 0; }

std::uint8_t JudgeRdtRecord(const std::vector<std::uint8_t>& rdt, std::string& why) {
    if (!HasRdtSignature(rdt)) {
        why = "no RDT@ signature in the RDT result";
        return 0x2C;
    }
    if (rdt[8] != 1) {
        why = "the RDT run did not finish";
        return 0x2B;
    }
    if (rdt[10] != 0 || rdt[11] != 0) {
        char word[8];
        std::snprintf(word, sizeof word, "%04X", rdt[10] | rdt[11] << 8);
        why = std::string("RDT failed, error word 0x") + word;
        return 0x21;
    }
    return 0;
}

bool RunsRdtCheck(const PretestOptions& options) {
    return options.checkRdtResult || options.keepRdtResult || options.pretestOption == 3;
}

}  // namespace

PortResult RunPretest(DriveRef drive, int port, const simdrive::FlashPart& part, const PretestOptions& options) {
    PortResult result;
    result.port = port;
    // A failure the program finds in what a step handed back, rather than the step itself.
    std::uint8_t judgedSub = 0;
    std::string judgedWhy;
    auto b = std::make_unique<PortBuffers>();
    b->setting = options.driveSettingTable.size() == 2048 ? options.driveSettingTable : DriveSettingTable(part);
    std::uint8_t* r = b->report.data();
    using Step = std::pair<const char*, std::function<std::uint8_t()>>;
    const auto eraseScan = [&] {
        return VtlPtestScanEraseBadBlock(drive, b->erase.data(), 512, b->total.data(), 512, b->setting.data(), r);
    };
    const auto bitmap = [&] {
        return VtlPtestGenBadBlockBitMap(b->paramTable.data(), b->org.data(), 512, b->erase.data(), 512,
                                         b->program.data(), 512, b->total.data(), 512, b->bitmap.data(), 2, r);
    };
    // The counters are added to: each count starts from a zeroed record.
    const auto count = [&] {
        std::fill(b->badCount.begin(), b->badCount.end(), 0);
        return VtlPtestCalBadBlockCnt(b->total.data(), 512, b->badCount.data(), 528, r);
    };
    const auto systemBlocks = [&] {
        return VtlPtestSetSystemBlockAndBoundaryBlock(drive, b->setting.data(), b->paramTable.data(), b->total.data(),
                                                      512, r);
    };
    const std::vector<Step> steps = {
        {"VtlPtestCheckRunMode+VtlPtestDownloadMpisp", [&] { return BringUpTestFirmware(drive, r); }},
        {"VtlPtestReadRomVersion",
         [&] { return VtlPtestReadRomVersion(drive, b->romBuffer.data(), 1, &b->romVersion, r); }},
        {"VtlPtestRomCodeTag", [&] { return VtlPtestRomCodeTag(drive, &b->romVersion, b->romTag.data(), r); }},
        {"VtlPtestSetPMIC", [&] { return VtlPtestSetPMIC(drive, b->paramTable.data(), b->pmic.data(), r); }},
        {"VtlPtestChkGPIOSetting",
         [&] { return VtlPtestChkGPIOSetting(drive, b->setting.data(), b->gpio.data(), 1, r); }},
        {"VtlPtestDumpSysBlock",
         [&] {
             return VtlPtestDumpSysBlock(drive, b->dumpTable.data(), b->dump.data(), nullptr, nullptr,
                                         b->badInfo.data(), &b->dumpFlag, r);
         }},
        {"VtlPtestRefRTLastBad",
         [&] {
             return VtlPtestRefRTLastBad(drive, &b->dumpFlag, b->badInfo.data(), b->dumpTable.data(),
                                         b->dump.data(), b->setting.data(), b->total.data(), r);
         }},
        {"VtlPtestSramTest", [&] { return VtlPtestSramTest(drive, r); }},
        {"VtlPtestFlashConnectivityTest",
         [&] { return VtlPtestFlashConnectivityTest(drive, b->setting.data(), b->connectMap.data(), 2, r); }},
        {"VtlPtestSetChCeMap",
         [&] { return VtlPtestSetChCeMap(drive, b->setting.data(), b->connectMap.data(), b->paramTable.data(), r); }},
        {"VtlPtestTranDriveSettingTableToParamTable",
         [&] { return VtlPtestTranDriveSettingTableToParamTable(drive, b->setting.data(), b->paramTable.data(), r); }},
        {"VtlPtestSetCardMode",
         [&] {
             b->cardMode.assign(b->paramTable.begin(), b->paramTable.end());
             b->cardMode.insert(b->cardMode.end(), b->seed.begin(), b->seed.end());
             const auto sectors = static_cast<std::uint32_t>((b->cardMode.size() + 511) / 512);
             b->cardMode.resize(std::size_t{sectors} * 512, 0);
             return VtlPtestSetCardMode(drive, b->cardMode.data(), sectors, r);
         }},
        {"VTLPtestRdRetryTab",
         [&] { return VTLPtestRdRetryTab(drive, b->retryTable.data(), b->setting.data(), b->paramTable.data(), r); }},
        {"VtlPtestTranRTC", [&] { return VtlPtestTranRTC(drive, b->paramTable.data(), r); }},
        {"VtlPtestDistinguishGrade", [&] { return VtlPtestDistinguishGrade(drive, b->grade.data(), 1, 0, r); }},
        // The shallow-erase fix is called only for maker 0x2C flash of type 5 with its option on.
        {"VTLPtestShallowEraseFix",
         [&] {
             if (b->setting[4 * 128] != 0x2C || b->setting[4 * 29] != 5) return std::uint8_t{1};
             std::vector<std::uint8_t> buffer(1024, 0);
             return VTLPtestShallowEraseFix(drive, buffer.data(), b->paramTable.data(), r);
         }},
        // Trained only when the interface values are not fixed by the setting (word 21).
        {"VtlPtestTranAdj",
         [&] {
             if (b->setting[4 * 21] || b->setting[4 * 21 + 1] || b->setting[4 * 21 + 2] || b->setting[4 * 21 + 3])
                 return std::uint8_t{1};
             return VtlPtestTranAdj(drive, b->window.data(), b->paramTable.data(), b->setting.data(), r);
         }},
        // Only a configuration that asks for the RDT result calls the check; unless the result is
        // kept, the drive's save blocks are erased (mode 1) instead of read and reported (mode 0).
        // A failed check still passes when the buffer holds an RDT record; the record is then judged.
        {"VtlPtestCheckRDTReport",
         [&] {
             if (!RunsRdtCheck(options)) return std::uint8_t{1};
             b->rdt[0] = options.keepRdtResult ? 0 : 1;
             if (VtlPtestCheckRDTReport(drive, b->rdt.data(), b->total.data(), b->paramTable.data(),
                                        b->infoTemplate.data(), r) != 1 &&
                 !HasRdtSignature(b->rdt))
                 return std::uint8_t{0};
             judgedSub = JudgeRdtRecord(b->rdt, judgedWhy);
             result.rdtChecked = judgedSub == 0;
             return std::uint8_t{result.rdtChecked};
         }},
        {"VtlPtestChkProgTime", [&] { return VtlPtestChkProgTime(drive, b->progTime.data(), 2, b->paramTable.data(), r); }},
        {"VtlPtestScanEraseBadBlock", eraseScan},
        {"VtlPtestGenBadBlockBitMap", bitmap},
        {"VtlPtestCalBadBlockCnt", count},
        {"VtlPtestScanOrgBadBlock",
         [&] { return VtlPtestScanOrgBadBlock(drive, b->org.data(), 512, b->setting.data(), r); }},
        {"VtlPtestGenBadBlockBitMap", bitmap},
        {"VtlPtestCalBadBlockCnt", count},
        {"VtlPtestScanEraseBadBlock", eraseScan},
        {"VtlPtestGenBadBlockBitMap", bitmap},
        {"VtlPtestCalBadBlockCnt", count},
        {"VtlPtestSetSystemBlockAndBoundaryBlock", systemBlocks},
        {"VtlPtestGenBadBlockBitMap", bitmap},
        {"VtlPtestCalBadBlockCnt", count},
        {"VtlPtestGenBadBlockBitMap", bitmap},
        {"VtlPtestSetSystemBlockAndBoundaryBlock", systemBlocks},
        {"VtlPtestGenDiffAddrTable",
         [&] {
             return VtlPtestGenDiffAddrTable(drive, b->setting.data(), b->paramTable.data(), b->total.data(),
                                             b->bitmap.data(), b->diffFull.data(), b->diffImage.data(), r);
         }},
        {"VtlPtestSetDiskCapacity",
         [&] {
             return VtlPtestSetDiskCapacity(drive, b->setting.data(), b->paramTable.data(), nullptr, 0, r);
         }},
        {"VtlPtestCalculateInfoBlockBufSize",
         [&] {
             const std::uint8_t ok = VtlPtestCalculateInfoBlockBufSize(
                 &b->imageSectors, &b->imagePages, b->paramTable.data(), b->planeStart.data(), 18432, 2, 16384, 512,
                 512, 0, 512, 2, 128, 80, 0, 512, 512, r);
             b->image.assign(std::size_t{b->imageSectors} * 512, 0);
             b->map.assign(b->imagePages + 1u, 0);
             return ok;
         }},
        {"VtlPtestGenInfoBlockBuf",
         [&] {
             return VtlPtestGenInfoBlockBuf(b->map.data(), b->planeStart.data(), b->image.data(), b->imageSectors,
                                            b->bootIsp.data(), 18432, b->paramTable.data(), 2, b->seed.data(), 16384,
                                            b->org.data(), 512, b->erase.data(), 512, nullptr, 0, b->total.data(), 512,
                                            b->bitmap.data(), 2, b->diffImage.data(), 128, b->opRom.data(), 80,
                                            nullptr, 0, b->isp.data(), 1024, r);
         }},
        {"VtlPtestSaveInfoBlock",
         [&] {
             return VtlPtestSaveInfoBlock(drive, b->map.data(), b->image.data(), b->imageSectors, b->paramTable.data(), r);
         }},
        {"VtlPtestCompareInfoCheckSum",
         [&] { return VtlPtestCompareInfoCheckSum(drive, b->paramTable.data(), b->image.data(), b->imageSectors, r); }},
        {"VtlPtestWriteMpInfo", [&] { return VtlPtestWriteMpInfo(drive, b->mpInfo.data(), 0, b->paramTable.data(), r); }},
    };
    std::memcpy(b->bootIsp.data() + 16, "BOOTISP", 7);
    std::memcpy(b->mpInfo.data(), "MPINFO", 6);
    for (const auto& [name, run] : steps) {
        if (run() != 1) {
            result.failedStep = name;
            result.bufferBytes = b->Bytes();
            if (judgedSub) {
                result.errorCode = 0x20;
                result.subCode = judgedSub;
                result.detail = judgedWhy;
            } else {
                result.errorCode = r[0];
                result.subCode = r[1];
                result.detail = LastLogLines(b->report, 30);
            }
            return result;
        }
    }
    result.systemAreaMatches = CompareSystemArea(drive, *b, result.detail);
    result.bufferBytes = b->Bytes();
    result.passed = result.systemAreaMatches;
    if (!result.passed) result.failedStep = "system-area read-back";
    return result;
}

}  // namespace pretest
