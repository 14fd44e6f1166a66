// The pretest against a recording library: which exports run for which options, in order, the
// codes of each failing step, and the bounds on what the sequence copies out of the dump.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Pretest.h"

namespace fabtool::engine {
namespace {

// What the recording library does: the calls in order, the one export that fails, and the
// answers of the exports whose output the sequence reads.
struct FakeLibrary {
    std::vector<std::string> calls;
    std::string failing;
    std::uint8_t dumpFlags = 0;
    std::uint8_t channelMap = 0x0F, ceMap = 0x0F;
    const char* romText = "4810ROM:SVN00350";
    const char* rdtRecord = "RDT@";
    std::uint8_t rdtFinished = 1;
    std::uint16_t rdtErrors = 0;
};
FakeLibrary* g_fake = nullptr;

std::uint8_t Record(const char* name) {
    g_fake->calls.emplace_back(name);
    return g_fake->failing == name ? 0 : 1;
}

template <const char* Name, typename F>
struct Fake;
template <const char* Name, typename R, typename... A>
struct Fake<Name, R (*)(A...)> {
    static R Call(A...) { return static_cast<R>(Record(Name)); }
};

#define FAKE_NAME(name) constexpr char k_##name[] = #name;
#define FAKE(e, name) (e).dll_##name = &Fake<k_##name, decltype((e).dll_##name)>::Call
FAKE_NAME(VtlPtestRomCodeTag)
FAKE_NAME(VtlPtestSetPMIC)
FAKE_NAME(VtlPtestChkGPIOSetting)
FAKE_NAME(VtlPtestRefRTLastBad)
FAKE_NAME(VtlPtestSramTest)
FAKE_NAME(VtlPtestFlashConnectivityTest)
FAKE_NAME(VtlPtestSetChCeMap)
FAKE_NAME(VtlPtestTranDriveSettingTableToParamTable)
FAKE_NAME(VtlPtestSetCardMode)
FAKE_NAME(VtlPtestTranRTC)
FAKE_NAME(VtlPtestTranAdj)
FAKE_NAME(VtlPtestChkProgTime)
FAKE_NAME(VtlPtestScanEraseBadBlock)
FAKE_NAME(VtlPtestGenBadBlockBitMap)
FAKE_NAME(VtlPtestCalBadBlockCnt)
FAKE_NAME(VtlPtestScanOrgBadBlock)
FAKE_NAME(VtlPtestSetSystemBlockAndBoundaryBlock)
FAKE_NAME(VtlPtestGenDiffAddrTable)
FAKE_NAME(VtlPtestSetDiskCapacity)
FAKE_NAME(VtlPtestSaveInfoBlockOnly)
FAKE_NAME(VtlPtestWriteMpInfo)
FAKE_NAME(VtlPtestSaveOriRdtResult)

std::uint8_t ReadRomVersion(DriveRef, std::uint8_t* text, std::uint32_t, std::uint8_t*, std::uint8_t*) {
    std::strcpy(reinterpret_cast<char*>(text), g_fake->romText);
    return Record("VtlPtestReadRomVersion");
}
std::uint8_t DumpSysBlock(DriveRef, std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*,
                          std::uint8_t* flags, std::uint8_t*) {
    *flags = g_fake->dumpFlags;
    return Record("VtlPtestDumpSysBlock");
}
std::uint8_t ReadDriveInfo(DriveRef, std::uint8_t* info, std::uint32_t, std::uint8_t*) {
    info[16] = g_fake->channelMap;
    info[17] = g_fake->ceMap;
    return Record("VtlPtestReadDriveInfo");
}
std::uint8_t CheckRdtReport(DriveRef, std::uint8_t* rdt, std::uint8_t*, std::uint8_t*, void*, std::uint8_t*) {
    const std::uint8_t result = Record("VtlPtestCheckRDTReport");
    std::memcpy(rdt, g_fake->rdtRecord, 4);
    rdt[8] = g_fake->rdtFinished;
    rdt[10] = static_cast<std::uint8_t>(g_fake->rdtErrors);
    rdt[11] = static_cast<std::uint8_t>(g_fake->rdtErrors >> 8);
    return result;
}

TestLibraryExports RecordingLibrary() {
    TestLibraryExports e;
    FAKE(e, VtlPtestRomCodeTag);
    FAKE(e, VtlPtestSetPMIC);
    FAKE(e, VtlPtestChkGPIOSetting);
    FAKE(e, VtlPtestRefRTLastBad);
    FAKE(e, VtlPtestSramTest);
    FAKE(e, VtlPtestFlashConnectivityTest);
    FAKE(e, VtlPtestSetChCeMap);
    FAKE(e, VtlPtestTranDriveSettingTableToParamTable);
    FAKE(e, VtlPtestSetCardMode);
    FAKE(e, VtlPtestTranRTC);
    FAKE(e, VtlPtestTranAdj);
    FAKE(e, VtlPtestChkProgTime);
    FAKE(e, VtlPtestScanEraseBadBlock);
    FAKE(e, VtlPtestGenBadBlockBitMap);
    FAKE(e, VtlPtestCalBadBlockCnt);
    FAKE(e, VtlPtestScanOrgBadBlock);
    FAKE(e, VtlPtestSetSystemBlockAndBoundaryBlock);
    FAKE(e, VtlPtestGenDiffAddrTable);
    FAKE(e, VtlPtestSetDiskCapacity);
    FAKE(e, VtlPtestSaveInfoBlockOnly);
    FAKE(e, VtlPtestWriteMpInfo);
    FAKE(e, VtlPtestSaveOriRdtResult);
    e.dll_VtlPtestReadRomVersion = &ReadRomVersion;
    e.dll_VtlPtestDumpSysBlock = &DumpSysBlock;
    e.dll_VtlPtestReadDriveInfo = &ReadDriveInfo;
    e.dll_VtlPtestCheckRDTReport = &CheckRdtReport;
    return e;
}

void SetWord(PortRunRecord& r, std::size_t word, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) r.driveSettingTable[4 * word + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class Pretest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_ = FakeLibrary{};
        dll_ = RecordingLibrary();
        settings_ = PretestSettings{};
        state_ = PretestState{};
        trace_.clear();
        dumps_.clear();
        stopAfter_ = -1;
        g_fake = &fake_;
        record_ = std::make_unique<PortRunRecord>();
        auto sizes = PortBufferSizesFor(0, 0);
        ASSERT_TRUE(sizes.ok());
        ASSERT_TRUE(record_->buffers.Allocate(*sizes, SystemBufferAllocator()));
        // A pretest run on known flash: erase and original scans configured, training fixed.
        record_->doPretest = 1;
        SetWord(*record_, 13, 64);
        SetWord(*record_, 15, 64);
        SetWord(*record_, 21, 1);
        SetWord(*record_, 128, 0x2C);
    }
    void TearDown() override { g_fake = nullptr; }

    bool Run() {
        fake_.calls.clear();
        services_.trace = [&](std::string_view line) { trace_.emplace_back(line); };
        services_.dump = [&](const char* name, const std::uint8_t*, std::size_t size) { dumps_[name] = size; };
        services_.stopRequested = [&] { return stopAfter_ >= 0 && int(fake_.calls.size()) >= stopAfter_; };
        return DllDoPretest(dll_, *record_, settings_, services_, state_);
    }

    FakeLibrary fake_;
    TestLibraryExports dll_ = RecordingLibrary();
    std::unique_ptr<PortRunRecord> record_;
    PretestSettings settings_;
    PretestServices services_;
    PretestState state_;
    std::vector<std::string> trace_;
    std::map<std::string, std::size_t> dumps_;
    int stopAfter_ = -1;
};

const std::vector<std::string> kHead = {"VtlPtestReadRomVersion", "VtlPtestChkGPIOSetting", "VtlPtestDumpSysBlock",
                                        "VtlPtestRefRTLastBad", "VtlPtestSramTest", "VtlPtestFlashConnectivityTest",
                                        "VtlPtestSetChCeMap", "VtlPtestTranDriveSettingTableToParamTable",
                                        "VtlPtestSetCardMode", "VtlPtestReadDriveInfo", "VtlPtestTranRTC"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Pretest, OptionSetsGiveTheirSequencesOfExports) {
    const std::vector<std::string> scansAndTables = {
        "VtlPtestScanEraseBadBlock", "VtlPtestGenBadBlockBitMap", "VtlPtestCalBadBlockCnt",
        "VtlPtestScanOrgBadBlock", "VtlPtestGenBadBlockBitMap", "VtlPtestCalBadBlockCnt",
        "VtlPtestCalBadBlockCnt", "VtlPtestGenBadBlockBitMap", "VtlPtestSetSystemBlockAndBoundaryBlock",
        "VtlPtestGenDiffAddrTable", "VtlPtestSetDiskCapacity"};
    const struct {
        const char* name;
        void (*set)(PortRunRecord&, PretestSettings&, FakeLibrary&);
        std::vector<std::string> calls;
        bool passed;
    } cases[] = {
        {"plain pretest", [](PortRunRecord&, PretestSettings&, FakeLibrary&) {}, Join(kHead, scansAndTables), true},
        {"ROM-code tag and PMIC",
         [](PortRunRecord& r, PretestSettings&, FakeLibrary&) { r.romCodeTagBound = r.setPmic = 1; },
         Join(Join({"VtlPtestReadRomVersion", "VtlPtestRomCodeTag", "VtlPtestSetPMIC"},
                   std::vector<std::string>(kHead.begin() + 1, kHead.end())),
              scansAndTables),
         true},
        {"no flash-configuration check, training on",
         [](PortRunRecord& r, PretestSettings&, FakeLibrary&) {
             r.skipFlashConfigCheck = 1;
             SetWord(r, 21, 0);
         },
         Join({"VtlPtestReadRomVersion", "VtlPtestChkGPIOSetting", "VtlPtestDumpSysBlock", "VtlPtestRefRTLastBad",
               "VtlPtestSramTest", "VtlPtestFlashConnectivityTest", "VtlPtestSetChCeMap",
               "VtlPtestTranDriveSettingTableToParamTable", "VtlPtestSetCardMode", "VtlPtestTranRTC",
               "VtlPtestTranAdj"},
              scansAndTables),
         true},
        {"ISP only: no scans",
         [](PortRunRecord& r, PretestSettings&, FakeLibrary&) {
             r.doPretest = 0;
             r.programIsp = 1;
         },
         kHead, true},
        {"system blocks found in the dump: no original scan",
         [](PortRunRecord&, PretestSettings&, FakeLibrary& f) { f.dumpFlags = 0x03; },
         Join(kHead, {"VtlPtestScanEraseBadBlock", "VtlPtestGenBadBlockBitMap", "VtlPtestCalBadBlockCnt",
                      "VtlPtestCalBadBlockCnt", "VtlPtestCalBadBlockCnt", "VtlPtestGenBadBlockBitMap",
                      "VtlPtestSetSystemBlockAndBoundaryBlock", "VtlPtestGenDiffAddrTable",
                      "VtlPtestSetDiskCapacity"}),
         true},
        {"unknown flash maker: the erase scan comes after the original scan",
         [](PortRunRecord& r, PretestSettings&, FakeLibrary&) { SetWord(r, 128, 0x45); },
         Join(kHead, {"VtlPtestScanOrgBadBlock", "VtlPtestGenBadBlockBitMap", "VtlPtestCalBadBlockCnt",
                      "VtlPtestScanEraseBadBlock", "VtlPtestGenBadBlockBitMap", "VtlPtestCalBadBlockCnt",
                      "VtlPtestCalBadBlockCnt", "VtlPtestGenBadBlockBitMap",
                      "VtlPtestSetSystemBlockAndBoundaryBlock", "VtlPtestGenDiffAddrTable",
                      "VtlPtestSetDiskCapacity"}),
         true},
        {"erase whole card ends after the erase scan",
         [](PortRunRecord& r, PretestSettings&, FakeLibrary&) { r.eraseWholeCard = 1; },
         Join(kHead, {"VtlPtestScanEraseBadBlock"}), true},
        {"second layout: system blocks before the total count",
         [](PortRunRecord&, PretestSettings& s, FakeLibrary&) { s.secondLayoutLargeCore1 = true; },
         Join(kHead, {"VtlPtestScanEraseBadBlock", "VtlPtestGenBadBlockBitMap", "VtlPtestCalBadBlockCnt",
                      "VtlPtestScanOrgBadBlock", "VtlPtestGenBadBlockBitMap", "VtlPtestCalBadBlockCnt",
                      "VtlPtestSetSystemBlockAndBoundaryBlock", "VtlPtestGenBadBlockBitMap",
                      "VtlPtestCalBadBlockCnt", "VtlPtestGenBadBlockBitMap", "VtlPtestGenDiffAddrTable",
                      "VtlPtestSetDiskCapacity"}),
         true},
        {"RDT result kept",
         [](PortRunRecord& r, PretestSettings&, FakeLibrary&) {
             r.keepRdtResult = 1;
             r.doPretest = 0;
         },
         Join(kHead, {"VtlPtestCheckRDTReport"}), true},
        {"write performance",
         [](PortRunRecord& r, PretestSettings& s, FakeLibrary&) {
             r.testWritePerformance = 1;
             s.writePerformanceBoxChecked = true;
             r.doPretest = 0;
         },
         Join(kHead, {"VtlPtestChkProgTime", "VtlPtestReadDriveInfo"}), true},
        {"dump-only run ends after the dump",
         [](PortRunRecord& r, PretestSettings&, FakeLibrary&) { r.dumpSysBlockRun = 1; },
         {"VtlPtestReadRomVersion", "VtlPtestChkGPIOSetting", "VtlPtestDumpSysBlock"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.set(*record_, settings_, fake_);
        EXPECT_EQ(Run(), c.passed) << int(record_->subCode);
        EXPECT_EQ(fake_.calls, c.calls);
    }
}

TEST_F(Pretest, EachFailingStepLeavesItsSubAndApiCodes) {
    const struct {
        const char* step;
        std::uint8_t sub, api;
    } cases[] = {
        {"VtlPtestReadRomVersion", 0x23, 0x04},
        {"VtlPtestChkGPIOSetting", 0x06, 0x05},
        {"VtlPtestDumpSysBlock", 0x26, 0x1F},
        {"VtlPtestRefRTLastBad", 0x20, 0x20},
        {"VtlPtestSramTest", 0x07, 0x06},
        {"VtlPtestFlashConnectivityTest", 0x08, 0x07},
        {"VtlPtestSetChCeMap", 0x09, 0x08},
        {"VtlPtestTranDriveSettingTableToParamTable", 0x0A, 0x09},
        {"VtlPtestSetCardMode", 0x0B, 0x0A},
        {"VtlPtestReadDriveInfo", 0x25, 0x1D},
        {"VtlPtestTranRTC", 0x1F, 0x0B},
        {"VtlPtestScanEraseBadBlock", 0x0D, 0x0F},
        {"VtlPtestGenBadBlockBitMap", 0x0E, 0x10},
        {"VtlPtestScanOrgBadBlock", 0x10, 0x12},
        {"VtlPtestSetSystemBlockAndBoundaryBlock", 0x13, 0x13},
        {"VtlPtestGenDiffAddrTable", 0x14, 0x14},
        {"VtlPtestSetDiskCapacity", 0x15, 0x15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        SetUp();
        fake_.failing = c.step;
        record_->buffers.statusBlock()[0] = 0x31;
        record_->buffers.statusBlock()[1] = 0x07;
        EXPECT_FALSE(Run());
        EXPECT_EQ(fake_.calls.back(), c.step) << "the pretest ends at the failed step";
        EXPECT_EQ(record_->majorCode, 0x30);
        EXPECT_EQ(record_->subCode, c.sub);
        EXPECT_EQ(record_->apiCode, c.api);
        EXPECT_EQ(record_->libraryCode, 0x31) << "the library's own bytes travel with the port";
        EXPECT_EQ(record_->librarySubCode, 0x07);
    }
}

TEST_F(Pretest, TheDrivesFlashConfigurationAndRomPackageAreJudged) {
    const struct {
        const char* name;
        std::uint8_t channelMap, ceMap;
        const char* rom;
        std::uint8_t sub;
    } cases[] = {
        {"channel map 0x07 fails before the CE map is looked at", 0x07, 0x02, "4810ROM:SVN00235", 0x29},
        {"CE map 0x07", 0x0F, 0x07, "4810ROM:SVN00235", 0x2A},
        {"unknown ROM without its flag", 0x0F, 0x0F, "4810ROM:SVN99999", 0x23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake_.channelMap = c.channelMap;
        fake_.ceMap = c.ceMap;
        fake_.romText = c.rom;
        EXPECT_FALSE(Run());
        EXPECT_EQ(record_->subCode, c.sub);
    }
    SetUp();
    fake_.romText = "4810ROM:SVN00235";
    EXPECT_TRUE(Run());
    EXPECT_EQ(record_->romPackage, 0);
    EXPECT_EQ(record_->firstRomVersion, 1);
    EXPECT_EQ(record_->mpInfoRecord[4113], 0xAB);
}

// The RDT record is judged on what the check read in this very call.
TEST_F(Pretest, TheRdtCheckJudgesTheRecordItRead) {
    const struct {
        const char* name;
        bool callFails;
        const char* record;
        std::uint8_t finished;
        std::uint16_t errors;
        bool passed;
        std::uint8_t sub;
    } cases[] = {
        {"passed", false, "RDT@", 1, 0, true, 0},
        {"failed call on a record with its signature is a pass", true, "RDT@", 1, 0, true, 0},
        {"failed call without a record", true, "\0\0\0\0", 1, 0, false, 0x20},
        {"no signature", false, "XXXX", 1, 0, false, 0x2C},
        {"not finished", false, "RDT@", 0, 0, false, 0x2B},
        {"RDT found errors", false, "RDT@", 1, 0x0410, false, 0x21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        record_->keepRdtResult = 1;
        record_->doPretest = 0;
        fake_.failing = c.callFails ? "VtlPtestCheckRDTReport" : "";
        fake_.rdtRecord = c.record;
        fake_.rdtFinished = c.finished;
        fake_.rdtErrors = c.errors;
        EXPECT_EQ(Run(), c.passed);
        if (!c.passed) {
            EXPECT_EQ(record_->majorCode, 0x31);
            EXPECT_EQ(record_->subCode, c.sub);
        }
        if (c.sub == 0x21) {
            EXPECT_EQ(record_->rdtErrorWord, 0x0410);
        }
    }
    // A signature left in the buffer by an earlier read does not pass a call that read nothing.
    SetUp();
    record_->keepRdtResult = 1;
    record_->doPretest = 0;
    std::memcpy(record_->buffers.Get(PortBuffer::RdtWork), "RDT@", 4);
    dll_.dll_VtlPtestCheckRDTReport = [](DriveRef, std::uint8_t*, std::uint8_t*, std::uint8_t*, void*,
                                         std::uint8_t*) -> std::uint8_t { return 0; };
    EXPECT_FALSE(Run());
    EXPECT_EQ(record_->subCode, 0x20);
}

TEST_F(Pretest, AFailureAfterTheEraseRestoresWhatTheDumpHeld) {
    settings_.enableRestoreInfo = true;
    fake_.dumpFlags = 0x01;
    fake_.failing = "VtlPtestGenDiffAddrTable";
    EXPECT_FALSE(Run());
    EXPECT_TRUE(state_.sysBlockDumped);
    EXPECT_TRUE(state_.eraseScanDone);
    const std::vector<std::string> tail(fake_.calls.end() - 4, fake_.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"VtlPtestGenDiffAddrTable", "VtlPtestSaveInfoBlockOnly",
                                              "VtlPtestWriteMpInfo", "VtlPtestSaveOriRdtResult"}));
    EXPECT_EQ(record_->subCode, 0x14) << "the restore's results change nothing";
    // Before any erase nothing is written back.
    SetUp();
    settings_.enableRestoreInfo = true;
    fake_.dumpFlags = 0x01;
    fake_.failing = "VtlPtestSramTest";
    EXPECT_FALSE(Run());
    EXPECT_EQ(fake_.calls.back(), "VtlPtestSramTest");
}

TEST_F(Pretest, StopsAndMissingExportsEndThePretestCleanly) {
    stopAfter_ = 6;   // after the connectivity test
    EXPECT_FALSE(Run());
    EXPECT_EQ(fake_.calls.back(), "VtlPtestFlashConnectivityTest");
    EXPECT_EQ(record_->majorCode, 0xF0);
    EXPECT_EQ(record_->subCode, 0x90);

    SetUp();
    dll_.dll_VtlPtestSramTest = nullptr;
    EXPECT_FALSE(Run());
    EXPECT_EQ(record_->subCode, 0x07);
    EXPECT_EQ(record_->apiCode, 0x06);

    // Swap mode with its file missing, or without the export, fails with a code.
    SetUp();
    settings_.swapMode = true;
    settings_.toolFolder = "/nonexistent-tool-folder/";
    EXPECT_FALSE(Run());
    EXPECT_NE(record_->subCode, 0);
    EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(Pretest, TraceLinesAndDumpsOfAPass) {
    EXPECT_TRUE(Run());
    ASSERT_FALSE(trace_.empty());
    EXPECT_EQ(trace_.front(), "       <1>VtlPtestReadRomVersion()\r\n");
    EXPECT_EQ(trace_.back(), "       <31>VtlPtestSetDiskCapacity()\r\n");
    EXPECT_EQ(dumps_.at("TotalBadBlockStatusBuf.bin"), 262144u);
    EXPECT_EQ(dumps_.at("upParamTableBuf_FromDriveSettingTable.bin"), 1024u);
}

TEST(DumpBounds, FindIspRevOffsetNeverReadsPastTheDump) {
    std::vector<std::uint8_t> dump(kSystemDumpBytes, 0), page(1024, 0);
    page[0x43] = 32;   // 16 KB per step of the information page
    page[0x76] = 4;    // the block starts at 64 KB
    std::memcpy(dump.data() + 65536 + 3 * 1024, "ISP Rev:", 8);
    EXPECT_EQ(FindIspRevOffset(dump.data(), dump.size(), page.data(), 1048576), 65536u + 3 * 1024 + 65536);
    // A start beyond the dump ends at its last 64 KB without a read.
    page[0x43] = 255;
    page[0x76] = 255;
    EXPECT_EQ(FindIspRevOffset(dump.data(), dump.size(), page.data(), 1048576), 16711680u + 65536);
    // A short dump bounds the search by its own size.
    std::vector<std::uint8_t> small(131072, 0);
    page[0x43] = 1;
    page[0x76] = 1;
    EXPECT_LE(FindIspRevOffset(small.data(), small.size(), page.data(), 1 << 30), small.size());
}

TEST(DumpBounds, TheFactoryStatusCopyStaysInTheTableAndTheDump) {
    std::vector<std::uint8_t> dump(kSystemDumpBytes, 0xA5), table(262144 + 16, 0), param(1024, 0), page(1024, 0);
    param[0x32] = 0xFF;   // 65,535 FBlocks ask for about 4 MB
    param[0x33] = 0xFF;
    param[0x43] = 32;
    page[0x70] = 4;
    EXPECT_EQ(CopyFactoryStatus(dump.data(), dump.size(), param.data(), page.data(), table.data(), 262144), 262144u);
    EXPECT_EQ(table[262144], 0) << "nothing past the table";
    // A source past the dump copies nothing; one near its end only what is there.
    page[0x70] = 255;
    param[0x43] = 255;
    EXPECT_EQ(CopyFactoryStatus(dump.data(), dump.size(), param.data(), page.data(), table.data(), 262144), 0u);
    param[0x43] = 128;   // 64 KB units: 255 of them end 64 KB before the dump's end
    EXPECT_EQ(CopyFactoryStatus(dump.data(), dump.size(), param.data(), page.data(), table.data(), 262144),
              kSystemDumpBytes - std::size_t{255} * 128 * 512);
}

}  // namespace
}  // namespace fabtool::engine
