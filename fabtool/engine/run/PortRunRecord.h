#pragma once
// The whole working state of one port's MP job. The main form owns twelve of them for the
// program's life (one per port, index = 0-based port); Start fills the options and the port's
// copies of images and tables, the port's worker runs its flow in it, and the finish handling
// and the result pages read it afterwards. Nothing allocates or frees a record; only its work
// buffers come and go (PortBuffers.h).
//
// The record is never stored or handed to the library whole, only pointers to its tables and
// buffers are, so its byte layout is ours. Each field is named once; where the run-engine and
// the result pages call a field differently, the comment gives the other name so both readers
// find it. Texts are zero-terminated arrays of the length given and are only ever written
// through CopyText (or set whole by their owner), so a long input is cut, never overrun.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "PortBuffers.h"
#include "results/PortOutcome.h"
#include "fabprobe/FabprobeLayout.h"
#include "platform/Clock.h"

namespace fabtool {
class VX4810QT;
}

namespace fabtool::engine {

inline constexpr int kPortCount = 12;

inline constexpr std::size_t kRdtResultBytes = 0x28000;      // 163,840
inline constexpr std::size_t kBootIspImageBytes = 65536;
inline constexpr std::size_t kMpispImageBytes = 262144;
inline constexpr std::size_t kIspPackageBytes = 0x204000;
inline constexpr std::size_t kMpInfoBytes = 8192;
inline constexpr std::size_t kParamTableBytes = 1024;

// Step statuses of the normal run: 0 not run, 1 started (and passed so far), 2 failed.
inline constexpr std::int32_t kStepNotRun = 0;
inline constexpr std::int32_t kStepStarted = 1;
inline constexpr std::int32_t kStepFailed = 2;
// resultWord: 2 = failed (set at every flow start), 1 = the normal run reached its end.
inline constexpr std::int32_t kResultPassed = 1;
inline constexpr std::int32_t kResultFailed = 2;

// The RDT read status of a port: what an RDT read-back left for the RDT pages. 76 bytes; the
// message is always terminated within its 65 bytes, so a reader may print it as a C text.
struct RdtReadStatus {
    std::uint8_t errorCode = 0;
    std::uint8_t librarySubCode = 0;
    char versionText[9] = {};
    char message[65] = {};
};
static_assert(sizeof(RdtReadStatus) == 76);

struct PortRunRecord {
    // ---- run state and options (one byte each, 0 = off) ----
    std::uint8_t running = 0;               // 1 while the worker runs
    std::uint8_t wwnOptionShown = 0;        // the vendor-id (WWN) group is visible ("VendorIdVisible")
    std::uint8_t done = 0;                  // 1 once the worker left its flow normally
    std::uint8_t doPretest = 0;
    std::uint8_t programIsp = 0;
    std::uint8_t downloadSpi = 0;
    std::uint8_t programRdt = 0;            // the run writes the RDT package instead of the ISP package
    std::uint8_t checkRdtResult = 0;
    std::uint8_t checkFlashId = 0;
    std::uint8_t checkTProg = 0;
    std::uint8_t firstRomVersion = 0;       // the ROM tag read by the pretest is the first package ("RomPackageA1")
    std::uint8_t setPmic = 0;
    std::uint8_t skipFlashConfigCheck = 0;
    std::uint8_t readRdtRun = 0;            // an RDT read-back run ("RdtReadRun")
    std::uint8_t clearSmartRun = 0;
    std::uint8_t testWritePerformance = 0;
    std::uint8_t shallowEraseCheck = 0;
    std::uint8_t qcOnlyRun = 0;
    std::uint8_t doQc = 0;                  // "QcOn"
    std::uint8_t doCopyCompare = 0;
    std::uint8_t checkPcieLane = 0;
    std::uint8_t keepRdtResult = 0;
    std::uint8_t autoSaveRdtResult = 0;
    std::uint8_t traceLog = 0;              // "TraceLogOn"
    std::uint8_t eraseSysBlockRun = 0;
    std::uint8_t eraseWholeCard = 0;
    std::uint8_t dumpSysBlockRun = 0;
    std::uint8_t onlyCheckB1xSameGrade = 0; // "OnlyCheckSameGrade"
    std::uint8_t checkB1xMix = 0;           // "CheckGradeMix"
    std::uint8_t zovMode = 0;
    std::uint8_t vornickEdition = 0;        // "Vornick"
    std::uint8_t ravenxEdition = 0;         // "Ravenx"
    std::uint8_t fwAuthentication = 0;
    std::uint8_t downloadWdMpisp = 0;       // "WdMpispOn"
    std::uint8_t loadA2 = 0;
    std::uint8_t showSmartTemperature = 0;
    std::uint8_t ffuRun = 0;
    std::uint8_t romCodeTagBound = 0;       // the library offers its ROM-code-tag step ("RomCodeTagOn")
    std::uint8_t slcTProgSorting = 0;
    std::uint8_t tlcTProgSorting = 0;
    std::uint8_t slcNsPercentageCheck = 0;

    // ---- links and numbers ----
    // The port's controller object (its port-table row's device); every device command of the
    // port's flows goes through it. The panel controls of the port are reached through the
    // engine's reporter by portIndex, not through the record.
    VX4810QT* device = nullptr;             // "Entry" / "portEntry"
    std::int32_t portIndex = 0;
    std::int32_t pretestOption = 0;         // 3 = RDT-keeping pretest, 2 = the drive carries no RDT firmware
    std::int32_t fixtureSlotCount = 0;      // "FixtureSlots"
    std::int32_t rdtResultSizeKb = 0;       // "RdtResultKb"; below 160 every RDT copy uses 0x28000 bytes
    std::int32_t slcTProgLimit = 0;         // "SlcTProgTime"
    std::int32_t slcTProgMax = 0;           // "SlcProgResult"
    std::int32_t tlcTProgLimit = 0;         // "TlcTProgTime"
    std::int32_t tlcTProgMax = 0;           // low 16 bits of the second program-time result ("SlowDieMasks"[0])
    std::int32_t tlcTProgMaxHigh = 0;       // its high 16 bits ("SlowDieMasks"[1])
    std::int32_t slcNsPercentage = 0;
    std::int32_t capLevel1 = 0;
    std::int32_t capLevel2 = 0;
    std::int32_t romPackage = 0;            // 0, 1, 2 for the three known ROM tags, 3 otherwise
    DriveRef libraryDrive = nullptr;        // the port's entry in the library drive table ("DriveRef")
    std::uint8_t tProgFlags = 0;            // bit 0 SLC over limit, bit 1 TLC over limit
    std::uint8_t majorCode = 0;
    std::uint8_t subCode = 0;
    std::uint8_t apiCode = 0;
    std::uint8_t libraryCode = 0;           // report block byte 0 after a failed export ("LibFailCode")
    std::uint8_t librarySubCode = 0;        // report block byte 1 ("LibFailSubCode")
    std::array<std::uint8_t, kRdtResultBytes> rdtResult{};   // "RdtResultCopy"
    std::array<std::uint8_t, 64> chCeResult{};               // step-result area copy ("StepResult")
    std::array<std::uint8_t, 48> rdtChCeThresholds{};        // "CeChThresholdResult"
    std::uint16_t rdtErrorWord = 0;                          // bytes 10..11 of the RDT record
    std::array<std::int32_t, 16> badBlocksPerChCe{};         // channel x 4 + CE ("BadPerChCe")
    std::array<std::int32_t, 64> badBlocksPerChCeSub{};      // plane x 16 + channel x 4 + CE ("BadPerPlane")
    std::int32_t planeCount = 0;
    char psidText[64] = {};                 // 32 used
    char msidText[64] = {};
    char ppidText[64] = {};                 // 32 used
    std::array<std::uint8_t, 64> guidBytes{};   // 16 used
    char portSerial[64] = {};               // 20 used ("SerialNumber")
    char modelNameText[64] = {};            // "ModelName"
    char fwRevisionText[9] = {};            // "FwRevision"
    char fwRevisionFull[17] = {};           // "FwRevisionLong"
    char writePerfLimitText[14] = {};       // the decimal write-speed limit ("SpeedText")
    std::int32_t ispCore0Size = 0;          // "IspSize"
    std::int32_t ispCore1Size = 0;          // "IspTailSize": core 1 stands first in the package
    std::int32_t ispPackageSize = 0;
    std::array<std::int32_t, 4> bootIspSizes{};  // "bootIspSize": one per image A1..A4, the download sends the drive's own
    std::int32_t mpispImageSize = 0;        // "MpispSize"
    std::int32_t mpisp2ImageSize = 0;
    std::int32_t wdMpispImageSize = 0;
    std::int32_t seedTableSize = 0;
    std::int32_t driveSettingTableSize = 0;
    std::int32_t spiRomImageSize = 0;
    std::int32_t infoBlockSize = 0;         // bytes of the information block for the card-mode step
    std::int32_t snIndicatorValue = -1;     // -1 = none
    std::int32_t spareCount = 0;            // read in SN-indicator mode 2; negative = failed
    std::int32_t downloadCount = 0;         // the drive's ISP download count
    char flashPartName[256] = {};
    std::array<std::array<std::uint8_t, kBootIspImageBytes>, 4> bootIspImages{};  // A1..A4
    std::array<std::uint8_t, kMpispImageBytes> mpispImage{};
    std::array<std::uint8_t, kMpispImageBytes> mpisp2Image{};
    std::array<std::uint8_t, kMpispImageBytes> wdMpispImage{};
    std::array<std::uint8_t, kIspPackageBytes> ispPackageImage{};   // core 1, then core 0; also the FFU buffer
    std::array<std::uint8_t, kMpInfoBytes> mpInfoRecord{};           // "MpInfo"
    std::array<std::uint8_t, kMpInfoBytes> infoTemplate{};           // card-mode data behind the ParamTable
    std::array<std::uint8_t, 8192> seedTable{};
    std::array<std::uint8_t, 6144> driveSettingTable{};              // the file image, rebuilt as 2,048 bytes
    std::array<std::uint8_t, kParamTableBytes> paramTable{};
    std::array<std::uint8_t, 256> infoBlockParams{};
    std::array<std::uint8_t, 65536> spiRomImage{};
    std::array<std::uint8_t, 512> i2cTable{};                        // "PmicTable"
    std::array<std::uint8_t, 1024> programTimeTable{};               // "TProgTable"
    std::array<std::uint8_t, 1024> shallowEraseResult{};             // "ShallowEraseBuf"
    std::array<std::uint8_t, 1024> lastDriveInfo{};                  // "DriveInfo"
    std::array<std::uint8_t, kMpInfoBytes> mpInfoReadBack{};
    bool mpInfoReadBackValid = false;   // this run read mpInfoReadBack from its drive
    std::array<std::uint8_t, 256> b1xGrade{};                        // "GradeTable"
    std::array<std::uint8_t, 2048> flashUniqueId{};
    std::array<std::uint8_t, 512> newRetryTable{};                   // "ReadRetryTable"
    std::array<std::int32_t, 128> writePerfTable{};                  // MB/s per channel x 32 + CE x 8 + die ("TProgResults")
    PortBuffers buffers;                                             // the 16 work buffers ("Buffers")
    std::array<std::uint8_t, 32> mpInfoIdText{};                     // PSID read back in SN-indicator mode 2 ("SnPsid")
    std::int32_t runNumber = 0;
    std::int32_t logPortIndex = 0;
    platform::LocalTime startTime{};
    platform::LocalTime endTime{};
    char deviceSerial[21] = {};             // serial read from the device at flow start (20 used)
    char logName[21] = {};                  // first 20 bytes of portSerial, set when the run is stamped
    char identifyModel[41] = {};
    char finalText[256] = {};               // "FinalResultText"
    std::uint8_t pcieLaneWidth = 0;         // "PcieLaneCode"
    std::uint16_t initialBadBlockCount = 0; // drive-information bytes 60..61
    std::uint16_t totalFBlockBad = 0;       // "PretestBad"
    std::int16_t spareFBlock = 0;           // "PretestSpare"
    // The eight step statuses ("StepStatus"), in their order.
    std::int32_t pretestStatus = 0;         // MPISP and pretest
    std::int32_t ispStatus = 0;             // ISP download, info block and MP information
    std::int32_t ispModeStatus = 0;
    std::int32_t copyCompareStatus = 0;
    std::int32_t cleanCopyCompareStatus = 0;
    std::int32_t qcStatus = 0;
    std::int32_t resultWord = 0;            // the run result: kResultPassed or kResultFailed
    // Set by the flow when it ends. The QC-only, clear-SMART and system-block-erase flows leave
    // resultWord at kResultFailed when they pass, so only this says whether the port passed.
    FlowOutcome flowOutcome = FlowOutcome::Failed;
    std::int32_t formatState = 0;           // 0 none, 1 formatting, 2 formatting failed
    char identifyFwRevision[9] = {};
    char driveInfoId[9] = {};               // 8 bytes of the drive information (pretest option 3)
    char controllerIdText[13] = {};
    char toolVersionText[14] = {};
    std::uint64_t capacitySectors = 0;      // "Capacity"
    std::int32_t rdtGrade = 0;
    char fguidText[21] = {};                // "0x%.2X%.2X%.2X%.2X %.2X%.2X%.2X%.2X" ("eui64Text")
    RdtReadStatus rdtReadStatus{};          // "RdtPortStatus"
    // The configuration's [CopyCompare] block ("CopyCompareSettings"), in its order.
    std::int32_t clearCopyCompare = 0;
    std::int32_t copyComparePattern = 0;
    std::int32_t copyCompareRangeType = 0;
    std::int32_t copyComparePercentage = 0;
    std::int32_t copyCompareMb = 0;
};

// The main form's twelve records, one per port, each knowing its port; a few megabytes each,
// so they live on the heap for the program's life.
using PortRunRecords = std::array<PortRunRecord, kPortCount>;
std::unique_ptr<PortRunRecords> MakePortRunRecords();

// Copies text into a fixed text field, cut to the field and always terminated.
template <std::size_t N>
void CopyText(char (&field)[N], std::string_view text) {
    static_assert(N > 0);
    const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    for (std::size_t i = 0; i < length; ++i) field[i] = text[i];
    for (std::size_t i = length; i < N; ++i) field[i] = '\0';
}

// The text of a field up to its first zero byte, never past the field.
template <std::size_t N>
std::string_view TextOf(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0') ++length;
    return std::string_view(field, length);
}

// The first showing of the main form links each record to its port: running and done cleared,
// the port index set, the six identity texts (PSID, MSID, PPID, GUID, serial, model) and the
// run-log block (run number to format state) zeroed. A worker of a run never sees this: it runs
// once, before the first Start.
void LinkRunRecord(PortRunRecord& record, int port);
void LinkRunRecords(PortRunRecords& records);

// At the start of every flow: the five codes cleared, the run result set to failed until the
// flow ends well, the RDT read status's error code cleared.
void ClearPortResult(PortRunRecord& record);

// Right after a failed library export (once its sub and API codes are set): the first failure
// the library recorded in the report block travels with the port's result. A record without
// a report block keeps its codes.
void KeepDllStatus(PortRunRecord& record);

// Sets the RDT read status; the version text and the message are cut to their fields.
void SetRdtReadStatus(RdtReadStatus& status, std::uint8_t errorCode, std::uint8_t librarySubCode,
                      std::string_view versionText, std::string_view message);

}  // namespace fabtool::engine
