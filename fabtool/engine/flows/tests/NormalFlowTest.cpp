// The normal MP flow against a recording library, with the port's device commands going to a
// small simulated drive through the real device layer: which exports run for which options,
// the codes and step statuses each failing phase leaves, the ISP package the phase patches and
// the bounds on what it copies, and the WD MPISP step's RAM check.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DeviceList.h"
#include "FlowDispatch.h"
#include "MpispDownload.h"
#include "NormalFlow.h"
#include "NvmeController.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace fabtool::engine {
namespace {

// The state behind the fake exports: what was called, which call is to fail, and the values the
// fakes report back. A test sets it before a run and reads it afterwards.
struct FakeLibrary {
    std::vector<std::string> calls;
    std::map<std::string, int> counts;
    std::string failing;
    // Counted from 1 and per export name: with 2, the first call of the failing export succeeds,
    // the second fails and later ones succeed again.
    int failOccurrence = 1;
    // The run modes the checks report, in turn; the last one repeats.
    std::deque<std::uint8_t> modes{0, 0, 1, 2};
    // The byte every RAM read returns, whatever was written before. The default lets the WD MPISP
    // step's check pass; another value plays a write that did not arrive.
    std::uint8_t ramValue = 0x5A;
    std::uint32_t infoSectors = 64;
    std::vector<std::uint8_t> ispSent;   // the package the ISP phase handed over
    // The drive's information page: where its information block (and in it the read-retry
    // table) lies in the system dump, FBlock byte 0x45 and sectors-per-page byte 0x43.
    std::uint8_t infoFBlock = 0, infoSectorsPerPage = 0;
};
// The exports are plain functions without a context argument, so they find their state here. SetUp
// points it at the fixture's fake and TearDown clears it; a fake export called outside that span
// would dereference null.
FakeLibrary* g_fake = nullptr;

// The common end of every fake: it logs the call, counts it and decides the result, 1 for success
// and 0 for failure. A failing call is logged and counted too, so the call lists include it.
std::uint8_t Record(const char* name, std::uint8_t* report = nullptr) {
    g_fake->calls.emplace_back(name);
    const int n = ++g_fake->counts[name];
    if (g_fake->failing != name || n != g_fake->failOccurrence) return 1;
    // Only a failure fills the report block. Its second byte, 0x12, is what the tests later expect
    // as the record's library sub code, which proves that the flow took the code from the report.
    if (report) {
        report[0] = 0xE5;
        report[1] = 0x12;
    }
    return 0;
}

// The catch-all for arguments that cannot be a report block. For an exact byte pointer the
// compiler prefers the plain overload below, which returns the pointer itself.
template <typename T>
std::uint8_t* ReportOf(T) {
    return nullptr;
}
std::uint8_t* ReportOf(std::uint8_t* p) { return p; }

template <const char* Name, typename F>
struct Fake;
// Takes the export's function-pointer type apart, so Call gets exactly that signature without
// writing out each argument list. The name is a template argument, which gives every export its
// own function even where two signatures are equal.
template <const char* Name, typename R, typename... A>
struct Fake<Name, R (*)(A...)> {
    static R Call(A... args) {
        // The fold below runs through the arguments from left to right and overwrites this each
        // time, so the last argument decides. If an export ended in something other than a byte
        // pointer, report would be null and a failure would carry no library codes.
        std::uint8_t* report = nullptr;
        ((report = ReportOf(args)), ...);   // the report block is the last pointer argument
        return static_cast<R>(Record(Name, report));
    }
};

// A string literal cannot be a template argument, but a named array with static storage can; hence
// one constant per export, which FAKE then refers to.
#define FAKE_NAME(name) constexpr char k_##name[] = #name;
// decltype reads the signature from the export table itself, so a changed export type is followed
// here without an edit.
#define FAKE(e, name) (e).dll_##name = &Fake<k_##name, decltype((e).dll_##name)>::Call
FAKE_NAME(VtlPtestChkGPIOSetting)
FAKE_NAME(VtlPtestRefRTLastBad)
FAKE_NAME(VtlPtestSramTest)
FAKE_NAME(VtlPtestFlashConnectivityTest)
FAKE_NAME(VtlPtestSetChCeMap)
FAKE_NAME(VtlPtestTranDriveSettingTableToParamTable)
FAKE_NAME(VtlPtestSetCardMode)
FAKE_NAME(VtlPtestTranRTC)
FAKE_NAME(VtlPtestTranAdj)
FAKE_NAME(VtlPtestGenBadBlockBitMap)
FAKE_NAME(VtlPtestCalBadBlockCnt)
FAKE_NAME(VtlPtestSetSystemBlockAndBoundaryBlock)
FAKE_NAME(VtlPtestGenDiffAddrTable)
FAKE_NAME(VtlPtestSetDiskCapacity)
FAKE_NAME(VtlPtestGenInfoBlockBuf)
FAKE_NAME(VtlPtestSaveInfoBlock)
FAKE_NAME(VtlPtestCompareInfoCheckSum)
FAKE_NAME(VtlPtestWriteMpInfo)
FAKE_NAME(VtlPtestResetDrive)
FAKE_NAME(VtlPtestSwapInfoBlock)
FAKE_NAME(VtlPtestReadDriveInfo)
FAKE_NAME(VtlDataInVendorCmdReadGlobEraseCnt)
FAKE_NAME(VtlDataOutVendorCmdWriteRam)

std::uint8_t CheckRunMode(DriveRef, std::uint8_t* mode, std::uint8_t* report) {
    *mode = g_fake->modes.front();
    // The last mode stays in the queue, so {0, 0, 1} answers 0, 0, 1, 1 and so on. The queue must
    // not be empty when a check runs. A mode is used up even by a check that is made to fail.
    if (g_fake->modes.size() > 1) g_fake->modes.pop_front();
    return Record("VtlPtestCheckRunMode", report);
}
// Describes a drive whose information block starts at FBlock x sectors per page x 512 in the dump,
// and puts a tagged retry table there: the tag at 0x11C and 496 bytes of 0xAB from 0x12C.
std::uint8_t DumpSysBlock(DriveRef, std::uint8_t* page, std::uint8_t* dump, std::uint8_t*, std::uint8_t*,
                          std::uint8_t*, std::uint8_t*, std::uint8_t* report) {
    page[0x45] = g_fake->infoFBlock;
    page[0x43] = g_fake->infoSectorsPerPage;
    const std::size_t block = std::size_t{g_fake->infoFBlock} * g_fake->infoSectorsPerPage * 512;
    // Keeps the fake itself inside the 16 MB dump buffer. When the page names a place beyond it,
    // the page still says so but no table is written, which is the case the retry-table test
    // needs.
    if (block + 0x12C + 496 <= 16777216) {
        std::memcpy(dump + block + 0x11C, "HYNIX_RRT_TAG", 13);
        std::fill_n(dump + block + 0x12C, 496, std::uint8_t{0xAB});
    }
    return Record("VtlPtestDumpSysBlock", report);
}
std::uint8_t ReadRomVersion(DriveRef, std::uint8_t* text, std::uint32_t, std::uint8_t*, std::uint8_t* report) {
    std::strcpy(reinterpret_cast<char*>(text), "4810ROM:SVN00350");
    return Record("VtlPtestReadRomVersion", report);
}
std::uint8_t CalculateInfoBlockBufSize(std::uint32_t* sectors, std::uint16_t* pages, std::uint8_t*, std::uint8_t*,
                                       std::uint32_t, std::uint8_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                       std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                       std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t* report) {
    *sectors = g_fake->infoSectors;
    *pages = 4;
    return Record("VtlPtestCalculateInfoBlockBufSize", report);
}
// Keeps a copy of the complete package as it was sent, after the flow's patches, so the tests can
// look at single fields in it.
std::uint8_t DownloadIsp(DriveRef, std::uint8_t* image, std::uint32_t sectors, std::uint8_t*, std::uint32_t,
                         std::uint8_t* report) {
    g_fake->ispSent.assign(image, image + std::size_t{sectors} * 512);
    return Record("VtlPtestDownloadIsp", report);
}
std::uint8_t ReadRam(DriveRef, std::uint8_t* buffer, std::uint32_t sectors, std::uint32_t, std::uint8_t* report) {
    std::fill_n(buffer, std::size_t{sectors} * 512, g_fake->ramValue);
    return Record("VtlDataInVendorCmdReadRam", report);
}
// The first byte carries the block number, 0xD0 for block 0 and 0xD1 for block 1, so the blocks
// differ. This export has no report block, so a failure here gives no library codes.
std::uint8_t PassThrough(DriveRef, std::uint8_t* buffer, std::uint32_t, std::uint8_t, std::uint32_t,
                         std::uint32_t block, std::uint32_t, std::uint32_t) {
    buffer[0] = static_cast<std::uint8_t>(0xD0 + block);
    return Record("VtlNVMePassThrough");
}

// Exports that only need logging get the generic fake; those whose outputs steer the flow, such as
// run mode, sizes and dump, get a hand-written one. An export the flow starts to use has to be
// added here.
TestLibraryExports RecordingLibrary() {
    TestLibraryExports e;
    FAKE(e, VtlPtestChkGPIOSetting);
    e.dll_VtlPtestDumpSysBlock = &DumpSysBlock;
    FAKE(e, VtlPtestRefRTLastBad);
    FAKE(e, VtlPtestSramTest);
    FAKE(e, VtlPtestFlashConnectivityTest);
    FAKE(e, VtlPtestSetChCeMap);
    FAKE(e, VtlPtestTranDriveSettingTableToParamTable);
    FAKE(e, VtlPtestSetCardMode);
    FAKE(e, VtlPtestTranRTC);
    FAKE(e, VtlPtestTranAdj);
    FAKE(e, VtlPtestGenBadBlockBitMap);
    FAKE(e, VtlPtestCalBadBlockCnt);
    FAKE(e, VtlPtestSetSystemBlockAndBoundaryBlock);
    FAKE(e, VtlPtestGenDiffAddrTable);
    FAKE(e, VtlPtestSetDiskCapacity);
    FAKE(e, VtlPtestGenInfoBlockBuf);
    FAKE(e, VtlPtestSaveInfoBlock);
    FAKE(e, VtlPtestCompareInfoCheckSum);
    FAKE(e, VtlPtestWriteMpInfo);
    FAKE(e, VtlPtestResetDrive);
    FAKE(e, VtlPtestSwapInfoBlock);
    FAKE(e, VtlPtestReadDriveInfo);
    FAKE(e, VtlDataInVendorCmdReadGlobEraseCnt);
    FAKE(e, VtlDataOutVendorCmdWriteRam);
    e.dll_VtlPtestCheckRunMode = &CheckRunMode;
    e.dll_VtlPtestReadRomVersion = &ReadRomVersion;
    e.dll_VtlPtestCalculateInfoBlockBufSize = &CalculateInfoBlockBufSize;
    e.dll_VtlPtestDownloadIsp = &DownloadIsp;
    e.dll_VtlDataInVendorCmdReadRam = &ReadRam;
    e.dll_VtlNVMePassThrough = &PassThrough;
    return e;
}

// One small drive per run mode, for the device commands of the flow.
constexpr const char* kDrives =
    "[Simulation]\nStateFolder=State\n"
    "[FlashPart.Small]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
    "PagesPerBlock=8\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n"
    "[Drive1]\nFlashPart=Small\nRunMode=ROM\n"
    "[Drive2]\nFlashPart=Small\nRunMode=RDT\n"
    "[Drive3]\nFlashPart=Small\nRunMode=FinalFW\n";

// 128 KB and 256 KB. In the package core 1 comes first, so core 0 starts at offset 131072 and the
// whole is 393216 bytes long.
constexpr std::int32_t kCore1 = 131072, kCore0 = 262144;

// The exact call order of the pretest phase. The bad-block count is taken twice in a row, so the
// repeated name is intended.
const std::vector<std::string> kPretest = {
    "VtlPtestReadRomVersion", "VtlPtestChkGPIOSetting", "VtlPtestDumpSysBlock", "VtlPtestRefRTLastBad",
    "VtlPtestSramTest", "VtlPtestFlashConnectivityTest", "VtlPtestSetChCeMap",
    "VtlPtestTranDriveSettingTableToParamTable", "VtlPtestSetCardMode", "VtlPtestTranRTC", "VtlPtestTranAdj",
    "VtlPtestCalBadBlockCnt", "VtlPtestCalBadBlockCnt", "VtlPtestGenBadBlockBitMap",
    "VtlPtestSetSystemBlockAndBoundaryBlock", "VtlPtestGenDiffAddrTable", "VtlPtestSetDiskCapacity"};
// The information block is sized, built, saved and compared before the MP information is written;
// a failure in this list ends the run at that call.
const std::vector<std::string> kIspAndInfo = {"VtlPtestDownloadIsp",  "VtlPtestCalculateInfoBlockBufSize",
                                              "VtlPtestGenInfoBlockBuf", "VtlPtestSaveInfoBlock",
                                              "VtlPtestCompareInfoCheckSum", "VtlPtestWriteMpInfo"};
const std::vector<std::string> kResetAndCheck = {"VtlPtestResetDrive", "VtlPtestCheckRunMode"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
// The two run-mode checks of the MPISP step. Between them the MPISP goes over the device layer,
// not the library, so the download leaves no entry in the call list.
const std::vector<std::string> kMpisp = {"VtlPtestCheckRunMode", "VtlPtestCheckRunMode"};

class NormalFlow : public ::testing::Test {
protected:
    // The simulated backend and enumerator have to be in place before EnumerateDevices, or the
    // search would not see the three drives of the ini text. Then the record and settings are
    // filled for a full run on the ROM drive.
    void SetUp() override {
        std::ofstream(dir_ / "Simulation.ini") << kDrives;
        auto opened = simdrive::Simulation::Open(dir_ / "Simulation.ini", dir_ / "State");
        ASSERT_TRUE(opened.ok()) << opened.error();
        simulation_ = std::move(opened.value());
        backend_ = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation_));
        enumerator_ = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation_));
        // The tests address the drives by position: 0 is in ROM mode, 1 runs RDT firmware and 2
        // the final firmware. Another count would make those indexes wrong, so SetUp stops here.
        ASSERT_EQ(EnumerateDevices(aspi_, ports_, false), 3);

        g_fake = &fake_;
        record_ = std::make_unique<PortRunRecord>();
        UseDrive(0);
        record_->doPretest = 1;
        record_->programIsp = 1;
        record_->skipFlashConfigCheck = 1;
        record_->mpispImageSize = 4096;
        record_->ispCore1Size = kCore1;
        record_->ispCore0Size = kCore0;
        record_->ispPackageSize = kCore1 + kCore0;
        // Marks the package held in the record. The tests read this byte from what was sent to
        // tell it from a package loaded from a file.
        record_->ispPackageImage[0] = 0xC1;
        record_->bootIspSizes = {24576, 24576, 24576, 24576};
        settings_.procedure.ProgramISP = 1;
        settings_.procedure.DoPretest = 1;
        // The folder is not created here, so by default no package file is found and the run uses
        // the record's package. Tests that want a file create the folder themselves.
        settings_.toolFolder = (dir_.path() / "tool").string() + "/";
        // The final device-information update belongs to another module: these runs format
        // the drive after the run instead, which leaves the update to that step.
        settings_.form.formatChecked = true;
        settings_.manufacturingKey.assign(1024, 0x6B);
        settings_.masks = &masks_;
    }
    void TearDown() override { g_fake = nullptr; }

    void UseDrive(int index) { record_->device = &ports_[static_cast<std::size_t>(index)]; }

    // Runs the flow through its dispatcher with a fresh context and an empty call log. The failing
    // export stays set between runs, and the record keeps what the last run left, so tests that
    // run twice must reset what matters to them.
    bool Run() {
        fake_.calls.clear();
        fake_.counts.clear();
        FlowContext context(*record_, dll_, settings_);
        const bool passed = RunInitFlow(context, InitFlow::DllInitialFlow);
        lastError_ = context.worker.flowErrorText;
        fake_.modes = {0, 0, 1, 2};   // the next run finds the drive as this one did
        return passed;
    }

    // The order of the members matters, as they are destroyed from last to first: the enumerator
    // and backend go before the simulation they were built on, the scoped clock before its clock,
    // and the folder last.
    TempDir dir_;
    platform::FakeClock clock_;
    platform::ScopedClock clockScope_{clock_};
    std::unique_ptr<simdrive::Simulation> simulation_;
    std::unique_ptr<platform::ScopedDeviceBackend> backend_;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumerator_;
    AspiLib aspi_;
    std::array<VX4810QT, kPortCount> ports_;
    FakeLibrary fake_;
    TestLibraryExports dll_ = RecordingLibrary();
    FlowSettings settings_;
    RunMasks masks_;
    std::unique_ptr<PortRunRecord> record_;
    std::string lastError_;
};

// Calls the flow directly instead of through Run, because it needs its own services and an open
// trace log.
TEST_F(NormalFlow, AWholeRunPassesAndSendsEveryPhaseInOrder) {
    std::vector<std::string> shown;
    FlowServices services;
    services.showProgress = [&](int, std::string_view text, int) { shown.emplace_back(text); };
    FlowContext context(*record_, dll_, settings_, services);
    ASSERT_TRUE(context.OpenTraceLog((dir_.path() / "trace.txt").string()));
    ASSERT_TRUE(DllInitialFlow(context)) << int(record_->majorCode) << "/" << int(record_->subCode);
    std::ifstream traced(dir_.path() / "trace.txt", std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(traced)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    for (const char* line : {"Step0: Init Memory\r\n", "Step1: Download MPISP\r\n", "       <3>DownloadMPISPBySmallPacket()\r\n",
                             "Step2: Do Pretest\r\n", "Step3: Download ISP\r\n", "Step4: Write Info Block\r\n",
                             "       <2>VtlPtestGenInfoBlockBuf()\r\n", "Step5: Write MP Info\r\n", "Step6: Reset CPU\r\n",
                             "Step7: Check If ISP Mode\r\n", "Final: Update Device Information\r\n"}) {
        // Each search starts where the last line was found, so the lines must appear in this
        // order; other lines may lie between them.
        const std::size_t found = trace.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    // Only the presence of the progress texts is checked, not their order or number.
    for (const char* text : {"Download MPISP", "Download Isp", "Write MpInfo", "Reset Drive", "Check ISP Mode"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end()) << text;
    EXPECT_EQ(std::string(TextOf(record_->finalText)).rfind("Pass! Firmware : ", 0), 0u);
    // The run mode is read four times: once at the start, twice around the MPISP download and once
    // after the reset, which matches the default modes 0, 0, 1, 2.
    EXPECT_EQ(fake_.calls, Join({{"VtlPtestCheckRunMode"}, kMpisp, kPretest, kIspAndInfo, kResetAndCheck}));
    EXPECT_EQ(record_->flowOutcome, FlowOutcome::Passed);
    EXPECT_EQ(record_->resultWord, kResultPassed);
    EXPECT_EQ(record_->pretestStatus, kStepStarted);
    EXPECT_EQ(record_->ispStatus, kStepStarted);
    EXPECT_EQ(record_->ispModeStatus, kStepStarted);
    // The flow releases its work buffers itself when it ends; a port that kept them would hold the
    // memory after its run.
    EXPECT_FALSE(record_->buffers.allocated());
    // The MPISP went to the drive through the device's own download: it now runs it.
    std::array<std::uint8_t, 2048> id{};
    // The flash-ID page carries the run mode in byte 4. The fake library's reset does not touch
    // the simulated drive, so the drive is still in the MPISP here although the library reported
    // mode 2.
    ASSERT_EQ(ports_[0].ReadFlashId(id, 0), 0);
    EXPECT_EQ(id[4], kRunModeMpisp);
}

// One row per place where a run can fail, in the order of the flow. A status of 0 means the phase
// was not reached. A failed DownloadIsp leaves ispStatus at 1, while failures from the buffer-size
// call to the reset leave it at 2.
TEST_F(NormalFlow, EachFailingPhaseLeavesItsCodesAndStepStatuses) {
    const struct {
        const char* failing;
        int occurrence;
        std::deque<std::uint8_t> modes;
        std::uint8_t major, sub, api;
        std::int32_t pretestStatus, ispStatus, ispModeStatus;
        // False for the two rows where the library calls succeed but the mode is wrong: {0, 0, 0}
        // never leaves ROM after the download (sub code 0x05), and {0, 0, 1, 1} is still in the
        // MPISP after the reset (0x1E).
        bool libraryCodes;
    } cases[] = {
        {"VtlPtestCheckRunMode", 1, {0}, 0x20, 0x02, 0x01, 0, 0, 0, true},
        {"VtlPtestCheckRunMode", 2, {0}, 0x20, 0x02, 0x01, 2, 0, 0, true},
        {"", 1, {0, 0, 0}, 0x20, 0x05, 0x01, 2, 0, 0, false},
        {"VtlPtestSramTest", 1, {0, 0, 1}, 0x30, 0x07, 0x06, 2, 0, 0, true},
        {"VtlPtestDownloadIsp", 1, {0, 0, 1}, 0x40, 0x16, 0x16, 1, 1, 0, true},
        {"VtlPtestCalculateInfoBlockBufSize", 1, {0, 0, 1}, 0x50, 0x17, 0x17, 1, 2, 0, true},
        {"VtlPtestGenInfoBlockBuf", 1, {0, 0, 1}, 0x50, 0x1A, 0x18, 1, 2, 0, true},
        {"VtlPtestSaveInfoBlock", 1, {0, 0, 1}, 0x50, 0x1B, 0x19, 1, 2, 0, true},
        {"VtlPtestCompareInfoCheckSum", 1, {0, 0, 1}, 0x50, 0x28, 0x21, 1, 2, 0, true},
        {"VtlPtestWriteMpInfo", 1, {0, 0, 1}, 0x51, 0x1C, 0x1A, 1, 2, 0, true},
        {"VtlPtestResetDrive", 1, {0, 0, 1}, 0x60, 0x1D, 0x1B, 1, 2, 0, true},
        {"", 1, {0, 0, 1, 1}, 0x61, 0x1E, 0x01, 1, 1, 2, false},
        {"VtlPtestCheckRunMode", 4, {0, 0, 1, 2}, 0x61, 0x1E, 0x01, 1, 1, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.failing) + " #" + std::to_string(c.occurrence));
        fake_.failing = c.failing;
        fake_.failOccurrence = c.occurrence;
        // Has to be set for every row, because Run puts the default modes back when it ends.
        fake_.modes = c.modes;
        EXPECT_FALSE(Run());
        EXPECT_EQ(record_->majorCode, c.major);
        EXPECT_EQ(record_->subCode, c.sub);
        EXPECT_EQ(record_->apiCode, c.api);
        EXPECT_EQ(record_->pretestStatus, c.pretestStatus);
        EXPECT_EQ(record_->ispStatus, c.ispStatus);
        EXPECT_EQ(record_->ispModeStatus, c.ispModeStatus);
        EXPECT_EQ(record_->resultWord, kResultFailed);
        EXPECT_EQ(record_->flowOutcome, FlowOutcome::Failed);
        // The rows share one record, so a 0 expected right after a row that left 0x12 also shows
        // that a run clears the library code of the one before.
        EXPECT_EQ(record_->librarySubCode, c.libraryCodes ? 0x12 : 0);
        EXPECT_FALSE(TextOf(record_->finalText).empty());
        // Cleared by hand so that the next row's statuses come from its own run; a leftover 1 or 2
        // would hide a phase that was not reached.
        record_->pretestStatus = record_->ispStatus = record_->ispModeStatus = 0;
    }
}

TEST_F(NormalFlow, TheFinalTextNamesTheFailingPhase) {
    fake_.failing = "VtlPtestWriteMpInfo";
    EXPECT_FALSE(Run());
    // The numbers are hexadecimal: major code 51, then sub code 1C, api code 1A and, after the
    // dot, the library's own code 12 from the report block.
    EXPECT_EQ(std::string(TextOf(record_->finalText)), "Write MPInfo Fail(51)/(1C/1A.12)Write MPInfo Fail");
}

TEST_F(NormalFlow, RunShapesEndWhereTheirOptionsSay) {
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each changes
        // only the record and settings it is handed.
        void (*set)(PortRunRecord&, FlowSettings&);
        std::vector<std::string> calls;
    } cases[] = {
        {"MPISP-only run", [](PortRunRecord&, FlowSettings& s) { s.system.DownloadMPISP = 1; },
         Join({{"VtlPtestCheckRunMode"}, kMpisp})},
        {"MP-no-reset mode", [](PortRunRecord&, FlowSettings& s) { s.form.mpNoResetCpuChecked = true; },
         Join({{"VtlPtestCheckRunMode"}, kMpisp, kPretest, kIspAndInfo})},
        {"no ProgramIsp", [](PortRunRecord& r, FlowSettings&) { r.programIsp = 0; },
         Join({{"VtlPtestCheckRunMode"}, kMpisp, kPretest})},
        {"neither pretest nor ISP",
         [](PortRunRecord& r, FlowSettings& s) {
             // Both the record's flags and the procedure setting are switched off. What is left is
             // the single mode check at the start, and such a run still counts as passed.
             r.programIsp = r.doPretest = 0;
             s.procedure.ProgramISP = 0;
         },
         {"VtlPtestCheckRunMode"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The changes of one row must not reach the next, so the settings and the two record flags
        // are saved here and put back after the checks.
        FlowSettings saved = settings_;
        const std::uint8_t programIsp = record_->programIsp, doPretest = record_->doPretest;
        c.set(*record_, settings_);
        fake_.modes = {0, 0, 1, 2};
        // The MP-no-reset row marks its port as deferred in the shared masks; without this the
        // following rows would start with that mark.
        masks_.ClearDeferredIsp();
        EXPECT_TRUE(Run());
        EXPECT_EQ(fake_.calls, c.calls);
        EXPECT_EQ(record_->flowOutcome, FlowOutcome::Passed);
        settings_ = saved;
        record_->programIsp = programIsp;
        record_->doPretest = doPretest;
    }
}

TEST_F(NormalFlow, MpNoResetModeLeavesTheBringUpToTheFinish) {
    settings_.form.mpNoResetCpuChecked = true;
    record_->portIndex = 5;
    ASSERT_TRUE(Run());
    // The mask has one bit per port index: port 5 sets bit 5, the value 0x20. The run itself
    // already counts as passed, although reset and mode check are still to come.
    EXPECT_EQ(masks_.DeferredIsp(), 1u << 5);
    EXPECT_EQ(record_->resultWord, kResultPassed);
    // The deferred bring-up shows its own result.
    EXPECT_TRUE(TextOf(record_->finalText).empty());
}

TEST_F(NormalFlow, SmartCheckNeedsDataUnitsWritten) {
    settings_.procedure.EnableCheckSMART = 1;
    // The drive with the final firmware, to which nothing has been written yet, so its SMART data
    // counts no written units.
    UseDrive(2);
    EXPECT_FALSE(Run());
    EXPECT_EQ(record_->majorCode, 0x02);
    EXPECT_EQ(record_->subCode, 0x4C);
    // The check goes over the device layer and ends the run before the first library call, even
    // before the run-mode check.
    EXPECT_TRUE(fake_.calls.empty());

    // The same drive after a host write passes the check and goes on.
    std::vector<std::uint8_t> data(512 * 8, 0x11);
    ASSERT_EQ(ports_[2].WriteSectors10(0, 8, data), 0);
    // A drive on its final firmware reports mode 2 until the MPISP is loaded, then 1, and 2 again
    // after the reset.
    fake_.modes = {2, 2, 1, 2};
    EXPECT_TRUE(Run()) << int(record_->majorCode) << "/" << int(record_->subCode);
}

TEST_F(NormalFlow, IspPackageFromTheExportSetTakesRevisionCountAndLightSwitch) {
    const auto folder = dir_.path() / "tool" / "File For Linux Tool";
    std::filesystem::create_directories(folder);
    std::vector<std::uint8_t> package(kCore1 + kCore0, 0x77);
    // The revision is the first 8 of these 16 bytes, at 65520 into core 0, which is package offset
    // 131072 + 65520 = 196592. The 8 bytes after it are there to show that patching leaves its
    // neighbours alone.
    std::memcpy(package.data() + kCore1 + 65520, "DEMO0100ISPCORE0", 16);
    record_->firstRomVersion = 0;
    std::ofstream(folder / "4810QT_ISP_Package_A2.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    record_->mpInfoRecord[100] = 0x3C;   // a byte of the light switch
    ASSERT_TRUE(Run()) << int(record_->majorCode) << "/" << int(record_->subCode) << " "
                       << lastError_;
    ASSERT_EQ(fake_.ispSent.size(), package.size());
    EXPECT_EQ(std::string(TextOf(record_->fwRevisionText)), "DEMO0100");
    // The revision taken from the package also goes into the MP information, at offset 8, so
    // record and firmware name the same version.
    EXPECT_EQ(std::memcmp(record_->mpInfoRecord.data() + 8, "DEMO0100", 8), 0);
    EXPECT_EQ(record_->mpInfoRecord[4878], 1);   // the drive's MP information held no count
    // The light switch is the last 64 KB of the package, here from 393216 - 65536 = 327680. It
    // takes the start of the MP information, so byte 100 and the revision at byte 8 must turn up
    // at the same distances.
    const std::size_t lightSwitch = package.size() - 65536;
    EXPECT_EQ(fake_.ispSent[lightSwitch + 100], 0x3C);
    EXPECT_EQ(std::memcmp(fake_.ispSent.data() + lightSwitch + 8, "DEMO0100", 8), 0);
    // 0x77 is the fill of the file; 0xC1 would mean the record's own package had been sent.
    EXPECT_EQ(fake_.ispSent[0], 0x77);

    // A configured revision replaces the package's.
    std::strcpy(settings_.procedure.FWRevision, "CFG1");
    ASSERT_TRUE(Run());
    EXPECT_EQ(std::string(TextOf(record_->fwRevisionText)), "CFG1");
    // A shorter revision is filled up with zeros to the 8 bytes of its field, so nothing of
    // DEMO0100 is left behind it, and the text that follows stays whole.
    EXPECT_EQ(std::memcmp(fake_.ispSent.data() + kCore1 + 65520, "CFG1\0\0\0\0ISPCORE0", 16), 0);
}

// A package file that cannot be found is not a failure: the run sends the package already in the
// record and keeps the revision text it had.
TEST_F(NormalFlow, AMissingPackageFileSendsThePackageOfTheRecord) {
    std::strcpy(record_->fwRevisionText, "KEPT0001");
    ASSERT_TRUE(Run());
    ASSERT_EQ(fake_.ispSent.size(), std::size_t{kCore1 + kCore0});
    EXPECT_EQ(fake_.ispSent[0], 0xC1);
    EXPECT_EQ(std::string(TextOf(record_->fwRevisionText)), "KEPT0001");
}

TEST_F(NormalFlow, PackagesTooSmallForTheirFieldsAreNeverWrittenPast) {
    // A package whose revision field would lie past its end keeps the run's revision; one too
    // small for its light switch is refused before anything is sent.
    record_->ispCore1Size = 4096;
    // The package is 4096 + 61440 = 65536 bytes. The revision field would start at 4096 + 65520 =
    // 69616, past the end, while the 64 KB light switch just fits, starting at offset 0.
    record_->ispCore0Size = 61440;
    record_->ispPackageSize = 4096 + 61440;
    const auto folder = dir_.path() / "tool" / "File For Linux Tool";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "4810QT_ISP_Package_A2.bin", std::ios::binary) << std::string(4096 + 61440, 'P');
    std::strcpy(record_->fwRevisionText, "KEPT0001");
    ASSERT_TRUE(Run());
    EXPECT_EQ(std::string(TextOf(record_->fwRevisionText)), "KEPT0001");
    EXPECT_EQ(fake_.ispSent.size(), std::size_t{4096 + 61440});

    record_->ispCore0Size = 1024;
    // 5120 bytes cannot hold a 64 KB light switch. Its start, size minus 65536, would be negative,
    // so the ISP phase has to stop with its own codes before the download.
    record_->ispPackageSize = 4096 + 1024;
    EXPECT_FALSE(Run());
    EXPECT_EQ(record_->majorCode, 0x40);
    EXPECT_EQ(record_->subCode, 0x16);
    EXPECT_EQ(fake_.counts["VtlPtestDownloadIsp"], 0);
}

// Without the pretest the information block is not built anew; the drive's existing one is
// swapped. A failed swap reports the same codes as a failed save, and the MP information must then
// stay unwritten.
TEST_F(NormalFlow, WithoutPretestAFailedSwapFailsThePort) {
    record_->doPretest = 0;
    fake_.failing = "VtlPtestSwapInfoBlock";
    EXPECT_FALSE(Run());
    EXPECT_EQ(record_->majorCode, 0x50);
    EXPECT_EQ(record_->subCode, 0x1B);
    EXPECT_EQ(record_->ispStatus, kStepFailed);
    EXPECT_EQ(fake_.counts["VtlPtestWriteMpInfo"], 0);

    fake_.failing.clear();
    fake_.modes = {0, 0, 1, 2};
    EXPECT_TRUE(Run());
    EXPECT_EQ(fake_.counts["VtlPtestSwapInfoBlock"], 1);
    // Shows that the swap replaces the build: a run that sized a new block as well would write it
    // without the pretest's results.
    EXPECT_EQ(fake_.counts["VtlPtestCalculateInfoBlockBufSize"], 0);
}

TEST_F(NormalFlow, TheSwapTakesTheDrivesRetryTableOnlyFromInsideTheDump) {
    record_->doPretest = 0;
    settings_.typeFolderFound = true;
    // The package needs the same tag at the same offset 0x11C as the drive's block in the dump;
    // together with the found type folder this sets up the copying of the retry table.
    std::memcpy(record_->ispPackageImage.data() + 0x11C, "HYNIX_RRT_TAG", 13);
    const struct {
        std::uint8_t fblock, sectorsPerPage;
        std::uint8_t expected;
    } cases[] = {{3, 32, 0xAB}, {0xFF, 0xFF, 0x00}};   // 3 x 32 x 512 = 48 KB; 255 x 255 x 512 is past 16 MB
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fblock));
        // The record is reused, so the 0xAB of the first row would otherwise still be there and
        // look like a copy from outside the dump.
        record_->newRetryTable.fill(0);
        fake_.infoFBlock = c.fblock;
        fake_.infoSectorsPerPage = c.sectorsPerPage;
        EXPECT_TRUE(Run());
        // The first and last of the 496 bytes show that the table came over in full, or not at
        // all. An offset past the dump is skipped and the run still passes.
        EXPECT_EQ(record_->newRetryTable[0], c.expected);
        EXPECT_EQ(record_->newRetryTable[495], c.expected);
    }
}

TEST_F(NormalFlow, AStopRequestEndsThePortAsTimedOut) {
    FlowServices services;
    // Becomes true with the third mode check, the last one of the MPISP step, so the request is
    // first seen as the pretest begins. The pretest therefore ends as failed without a single call
    // of its own.
    services.stopRequested = [this] { return fake_.counts["VtlPtestCheckRunMode"] >= 3; };
    FlowContext context(*record_, dll_, settings_, services);
    EXPECT_FALSE(DllInitialFlow(context));
    EXPECT_EQ(record_->majorCode, 0xF0);
    EXPECT_EQ(record_->subCode, 0x90);
    EXPECT_EQ(record_->pretestStatus, kStepFailed);
    EXPECT_EQ(fake_.counts["VtlPtestReadRomVersion"], 0);
    EXPECT_EQ(std::string(TextOf(record_->finalText)), "TimeOut Fail(F0)/(90)Timer is Up");
}

TEST_F(NormalFlow, InformationBlockSizesFromTheLibraryAreBounded) {
    fake_.infoSectors = 0x01000000;   // 8 GB
    EXPECT_FALSE(Run());
    EXPECT_EQ(record_->majorCode, 0x50);
    EXPECT_EQ(record_->subCode, 0x18);
    // The size is judged before it is used: the build is not called, and the sub code 0x18 differs
    // from the 0x17 of a size call that fails.
    EXPECT_EQ(fake_.counts["VtlPtestGenInfoBlockBuf"], 0);
}

TEST_F(NormalFlow, EfuseKeyAndProductionFlagReachTheDrive) {
    settings_.form.downloadEfuseKey = settings_.form.programEfuseKey = true;
    settings_.form.programProductionKey = true;
    ASSERT_TRUE(Run()) << int(record_->majorCode) << "/" << int(record_->subCode);
    // The fuse burns once: a second run's burn is refused and reported with its own codes.
    fake_.modes = {0, 0, 1, 2};
    // Both runs use the same simulated drive, which keeps its fuse state between them, so the same
    // settings that passed now fail.
    EXPECT_FALSE(Run());
    EXPECT_EQ(record_->majorCode, 0x53);
    EXPECT_EQ(record_->subCode, 0x43);
    EXPECT_EQ(record_->apiCode, 0xF0);
    EXPECT_EQ(record_->ispStatus, kStepFailed);
}

// Runs the WD MPISP step alone. The whole flow would set up the port's buffers first, so RunStep
// has to do that itself; if it cannot, it returns false without any codes in the record.
class WdMpisp : public NormalFlow {
protected:
    bool RunStep() {
        fake_.calls.clear();
        fake_.counts.clear();
        auto sizes = PortBufferSizesFor(0, 0);
        if (!sizes || !record_->buffers.Allocate(*sizes, SystemBufferAllocator())) return false;
        record_->wdMpispImageSize = 8192;
        FlowContext context(*record_, dll_, settings_);
        return DownloadWdMpisp(context);
    }
};

TEST_F(WdMpisp, RamMustReadBackAsWrittenAndTheDataBlocksAreDumped) {
    settings_.dumpFolder = (dir_.path() / "dump").string();
    // A single mode repeats for every check. RunStep, unlike Run, does not put the defaults back,
    // so the mode stays until the test changes it.
    fake_.modes = {1};
    ASSERT_TRUE(RunStep()) << int(record_->subCode);
    // One dump file per data block, numbered from 0 to 6 and named after the port, which is 0 in a
    // fresh record.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(std::filesystem::exists(dir_.path() / "dump" / ("Port0_WD_MPISP_Data" + std::to_string(i) + ".bin")))
            << i;

    fake_.ramValue = 0x00;   // the write went nowhere
    EXPECT_FALSE(RunStep());
    EXPECT_EQ(record_->subCode, 0x3B);
    EXPECT_EQ(record_->apiCode, 0x29);
    // The RAM check comes before the data blocks are read: a drive that did not take the image is
    // not asked for them.
    EXPECT_EQ(fake_.counts["VtlNVMePassThrough"], 0);

    fake_.ramValue = 0x5A;
    // The RAM is right again but the drive reports ROM mode, so the step gets past the RAM check
    // and fails on the mode, with the sub code 0x05 the normal MPISP step also uses.
    fake_.modes = {0};
    EXPECT_FALSE(RunStep());
    EXPECT_EQ(record_->subCode, 0x05);
}

TEST_F(NormalFlow, OnlyADriveRunningFirmwareIsForcedBackToItsRom) {
    const struct {
        int drive;
        // Whether the download has to bring the drive back to its ROM first. A drive already in
        // ROM must not pay for that wait.
        bool waited;
    } cases[] = {{0, false}, {1, true}, {2, true}};   // ROM, RDT firmware, ISP
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        UseDrive(c.drive);
        FlowContext context(*record_, dll_, settings_);
        std::vector<std::uint8_t> image(20000, 0xA5);
        const std::uint32_t before = clock_.TickCount();
        ASSERT_TRUE(DownloadMPISPBySmallPacket(context, image.data(), image.size(), 16384));
        // The clock is a fake one, so the wait passes at once and can be measured exactly. The
        // unsigned subtraction stays right even if the tick count wraps.
        EXPECT_EQ(clock_.TickCount() - before >= 3000, c.waited);
        std::array<std::uint8_t, 2048> id{};
        ASSERT_EQ(ports_[static_cast<std::size_t>(c.drive)].ReadFlashId(id, 0), 0);
        // Whatever the drive ran before, it ends in the MPISP, so the wait is the only difference
        // between the rows.
        EXPECT_EQ(id[4], kRunModeMpisp);
    }
    // An image longer than the MPISP area is refused before anything is sent.
    FlowContext context(*record_, dll_, settings_);
    // One byte over the limit, the smallest size that has to be refused.
    std::vector<std::uint8_t> tooLong(kMpispImageBytes + 1, 0);
    EXPECT_FALSE(DownloadMPISPBySmallPacket(context, tooLong.data(), tooLong.size(), 16384));
    EXPECT_EQ(record_->subCode, 0x04);
}

}  // namespace
}  // namespace fabtool::engine
