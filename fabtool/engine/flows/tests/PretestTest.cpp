// The pretest against a recording library: which exports run for which options, in order, the
// codes of each failing step, and the bounds on what the sequence copies out of the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Pretest.h"
#include "TempDir.h"

namespace fabtool::engine {
namespace {

// What the recording library does: the calls in order, the one export that fails, and the
// answers of the exports whose output the sequence reads.
struct FakeLibrary {
    std::vector<std::string> calls;
    // Name of the one export that answers 0. Record compares it on each call, so an export that
    // runs several times in a sequence fails at its first call, and its later calls are not
    // reached if the pretest stops there.
    std::string failing;
    std::uint8_t dumpFlags = 0;
    // Written to bytes 16 and 17 of the drive information. The default 0x0F passes the
    // flash-configuration check for both maps, while 0x07 in either one fails it.
    std::uint8_t channelMap = 0x0F, ceMap = 0x0F;
    const char* romText = "4810ROM:SVN00350";
    // CheckRdtReport copies exactly four bytes from here, so a replacement must have at least four
    // readable bytes.
    const char* rdtRecord = "RDT@";
    std::vector<std::uint8_t> rdtModes;   // byte 0 of the record buffer at each RDT check
    std::uint8_t rdtFinished = 1;
    // Handed out low byte first in bytes 10 and 11 of the record.
    std::uint16_t rdtErrors = 0;
    // Run copies this flag and the next into the pretest state before each run. They live here
    // because the table cases can reach the fake but not the state.
    bool workerRdtFromSysBlocks = false;   // the worker's RDT flags as the run left them
    bool workerKeepRdt = false;
    bool mpInfoSaysRdt = false;      // the MP information read from flash names RDT firmware
    bool rdtInSysBlocks = true;      // step <5> finds a record in the dump
    std::uint8_t flashIdByte48 = 0x9B;
};
// The exports are plain function pointers and cannot carry a fixture with them, so the fakes find
// their data through this pointer. SetUp points it at the fixture's own FakeLibrary and TearDown
// clears it. A fake called outside that span would dereference null.
FakeLibrary* g_fake = nullptr;

// Logs the call first and answers afterwards, so a call that fails is still in the list. The tests
// that look at the last call to find where a sequence ended depend on this.
std::uint8_t Record(const char* name) {
    g_fake->calls.emplace_back(name);
    return g_fake->failing == name ? 0 : 1;
}

// The export's name is a template argument, so each export gets a Call function of its own that
// knows what to record without any argument telling it.
template <const char* Name, typename F>
struct Fake;
// Takes the return and argument types apart from the member's own function-pointer type. A changed
// export signature is therefore followed without touching the fakes made this way.
template <const char* Name, typename R, typename... A>
struct Fake<Name, R (*)(A...)> {
    // The arguments are ignored and no output buffer is written. An export whose output the
    // sequence reads needs a fake written by hand, as the four below are.
    static R Call(A...) { return static_cast<R>(Record(Name)); }
};

// A string literal cannot be a template argument, but a constexpr array with static storage can,
// so each name first gets an array. FAKE refers to that array, so a name used there without its
// FAKE_NAME line does not compile.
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
FAKE_NAME(VtlPtestChangeId)
FAKE_NAME(VTLPtestRdRetryTab)
FAKE_NAME(VTLPtestShallowEraseFix)
FAKE_NAME(VtlPtestDistinguishGrade)

std::uint8_t ReadRomVersion(DriveRef, std::uint8_t* text, std::uint32_t, std::uint8_t*, std::uint8_t*) {
    // The text is written whether or not the call is set to fail. The case with an unknown ROM
    // uses this with a successful answer, so the text itself is what gets rejected.
    std::strcpy(reinterpret_cast<char*>(text), g_fake->romText);
    return Record("VtlPtestReadRomVersion");
}
// Only the flags are filled in. The dump buffers stay as the sequence passed them, so these tests
// steer what was found in the dump through dumpFlags alone.
std::uint8_t DumpSysBlock(DriveRef, std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*,
                          std::uint8_t* flags, std::uint8_t*) {
    *flags = g_fake->dumpFlags;
    return Record("VtlPtestDumpSysBlock");
}
// Touches bytes 16 and 17 and nothing else. Geometry stays unset, which the write-speed test
// counts on, and a test that needs byte 208 installs its own function.
std::uint8_t ReadDriveInfo(DriveRef, std::uint8_t* info, std::uint32_t, std::uint8_t*) {
    info[16] = g_fake->channelMap;
    info[17] = g_fake->ceMap;
    return Record("VtlPtestReadDriveInfo");
}
std::uint8_t CheckRdtReport(DriveRef, std::uint8_t* rdt, std::uint8_t*, std::uint8_t*, void*, std::uint8_t*) {
    const std::uint8_t result = Record("VtlPtestCheckRDTReport");
    // Byte 0 is the mode on the way in and the first signature byte on the way out, so it has to
    // be saved before the copy below overwrites it with 'R'.
    g_fake->rdtModes.push_back(rdt[0]);
    // The record is delivered even when the answer is 0. That lets a test tell a failed call that
    // left a record from one that left none.
    std::memcpy(rdt, g_fake->rdtRecord, 4);
    rdt[8] = g_fake->rdtFinished;
    // With rdtErrors at 0x0410, byte 10 becomes 0x10 and byte 11 becomes 0x04. The test expects
    // the pretest to join them back into 0x0410.
    rdt[10] = static_cast<std::uint8_t>(g_fake->rdtErrors);
    rdt[11] = static_cast<std::uint8_t>(g_fake->rdtErrors >> 8);
    return result;
}

// Builds a fresh table on each call, so SetUp undoes whatever a test replaced or set to null.
// Exports not assigned here, such as the swap call, keep the struct's own default until a test
// installs one.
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
    FAKE(e, VtlPtestChangeId);
    FAKE(e, VTLPtestRdRetryTab);
    FAKE(e, VTLPtestShallowEraseFix);
    FAKE(e, VtlPtestDistinguishGrade);
    e.dll_VtlPtestReadRomVersion = &ReadRomVersion;
    e.dll_VtlPtestDumpSysBlock = &DumpSysBlock;
    e.dll_VtlPtestReadDriveInfo = &ReadDriveInfo;
    e.dll_VtlPtestCheckRDTReport = &CheckRdtReport;
    return e;
}

// Stores a 32-bit value low byte first at byte 4 * word of the drive-setting table. SetWord(r, 48,
// 0x04) writes 04 00 00 00 to bytes 192 to 195. The word index is not checked against the table's
// size.
void SetWord(PortRunRecord& r, std::size_t word, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) r.driveSettingTable[4 * word + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Holds everything one pretest run needs. A test changes the members after SetUp, calls Run, and
// then reads the codes in the record, the recorded calls and the state.
class Pretest : public ::testing::Test {
protected:
    // Besides the call gtest makes before each test, the tests call this by hand between table
    // cases. Anything a case can change must therefore be reset here, or it leaks into the next
    // case.
    void SetUp() override {
        fake_ = FakeLibrary{};
        dll_ = RecordingLibrary();
        settings_ = PretestSettings{};
        state_ = PretestState{};
        services_ = PretestServices{};
        trace_.clear();
        dumps_.clear();
        stopAfter_ = -1;
        g_fake = &fake_;
        // A new record rather than a cleared one, so the codes, option fields, tables and buffers
        // of the previous case are gone. Pointers taken from the old record's buffers are invalid
        // after this line.
        record_ = std::make_unique<PortRunRecord>();
        auto sizes = PortBufferSizesFor(0, 0);
        ASSERT_TRUE(sizes.ok());
        ASSERT_TRUE(record_->buffers.Allocate(*sizes, SystemBufferAllocator()));
        // A pretest run on known flash: erase and original scans configured, training fixed.
        record_->doPretest = 1;
        SetWord(*record_, 13, 64);
        SetWord(*record_, 15, 64);
        // With 1 here the sequence leaves out VtlPtestTranAdj. The case that turns training on
        // writes 0 and finds that call right after VtlPtestTranRTC.
        SetWord(*record_, 21, 1);
        // The low byte of word 128 decides the order of the scans: 0x2C has the erase scan first,
        // 0x45 has the original scan first. The ID-change test also uses this value to see whether
        // the table was overwritten.
        SetWord(*record_, 128, 0x2C);
    }
    void TearDown() override { g_fake = nullptr; }

    // Clears the calls, wires the services and starts the pretest. The services assigned here
    // replace whatever a test put in them, while others, such as writeRdtReport or
    // classifyRdtResult, keep the test's function. Trace lines and dumps are cleared only by
    // SetUp.
    bool Run() {
        fake_.calls.clear();
        services_.trace = [&](std::string_view line) { trace_.emplace_back(line); };
        services_.dump = [&](const char* name, const std::uint8_t*, std::size_t size) { dumps_[name] = size; };
        // The stop depends on how many calls were recorded, the worker's own reads included, so a
        // test can place it without threads or timing. A negative stopAfter_ means no stop.
        services_.stopRequested = [&] { return stopAfter_ >= 0 && int(fake_.calls.size()) >= stopAfter_; };
        state_.rdtFromSysBlocks = fake_.workerRdtFromSysBlocks;
        state_.keepRdtFromSysBlocks = fake_.workerKeepRdt;
        // The worker's own reads, recorded among the library's calls so their place shows.
        services_.readFlashId = [&](std::uint8_t* out, std::size_t) {
            fake_.calls.emplace_back("ReadFlashId");
            // Fills bytes 48 to 53 with six ascending values. Starting from 0x40 they are 0x40 to
            // 0x45, so a byte that lands in the wrong table word shows up.
            for (std::size_t i = 0; i < 6; ++i) out[48 + i] = static_cast<std::uint8_t>(fake_.flashIdByte48 + i);
            return true;
        };
        services_.readMpInfoFromFlash = [&](std::uint8_t* out, std::size_t size) {
            fake_.calls.emplace_back("ReadMpInfoFromFlash");
            // Without mpInfoSaysRdt the buffer is left as it was and the read still succeeds. The
            // size test keeps the three tag bytes, which start at offset 0x13C4, inside the
            // buffer.
            if (fake_.mpInfoSaysRdt && size > 0x13C0 + 16) std::memcpy(out + 0x13C0 + 4, "RDT", 3);
            return true;
        };
        services_.readRdtFromSysBlocks = [&](std::uint8_t) {
            fake_.calls.emplace_back("CheckISPReadRDTResultForRefRDTBad");
            if (!fake_.rdtInSysBlocks) {
                // This service reports its reason itself: it sets the sub code and returns false.
                // The gated case without a record expects exactly this 0x2B, with API code 0.
                record_->subCode = 0x2B;
                return false;
            }
            // The record goes into the port's own RdtWork buffer, the same one a test fills by
            // hand to plant an old signature.
            std::uint8_t* rdt = record_->buffers.Get(PortBuffer::RdtWork);
            std::memcpy(rdt, "RDT@", 4);
            rdt[8] = 1;   // step <5> takes only a finished record
            return true;
        };
        return DllDoPretest(dll_, *record_, settings_, services_, state_);
    }

    FakeLibrary fake_;
    TestLibraryExports dll_ = RecordingLibrary();
    std::unique_ptr<PortRunRecord> record_;
    PretestSettings settings_;
    PretestServices services_;
    // Outlives Run, so a test can ask afterwards how far the pretest got, for example whether the
    // erase scan was done.
    PretestState state_;
    std::vector<std::string> trace_;
    std::map<std::string, std::size_t> dumps_;
    int stopAfter_ = -1;
};

// The calls of a default run up to the scans, with the worker's MP information read in its place.
// Most expected sequences start from this list, so a change to the early steps is made here once.
// The VtlPtestReadDriveInfo entry belongs to the flash-configuration check and drops out when that
// check is skipped.
const std::vector<std::string> kHead = {"VtlPtestReadRomVersion", "VtlPtestChkGPIOSetting", "VtlPtestDumpSysBlock",
                                        "ReadMpInfoFromFlash", "VtlPtestRefRTLastBad", "VtlPtestSramTest", "VtlPtestFlashConnectivityTest",
                                        "VtlPtestSetChCeMap", "VtlPtestTranDriveSettingTableToParamTable",
                                        "VtlPtestSetCardMode", "VtlPtestReadDriveInfo", "VtlPtestTranRTC"};

// The first list is taken by value and extended as a copy, so kHead can be passed in and stays
// unchanged.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// kHead with calls put in before the named one.
std::vector<std::string> HeadWith(const std::string& before, const std::vector<std::string>& calls) {
    std::vector<std::string> head = kHead;
    // The calls go in before the first match. A name that is not in kHead gives the end position,
    // which would append the calls instead of reporting the mistake.
    head.insert(std::find(head.begin(), head.end(), before), calls.begin(), calls.end());
    return head;
}

// Copies the 13 characters without a terminating zero. The Hynix cases that expect the retry-table
// call need it, because an ISP package without the tag ends the pretest with sub code 0x4A.
void PutRrtTag(PortRunRecord& r) { std::memcpy(r.ispPackageImage.data() + 0x11C, "HYNIX_RRT_TAG", 13); }

// Compares the complete list of calls for each option set. An extra call, a missing one or two in
// the wrong order fails the case even if the pretest itself passes.
TEST_F(Pretest, OptionSetsGiveTheirSequencesOfExports) {
    // What follows kHead in a full pretest. Each scan is followed by a bitmap and a count, then
    // come the total count and bitmap, the system blocks, the address table and the capacity.
    const std::vector<std::string> scansAndTables = {
        "VtlPtestScanEraseBadBlock", "VtlPtestGenBadBlockBitMap", "VtlPtestCalBadBlockCnt",
        "VtlPtestScanOrgBadBlock", "VtlPtestGenBadBlockBitMap", "VtlPtestCalBadBlockCnt",
        "VtlPtestCalBadBlockCnt", "VtlPtestGenBadBlockBitMap", "VtlPtestSetSystemBlockAndBoundaryBlock",
        "VtlPtestGenDiffAddrTable", "VtlPtestSetDiskCapacity"};
    const struct {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to plain function pointers.
        // They get the objects as arguments because SetUp has rebuilt the record by the time they
        // run.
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
             // Two independent changes in one case: the skipped check removes
             // VtlPtestReadDriveInfo before VtlPtestTranRTC, and word 21 at 0 adds VtlPtestTranAdj
             // after it.
             r.skipFlashConfigCheck = 1;
             SetWord(r, 21, 0);
         },
         Join({"VtlPtestReadRomVersion", "VtlPtestChkGPIOSetting", "VtlPtestDumpSysBlock", "ReadMpInfoFromFlash",
               "VtlPtestRefRTLastBad", "VtlPtestSramTest", "VtlPtestFlashConnectivityTest", "VtlPtestSetChCeMap",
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
        {"RDT check: the drive-information flags are read before the GPIO check",
         [](PortRunRecord& r, PretestSettings&, FakeLibrary&) {
             r.checkRdtResult = 1;
             r.doPretest = 0;
         },
         Join(HeadWith("VtlPtestChkGPIOSetting", {"VtlPtestReadDriveInfo"}), {"VtlPtestCheckRDTReport"}), true},
        {"ID change asked for by the drive-setting table",
         [](PortRunRecord& r, PretestSettings&, FakeLibrary&) {
             // The flash ID is read twice, before and after the change.
             SetWord(r, 48, 0x04);
             r.doPretest = 0;
         },
         HeadWith("VtlPtestDumpSysBlock", {"ReadFlashId", "VtlPtestChangeId", "ReadFlashId"}), true},
        {"RDT record taken from the system blocks: no RDT check on the drive",
         [](PortRunRecord& r, PretestSettings&, FakeLibrary& f) {
             f.workerRdtFromSysBlocks = true;
             r.checkRdtResult = 1;
             r.doPretest = 0;
         },
         HeadWith("VtlPtestRefRTLastBad", {"CheckISPReadRDTResultForRefRDTBad"}), true},
        {"drive still on its RDT firmware: its own record is checked",
         [](PortRunRecord& r, PretestSettings&, FakeLibrary& f) {
             f.workerRdtFromSysBlocks = true;
             // This outweighs the worker's flag. The expected list has no read from the system
             // blocks, and the check on the drive is back.
             f.mpInfoSaysRdt = true;
             r.checkRdtResult = 1;
             r.doPretest = 0;
         },
         Join(kHead, {"VtlPtestCheckRDTReport"}), true},
        {"kept record missing from the system blocks: the drive's record is checked",
         [](PortRunRecord& r, PretestSettings&, FakeLibrary& f) {
             f.workerKeepRdt = true;
             // Here the missing record is not the end of the run: the check on the drive takes
             // over. The gated case for a missing record, which does not ask to keep the result,
             // fails with 0x2B instead.
             f.rdtInSysBlocks = false;
             r.keepRdtResult = 1;
             r.doPretest = 0;
         },
         Join(HeadWith("VtlPtestRefRTLastBad", {"CheckISPReadRDTResultForRefRDTBad"}), {"VtlPtestCheckRDTReport"}),
         true},
        {"Hynix V6: the retry table after the flash-configuration check",
         [](PortRunRecord& r, PretestSettings& s, FakeLibrary&) {
             s.flashPartName = "H25QFT8 Hynix V6 512Gb";
             PutRrtTag(r);
         },
         Join(HeadWith("VtlPtestTranRTC", {"VTLPtestRdRetryTab"}), scansAndTables), true},
        {"Hynix V6 with RDT firmware and no retry option: no retry table",
         [](PortRunRecord& r, PretestSettings& s, FakeLibrary&) {
             s.flashPartName = "H25QFT8 Hynix V6 512Gb";
             // The tag is deliberately not put into the package. The case passes, so with these
             // options the tag is not demanded either.
             r.programRdt = 1;
         },
         Join(kHead, scansAndTables), true},
        {"grade check only ends after the grade check",
         [](PortRunRecord& r, PretestSettings& s, FakeLibrary&) {
             s.flashPartName = "MT29F B16A 256Gb";
             r.onlyCheckB1xSameGrade = 1;
         },
         Join(kHead, {"VtlPtestDistinguishGrade", "VtlPtestReadDriveInfo"}), true},
        {"B16 with shallow-erase check: the fix before the scans",
         [](PortRunRecord& r, PretestSettings& s, FakeLibrary&) {
             s.flashPartName = "MT29F B16A 256Gb";
             r.shallowEraseCheck = 1;
         },
         Join(Join(kHead, {"VTLPtestShallowEraseFix"}), scansAndTables), true},
        {"RDT-keeping pretest: the record is read quietly, graded, then checked",
         [](PortRunRecord& r, PretestSettings& s, FakeLibrary&) {
             r.pretestOption = 3;
             // With programRdt set the check runs three times. The grading cases near the end use
             // option 3 with keepRdtResult instead and expect two checks.
             r.programRdt = 1;
             r.doPretest = 0;
             s.enableProductLevel = true;
         },
         Join(HeadWith("VtlPtestChkGPIOSetting", {"VtlPtestReadDriveInfo"}),
              {"VtlPtestCheckRDTReport", "VtlPtestCheckRDTReport", "VtlPtestCheckRDTReport"}),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Must come after SetUp, which would otherwise wipe out the case's options.
        c.set(*record_, settings_, fake_);
        // The sub code is printed as an int because gtest's stream would show a std::uint8_t as a
        // character.
        EXPECT_EQ(Run(), c.passed) << int(record_->subCode);
        EXPECT_EQ(fake_.calls, c.calls);
    }
}

// Makes one export fail at a time and checks that its codes reach the record.
// VtlPtestGenBadBlockBitMap fails at its first call, the one after the erase scan, so its codes
// here are those of that place and say nothing about the later calls.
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
        // The fake exports write no status, so the two bytes are planted before the run. They must
        // arrive unchanged as libraryCode and librarySubCode.
        record_->buffers.statusBlock()[0] = 0x31;
        record_->buffers.statusBlock()[1] = 0x07;
        EXPECT_FALSE(Run());
        EXPECT_EQ(fake_.calls.back(), c.step) << "the pretest ends at the failed step";
        // Major code 0x30 marks a failed step of the sequence. A bad verdict on the RDT record
        // gives 0x31 and a requested stop gives 0xF0.
        EXPECT_EQ(record_->majorCode, 0x30);
        EXPECT_EQ(record_->subCode, c.sub);
        EXPECT_EQ(record_->apiCode, c.api);
        EXPECT_EQ(record_->libraryCode, 0x31) << "the library's own bytes travel with the port";
        EXPECT_EQ(record_->librarySubCode, 0x07);
    }
}

// These failures come from judging answers, since every export here succeeds. The first case has
// both maps wrong and expects 0x29, which fixes the order of the two checks. An unknown ROM text
// shares sub code 0x23 with a failed version read.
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
    // The default text names a different ROM, so it is replaced here. The values below belong to
    // this text, and the byte in the MP information record shows that the result is stored there
    // too.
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
        // A failed call alone does not decide the verdict. With the signature present the record
        // still passes, and without it the failure gives 0x20. A call that succeeds but brings no
        // signature gives 0x2C, so the two causes stay apart.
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
        record_->checkRdtResult = 1;
        record_->doPretest = 0;
        fake_.failing = c.callFails ? "VtlPtestCheckRDTReport" : "";
        fake_.rdtRecord = c.record;
        fake_.rdtFinished = c.finished;
        fake_.rdtErrors = c.errors;
        EXPECT_EQ(Run(), c.passed);
        if (!c.passed) {
            // These are verdicts on the drive's RDT result, so the major code is 0x31 and not the
            // 0x30 of the other steps.
            EXPECT_EQ(record_->majorCode, 0x31);
            EXPECT_EQ(record_->subCode, c.sub);
        }
        if (c.sub == 0x21) {
            EXPECT_EQ(record_->rdtErrorWord, 0x0410);
        }
        // Without KeepRDTResult the record is read and its save blocks freed, never erased
        // unread: an erase leaves nothing to judge.
        ASSERT_EQ(fake_.rdtModes.size(), 1u);
        // Mode 2 is what the pretest wrote into byte 0 before the call. The grading test below
        // rules out mode 1, the erasing one, for a record that is to be kept.
        EXPECT_EQ(fake_.rdtModes[0], 2);
    }
    // A signature left in the buffer by an earlier read does not pass a call that read nothing.
    SetUp();
    record_->keepRdtResult = 1;
    record_->doPretest = 0;
    std::memcpy(record_->buffers.Get(PortBuffer::RdtWork), "RDT@", 4);
    // This replacement writes nothing and answers 0, so the planted signature would survive unless
    // the pretest clears the buffer before the call. The expected 0x20 is the code of a failed
    // call without a record.
    dll_.dll_VtlPtestCheckRDTReport = [](DriveRef, std::uint8_t*, std::uint8_t*, std::uint8_t*, void*,
                                         std::uint8_t*) -> std::uint8_t { return 0; };
    EXPECT_FALSE(Run());
    EXPECT_EQ(record_->subCode, 0x20);

    // A drive run again after an MP run whose erase scan took its RDT save blocks: with the
    // information restore on, the check runs although step <5> took the record from the system
    // blocks, finds no save block, and that record passes it.
    SetUp();
    record_->keepRdtResult = 1;
    record_->doPretest = 0;
    settings_.enableRestoreInfo = true;
    // This is what separates the run from the one above: the check answers 0 in both, but here a
    // good record was taken from the system blocks earlier in the same run.
    fake_.workerRdtFromSysBlocks = true;
    dll_.dll_VtlPtestCheckRDTReport = [](DriveRef, std::uint8_t*, std::uint8_t*, std::uint8_t*, void*,
                                         std::uint8_t*) -> std::uint8_t { return 0; };
    EXPECT_TRUE(Run()) << int(record_->subCode);
    EXPECT_EQ(record_->subCode, 0);
}

// The restore needs both a dump that found something and an erase scan that has run. The three
// parts check a restore in full, one without the MP information, and a failure too early for any
// restore.
TEST_F(Pretest, AFailureAfterTheEraseRestoresWhatTheDumpHeld) {
    settings_.enableRestoreInfo = true;
    fake_.dumpFlags = 0x01;
    // This step comes after the scans, so the erase has already happened when it fails.
    fake_.failing = "VtlPtestGenDiffAddrTable";
    record_->mpInfoReadBackValid = true;   // the flow read the drive's MP information
    EXPECT_FALSE(Run());
    EXPECT_TRUE(state_.sysBlockDumped);
    EXPECT_TRUE(state_.eraseScanDone);
    // The last four calls are the failed step followed by the three writes, in that order. The
    // write-back thus starts only after the failure and leaves the step's own codes in place.
    const std::vector<std::string> tail(fake_.calls.end() - 4, fake_.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"VtlPtestGenDiffAddrTable", "VtlPtestSaveInfoBlockOnly",
                                              "VtlPtestWriteMpInfo", "VtlPtestSaveOriRdtResult"}));
    EXPECT_EQ(record_->subCode, 0x14) << "the restore's results change nothing";
    // MP information this run did not read from this drive is never written to it.
    SetUp();
    settings_.enableRestoreInfo = true;
    fake_.dumpFlags = 0x01;
    fake_.failing = "VtlPtestGenDiffAddrTable";
    record_->mpInfoReadBackValid = false;
    EXPECT_FALSE(Run());
    const std::vector<std::string> unread(fake_.calls.end() - 3, fake_.calls.end());
    EXPECT_EQ(unread, (std::vector<std::string>{"VtlPtestGenDiffAddrTable", "VtlPtestSaveInfoBlockOnly",
                                                "VtlPtestSaveOriRdtResult"}));
    // Before any erase nothing is written back.
    SetUp();
    settings_.enableRestoreInfo = true;
    fake_.dumpFlags = 0x01;
    // The SRAM test belongs to the opening steps, ahead of the scans. It must be the last call,
    // because a write-back now would touch a drive that has lost nothing.
    fake_.failing = "VtlPtestSramTest";
    EXPECT_FALSE(Run());
    EXPECT_EQ(fake_.calls.back(), "VtlPtestSramTest");
}

TEST_F(Pretest, StopsAndMissingExportsEndThePretestCleanly) {
    // The sixth recorded call is the SRAM test, counting the MP information read. The stop is
    // therefore already requested while the connectivity test runs as the seventh, and the pretest
    // notices it after that call.
    stopAfter_ = 6;   // after the connectivity test
    EXPECT_FALSE(Run());
    EXPECT_EQ(fake_.calls.back(), "VtlPtestFlashConnectivityTest");
    EXPECT_EQ(record_->majorCode, 0xF0);
    EXPECT_EQ(record_->subCode, 0x90);

    SetUp();
    // A missing export must give the same codes as one that fails, 0x07 and 0x06 here, and must
    // not be called through the null pointer.
    dll_.dll_VtlPtestSramTest = nullptr;
    EXPECT_FALSE(Run());
    EXPECT_EQ(record_->subCode, 0x07);
    EXPECT_EQ(record_->apiCode, 0x06);

    // Swap mode with its file missing, or without the export, fails with a code.
    SetUp();
    settings_.swapMode = true;
    settings_.toolFolder = "/nonexistent-tool-folder/";
    EXPECT_FALSE(Run());
    // Only a non-zero code is asked for here. SwapModeFailuresCarryASubCode pins the exact value
    // for each cause.
    EXPECT_NE(record_->subCode, 0);
    EXPECT_TRUE(fake_.calls.empty());
}

// Trace lines carry their indentation, step number and CR LF, so tools that read the log see a
// fixed format. dumps_ keeps the last size for each name, and at() throws, failing the test, if a
// dump was not made.
TEST_F(Pretest, TraceLinesAndDumpsOfAPass) {
    EXPECT_TRUE(Run());
    ASSERT_FALSE(trace_.empty());
    EXPECT_EQ(trace_.front(), "       <1>VtlPtestReadRomVersion()\r\n");
    EXPECT_EQ(trace_.back(), "       <31>VtlPtestSetDiskCapacity()\r\n");
    EXPECT_EQ(dumps_.at("TotalBadBlockStatusBuf.bin"), 262144u);
    EXPECT_EQ(dumps_.at("upParamTableBuf_FromDriveSettingTable.bin"), 1024u);
}

// Covers steps that run only with certain options or part names. The API code is 0 in the two
// cases where no export is at fault: the missing tag and the missing record.
TEST_F(Pretest, GatedStepsFailWithTheirCodes) {
    const struct {
        const char* name;
        void (*set)(PortRunRecord&, PretestSettings&, FakeLibrary&, TestLibraryExports&);
        std::uint8_t major, sub, api;
    } cases[] = {
        {"shallow erase",
         [](PortRunRecord& r, PretestSettings& s, FakeLibrary& f, TestLibraryExports&) {
             s.flashPartName = "MT29F B16A";
             r.shallowEraseCheck = 1;
             f.failing = "VTLPtestShallowEraseFix";
         },
         0x30, 0x34, 0x23},
        {"grade read",
         [](PortRunRecord& r, PretestSettings& s, FakeLibrary& f, TestLibraryExports&) {
             s.flashPartName = "MT29F B16A";
             r.checkB1xMix = 1;
             f.failing = "VtlPtestDistinguishGrade";
         },
         0x30, 0x38, 0x27},
        {"retry table neither from the drive nor from the tool folder",
         [](PortRunRecord& r, PretestSettings& s, FakeLibrary& f, TestLibraryExports&) {
             // Both sources have to be closed for this failure. The export is set to fail and the
             // folder does not exist, while the tag is present so that the earlier 0x4A does not
             // hide the result.
             s.flashPartName = "Hynix V7";
             s.toolFolder = "/nonexistent-tool-folder/";
             PutRrtTag(r);
             f.failing = "VTLPtestRdRetryTab";
         },
         0x30, 0x48, 0x3B},
        {"ISP package without the retry-table tag",
         [](PortRunRecord&, PretestSettings& s, FakeLibrary&, TestLibraryExports&) { s.flashPartName = "Hynix V7"; },
         0x30, 0x4A, 0x00},
        {"program-time step",
         [](PortRunRecord& r, PretestSettings& s, FakeLibrary& f, TestLibraryExports&) {
             r.testWritePerformance = 1;
             s.writePerformanceBoxChecked = true;
             f.failing = "VtlPtestChkProgTime";
         },
         0x30, 0x32, 0x22},
        {"edition without its count export",
         [](PortRunRecord&, PretestSettings& s, FakeLibrary&, TestLibraryExports&) { s.edition = true; }, 0x30, 0x0F,
         0x3A},
        {"no RDT record in the system blocks",
         [](PortRunRecord&, PretestSettings&, FakeLibrary& f, TestLibraryExports&) {
             f.workerRdtFromSysBlocks = true;
             f.rdtInSysBlocks = false;
         },
         0x30, 0x2B, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.set(*record_, settings_, fake_, dll_);
        EXPECT_FALSE(Run());
        EXPECT_EQ(record_->majorCode, c.major);
        EXPECT_EQ(record_->subCode, c.sub);
        EXPECT_EQ(record_->apiCode, c.api);
    }
}

// Write speed per die from the program times the library left: a die without a time keeps its
// entry and fails nothing; one below the limit fails the port, after every entry is computed.
TEST_F(Pretest, WriteSpeedsAreComputedPerDieAndJudged) {
    // Copies the time as a raw 32-bit value to the die's entry, in the byte order of the machine
    // running the test.
    auto put = [&](std::size_t index, std::uint32_t micros) {
        std::memcpy(record_->programTimeTable.data() + 4 * index, &micros, 4);
    };
    const struct {
        const char* name;
        std::uint32_t slowest;
        bool passed;
    } cases[] = {{"every die fast enough", 60000, true}, {"one die too slow", 100000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        record_->testWritePerformance = 1;
        settings_.writePerformanceBoxChecked = true;
        record_->doPretest = 0;
        CopyText(record_->writePerfLimitText, "150");
        put(0, 60000);      // 12 MB blocks (the drive information gives no geometry): 200 MB/s
        // The speed is 12,000,000 divided by the time. 60,000 gives 200 and passes, 100,000 gives
        // 120 and falls below the limit of 150.
        put(5, c.slowest);
        // This gives exactly 150, the limit itself, and still passes in the first case. Its index
        // lies behind the slow die, so the second case also shows that the loop does not end at
        // the first bad one.
        put(9, 80000);
        // A value no computation would give, so any write to the entry of a die without a time is
        // noticed.
        record_->writePerfTable[1] = -7;   // no time: left as it was
        EXPECT_EQ(Run(), c.passed);
        EXPECT_EQ(record_->writePerfTable[0], 200);
        EXPECT_EQ(record_->writePerfTable[1], -7);
        EXPECT_EQ(record_->writePerfTable[5], static_cast<std::int32_t>(12000000 / c.slowest));
        EXPECT_EQ(record_->writePerfTable[9], 150) << "computed also after a failing die";
        if (!c.passed) {
            EXPECT_EQ(record_->subCode, 0x33);
        }
    }
}

// Swap mode replaces the sequence with one call; whatever keeps it from passing fails the port
// with a sub code of its own, never sub 0.
TEST_F(Pretest, SwapModeFailuresCarryASubCode) {
    TempDir tool;
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before any run opens it.
    std::ofstream(tool.path() / "ParamTable.bin", std::ios::binary) << std::string(4096, '\x11');
    const struct {
        const char* name;
        bool exported;
        std::uint8_t answer;
        bool passed;
    } cases[] = {{"swapped", true, 1, true}, {"the call fails", true, 0, false}, {"no such export", false, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        settings_.swapMode = true;
        // Joining with an empty component leaves a separator at the end, the form toolFolder has
        // in the other tests.
        settings_.toolFolder = (tool.path() / "").string();
        // Static, so that the lambda below can use it without a capture and still convert to a
        // function pointer. Its initialiser runs only once, which is why each case assigns its
        // answer on the next line.
        static std::uint8_t answer = 0;
        answer = c.answer;
        if (c.exported) {
            dll_.dll_VtlPtestSwapParamTabInfoBlock = [](DriveRef, std::uint8_t*, std::uint16_t*, std::uint8_t* file,
                                                        std::uint32_t, std::uint8_t*) -> std::uint8_t {
                // The call succeeds only if the file's content reached it, so a pass also proves
                // that ParamTable.bin was read.
                return file[0] == 0x11 ? answer : 0;
            };
        }
        EXPECT_EQ(Run(), c.passed);
        // The swap function does not record itself, so any entry here would come from the normal
        // sequence.
        EXPECT_TRUE(fake_.calls.empty()) << "nothing of the normal sequence runs";
        if (!c.passed) {
            EXPECT_EQ(record_->subCode, 0xFF);
        }
    }
}

TEST_F(Pretest, TheIdChangeTakesTheFlashIdIntoTheTable) {
    SetWord(*record_, 48, 0x04);
    fake_.flashIdByte48 = 0x40;
    EXPECT_TRUE(Run());
    // Each ID byte goes into the lowest byte of its own word: bytes 48 to 53 of the flash ID end
    // up in words 128 to 133.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(record_->driveSettingTable[4 * (128 + i)], 0x40 + i) << i;
    EXPECT_EQ(record_->driveSettingTable[4 * 143], 2);
    // A change the drive refuses leaves the table as it was, and the pretest goes on.
    SetUp();
    SetWord(*record_, 48, 0x04);
    // A refusal is not a failed step, so the run passes. The ID words and word 143 must change
    // together or not at all, since half a change would describe a flash the drive does not have.
    fake_.failing = "VtlPtestChangeId";
    EXPECT_TRUE(Run());
    EXPECT_EQ(record_->driveSettingTable[4 * 128], 0x2C);
    EXPECT_EQ(record_->driveSettingTable[4 * 143], 0);
}

TEST_F(Pretest, TheGpioFlagsFollowTheDriveInformation) {
    dll_.dll_VtlPtestReadDriveInfo = [](DriveRef, std::uint8_t* info, std::uint32_t, std::uint8_t*) -> std::uint8_t {
        // Both maps must be good, or the flash-configuration check would end the run before the
        // flags can be looked at.
        info[16] = info[17] = 0x0F;
        info[208] = 0x09;
        return 1;
    };
    // With this option the drive information is read ahead of the GPIO check, in time for byte 208
    // to reach word 27 of the drive-setting table.
    record_->checkRdtResult = 1;
    record_->doPretest = 0;
    EXPECT_TRUE(Run());
    EXPECT_EQ(record_->driveSettingTable[4 * 27], 0x09);
}

// A record taken from the system blocks, or read by the RDT check, is saved when the options
// ask for it, and graded for the product level.
TEST_F(Pretest, RdtRecordsAreSavedAndGraded) {
    TempDir tool;
    settings_.toolFolder = (tool.path() / "").string();
    settings_.autoSaveRdtResult = true;
    settings_.enableProductLevel = true;
    // The slash cannot be part of a file name, so the expected file has an underscore in its
    // place: SN/01 becomes SN_01_RDT.bin.
    CopyText(record_->portSerial, "SN/01");
    record_->pretestOption = 2;
    record_->doPretest = 0;
    fake_.workerRdtFromSysBlocks = true;
    int reports = 0;
    // Run leaves this service alone, so the counter sees each report. One run must write one
    // report of the full 163,840 bytes.
    services_.writeRdtReport = [&](const std::uint8_t* data, std::size_t size) {
        ++reports;
        EXPECT_EQ(size, 163840u);
        EXPECT_EQ(std::memcmp(data, "RDT@", 4), 0);
    };
    // Grades only kind 2 with 5, so the grade also proves that option 2 passes its own kind on.
    // The option 3 cases below do the same with kind 3 and grade 4.
    services_.classifyRdtResult = [](const std::uint8_t*, std::size_t, int kind) { return kind == 2 ? 5 : 0; };
    EXPECT_TRUE(Run());
    EXPECT_TRUE(state_.rdtFromSysBlocks);
    EXPECT_EQ(record_->rdtGrade, 5);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(std::memcmp(record_->rdtResult.data(), "RDT@", 4), 0);
    const auto saved = tool.path() / "RDT File" / "SN_01_RDT.bin";
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(std::filesystem::file_size(saved), 163840u);

    // The drive's own record read by the RDT check is saved the same way.
    SetUp();
    settings_.toolFolder = (tool.path() / "").string();
    settings_.autoSaveRdtResult = true;
    CopyText(record_->portSerial, "SN02");
    record_->keepRdtResult = 1;
    record_->doPretest = 0;
    EXPECT_TRUE(Run());
    EXPECT_TRUE(std::filesystem::exists(tool.path() / "RDT File" / "SN02_RDT.bin"));

    // The RDT-keeping pretest (option 3) grades the record the library's RDT check read, as its
    // own kind, and reads it for that without erasing the drive's save blocks (mode 1) before the
    // judged check. A record without the signature, or a read the library fails, leaves the grade
    // alone.
    const struct {
        const char* record;
        // The fake delivers a good record even then, so the answer of the call is what withholds
        // the grade. The judged check is more lenient and accepts a signed record after a failed
        // call.
        bool readFails;
        int grade;
    } gradeCases[] = {{"RDT@", false, 4}, {"XXXX", false, 0}, {"RDT@", true, 0}};
    for (const auto& c : gradeCases) {
        SCOPED_TRACE(std::string(c.record) + (c.readFails ? ", the read fails" : ""));
        SetUp();
        settings_.enableProductLevel = true;
        record_->pretestOption = 3;
        record_->keepRdtResult = 1;
        record_->doPretest = 0;
        fake_.rdtRecord = c.record;
        if (c.readFails) fake_.failing = "VtlPtestCheckRDTReport";
        services_.classifyRdtResult = [](const std::uint8_t*, std::size_t, int kind) { return kind == 3 ? 4 : 0; };
        // The result is not looked at, because the record without a signature fails the judged
        // check. Only the grade and the modes matter here.
        Run();
        EXPECT_EQ(record_->rdtGrade, c.grade);
        // One read for the grade and one for the verdict. The assertion also protects the two
        // index accesses below.
        ASSERT_EQ(fake_.rdtModes.size(), 2u);
        EXPECT_NE(fake_.rdtModes[0], 1) << "the grade's read erased the record";
        EXPECT_NE(fake_.rdtModes[1], 1) << "the kept record was erased";
    }
}

TEST_F(Pretest, TheRdtProgramTimesAreJudgedWhenAsked) {
    const struct {
        const char* name;
        int answer;   // -1: no judge wired
        bool passed;
    } cases[] = {{"within the limits", 1, true}, {"over a limit", 0, false}, {"nothing to judge with", -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        record_->checkRdtResult = 1;
        record_->checkTProg = 1;
        record_->doPretest = 0;
        // For -1 the service stays unset. A limit check that was asked for but cannot be made must
        // fail the port and not pass silently.
        if (c.answer >= 0) {
            const bool answer = c.answer == 1;
            services_.checkRdtProgramTime = [answer](const std::uint8_t*, std::size_t) { return answer; };
        }
        EXPECT_EQ(Run(), c.passed);
        if (!c.passed) {
            EXPECT_EQ(record_->majorCode, 0x31);
            EXPECT_EQ(record_->subCode, 0x41);
        }
    }
}

TEST_F(Pretest, AFailedCapacityStepWritesTheTooMuchBadReport) {
    TempDir tool;
    settings_.toolFolder = (tool.path() / "").string();
    CopyText(record_->portSerial, "SN03");
    // The port index and the serial both go into the report's name, giving
    // Port4_SN03_TooMuchBad.txt. The report comes on top of the step's own sub code 0x15 and does
    // not replace it.
    record_->portIndex = 4;
    fake_.failing = "VtlPtestSetDiskCapacity";
    EXPECT_FALSE(Run());
    EXPECT_EQ(record_->subCode, 0x15);
    EXPECT_TRUE(std::filesystem::exists(tool.path() / "Log File" / "Port4_SN03_TooMuchBad.txt"));
}

TEST_F(Pretest, TheVornickEditionKeepsListsTemplateAndCounts) {
    record_->vornickEdition = 1;
    settings_.vornick2 = true;
    record_->infoBlockSize = 4;
    std::memcpy(record_->infoTemplate.data(), "TMPL", 4);
    // Byte 64 is the start of group 1, and bit 0 is the first plane in it. The list at offset 8192
    // must then read count 1 followed by the entry 0, 1, 0, 0, in the layout the EditionLists test
    // spells out.
    record_->buffers.Get(PortBuffer::TotalBlockStatus)[64] = 0x01;   // one bad block the fake scans leave
    EXPECT_TRUE(Run());
    const std::uint8_t* lists = record_->buffers.Get(PortBuffer::EditionBadList);
    const std::uint8_t* copy = record_->buffers.Get(PortBuffer::EditionInfoCopy);
    EXPECT_EQ(std::vector<std::uint8_t>(lists + 8192, lists + 8200), (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(std::memcmp(copy, "TMPL", 4), 0);
}

// The list starts with a four-byte count, high byte first, followed by four-byte entries. An entry
// has the group in its second byte, quarter and word in the two halves of the third, and byte and
// bit in the two halves of the fourth. Group 1, quarter 1, word 1, byte 2, bit 3 gives 0, 1, 0x11,
// 0x23.
TEST(EditionLists, SetBitsBecomeAddressesWhileTheListHasRoom) {
    std::vector<std::uint8_t> status(256, 0), list(16, 0xEE);
    status[0] = 0x01;                 // group 0, quarter 0, word 0, byte 0, bit 0
    status[64 + 16 + 4 + 2] = 0x18;   // group 1, quarter 1, word 1, byte 2: bit 3 (bit 4 is not a plane)
    status[200] = 0x06;               // group 3, quarter 0, word 2, byte 0: bits 1 and 2
    PackBadBlockAddresses(status.data(), status.size(), list.data(), list.size());
    // The count covers every bad plane found, even those that do not fit. Sixteen bytes hold the
    // count and three entries, so bit 2 of the last byte is counted but has no entry. A reader
    // must not take the count as the number of entries present.
    const std::vector<std::uint8_t> expected = {0, 0, 0, 4,              // four set bits found
                                                0, 0, 0x00, 0x00,        // room for three entries only
                                                0, 1, 0x11, 0x23,
                                                0, 3, 0x02, 0x01};
    EXPECT_EQ(list, expected);
}

TEST(DumpBounds, FindIspRevOffsetNeverReadsPastTheDump) {
    std::vector<std::uint8_t> dump(kSystemDumpBytes, 0), page(1024, 0);
    page[0x43] = 32;   // 16 KB per step of the information page
    // 32 * 512 bytes is 16 KB, and four of these put the start at 65,536. The marker sits 3 KB
    // further on, and the result lies 64 KB behind the marker.
    page[0x76] = 4;    // the block starts at 64 KB
    std::memcpy(dump.data() + 65536 + 3 * 1024, "ISP Rev:", 8);
    EXPECT_EQ(FindIspRevOffset(dump.data(), dump.size(), page.data(), 1048576), 65536u + 3 * 1024 + 65536);
    // A start beyond the dump ends at its last 64 KB without a read.
    page[0x43] = 255;
    // 255 * 255 * 512 is 33,292,800, far beyond the 16,777,216 bytes of the dump. The start falls
    // back to 16,711,680, and the result is exactly the end of the dump.
    page[0x76] = 255;
    EXPECT_EQ(FindIspRevOffset(dump.data(), dump.size(), page.data(), 1048576), 16711680u + 65536);
    // A short dump bounds the search by its own size.
    std::vector<std::uint8_t> small(131072, 0);
    page[0x43] = 1;
    page[0x76] = 1;
    // The search limit of 1 GB is much larger than these 128 KB, so only the dump's own size can
    // hold the search back. The test asks for an upper bound, not for one exact offset.
    EXPECT_LE(FindIspRevOffset(small.data(), small.size(), page.data(), 1 << 30), small.size());
}

TEST(DumpBounds, TheFactoryStatusCopyStaysInTheTableAndTheDump) {
    // The table is 16 bytes longer than the size passed to the copy. Source bytes of 0xA5 against
    // a table of zeros make a write past that size visible.
    std::vector<std::uint8_t> dump(kSystemDumpBytes, 0xA5), table(262144 + 16, 0), param(1024, 0), page(1024, 0);
    param[0x32] = 0xFF;   // 65,535 FBlocks ask for about 4 MB
    param[0x33] = 0xFF;
    // The unit comes from the parameter table here, not from the information page as in the search
    // above. 32 * 4 * 512 puts the source at 65,536, well inside the dump, so the table's size is
    // what limits this first copy.
    param[0x43] = 32;
    page[0x70] = 4;
    EXPECT_EQ(CopyFactoryStatus(dump.data(), dump.size(), param.data(), page.data(), table.data(), 262144), 262144u);
    EXPECT_EQ(table[262144], 0) << "nothing past the table";
    // A source past the dump copies nothing; one near its end only what is there.
    page[0x70] = 255;
    param[0x43] = 255;
    EXPECT_EQ(CopyFactoryStatus(dump.data(), dump.size(), param.data(), page.data(), table.data(), 262144), 0u);
    param[0x43] = 128;   // 64 KB units: 255 of them end 64 KB before the dump's end
    // The source starts at 255 * 65,536 = 16,711,680, which leaves 65,536 bytes in the dump. That
    // is less than the table would hold, so this time the dump sets the limit.
    EXPECT_EQ(CopyFactoryStatus(dump.data(), dump.size(), param.data(), page.data(), table.data(), 262144),
              kSystemDumpBytes - std::size_t{255} * 128 * 512);
}

}  // namespace
}  // namespace fabtool::engine
