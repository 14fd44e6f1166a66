#pragma once
// What one port's flow works with besides its record: the process's settings as they stood at
// Start, the main form's controls the flows read (taken at Start on the UI thread, so a worker
// never touches a widget), the bound library, the worker's own state, and the services through
// which it shows progress, writes its trace and dump files and learns of a stop request.
//
// Every flow (normal MP run, pretest, RDT read-back, QC, ...) takes a FlowContext. Tests build
// one over a record and a fake or real library without any thread.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BoundExports.h"
#include "LibraryStep.h"
#include "PanelViews.h"
#include "PortRunRecord.h"
#include "RunMasks.h"
#include "SettingSet.h"
#include "SystemIni.h"
#include "TestProcedureStruct.h"

namespace fabtool::engine {

// Colours of the port panel's texts, as the panels draw them.
inline constexpr int kColourBlack = 0;
inline constexpr int kColourRed = 255;
inline constexpr int kColourGreen = 32768;
inline constexpr int kColourNavy = 8388608;

// The main form's controls read by the flows, copied at Start.
struct MainFormSnapshot {
    bool mpNoResetCpuChecked = false;     // CB_MpNoResetCPU
    bool mainPageActive = true;           // PC_Main shows TS_MultiDevice
    bool downloadEfuseKey = false;        // CB_DownloadEfuseKey checked and visible
    bool programEfuseKey = false;         // CB_ProgramEfuseKey checked and visible
    bool setPsidButtonVisible = false;    // BTN_SetPSID visible
    bool psidSetChecked = false;          // CB_PsidSet
    int oemSecurityIndex = 0;             // ComboBox_OEMSecurity item index
    std::string msidText;                 // EDT_MsidSet
    bool programProductionKey = false;    // CB_ProgramProductionKey checked and visible
    bool slcNsPercentageChecked = false;  // CB_SlcNsPercentage
    std::string slcNsPercentageText;      // CMB_SlcNsPercentage
    bool formatChecked = false;           // CB_Format checked
    bool formatVisible = false;           // CB_Format visible
    bool magTableFileChecked = false;     // CB_MagTableFile visible and checked
    std::string magTableFileName;         // EDT_MagTableFile
    bool testWritePerformance = false;    // CheckBox_TestWritePerformance visible and checked
    int diskSizeIndex = -1;               // ComboBox_DiskSize item index
    bool thermalThrottleInForce = false;  // CB_EnThermalThrottle checked on a visible PL_ThermalThrottle
    bool formatFat32Checked = false;      // RB_FAT32
    bool formatNtfsChecked = false;       // RB_NTFS (exFAT when neither is checked)
    std::string formatLabel;              // EDT_FormatLabel
};

// The process-wide settings of a run, copied at Start and read-only while workers run.
struct FlowSettings {
    settings::SYSTEM_INI system{};
    settings::TestProcedureStruct procedure{};
    MainFormSnapshot form{};
    std::string toolFolder;        // with its trailing separator
    std::string dumpFolder;        // the run's "TestResult/PtestLogFile_Drive<date>" folder, no trailing separator
    bool usbBridgeMode = false;
    bool typeFolderFound = false;  // a product type folder was found at start-up
    bool startedWithS = false;     // the program was started with "/s"
    // The image set's ManufacturingKey (1,024 bytes), which the normal flow downloads as the
    // eFuse key.
    std::vector<std::uint8_t> manufacturingKey;
    // The run's masks: a port whose final ISP bring-up is left to the finish handling sets its
    // bit of DeferredIspPortMask here. Empty outside a run (tests).
    RunMasks* masks = nullptr;
    // Serials scanned or sent by the station for each port (BarcodeReady, BarcodeSnTable).
    bool barcodeReady = false;
    std::array<std::string, kPortCount> barcodeSerials{};
    // The identities Setting.set gives each port (row n - 1 for port n), for the serial change.
    settings::SnIndicatorTable snIndicatorTable{};
    // From the firmware image store, for the device-command flows: which core-0 variants exist
    // (A1..A4, 0 = absent) and the configuration's core lengths.
    std::array<std::int32_t, 4> core0VariantSizes{};
    std::int32_t core0Length = 0;
    std::int32_t core1Length = 0;

    bool MpNoResetMode() const { return system.MpNoResetCPU != 0 || form.mpNoResetCpuChecked; }
};

// What a flow leaves in its worker besides the record.
struct WorkerState {
    int textColour = kColourBlack;
    int percent = 0;
    int formatFileSystem = 0;        // 0 FAT32, 1 NTFS, 2 exFAT
    std::size_t infoDumpSize = 0;    // size of the information block found in the system dump
    bool rdtFromSysBlocks = false;
    bool keepRdtFromSysBlocks = false;
    bool sysBlockDumped = false;
    bool eraseScanDone = false;
    char formatLetter = 0;
    std::uint8_t runMode = 0;
    std::string failText;            // a failure found by QC
    std::string flowErrorText;       // the device-command flows' failure (or pass) text
    std::string statusText;
    std::string tracePath;
    std::atomic<bool> copyCompareRunning{false};   // suppresses the forced cut-off once set
    // The port's command log ([FUNCTION] ENLINUXDEBUG 2): every trace line is copied there too.
    std::string commandLogPath;
    std::string deviceLabel;         // the caption the serial change gives the port's DeviceLabel
    std::uint32_t infoBlockSectors = 0;  // size of the information block the run wrote (its read-back compare)
};

struct FlowServices {
    // Draws the port's gauge and status text (through the UI thread in the program).
    std::function<void(int percent, std::string_view text, int colour)> showProgress;
    // True once the finish handling asked the worker to stop.
    std::function<bool()> stopRequested;
    // The port panel after the final device-information update (on the UI thread in the
    // program; the run controller wires it).
    std::function<void(const DeviceInformationView&)> showDeviceInformation;
    // The port's panel of the Zov page at the end of a Zov-mode run.
    std::function<void(const ZovResultView&)> showZovResult;
    // The RDT record's judgements and report, kept by the RDT pages' module; the pretest asks
    // for them through these. classifyRdtResult gives the product-level grade 0..7 of a
    // record for the pretest option (its kind); checkRdtProgramTime judges the record's
    // program times with the port's options and leaves its maxima and flags in the record.
    std::function<int(const std::uint8_t* record, std::size_t size, int kind)> classifyRdtResult;
    std::function<bool(const std::uint8_t* record, std::size_t size)> checkRdtProgramTime;
    std::function<void(const std::uint8_t* record, std::size_t size)> writeRdtReport;
};

class FlowContext {
public:
    FlowContext(PortRunRecord& record, const TestLibraryExports& dll, const FlowSettings& settings,
                FlowServices services = {});
    ~FlowContext();
    FlowContext(const FlowContext&) = delete;
    FlowContext& operator=(const FlowContext&) = delete;

    PortRunRecord& record;
    const TestLibraryExports& dll;
    const FlowSettings& settings;
    FlowServices services;
    WorkerState worker;

    // Shows percent and text in the port's panel (black when EnableProductLevel is on), then
    // waits waitMs on the platform clock.
    void ShowProgress(int percent, std::string_view text, int waitMs, int colour);
    // kind 1: a step that starts or passed (green, 200 ms); otherwise a failure (red, 50 ms).
    // Nothing in Zov mode.
    void ShowStepStatus(std::string_view text, int percent, int kind);
    // The step runner of a flow on this port: a step's text shows as a step that starts (kind 1),
    // its trace line goes to the port's trace, a failure text to the worker's.
    StepRunner Steps();
    // Writes a dump file of the port into the run's dump folder: "Port<n>_<name>" for a pass,
    // "Fail/Port<n>_Fail_<serial>_<name>" otherwise. A file that cannot be written is skipped.
    void DumpPortFile(std::string_view name, const std::uint8_t* data, std::size_t size, bool passed) const;
    // The dump with the record's pass state so far (the flows' usual call).
    void Dump(std::string_view name, const std::uint8_t* data, std::size_t size) const;
    // Appends a line to the port's trace log when it is open, and to the port's command log
    // when the worker has one and [FUNCTION] ENLINUXDEBUG is 2.
    void Trace(std::string_view line);
    // Opens (creates) the port's trace log at path; lines go there until the context ends.
    bool OpenTraceLog(const std::string& path);
    bool TraceLogOpen() const { return trace_ != nullptr; }
    // Opens the port's trace log at path for appending (created when missing): a log of the
    // day keeps what earlier runs wrote.
    bool AppendTraceLog(const std::string& path);
    // Nonzero when a stop was asked for; marks the record stopped (0xF0/0x90).
    bool StopRequested();
    void Wait(int ms) const;

private:
    std::FILE* trace_ = nullptr;
};

}  // namespace fabtool::engine
