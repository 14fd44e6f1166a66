/*
 * Collects what the panel shows about a port's drive, opens the port's trace log and turns the
 * record's codes into a pass or error view. The main path asks the library for identify data,
 * drive information and run mode in turn and stops at the first of these that fails, storing
 * identify texts and bad-block counts in the port record on the way. Finished views go to
 * callbacks in the context's services, and a callback that is not set is skipped. The result view
 * reads the record's codes, so it must be made after the steps that set them.
 */
#include "DeviceInformation.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>

#include "DriveChecks.h"
#include "FlowSteps.h"
#include "NvmeController.h"
#include "results/DriveIdentifiers.h"
#include "results/TextFormat.h"
#include "LibraryStep.h"

namespace fabtool::engine {

namespace {

constexpr std::uint8_t kDeviceInfoMajor = 0x63;
constexpr std::size_t kMpInfoReadBytes = 8704;

// Bytes of an identify answer as text, up to the first zero.
std::string FieldText(const std::uint8_t* bytes, std::size_t size) {
    // The size check comes first, so a field that fills its whole width without a zero is read to
    // its end and no further.
    std::size_t length = 0;
    while (length < size && bytes[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// The library answers its version request with 1 when it can reach the drive itself.
bool LibraryAnswers(const TestLibraryExports& dll) {
    // A missing export counts as no answer, which makes the caller fall back to the texts already
    // in the record. The version text itself is not used.
    if (!dll.dll_VTLGetFabprobeDllVersion) return false;
    std::array<char, 512> version{};
    return dll.dll_VTLGetFabprobeDllVersion(version.data()) == 1;
}

// Namespace 1's capacity in decimal GB; 0 when the device cannot tell.
int CapacityGb(VX4810QT* device) {
    if (!device) return 0;
    std::array<std::uint8_t, 4096> ns{};
    if (device->IdentifyNvme(ns, 1, false) == 0) return 0;
    std::uint64_t blocks = 0;
    // Bytes 8 to 15 hold the capacity in blocks, lowest byte first, and each block is counted as
    // 512 bytes. For example, 1,953,525,168 blocks are 1,000,204,886,016 bytes and show as 1000
    // GB; fractions are dropped.
    for (int i = 7; i >= 0; --i) blocks = blocks << 8 | ns[8 + static_cast<std::size_t>(i)];
    return static_cast<int>(blocks * 512 / 1000 / 1000 / 1000);
}

// Runs after the mode text and background are set, because it overrides them. Grades 1 to 6
// replace or clear the text and 7 makes it "RTBB"; another grade keeps "RDT" or "ISP" but in black
// on the button-face colour.
void ApplyProductLevel(DeviceInformationView& view, std::int32_t grade) {
    view.deviceLabelNarrower = true;
    view.modeBackground = kColourButtonFace;
    view.modeFont = kColourBlack;
    view.statusFont = kColourBlack;
    switch (grade) {
        case 1: case 4: view.modeText = "S"; view.statusFont = kColourGreen; break;
        case 2: case 5: view.modeText = "C"; view.statusFont = kColourYellow; break;
        case 3: case 6: view.modeText.clear(); view.statusFont = kColourRed; break;
        case 7:
            view.modeText = "RTBB";
            view.modeFont = kColourRed;
            view.deviceFont = kColourRed;
            break;
        default: break;
    }
}

}  // namespace

std::string PortTraceLogPath(const std::string& toolFolder, const platform::LocalTime& day, int portIndex) {
    // The folder is joined without a separator, so toolFolder has to end with one. The name uses
    // the port index as it is, without StartPortIndex.
    return toolFolder + "Log File/Trace/" +
           FormatText("%04d%02d%02d_Port%d_Trace.txt", day.year, day.month, day.day, portIndex);
}

void OpenPortTraceLog(FlowContext& context) {
    // Cleared before the traceLog check, so a run with tracing off does not keep an earlier run's
    // path.
    context.worker.tracePath.clear();
    PortRunRecord& r = context.record;
    if (!r.traceLog) return;
    namespace fs = std::filesystem;
    const std::string path = PortTraceLogPath(context.settings.toolFolder, platform::CurrentClock().Now(), r.portIndex);
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    // A QEN log holds one run's trace; otherwise the day's runs follow one another.
    if (context.settings.system.SaveQENLog != 0) fs::remove(path, ignored);
    // Only a new file gets the header, so later runs of the day add to it without repeating it.
    // The stream closes at the end of this block, before AppendTraceLog is given the same path.
    if (!fs::exists(path, ignored)) {
        std::ofstream header(path, std::ios::binary);
        header << kTraceLogHeader;
    }
    if (!context.AppendTraceLog(path)) return;
    context.Trace(FormatText("\r\n*** Device SN:%s ***\r\n", std::string(TextOf(r.portSerial)).c_str()));
    context.Trace(FormatText("\r\n*** Device PPID:%s ***\r\n", std::string(TextOf(r.ppidText)).c_str()));
    context.Trace(FormatText("\r\n*** Device PSID:%s ***\r\n", std::string(TextOf(r.psidText)).c_str()));
}

// Fills the view step by step and returns at the first required step that fails, so after false
// the view may be only partly filled and should not be shown.
bool UpdateDeviceInformation(FlowContext& context, DeviceInformationView& view) {
    PortRunRecord& r = context.record;
    const TestLibraryExports& dll = context.dll;
    std::uint8_t* report = r.buffers.statusBlock();
    view = DeviceInformationView{};
    view.port = r.portIndex;
    const int shownPort = r.portIndex + context.settings.system.StartPortIndex;

    std::string model;
    // Identify data is preferred because it comes from the drive now. Without it the label uses
    // the record's texts, and identifyModel and identifyFwRevision keep their earlier values.
    if (LibraryAnswers(dll)) {
        std::array<std::uint8_t, 4096> identify{};
        if (!dll.dll_VtlNVMeIdentifyDevice ||
            dll.dll_VtlNVMeIdentifyDevice(r.libraryDrive, identify.data(), 8, 0, 1, report) == 0)
            return FailLibraryStep(r, 0x24, 0x1C);
        model = FieldText(identify.data() + 24, 40);
        CopyText(r.identifyModel, model);
        CopyText(r.identifyFwRevision, FieldText(identify.data() + 64, 8));
        view.deviceLabel = FormatText("[Port%d]FW Rev:%.8s\rMN:%s\rSN:%s", shownPort, r.identifyFwRevision, model.c_str(),
                                      FieldText(identify.data() + 4, 20).c_str());
    } else {
        model = std::string(TextOf(r.modelNameText));
        view.deviceLabel = FormatText("[Port%d]FW Rev:%.8s\rMN:%s\rSN:%s", shownPort, r.fwRevisionText, model.c_str(),
                                      std::string(TextOf(r.portSerial)).c_str());
    }

    std::array<std::uint8_t, 1024> info{};
    if (!dll.dll_VtlPtestReadDriveInfo || dll.dll_VtlPtestReadDriveInfo(r.libraryDrive, info.data(), 2, report) != 1)
        return FailLibraryStep(r, 0x25, 0x1D);
    // Both counts are 16-bit with the low byte first: bytes 2C 01 give 300.
    r.initialBadBlockCount = static_cast<std::uint16_t>(info[60] | info[61] << 8);
    r.totalFBlockBad = static_cast<std::uint16_t>(info[62] | info[63] << 8);

    // A 12-slot fixture shows the port number shifted by StartPortIndex; other fixtures show the
    // plain index.
    const int disk = r.fixtureSlotCount == 12 ? shownPort : r.portIndex;
    // The model whole without the identify field's padding, as the device scan's caption shows it.
    std::string shownModel = model.substr(0, 40);
    while (!shownModel.empty() && shownModel.back() == ' ') shownModel.pop_back();
    view.infoText = FormatText("%s\n\rDisk%d:%dGB\n\r ", shownModel.c_str(), disk, CapacityGb(r.device));

    // Starts at a value no case uses, so if the call reports success without setting it, the label
    // reads "Unknown".
    std::uint8_t mode = 0xFF;
    if (!dll.dll_VtlPtestCheckRunMode || dll.dll_VtlPtestCheckRunMode(r.libraryDrive, &mode, report) != 1)
        return FailLibraryStep(r, 0x02, 0x01);
    switch (mode) {
        case 0: view.modeText = "ROM"; view.modeBackground = kColourGrey; break;
        case 1: view.modeText = "MPISP"; view.modeBackground = kColourGrey; break;
        case 2: {
            // Only for the label: a drive whose record cannot be read is judged by its drive
            // information, and the failed read is no failure of the run.
            std::array<std::uint8_t, kMpInfoReadBytes> mpInfo{};
            // The read may leave an error text behind, so the text from before is put back whether
            // or not the read succeeds.
            const std::string flowError = context.worker.flowErrorText;
            const bool read = ReadMpInfoFromFlash(context, mpInfo.data(), mpInfo.size());
            context.worker.flowErrorText = flowError;
            const bool rdt = read ? IsRdtDrive(info, mpInfo) : IsRdtDrive(info);
            view.modeText = rdt ? "RDT" : "ISP";
            view.modeBackground = rdt ? kColourBlue : kColourBlack;
            if (context.settings.system.EnableProductLevel != 0) ApplyProductLevel(view, r.rdtGrade);
            break;
        }
        default:
            view.modeText = "Unknown";
            view.modeBackground = kColourButtonFace;
            view.modeFont = kColourBlack;
            break;
    }
    return true;
}

bool RequestDeviceInfoUpdate(FlowContext& context) {
    // Set before the steps run, so a sub code from a failing step is paired with this major code.
    context.record.majorCode = kDeviceInfoMajor;
    DeviceInformationView view;
    const bool updated = UpdateDeviceInformation(context, view);
    // The view is shown only when complete, while the 100 ms wait follows in both cases.
    if (updated && context.services.showDeviceInformation) context.services.showDeviceInformation(view);
    context.Wait(100);
    return updated;
}

bool RereadDriveInfo(FlowContext& context) { return ReadLastDriveInfo(context.dll, context.record); }

ZovResultView MakeZovResultView(const PortRunRecord& record) {
    ZovResultView view;
    view.port = record.portIndex;
    // The sub code alone decides; a major code left from the last step does not make a pass an
    // error.
    view.passed = record.subCode == 0;
    if (view.passed) {
        view.text = "Pass";
        view.textColour = kColourGreen;
        view.panelColour = kColourLime;
    } else {
        // The codes are hexadecimal and padded with a space to two places: major 0x63 and sub 0x05
        // give "Error:63/ 5".
        view.text = FormatText("Error:%2X/%2X", record.majorCode, record.subCode);
        view.textColour = kColourWhite;
        view.panelColour = kColourRed;
    }
    return view;
}

void ShowZovResult(FlowContext& context) {
    if (context.services.showZovResult) context.services.showZovResult(MakeZovResultView(context.record));
}

}  // namespace fabtool::engine
