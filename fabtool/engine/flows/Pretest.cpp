/*
 * Takes one port's drive through the pretest, a fixed sequence of numbered test-library calls that
 * identifies the controller and flash, judges the burn-in record, finds the bad blocks and sizes
 * the disk. The steps hand data on through the record's shared tables and port buffers, so each
 * relies on what earlier ones left there and the order matters. The sequence ends at the first
 * failure or stop request, with the codes in the port record. After a failure, what was dumped
 * from an already erased drive may be written back. The overload taking a flow context builds the
 * settings and callbacks, runs the sequence and copies its state back to the worker.
 */
#include "Pretest.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "CheckSameGrade.h"
#include "DriveChecks.h"
#include "FlashTypeFromName.h"
#include "FlowSteps.h"
#include "GenericHelpers.h"
#include "NvmeController.h"
#include "RdtResult.h"
#include "platform/FileIo.h"
#include "LibraryStep.h"

namespace fabtool::engine {

namespace {

// Counted in 512-byte sectors: 512 * 512 = 262144 bytes, the size with which the block-status
// tables are dumped.
constexpr std::size_t kStatusSectors = 512;
// Must stay equal to the four sectors the count calls are told they may fill (4 * 512 = 2048).
constexpr std::size_t kCountInfoBytes = 2048;
constexpr std::size_t kStepResultAt = 512;
// FindIspRevOffset moves on by 1024 bytes per miss, so this limit lets it go at most 1024 steps
// past its starting offset.
constexpr std::size_t kInfoRevSearchLimit = 1048576;
constexpr std::uint32_t kRomFlagPackageUnknown = 0x08;
constexpr std::size_t kFlashIdBytes = 2048;
// Must reach past the 16 bytes at kMpInfoRdtTagAt: 0x13C0 is 5056, so the searched area ends at
// 5072, well inside 8704.
constexpr std::size_t kMpInfoReadBytes = 8704;
constexpr std::size_t kMpInfoRdtTagAt = 0x13C0;
constexpr std::size_t kRrtTagAt = 0x11C;
constexpr std::string_view kRrtTag = "HYNIX_RRT_TAG";
// The library's RDT check takes its mode from byte 0 of the record buffer: 1 erases the two RDT
// save blocks and reads nothing, 2 reads the record and frees the save blocks (clears their marks
// in the block-status table), a value other than 0, 1 and 2 reads it and leaves the marks alone.
constexpr std::uint8_t kRdtCheckErase = 1;
constexpr std::uint8_t kRdtCheckReadAndFree = 2;
constexpr std::uint8_t kRdtCheckReadOnly = 0xFF;
constexpr std::uint8_t kFlashTypeHynixV6 = 0x11;
constexpr std::uint8_t kFlashTypeHynixV7 = 0x16;
constexpr std::uint8_t kFlashTypeShallowErase = 5;

// Stores the value little-endian at byte 4 * index, whatever the host's byte order. Index 128
// therefore starts at byte 512, the same byte GradeCheck passes on as the flash maker.
void SetWord(PortRunRecord& r, std::size_t index, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) r.driveSettingTable[4 * index + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Checks no length: the caller must know that data holds at least as many bytes as the text.
bool StartsWith(const std::uint8_t* data, std::string_view text) {
    return std::memcmp(data, text.data(), text.size()) == 0;
}

// The counterpart of SetWord. Each byte is widened to 32 unsigned bits before the shift, so a high
// byte of 0x80 or more does not run into a sign bit.
std::uint32_t Word(const PortRunRecord& r, std::size_t index) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{r.driveSettingTable[4 * index + i]} << (8 * i);
    return value;
}

// The run of one pretest: the record, its buffers, the services and the failure bookkeeping.
class PretestRun {
public:
    // Only references are kept, so the library table, record, settings, services and state must
    // all outlive the run.
    PretestRun(const TestLibraryExports& dll, PortRunRecord& record, const PretestSettings& settings,
               const PretestServices& services, PretestState& state)
        : dll_(dll), r_(record), settings_(settings), services_(services), state_(state),
          steps_(record, StepOutput{services.showStep, services.trace, nullptr}) {
        // A failed step carries the pretest's major code with its own sub and API codes.
        steps_.SetMajor(kPretestMajor);
    }

    bool Run();

private:
    std::uint8_t* Buf(PortBuffer which) const { return r_.buffers.Get(which); }
    std::uint8_t* report() const { return r_.buffers.statusBlock(); }
    DriveRef drive() const { return r_.libraryDrive; }
    std::uint8_t* pt() { return r_.paramTable.data(); }
    std::uint8_t* dst() { return r_.driveSettingTable.data(); }

    // Dumps are optional: without a callback or without data nothing happens, and a dump has no
    // way to fail a step.
    void Dump(const char* name, const std::uint8_t* data, std::size_t size) {
        if (services_.dump && data) services_.dump(name, data, size);
    }
    // The same report block goes into the following library calls, so the result area has to be
    // copied straight after the call that filled it. Callers do this before they judge the call,
    // which keeps the result of a failed step too.
    void KeepStepResult() {
        std::copy_n(report() + kStepResultAt, r_.chCeResult.size(), r_.chCeResult.begin());
    }
    // Without a callback the run cannot be stopped. A stop replaces the major and sub codes with
    // 0xF0 and 0x90, and the callers then return false, so it takes the same way out as a failure,
    // Restore included.
    bool Stopped() {
        if (!services_.stopRequested || !services_.stopRequested()) return false;
        r_.majorCode = 0xF0;
        r_.subCode = 0x90;
        return true;
    }
    // Builds the 1024-byte bitmap from the factory, erase, program and total tables together, so
    // it has to be called again after a step changes one of them. The codes are parameters because
    // several steps share the call: 0x0E after the erase scan, 0x11 after the factory scan.
    bool BitMap(std::uint8_t sub, std::uint8_t api) {
        return steps_.Call(dll_.dll_VtlPtestGenBadBlockBitMap, sub, api, pt(), Buf(PortBuffer::FactoryBadBlockStatus),
                    std::uint32_t{kStatusSectors}, Buf(PortBuffer::EraseBadBlockStatus), std::uint32_t{kStatusSectors},
                    Buf(PortBuffer::ProgramBadBlockStatus), std::uint32_t{kStatusSectors},
                    Buf(PortBuffer::TotalBlockStatus), std::uint32_t{kStatusSectors}, Buf(PortBuffer::BadBlockBitmap),
                    std::uint32_t{2}, report());
    }
    // The result area is cleared first, so counts from an earlier call cannot be taken for this
    // one's when the library fails or fills only part of it.
    bool Count(std::uint8_t* status, std::uint8_t* countInfo, std::uint8_t sub, std::uint8_t api) {
        std::fill_n(countInfo, kCountInfoBytes, std::uint8_t{0});
        return steps_.Call(dll_.dll_VtlPtestCalBadBlockCnt, sub, api, status, std::uint32_t{kStatusSectors}, countInfo,
                    std::uint32_t{4}, report());
    }
    // The edition's count carries the tables first; the library of this system has no such
    // export, so the step fails with its own codes there.
    bool Count2(std::uint8_t* status, std::uint8_t* countInfo, std::uint8_t sub, std::uint8_t api) {
        std::fill_n(countInfo, kCountInfoBytes, std::uint8_t{0});
        return steps_.Call(dll_.dll_VtlPtestCalBadBlockCnt2, sub, api, dst(), pt(), status, std::uint32_t{kStatusSectors},
                    countInfo, std::uint32_t{4}, report());
    }
    // Both branches count the same erase table into eraseCount_. The API code tells afterwards
    // which export failed: 0x11 for the plain count, 0x3A for the edition's.
    bool EraseCount(std::string_view number) {
        if (!settings_.edition) {
            steps_.TraceStep(number, "VtlPtestCalBadBlockCnt");
            return Count(Buf(PortBuffer::EraseBadBlockStatus), eraseCount_.data(), 0x0F, 0x11);
        }
        steps_.TraceStep(number, "VtlPtestCalBadBlockCnt2");
        return Count2(Buf(PortBuffer::EraseBadBlockStatus), eraseCount_.data(), 0x0F, 0x3A);
    }
    bool EraseScan() {
        const bool ok = steps_.Call(dll_.dll_VtlPtestScanEraseBadBlock, 0x0D, 0x0F, drive(),
                             Buf(PortBuffer::EraseBadBlockStatus), std::uint32_t{kStatusSectors},
                             Buf(PortBuffer::TotalBlockStatus), std::uint32_t{kStatusSectors}, dst(), report());
        // The drive's blocks are erased whether or not the scan finished.
        state_.eraseScanDone = true;
        // Step 24 looks at this flag, so a drive already scanned at step 18 is not erased and
        // scanned a second time.
        scanned_ = true;
        return ok;
    }
    // Runs once in a full pretest: at step 26.1 with secondLayoutLargeCore1 set, otherwise at step
    // 29. The result is kept before the caller sees whether the call passed.
    bool SystemBlocks() {
        const bool ok = steps_.Call(dll_.dll_VtlPtestSetSystemBlockAndBoundaryBlock, 0x13, 0x13, drive(), dst(), pt(),
                             Buf(PortBuffer::TotalBlockStatus), std::uint32_t{kStatusSectors}, report());
        KeepStepResult();
        return ok;
    }
    bool IdentifyRomPackage();
    void ChangeId();
    void LookForRdtFirmware();
    bool RdtFromSysBlocks();
    bool ReadRetryTable();
    bool GradeCheck(bool& endHere);
    bool ShallowErase();
    void QuietRdtReports();
    std::size_t RdtBytes() const;
    void SaveRdtFiles();
    bool CheckFlashConfiguration();
    bool CheckRdtReport();
    bool CheckWritePerformance();
    bool Swap();
    bool Steps();
    void Restore();
    void EditionCopies();

    const TestLibraryExports& dll_;
    PortRunRecord& r_;
    const PretestSettings& settings_;
    const PretestServices& services_;
    PretestState& state_;
    StepRunner steps_;
    bool scanned_ = false;
    // Set when step 5 found no usable record but the run was allowed to go on. It forces the check
    // at step 16 even while the state still says the record comes from the system blocks.
    bool rdtFromSysFailed_ = false;
    // Starts as the port's present grade and goes back to the record at the end of Run, so a run
    // that classifies nothing leaves the grade unchanged.
    std::int32_t grade_ = 0;
    std::array<std::uint8_t, 512> romText_{};
    std::uint8_t romFlags_ = 0;
    // These start zeroed and stay so for a count that was not made, so the dumps and EditionCopies
    // can read them whatever path the run took.
    std::array<std::uint8_t, kCountInfoBytes> orgCount_{}, eraseCount_{}, totalCount_{};
    // No step counts the program scan's bad blocks; its count file still takes its place
    // among the dumps, empty.
    std::array<std::uint8_t, kCountInfoBytes> programCount_{};
};

// Matches the start of the ROM text against the known tags; the index found becomes the package
// number. The text "4810ROM:SVN00350", for example, gives package 1, code 0xAC in the MP
// information record and firstRomVersion 0. The two arrays must keep the same order, since one
// index serves both.
bool PretestRun::IdentifyRomPackage() {
    static constexpr const char* kTags[] = {"4810ROM:SVN00235", "4810ROM:SVN00350", "4810ROM:SVN02777"};
    static constexpr std::uint8_t kCodes[] = {0xAB, 0xAC, 0xAD};
    for (int i = 0; i < 3; ++i) {
        if (std::memcmp(romText_.data(), kTags[i], std::strlen(kTags[i])) == 0) {
            r_.romPackage = i;
            r_.mpInfoRecord[4113] = kCodes[i];
            r_.firstRomVersion = i == 0 ? 1 : 0;
            return true;
        }
    }
    // The flag counts only when no tag matched, so a known ROM text wins over it. With neither,
    // the port fails with the same codes as a failed ROM read.
    if (romFlags_ & kRomFlagPackageUnknown) {
        r_.romPackage = 3;
        r_.mpInfoRecord[4113] = 0xA4;
        r_.firstRomVersion = 0;
        return true;
    }
    return steps_.Fail(0x23, 0x04);
}

// The flash's own id replaces the one the table was built with when the table asks for it.
// Its result is not judged: a drive that keeps its id runs on with the table as it was.
void PretestRun::ChangeId() {
    if (!(Word(r_, 48) & 0x04)) return;
    std::array<std::uint8_t, kFlashIdBytes> id{};
    if (services_.readFlashId) services_.readFlashId(id.data(), id.size());
    if (!dll_.dll_VtlPtestChangeId) return;
    std::array<std::uint8_t, kFlashIdBytes> changed{};
    // From here on the id is read again from the flash, since only a successful change makes the
    // new id worth putting into the table. Each return before the SetWord calls leaves the table
    // untouched.
    if (dll_.dll_VtlPtestChangeId(drive(), 0, 0, changed.data(), 1, report()) != 1) return;
    id.fill(0);
    if (!services_.readFlashId || !services_.readFlashId(id.data(), id.size())) return;
    // Six id bytes become words 128 to 133, one byte per word with the upper three bytes zero. An
    // id byte 48 of 0x2C makes word 128 equal 0x2C, which ShallowErase and the maker test before
    // step 18 then compare.
    for (std::size_t i = 0; i < 6; ++i) SetWord(r_, 128 + i, id[48 + i]);
    SetWord(r_, 143, 2);
}

// A drive whose MP information says it still runs its RDT firmware holds no RDT record in its
// system blocks to take over.
void PretestRun::LookForRdtFirmware() {
    // Can only clear the flag, never set it. A missing callback or a failed read leaves it as it
    // was, and with keepRdtFromSysBlocks set step 5 runs even after the flag is cleared.
    if (!services_.readMpInfoFromFlash) return;
    std::vector<std::uint8_t> mpInfo(kMpInfoReadBytes, 0);
    if (!services_.readMpInfoFromFlash(mpInfo.data(), mpInfo.size())) return;
    // The tag may stand anywhere in the 16 bytes, so the area is searched instead of compared at
    // its start. The view has a fixed length because the bytes need not end in a zero.
    const std::string_view area(reinterpret_cast<const char*>(mpInfo.data() + kMpInfoRdtTagAt), 16);
    if (area.find("RDT") != std::string_view::npos) state_.rdtFromSysBlocks = false;
}

// Sizes below 160 KB, zero and negative ones included, fall back to the standard record size; 200
// KB gives 204800 bytes. The cap at the buffer's size lets callers read that many bytes without a
// check of their own.
std::size_t PretestRun::RdtBytes() const {
    const std::size_t wanted =
        r_.rdtResultSizeKb >= 160 ? static_cast<std::size_t>(r_.rdtResultSizeKb) * 1024 : kRdtResultBytes;
    return std::min(wanted, r_.buffers.SizeOf(PortBuffer::RdtWork));
}

// "<tool>/RDT File/<serial>_RDT.bin", the record's copy and the RDT report.
void PretestRun::SaveRdtFiles() {
    const std::uint8_t* rdt = Buf(PortBuffer::RdtWork);
    const std::size_t bytes = RdtBytes();
    const std::string path = settings_.toolFolder + "RDT File/" + SafeFileNamePart(TextOf(r_.portSerial)) + "_RDT.bin";
    std::error_code ignored;
    // Errors in making the folder or writing the file are passed over, so a full or read-only disk
    // does not change the port's result.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    (void)platform::WriteFileAtomic(path, std::span<const std::uint8_t>(rdt, bytes));
    // The record's own copy has a fixed size: a longer result is cut there, while the file and the
    // report get all the bytes.
    std::copy_n(rdt, std::min(bytes, r_.rdtResult.size()), r_.rdtResult.begin());
    if (services_.writeRdtReport) services_.writeRdtReport(rdt, bytes);
}

// Step <5>. With KeepRdtFromSysBlocks a drive without a usable record goes on: step <16> then
// reads the record from the drive, and the codes the failed step left are not the port's.
bool PretestRun::RdtFromSysBlocks() {
    steps_.TraceStep("5", "CheckISPReadRDTResultForRefRDTBad");
    // The major code is set before the call because the callback reports its failure through the
    // record and not through steps_. The old codes are kept so that a failure the run may ignore
    // leaves no trace in them.
    const std::uint8_t major = r_.majorCode, sub = r_.subCode, api = r_.apiCode;
    r_.majorCode = steps_.Major();
    if (!services_.readRdtFromSysBlocks || !services_.readRdtFromSysBlocks(state_.dumpFlags)) {
        if (!state_.keepRdtFromSysBlocks) {
            // A step that could not say why still fails the port with a code.
            if (r_.subCode == 0) r_.subCode = 0x2C;
            return false;
        }
        rdtFromSysFailed_ = true;
        r_.majorCode = major;
        r_.subCode = sub;
        r_.apiCode = api;
        return true;
    }
    r_.majorCode = major;
    const std::uint8_t* rdt = Buf(PortBuffer::RdtWork);
    // Only option 2 grades the record here; option 3 does it in QuietRdtReports. The last argument
    // tells the classifier which of the two options asks.
    if (settings_.enableProductLevel && r_.pretestOption == 2 && StartsWith(rdt, "RDT") && services_.classifyRdtResult)
        grade_ = services_.classifyRdtResult(rdt, RdtBytes(), 2);
    // Marks the record as taken over, which lets step 16 be skipped later unless enableRestoreInfo
    // clears the flag first.
    state_.rdtFromSysBlocks = true;
    if (settings_.autoSaveRdtResult || settings_.rdtReportWanted) SaveRdtFiles();
    return true;
}

// Step <12-2>: the Hynix retry table from the drive's OTP, or the tool's own copy for the part
// when the drive cannot give it.
bool PretestRun::ReadRetryTable() {
    // Returns true when there is nothing to do: for other flash types, without a pretest, and for
    // an RDT-programming run that is not allowed the retry table.
    const std::uint8_t type = images::FlashTypeFromName(settings_.flashPartName, r_.ravenxEdition != 0);
    if (!r_.doPretest || (type != kFlashTypeHynixV6 && type != kFlashTypeHynixV7)) return true;
    if (r_.programRdt && !settings_.rdtRetryAllowed) return true;
    steps_.TraceStep("12-2", "VTLPtestRdRetryTab");
    // The tag is tested before the drive is asked, so an ISP package without it fails with 0x4A
    // even if the drive could supply the table.
    if (!StartsWith(r_.ispPackageImage.data() + kRrtTagAt, kRrtTag)) {
        r_.majorCode = steps_.Major();
        r_.subCode = 0x4A;
        return false;
    }
    // A missing export counts like a failed read: both lead to the file, and only a file that
    // cannot be opened fails the step.
    const bool read = dll_.dll_VTLPtestRdRetryTab &&
                      dll_.dll_VTLPtestRdRetryTab(drive(), r_.newRetryTable.data(), dst(), pt(), report()) == 1;
    if (!read) {
        const std::string path = settings_.toolFolder + "Tables/RetryTable/HYNIX/" +
                                 (type == kFlashTypeHynixV6 ? "V6" : "V7") + "/RRT.bin";
        std::ifstream in(path, std::ios::binary);
        if (!in) return steps_.Fail(0x48, 0x3B);
        // Clears what a failed drive read may have left, so a file shorter than the table is
        // followed by zeros and not by remains of that read.
        r_.newRetryTable.fill(0);
        in.read(reinterpret_cast<char*>(r_.newRetryTable.data()), static_cast<std::streamsize>(r_.newRetryTable.size()));
    }
    Dump("NewRetryTable.bin", r_.newRetryTable.data(), r_.newRetryTable.size());
    return true;
}

// Has two results: the return value says whether the port may go on, and endHere says that a
// passed run is complete. A failure always leaves endHere false, so callers must test the return
// value first.
bool PretestRun::GradeCheck(bool& endHere) {
    endHere = false;
    if (!r_.onlyCheckB1xSameGrade && !r_.checkB1xMix) return true;
    steps_.Show("Check Same Grade", 42);
    images::SameGradeInputs in;
    in.partNumber = settings_.flashPartName;
    in.ravenx = r_.ravenxEdition != 0;
    in.flashMakerId = r_.driveSettingTable[512];
    in.paramTable = pt();
    in.report = report();
    // The grade check writes its step line without the line end the other step lines carry.
    if (services_.trace) {
        in.trace = [this](std::string_view line) {
            std::string text(line);
            if (!text.ends_with("\r\n")) text += "\r\n";
            services_.trace(text);
        };
    }
    // The check receives b1xGrade from the port record along with this drive's data. The grade
    // data is dumped before the verdict is looked at, so a port that fails still leaves it behind.
    const images::SameGradeResult grade = images::CheckSameGrade(dll_, drive(), in, r_.b1xGrade);
    if (!grade.gradeDump.empty()) Dump("B1xGrade.bin", grade.gradeDump.data(), grade.gradeDump.size());
    if (!grade.pass) {
        r_.majorCode = steps_.Major();
        r_.subCode = grade.subCode;
        r_.apiCode = grade.apiCode;
        if (grade.keepDllStatus) KeepDllStatus(r_);
        return false;
    }
    // A run asked only for the grade check ends here as passed, while the mix check goes on with
    // the remaining steps.
    endHere = r_.onlyCheckB1xSameGrade != 0;
    return true;
}

// Applies only if the option is on, word 128 has the low byte 0x2C and the part name maps to type
// 5. Any other drive returns true without a library call, so true does not mean that the erase
// ran.
bool PretestRun::ShallowErase() {
    if (!r_.shallowEraseCheck || static_cast<std::uint8_t>(Word(r_, 128)) != 0x2C ||
        images::FlashTypeFromName(settings_.flashPartName, r_.ravenxEdition != 0) != kFlashTypeShallowErase)
        return true;
    steps_.Show("Shallow Erase", 45);
    steps_.TraceStep("14", "VTLPtestShallowEraseFix");
    r_.shallowEraseResult.fill(0);
    if (!steps_.Call(dll_.dll_VTLPtestShallowEraseFix, 0x34, 0x23, drive(), r_.shallowEraseResult.data(), pt(), report()))
        return false;
    Dump("ShallowEraseFix.bin", r_.shallowEraseResult.data(), r_.shallowEraseResult.size());
    return true;
}

// The RDT-keeping pretest (option 3) asks the library's RDT check twice before the judged check,
// and fails on neither: an RDT-programming run first erases the drive's old RDT save blocks, as
// the new burn-in is to start afresh; with the product level on, the record is read for the grade.
// The grade's read leaves the save blocks and their marks as they are: asked in the erasing mode,
// as the first call is, it would wipe the burn-in's record before the judged check reads it and
// would never have a record to grade.
void PretestRun::QuietRdtReports() {
    if (r_.pretestOption != 3 || !dll_.dll_VtlPtestCheckRDTReport) return;
    std::uint8_t* rdt = Buf(PortBuffer::RdtWork);
    // Byte 0 takes the mode into the call and so overwrites the first letter of anything already
    // in the buffer. If the buffer starts with "RDT" afterwards, this call has put the record
    // there.
    auto check = [&](std::uint8_t mode) {
        rdt[0] = mode;
        return dll_.dll_VtlPtestCheckRDTReport(drive(), rdt, Buf(PortBuffer::TotalBlockStatus), pt(),
                                               r_.infoTemplate.data(), report()) == 1;
    };
    if (r_.programRdt) check(kRdtCheckErase);
    if (settings_.enableProductLevel) {
        if (check(kRdtCheckReadOnly) && StartsWith(rdt, "RDT") && services_.classifyRdtResult)
            grade_ = services_.classifyRdtResult(rdt, RdtBytes(), 3);
    }
}

// Reads two sectors of drive information and judges bytes 16 and 17. Byte 16 must be 0x0F; byte 17
// must be one of the five listed values, so 0x07, for example, fails with sub code 0x2A.
bool PretestRun::CheckFlashConfiguration() {
    steps_.TraceStep("12", "DoCheckDeviceFlashConfiguration");
    std::array<std::uint8_t, 1024> info{};
    if (!steps_.Call(dll_.dll_VtlPtestReadDriveInfo, 0x25, 0x1D, drive(), info.data(), std::uint32_t{2}, report()))
        return false;
    // The checks below fail by setting only a sub code, so the major code has to be in place
    // before them.
    r_.majorCode = steps_.Major();
    if (info[16] != 0x0F) {
        r_.subCode = 0x29;
        return false;
    }
    switch (info[17]) {
        case 0x01: case 0x03: case 0x05: case 0x09: case 0x0F: return true;
        default: r_.subCode = 0x2A; return false;
    }
}

// A failed call on a buffer that holds a record with its signature counts as passed: the record
// this pretest took from the system blocks, or read for the grade, when the drive's RDT save
// blocks are gone. Only this pretest's reads can leave one there (see Run).
bool PretestRun::CheckRdtReport() {
    steps_.SetMajor(kRdtCheckMajor);
    steps_.Show("Check RDT Result", 52);
    steps_.TraceStep("16", "VtlPtestCheckRDTReport");
    std::uint8_t* rdt = Buf(PortBuffer::RdtWork);
    const std::size_t rdtBytes = RdtBytes();
    // Byte 0 tells the library whether to keep the drive's record: with KeepRDTResult it stays
    // as it stands. Without it the record is read and its save blocks freed for the drive's own
    // use. Erasing them instead would read nothing, and every drive would fail for want of a
    // record to judge.
    if (!r_.keepRdtResult && rdtBytes > 0) rdt[0] = kRdtCheckReadAndFree;
    // Called directly and not through steps_.Call, because a failed call is not yet a failed step
    // here: the signature in the buffer has the last word.
    bool ok = dll_.dll_VtlPtestCheckRDTReport &&
              dll_.dll_VtlPtestCheckRDTReport(drive(), rdt, Buf(PortBuffer::TotalBlockStatus), pt(),
                                              r_.infoTemplate.data(), report()) == 1;
    const std::span<const std::uint8_t> record(rdt, rdtBytes);
    const bool signature = HasRdtSignature(record);
    if (!ok && signature) {
        ok = true;
        r_.subCode = 0;
    }
    // Saved before the record is judged, so the file also exists for a drive whose burn-in failed
    // or did not finish.
    if (settings_.autoSaveRdtResult && StartsWith(rdt, "RDT")) SaveRdtFiles();
    if (!ok) return steps_.Fail(0x20, 0x0E);
    Dump("RDT_Result.bin", rdt, rdtBytes);
    r_.majorCode = steps_.Major();
    // The tests run from the general to the particular, and the first to fail sets the code: 0x2C
    // for no signature, 0x2B for an unfinished burn-in, 0x41 for program times, 0x21 for a
    // finished burn-in with a failing result. Changing the order changes the code a port reports.
    if (!signature) {
        r_.subCode = 0x2C;
        return false;
    }
    if (!IsRdtFinished(record)) {
        r_.subCode = 0x2B;
        return false;
    }
    if (settings_.rdtReportWanted && services_.writeRdtReport) services_.writeRdtReport(rdt, rdtBytes);
    r_.tProgFlags = 0;
    // A record whose program times cannot be judged is not taken as a pass.
    if (r_.checkRdtResult && r_.checkTProg &&
        (!services_.checkRdtProgramTime || !services_.checkRdtProgramTime(rdt, rdtBytes))) {
        r_.subCode = 0x41;
        return false;
    }
    if (!IsRdtPass(record)) {
        r_.subCode = 0x21;
        // Word 10 of the record is kept for the failed port, since the work buffer does not belong
        // to the port's result.
        r_.rdtErrorWord = RdtWord(record, 10);
        return false;
    }
    return !Stopped();
}

// Turns each program time of step 17 into a rate and compares it with the port's limit. The result
// of the drive-information call is not looked at, so the block size comes from whatever
// lastDriveInfo then holds.
bool PretestRun::CheckWritePerformance() {
    if (dll_.dll_VtlPtestReadDriveInfo)
        dll_.dll_VtlPtestReadDriveInfo(drive(), r_.lastDriveInfo.data(), 2, report());
    const std::uint32_t pages = r_.lastDriveInfo[72] | r_.lastDriveInfo[73] << 8;
    // Pages times byte 67 is divided by 2048, the number of 512-byte sectors in a megabyte. With
    // 768 pages and 32 sectors that is 24576 / 2048 = 12. A product below 2048 gives 0 and takes
    // the fallback of 12, as a zero size would make every rate zero.
    std::uint32_t blockMb = pages * r_.lastDriveInfo[67] / 2048;
    if (blockMb == 0) blockMb = 12;
    // Text that does not begin with a number gives a limit of 0.
    const long limit = std::strtol(TextOf(r_.writePerfLimitText).data(), nullptr, 10);
    bool ok = true;
    for (std::size_t i = 0; i < r_.writePerfTable.size(); ++i) {
        std::uint32_t t = 0;
        std::memcpy(&t, r_.programTimeTable.data() + 4 * i, 4);
        // A time of zero has no rate and would divide by zero; its table entry keeps the value it
        // had.
        if (t == 0) continue;
        // With 12 MB and a time of 60000 the entry becomes 1000000 * 12 / 60000 = 200. The loop
        // goes on after an entry below the limit, so the table is filled completely for a failing
        // port too.
        r_.writePerfTable[i] = static_cast<std::int32_t>(1000000.0 * blockMb / t);
        if (r_.writePerfTable[i] < limit) ok = false;
    }
    if (!ok) {
        r_.majorCode = steps_.Major();
        r_.subCode = 0x33;
    }
    return ok;
}

// Swap mode replaces the sequence with one call. A missing file or a missing export fails the
// port with a code of its own: a port that did nothing must not pass.
bool PretestRun::Swap() {
    steps_.Show("Swap ParamTable.bin", 9);
    const std::string path = settings_.toolFolder + "ParamTable.bin";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        steps_.Show("File not found! " + path, 9);
        r_.majorCode = steps_.Major();
        r_.subCode = 0xFF;
        return false;
    }
    // The buffer is zeroed and of fixed size: a shorter file is padded with zeros and a longer one
    // is cut at 6 MB.
    std::vector<std::uint8_t> data(6291456, 0);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    std::uint16_t sectors = 0;
    return steps_.Call(dll_.dll_VtlPtestSwapParamTabInfoBlock, 0xFF, 0x00, drive(), Buf(PortBuffer::DumpBuffer), &sectors,
                data.data(), std::uint32_t{4}, report());
}

// Returns true at several places before step 31: after the swap, a dump-only run, a grade-only
// run, a run without doPretest and a whole-card erase. Success therefore means that the requested
// part passed, not that the tables and the capacity were made.
bool PretestRun::Steps() {
    if (Stopped()) return false;
    if (settings_.swapMode) return Swap();

    steps_.Show("Check IC ROM", 9);
    steps_.TraceStep("1", "VtlPtestReadRomVersion");
    if (!steps_.Call(dll_.dll_VtlPtestReadRomVersion, 0x23, 0x04, drive(), romText_.data(), std::uint32_t{1}, &romFlags_,
              report()))
        return false;
    if (!IdentifyRomPackage()) return false;
    if (r_.romCodeTagBound) {
        steps_.TraceStep("1.1", "VtlPtestRomCodeTag");
        if (!steps_.Call(dll_.dll_VtlPtestRomCodeTag, 0x40, 0x2B, drive(), &romFlags_, pt(), report())) return false;
    }
    if (r_.setPmic) {
        steps_.Show("Set PMIC", 10);
        steps_.TraceStep("2", "VtlPtestSetPMIC");
        if (!steps_.Call(dll_.dll_VtlPtestSetPMIC, 0x22, 0x0C, drive(), pt(), r_.i2cTable.data(), report())) return false;
    }
    if (!state_.rdtFromSysBlocks && (r_.checkRdtResult || r_.pretestOption == 3)) DriveInfoGpioFlags(dll_, r_);
    steps_.Show("Check GPIO Setting", 10);
    steps_.TraceStep("3", "VtlPtestChkGPIOSetting");
    std::array<std::uint8_t, 512> gpio{};
    if (!steps_.Call(dll_.dll_VtlPtestChkGPIOSetting, 0x06, 0x05, drive(), dst(), gpio.data(), std::uint32_t{1}, report()))
        return false;
    // Has to come before steps 9 and 10, which build the CH/CE map and the parameter table from
    // the drive setting table that ChangeId may alter.
    ChangeId();

    steps_.Show("Dump System Block", 12);
    steps_.TraceStep("4", "VtlPtestDumpSysBlock");
    // The info page and the dump are needed long after this step: step 6 and CopyFactoryStatus
    // read both, and Restore writes the dump back to the drive. Nothing in between may use these
    // two buffers as scratch space.
    std::uint8_t* infoPage = Buf(PortBuffer::IndexBuffer);
    std::uint8_t* dump = Buf(PortBuffer::DumpBuffer);
    const std::size_t dumpBytes = r_.buffers.SizeOf(PortBuffer::DumpBuffer);
    std::array<std::uint8_t, 256> small{};
    if (!steps_.Call(dll_.dll_VtlPtestDumpSysBlock, 0x26, 0x1F, drive(), infoPage, dump, Buf(PortBuffer::InfoBlockBuffer),
              small.data(), Buf(PortBuffer::DumpAuxBuffer), &state_.dumpFlags, report()))
        return false;
    state_.sysBlockDumped = false;
    // Bit 0 says that the dump holds a system block. Only then is its used size worked out and
    // sysBlockDumped set, without which Restore writes nothing back.
    if (state_.dumpFlags & 0x01) {
        state_.infoDumpSize = FindIspRevOffset(dump, dumpBytes, infoPage, kInfoRevSearchLimit);
        state_.sysBlockDumped = true;
    }
    if (r_.programIsp && !r_.doPretest) Dump("upParamTableBuf_Ori.bin", infoPage, 1024);
    if (r_.dumpSysBlockRun) {
        Dump("DumpSysInfoBlock_Fabprobe.bin", dump, std::min(state_.infoDumpSize, dumpBytes));
        return true;
    }
    if (!settings_.edition) Dump("DumpInfoBlockBuf.bin", dump, std::min(state_.infoDumpSize, dumpBytes));
    // Must run before the test below it, as it may clear the flag that decides whether step 5 is
    // due.
    LookForRdtFirmware();
    if ((state_.rdtFromSysBlocks || state_.keepRdtFromSysBlocks) && !RdtFromSysBlocks()) return false;

    steps_.Show("Ref. Last Bad", 13);
    steps_.TraceStep("6", "VtlPtestRefRTLastBad");
    if (!steps_.Call(dll_.dll_VtlPtestRefRTLastBad, 0x20, 0x20, drive(), &state_.dumpFlags, Buf(PortBuffer::DumpAuxBuffer),
              infoPage, dump, dst(), Buf(PortBuffer::TotalBlockStatus), report()))
        return false;
    if (!settings_.edition) {
        Dump("DumpBadInfoBlockBuf.bin", Buf(PortBuffer::DumpAuxBuffer), 16384);
        Dump("DumpTotalBlockStatusBuf.bin", Buf(PortBuffer::TotalBlockStatus), 262144);
    }
    steps_.Show("Check SRAM Test", 15);
    steps_.TraceStep("7", "VtlPtestSramTest");
    if (!steps_.Call(dll_.dll_VtlPtestSramTest, 0x07, 0x06, drive(), report())) return false;

    steps_.Show("Flash Connectivity Test", 20);
    steps_.TraceStep("8", "VtlPtestFlashConnectivityTest");
    std::array<std::uint8_t, 1024> connectivity{};
    const bool connected = steps_.Call(dll_.dll_VtlPtestFlashConnectivityTest, 0x08, 0x07, drive(), dst(),
                                connectivity.data(), std::uint32_t{2}, report());
    // Kept before the verdict is tested, so the per-CH/CE result of a failed connectivity test
    // stays in the record.
    KeepStepResult();
    if (!connected || Stopped()) return false;
    steps_.Show("Generate CH/CE Map", 25);
    steps_.TraceStep("9", "VtlPtestSetChCeMap");
    const bool mapped = steps_.Call(dll_.dll_VtlPtestSetChCeMap, 0x09, 0x08, drive(), dst(), connectivity.data(), pt(), report());
    KeepStepResult();
    if (!mapped) return false;
    steps_.Show("Tran Database to ParamTable", 30);
    steps_.TraceStep("10", "VtlPtestTranDriveSettingTableToParamTable");
    if (!steps_.Call(dll_.dll_VtlPtestTranDriveSettingTableToParamTable, 0x0A, 0x09, drive(), dst(), pt(), report()))
        return false;
    Dump("upParamTableBuf_FromDriveSettingTable.bin", pt(), 1024);
    // A run that programs the ISP without a pretest works with the parameter page read from the
    // drive at step 4. The copy has to follow step 10, which would otherwise write its own table
    // over it.
    if (r_.programIsp && !r_.doPretest) std::copy_n(infoPage, r_.paramTable.size(), r_.paramTable.begin());

    steps_.Show("Set Card Mode", 40);
    steps_.TraceStep("11", "VtlPtestSetCardMode");
    // A negative block size counts as 0, and the template's own size is the upper limit, so the
    // copy below stays inside it.
    const std::size_t templateBytes =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(r_.infoBlockSize, 0)), r_.infoTemplate.size());
    // The parameter table and the template go to the library as one block in whole sectors,
    // rounded up. A sum of 1500 bytes becomes (1500 + 511) / 512 * 512 = 1536, or three sectors,
    // with the last 36 bytes zero.
    const std::size_t cardBytes = (templateBytes + r_.paramTable.size() + 511) / 512 * 512;
    std::vector<std::uint8_t> card(cardBytes, 0);
    std::copy(r_.paramTable.begin(), r_.paramTable.end(), card.begin());
    std::copy_n(r_.infoTemplate.begin(), templateBytes, card.begin() + static_cast<std::ptrdiff_t>(r_.paramTable.size()));
    if (!steps_.Call(dll_.dll_VtlPtestSetCardMode, 0x0B, 0x0A, drive(), card.data(),
              static_cast<std::uint32_t>(cardBytes / 512), report()))
        return false;
    if (!r_.skipFlashConfigCheck && (!CheckFlashConfiguration() || Stopped())) return false;
    if (!ReadRetryTable()) return false;

    steps_.Show("Tran RTC", 40);
    steps_.TraceStep("13", "VtlPtestTranRTC");
    if (!steps_.Call(dll_.dll_VtlPtestTranRTC, 0x1F, 0x0B, drive(), pt(), report())) return false;
    bool gradeOnly = false;
    if (!GradeCheck(gradeOnly)) return false;
    if (gradeOnly) return true;
    if (!ShallowErase()) return false;

    // Only a zero in word 21 asks for the training; with any other value the step is left out and
    // the window in the bitmap buffer is not written.
    if (Word(r_, 21) == 0) {
        steps_.Show("TranAdj", 50);
        steps_.TraceStep("15", "VtlPtestTranAdj");
        // The training writes its whole result area, not only the 128-byte window the rest of
        // the run keeps: the buffer is sized for the area.
        std::vector<std::uint8_t> window(2560, 0);
        const bool trained = steps_.Call(dll_.dll_VtlPtestTranAdj, 0x0C, 0x0D, drive(), window.data(), pt(), dst(), report());
        KeepStepResult();
        if (!trained) return false;
        // The window takes bytes 768 to 895 of the bitmap buffer, inside the two sectors that
        // BitMap also hands to the library. Code that clears this buffer between here and the end
        // of the run would lose it.
        std::copy_n(window.begin(), 128, Buf(PortBuffer::BadBlockBitmap) + 768);
        Dump("TranAdjWindowBuf.bin", window.data(), 128);
        if (Stopped()) return false;
    }

    QuietRdtReports();
    // With restoring enabled a record taken over at step 5 does not replace the check: clearing
    // the flag makes step 16 ask the drive itself, provided one of the three options below wants
    // the check.
    if (settings_.enableRestoreInfo) state_.rdtFromSysBlocks = false;
    if ((!state_.rdtFromSysBlocks || rdtFromSysFailed_) &&
        (r_.checkRdtResult || r_.keepRdtResult || r_.pretestOption == 3)) {
        if (!CheckRdtReport()) return false;
    }

    if (settings_.writePerformanceBoxChecked && r_.testWritePerformance) {
        steps_.Show("Test Write Performance", 55);
        steps_.TraceStep("17", "VtlPtestChkProgTime");
        if (!steps_.Call(dll_.dll_VtlPtestChkProgTime, 0x32, 0x22, drive(), r_.programTimeTable.data(), std::uint32_t{2},
                  pt(), report()))
            return false;
        if (!CheckWritePerformance()) return false;
    }

    // A run without a pretest ends here as passed, before the erase scans, so they do not touch
    // its drive.
    if (!r_.doPretest) return true;
    // The listed makers get their erase scan before the factory marks are dealt with. A drive of
    // another maker with word 13 set has it after them, at step 24; a whole-card erase takes the
    // early scan for every maker.
    const std::uint8_t maker = static_cast<std::uint8_t>(Word(r_, 128));
    const bool knownMaker = maker == 0x2C || maker == 0x89 || maker == 0xEC || maker == 0x9B || maker == 0x98 ||
                            maker == 0xAD;
    if ((Word(r_, 13) != 0 && knownMaker) || r_.eraseWholeCard) {
        steps_.Show("Scan Erase Bad Block", 55);
        steps_.TraceStep("18", "VtlPtestScanEraseBadBlock");
        if (!EraseScan()) return false;
        // The scan itself erases the blocks, so a whole-card erase needs no bitmap or count and is
        // finished.
        if (r_.eraseWholeCard) return true;
        steps_.TraceStep("19", "VtlPtestGenBadBlockBitMap");
        if (!BitMap(0x0E, 0x10)) return false;
        if (!EraseCount("20") || Stopped()) return false;
    }
    // The factory marks are scanned only when the dump step set no flags and word 15 asks for it.
    // In the other cases the table comes from the system-block dump, since marks on a drive
    // already in use may no longer be readable from the flash itself.
    if (state_.dumpFlags == 0 && Word(r_, 15) != 0) {
        steps_.Show("Scan Org Bad Block", 55);
        steps_.TraceStep("21", "VtlPtestScanOrgBadBlock");
        if (!steps_.Call(dll_.dll_VtlPtestScanOrgBadBlock, 0x10, 0x12, drive(), Buf(PortBuffer::FactoryBadBlockStatus),
                  std::uint32_t{kStatusSectors}, dst(), report()))
            return false;
        if (!settings_.edition) Dump("ScanOrgBadBlockBuf.bin", Buf(PortBuffer::FactoryBadBlockStatus), 262144);
        steps_.Show("Gen Org Bad Block BitMap", 55);
        steps_.TraceStep("22", "VtlPtestGenBadBlockBitMap");
        if (!BitMap(0x11, 0x10) || Stopped()) return false;
    } else {
        CopyFactoryStatus(dump, dumpBytes, pt(), infoPage, Buf(PortBuffer::FactoryBadBlockStatus),
                          r_.buffers.SizeOf(PortBuffer::FactoryBadBlockStatus));
    }
    if (!settings_.edition) {
        steps_.TraceStep("23", "VtlPtestCalBadBlockCnt");
        if (!Count(Buf(PortBuffer::FactoryBadBlockStatus), orgCount_.data(), 0x12, 0x11)) return false;
    }
    if (Word(r_, 13) != 0 && !scanned_) {
        steps_.Show("Scan Erase Bad Block", 55);
        steps_.TraceStep("24", "VtlPtestScanEraseBadBlock");
        if (!EraseScan()) return false;
        if (!settings_.edition) Dump("upScanEraseBadBlockBuf.bin", Buf(PortBuffer::EraseBadBlockStatus), 262144);
        steps_.Show("Gen Erase Bad Block BitMap", 55);
        steps_.TraceStep("25", "VtlPtestGenBadBlockBitMap");
        if (!BitMap(0x0E, 0x10)) return false;
        steps_.Show("Cal Erase Bad Block cnt", 55);
        if (!EraseCount("26") || Stopped()) return false;
    }
    // This layout needs the system blocks set before the total count, so the bitmap is made again
    // at once, and step 29 is left out further down.
    if (settings_.secondLayoutLargeCore1) {
        steps_.Show("Set System Block and First Block", 57);
        steps_.TraceStep("26.1", "VtlPtestSetSystemBlockAndBoundaryBlock");
        if (!SystemBlocks()) return false;
        steps_.TraceStep("26.2", "VtlPtestGenBadBlockBitMap");
        if (!BitMap(0x0E, 0x10)) return false;
    }
    if (!settings_.edition) {
        // Its result is not judged: the tallies read whatever it counted.
        steps_.TraceStep("27", "VtlPtestCalBadBlockCnt");
        if (dll_.dll_VtlPtestCalBadBlockCnt)
            dll_.dll_VtlPtestCalBadBlockCnt(Buf(PortBuffer::TotalBlockStatus), std::uint32_t{kStatusSectors},
                                            totalCount_.data(), 4, report());
        Dump("OrgBadBlockStatusBuf.bin", Buf(PortBuffer::FactoryBadBlockStatus), 262144);
        Dump("EraseBadBlockStatusBuf.bin", Buf(PortBuffer::EraseBadBlockStatus), 262144);
        Dump("ProgramBadBlockStatusBuf.bin", Buf(PortBuffer::ProgramBadBlockStatus), 262144);
        Dump("TotalBadBlockStatusBuf.bin", Buf(PortBuffer::TotalBlockStatus), 262144);
        Dump("OrgBadBlockCntInfo.bin", orgCount_.data(), kCountInfoBytes);
        Dump("EraseBadBlockCntInfo.bin", eraseCount_.data(), kCountInfoBytes);
        Dump("ProgramBadBlockCntInfo.bin", programCount_.data(), kCountInfoBytes);
        Dump("TotalBadBlockCntInfo.bin", totalCount_.data(), kCountInfoBytes);
        Dump("OrgBadBlockBitMapBuf.bin", Buf(PortBuffer::BadBlockBitmap), 1024);
        Dump("upParamTableBuf_BeforeSetSystemBlock.bin", pt(), 1024);
    }
    if (r_.vornickEdition) EditionCopies();
    CountBadBlocksPerChCe(r_, totalCount_.data());
    r_.planeCount = r_.paramTable[0x13];
    if (Stopped()) return false;

    steps_.Show("Update Total Bad Block Status", 60);
    steps_.TraceStep("28", "VtlPtestGenBadBlockBitMap");
    // Made again because the total table may have changed since the last bitmap; the address
    // tables of step 30 and the capacity of step 31 are worked out from this one.
    if (!BitMap(0x0E, 0x10)) return false;
    if (settings_.edition) {
        steps_.TraceStep("27", "VtlPtestCalBadBlockCnt2");
        if (!Count2(Buf(PortBuffer::TotalBlockStatus), totalCount_.data(), 0x0F, 0x3A)) return false;
    }
    if (!settings_.secondLayoutLargeCore1) {
        steps_.Show("Set System Block and First Block", 62);
        steps_.TraceStep("29", "VtlPtestSetSystemBlockAndBoundaryBlock");
        if (!SystemBlocks()) return false;
    }
    steps_.Show("Gen Diff Addr Table", 65);
    steps_.TraceStep("30", "VtlPtestGenDiffAddrTable");
    if (!steps_.Call(dll_.dll_VtlPtestGenDiffAddrTable, 0x14, 0x14, drive(), dst(), pt(), Buf(PortBuffer::TotalBlockStatus),
              Buf(PortBuffer::BadBlockBitmap), Buf(PortBuffer::FullDiffAddrTable), Buf(PortBuffer::TotalDiffAddrTable),
              report()) ||
        Stopped())
        return false;
    if (!settings_.edition) {
        Dump("TotalDiffAddrTable.bin", Buf(PortBuffer::TotalDiffAddrTable), 65536);
        Dump("upDiffFullAddrTable.bin", Buf(PortBuffer::FullDiffAddrTable), 131072);
        Dump("NewBadBlockBitMapBuf.bin", Buf(PortBuffer::BadBlockBitmap), 1024);
    }
    steps_.Show("Set Disk Capacity", 70);
    steps_.TraceStep("31", "VtlPtestSetDiskCapacity");
    const bool sized = steps_.Call(dll_.dll_VtlPtestSetDiskCapacity, 0x15, 0x15, drive(), dst(), pt(),
                            Buf(PortBuffer::BadBlockBitmap), std::uint32_t{2}, report());
    KeepStepResult();
    if (!sized) {
        // The report is written for any failure of the capacity step. It relies on KeepStepResult
        // having just stored that step's figures in the record.
        WriteTooMuchBadReport(settings_.toolFolder, r_);
        return false;
    }
    // Both figures are 16-bit little-endian values, and the spare is the first minus the second.
    // Bytes 2C 01 14 00 stand for 300 and 20 and give 280; a second figure larger than the first
    // gives a negative spare.
    r_.spareFBlock = static_cast<std::int16_t>((r_.chCeResult[0] | r_.chCeResult[1] << 8) -
                                               (r_.chCeResult[2] | r_.chCeResult[3] << 8));
    return !Stopped();
}

// What the Vornick edition keeps of the scans for its own information block: the factory and
// total tables as address lists, the template and the three count blocks.
void PretestRun::EditionCopies() {
    constexpr std::size_t kListBytes = 8192;
    std::uint8_t* lists = Buf(PortBuffer::EditionBadList);
    std::uint8_t* copy = Buf(PortBuffer::EditionInfoCopy);
    const std::size_t listsBytes = r_.buffers.SizeOf(PortBuffer::EditionBadList);
    const std::size_t copyBytes = r_.buffers.SizeOf(PortBuffer::EditionInfoCopy);
    // The buffer is split into two lists of 8192 bytes, factory first and total second. If it
    // cannot hold both, neither is written.
    if (settings_.vornick2 && listsBytes >= 2 * kListBytes) {
        PackBadBlockAddresses(Buf(PortBuffer::FactoryBadBlockStatus), r_.buffers.SizeOf(PortBuffer::FactoryBadBlockStatus),
                              lists, kListBytes);
        PackBadBlockAddresses(Buf(PortBuffer::TotalBlockStatus), r_.buffers.SizeOf(PortBuffer::TotalBlockStatus),
                              lists + kListBytes, kListBytes);
    }
    const std::size_t templateBytes = std::min({static_cast<std::size_t>(std::max(r_.infoBlockSize, 0)),
                                                r_.infoTemplate.size(), copyBytes});
    std::copy_n(r_.infoTemplate.begin(), templateBytes, copy);
    // The three count blocks need 8192 + 3 * 2048 = 14336 bytes and start at 8192, 10240 and
    // 12288. They are copied after the template, so where a template is longer than 8192 bytes the
    // counts replace that part of it.
    if (settings_.edition || copyBytes < 8192 + 3 * kCountInfoBytes) return;
    std::copy(orgCount_.begin(), orgCount_.end(), copy + 8192);
    std::copy(eraseCount_.begin(), eraseCount_.end(), copy + 8192 + kCountInfoBytes);
    std::copy(totalCount_.begin(), totalCount_.end(), copy + 8192 + 2 * kCountInfoBytes);
}

// Run calls it only after a failure. It acts only if the erase scan was started and a dump of
// known size exists: an unerased drive still has its blocks, and without a dump there is nothing
// to write. Results are not looked at, so the codes of the step that failed remain the port's.
void PretestRun::Restore() {
    if (!state_.sysBlockDumped || !state_.eraseScanDone || state_.infoDumpSize == 0 || !settings_.enableRestoreInfo ||
        !dll_.dll_VtlPtestSaveInfoBlockOnly)
        return;
    const std::size_t dumpBytes = r_.buffers.SizeOf(PortBuffer::DumpBuffer);
    steps_.Show("Restore Info Block", 95);
    steps_.TraceStep("31.1", "VtlPtestSaveInfoBlockOnly");
    // The length is capped at the buffer, because FindIspRevOffset can return more than the dump
    // holds, and is then passed as whole sectors.
    dll_.dll_VtlPtestSaveInfoBlockOnly(drive(), Buf(PortBuffer::DumpBuffer),
                                       static_cast<std::uint32_t>(std::min(state_.infoDumpSize, dumpBytes) / 512),
                                       r_.lastDriveInfo.data(), report());
    steps_.Show("Restore MpInfo", 95);
    steps_.TraceStep("31.2", "VtlPtestWriteMpInfo");
    // Only the record this run read from this drive goes back to it.
    if (dll_.dll_VtlPtestWriteMpInfo && r_.mpInfoReadBackValid)
        dll_.dll_VtlPtestWriteMpInfo(drive(), r_.mpInfoReadBack.data(), 16, r_.lastDriveInfo.data(), report());
    if (dll_.dll_VtlPtestSaveOriRdtResult) {
        steps_.Show("Restore RDT Result", 95);
        const std::size_t rdtBytes = std::min<std::size_t>(std::size_t(std::max(r_.rdtResultSizeKb, 0)) * 1024,
                                                           r_.buffers.SizeOf(PortBuffer::RdtWork));
        dll_.dll_VtlPtestSaveOriRdtResult(drive(), pt(), Buf(PortBuffer::RdtWork),
                                          static_cast<std::uint32_t>(rdtBytes / 512),
                                          Buf(PortBuffer::TotalBlockStatus), report());
    }
}

// Frames the sequence: it refuses to start without buffers, clears old traces of a record, runs
// the steps, stores the grade and restores after a failure. The grade is stored for failed ports
// too, so a drive classified before a later step failed keeps its grade.
bool PretestRun::Run() {
    if (!r_.buffers.allocated()) {
        r_.majorCode = kPretestMajor;
        r_.subCode = 0xFF;
        return false;
    }
    grade_ = r_.rdtGrade;
    // A signature left in the record buffer from before must not pass the RDT check: only a
    // record this pretest reads from the drive may carry one.
    if (r_.buffers.SizeOf(PortBuffer::RdtWork) >= 4) std::fill_n(Buf(PortBuffer::RdtWork), 4, std::uint8_t{0});
    const bool passed = Steps();
    if (settings_.enableProductLevel) r_.rdtGrade = grade_;
    if (!passed) Restore();
    return passed;
}

}  // namespace

// Each call gets its own PretestRun, so nothing carries over between ports except through the
// record and the state. The caller must fill in the two RDT flags of the state beforehand and can
// read the rest of it after a failure as well.
bool DllDoPretest(const TestLibraryExports& dll, PortRunRecord& record, const PretestSettings& settings,
                  const PretestServices& services, PretestState& state) {
    return PretestRun(dll, record, settings, services, state).Run();
}

// Returns the length of the dump's used part: the offset of the "ISP Rev:" text plus 64 KB. With
// bytes 0x76 = 2 and 0x43 = 32 the search starts at 2 * 32 * 512 = 32768; text found one step on,
// at 33792, gives 99328. The result can exceed dumpBytes, for instance 65536 for any dump shorter
// than that, so callers must cap it.
std::size_t FindIspRevOffset(const std::uint8_t* dump, std::size_t dumpBytes, const std::uint8_t* infoPage,
                             std::int64_t searchLimit) {
    constexpr std::size_t kCeiling = 16777216, kLast = 16711680, kStep = 1024, kTail = 65536;
    static constexpr char kText[] = "ISP Rev:";
    const std::size_t ceiling = std::min(kCeiling, dumpBytes);
    const std::size_t last = ceiling >= kTail ? ceiling - kTail : 0;
    std::size_t offset = std::size_t{infoPage[0x76]} * (std::size_t{infoPage[0x43]} * 512);
    while (true) {
        // Tested before the compare, so the eight bytes are always inside the dump. When the end
        // is reached, the offset is set back to 64 KB before it, and the returned length comes out
        // as the whole dump.
        if (offset + 8 > ceiling || offset >= kCeiling) {
            offset = std::min(last, kLast);
            break;
        }
        // A used-up limit ends the search where it stands, so the returned length does not prove
        // that the text was found.
        if (std::memcmp(dump + offset, kText, 8) == 0 || searchLimit <= 0) break;
        offset += kStep;
        searchLimit -= static_cast<std::int64_t>(kStep);
    }
    return offset + kTail;
}

// Takes the factory table from the dump at 64 bytes per block, rounded down to whole sectors: 1004
// blocks make 64256 bytes, of which 64000 are copied. A start beyond the dump returns 0 and leaves
// the target as it was; otherwise the size is cut to what both buffers hold.
std::size_t CopyFactoryStatus(const std::uint8_t* dump, std::size_t dumpBytes, const std::uint8_t* paramTable,
                              const std::uint8_t* infoPage, std::uint8_t* org, std::size_t orgBytes) {
    const std::size_t fblocks = paramTable[0x32] | paramTable[0x33] << 8;
    std::size_t n = fblocks * 4 * 4 * 4 * 8 / 8 / 512 * 512;
    const std::size_t from = std::size_t{infoPage[0x70]} * paramTable[0x43] * 512;
    if (from >= dumpBytes) return 0;
    n = std::min({n, orgBytes, dumpBytes - from});
    std::memcpy(org, dump + from, n);
    return n;
}

// Writes a big-endian count followed by four-byte entries. Bit 2 of byte 150 is in group 2,
// quarter 1, word 1, byte 2 and gives the entry 00 02 11 22. Entries beyond the last one found are
// not cleared, and a list under four bytes is left alone.
void PackBadBlockAddresses(const std::uint8_t* status, std::size_t statusBytes, std::uint8_t* list,
                           std::size_t listBytes) {
    if (listBytes < 4) return;
    const std::size_t room = (listBytes - 4) / 4;
    std::uint32_t found = 0;
    for (std::size_t at = 0; at < statusBytes; ++at) {
        const std::size_t group = at / 64, quarter = at % 64 / 16, word = at % 16 / 4, byte = at % 4;
        for (std::size_t bit = 0; bit < 4; ++bit) {
            // Only the low four bits of a status byte are looked at; the upper four neither count
            // nor make an entry.
            if (!(status[at] >> bit & 1)) continue;
            if (found < room) {
                std::uint8_t* entry = list + 4 + 4 * std::size_t{found};
                entry[0] = static_cast<std::uint8_t>(group >> 8);
                entry[1] = static_cast<std::uint8_t>(group);
                entry[2] = static_cast<std::uint8_t>(quarter * 16 + word);
                entry[3] = static_cast<std::uint8_t>(byte * 16 + bit);
            }
            // Counts on after the list is full. An 8192-byte list has room for (8192 - 4) / 4 =
            // 2047 entries, while the header can show more, so a reader has to limit itself to the
            // room.
            ++found;
        }
    }
    list[0] = static_cast<std::uint8_t>(found >> 24);
    list[1] = static_cast<std::uint8_t>(found >> 16);
    list[2] = static_cast<std::uint8_t>(found >> 8);
    list[3] = static_cast<std::uint8_t>(found);
}

// Adds up the 32 counters of each channel and CE. A nonzero byte 1552 selects 16-bit little-endian
// counters from byte 528 on, otherwise byte counters from 0 are used. The wide table ends at 528 +
// 4 * 256 = 1552, right where the selecting byte stands, so info must hold at least 1553 bytes.
void CountBadBlocksPerChCe(PortRunRecord& r, const std::uint8_t* info) {
    for (std::size_t ch = 0; ch < 4; ++ch) {
        for (std::size_t ce = 0; ce < 4; ++ce) {
            std::int32_t sum = 0;
            for (std::size_t n = 0; n < 32; ++n) {
                sum += info[1552] != 0 ? info[528 + ch * 256 + ce * 64 + 2 * n] | info[529 + ch * 256 + ce * 64 + 2 * n] << 8
                                       : info[ch * 128 + ce * 32 + n];
            }
            r.badBlocksPerChCe[ch * 4 + ce] = sum;
            for (std::size_t plane = 0; plane < 4; ++plane) {
                // The plane sums take every fourth byte counter of the first 16. Channel 1, CE 2,
                // plane 3 starts at 128 + 64 + 3 = 195, adds bytes 195, 199, 203 and 207, and
                // stores the sum at 3 * 16 + 4 + 2 = 54.
                const std::size_t at = ch * 128 + ce * 32 + plane;
                r.badBlocksPerChCeSub[plane * 16 + ch * 4 + ce] = info[at] + info[at + 4] + info[at + 8] + info[at + 12];
            }
        }
    }
}

// The callbacks hold the context by reference and are used only during the call below, so they do
// not outlive it.
bool DllDoPretest(FlowContext& context) {
    const FlowSettings& s = context.settings;
    PretestSettings settings;
    settings.swapMode = s.system.SwapMode == 1;
    settings.enableRestoreInfo = s.system.EnableRestoreInfo != 0;
    settings.enableProductLevel = s.system.EnableProductLevel != 0;
    // Needs both edition flags and no type folder. It selects the Count2 calls and leaves out many
    // of the dumps as well as the factory count of step 23.
    settings.edition = context.record.vornickEdition && context.record.ravenxEdition && !s.typeFolderFound;
    settings.writePerformanceBoxChecked = s.form.testWritePerformance;
    settings.toolFolder = s.toolFolder;
    settings.flashPartName = std::string(TextOf(s.procedure.FlashPartNum));
    settings.autoSaveRdtResult = s.system.ShowAutoSaveRDTResult != 0 && s.procedure.AutoSaveRDTResult != 0;
    settings.rdtReportWanted = s.system.SaveBrisvelLog != 0 || s.system.EnabledPemuLog != 0 || s.system.SaveOqunLog != 0;
    settings.rdtRetryAllowed = s.system.ShowRdtRetryEnable != 0 && s.procedure.RdtRetryEnable != 0;
    settings.vornick2 = s.system.Vornick2 != 0;
    PretestServices services;
    services.trace = [&context](std::string_view line) { context.Trace(line); };
    services.showStep = [&context](std::string_view text, int percent) { context.ShowStepStatus(text, percent, 1); };
    services.dump = [&context](const char* name, const std::uint8_t* data, std::size_t size) {
        context.Dump(name, data, size);
    };
    services.stopRequested = [&context] { return context.services.stopRequested && context.services.stopRequested(); };
    services.readFlashId = [&context](std::uint8_t* out, std::size_t size) {
        // The reader reports success as 0, which is turned into true here; a port without a device
        // counts as a failed read, and ChangeId then leaves the table alone.
        return context.record.device && context.record.device->ReadFlashId(std::span(out, size), 0) == 0;
    };
    services.readMpInfoFromFlash = [&context](std::uint8_t* out, std::size_t size) {
        // A record that cannot be read only leaves the RDT flag as it is; it fails nothing.
        const std::string flowError = context.worker.flowErrorText;
        const bool read = ReadMpInfoFromFlash(context, out, size);
        context.worker.flowErrorText = flowError;
        return read;
    };
    services.readRdtFromSysBlocks = [&context](std::uint8_t dumpFlags) {
        return CheckISPReadRDTResultForRefRDTBad(context, dumpFlags);
    };
    // These three may be empty. The run tests each one before calling it, and a missing
    // program-time check fails the port when that check is asked for.
    services.classifyRdtResult = context.services.classifyRdtResult;
    services.checkRdtProgramTime = context.services.checkRdtProgramTime;
    services.writeRdtReport = context.services.writeRdtReport;
    PretestState state;
    state.rdtFromSysBlocks = context.worker.rdtFromSysBlocks;
    state.keepRdtFromSysBlocks = context.worker.keepRdtFromSysBlocks;
    const bool passed = DllDoPretest(context.dll, context.record, settings, services, state);
    // Copied back for failed runs too, so the worker knows whether the drive was erased and how
    // much of its system block was dumped.
    context.worker.infoDumpSize = state.infoDumpSize;
    context.worker.sysBlockDumped = state.sysBlockDumped;
    context.worker.eraseScanDone = state.eraseScanDone;
    context.worker.rdtFromSysBlocks = state.rdtFromSysBlocks;
    return passed;
}

}  // namespace fabtool::engine
