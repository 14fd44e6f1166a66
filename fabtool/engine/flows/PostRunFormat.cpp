/*
 * Formats drives at the end of a run and judges them by reading the disk back, along two paths.
 * FormatInWorker runs inside a port's flow: it picks a letter and file system, formats, and checks
 * through the library's sector read. FormatPassedPorts takes finished records marked passed and
 * checks each disk while it is still mapped. Both go through FormatPort, and both leave a failure
 * in the record under the format major code.
 */
#include "PostRunFormat.h"

#include <cstdio>
#include <mutex>

#include "DriveLetterPool.h"
#include "FlowSteps.h"
#include "FormatLabel.h"
#include "Formatter.h"
#include "NvmeController.h"
#include "PortDisk.h"
#include "platform/Clock.h"
#include "platform/NamedMutex.h"

namespace fabtool::engine {

namespace {

std::string ScriptPath(const std::string& toolFolder, int port) {
    return toolFolder + "Port" + std::to_string(port) + "_format.txt";
}

// The callback runs only after the tools succeed and while the local disk object is still open, so
// work that needs the disk's reader belongs inside it. An error from any earlier step returns
// without calling it.
platform::Expected<void> FormatPort(VX4810QT& device, const FormatJob& job, const std::function<void(const PortDisk&)>& whileMapped) {
    // The label first: a bad one must not even map the drive.
    if (auto bad = CheckFormatLabel(job.fileSystem, job.label)) return platform::MakeError(*bad);
    auto disk = PortDisk::Open(device);
    if (!disk) return platform::MakeError(disk.error());
    if (auto r = FormatDiskWithTools((*disk)->disk(), job); !r) return r;
    if (whileMapped) whileMapped(**disk);
    return {};
}

}  // namespace

int FormatFileSystemChoice(const MainFormSnapshot& form) {
    // FAT32 wins if both boxes are checked; with neither checked the choice is exFAT.
    if (form.formatFat32Checked) return kFormatFat32;
    if (form.formatNtfsChecked) return kFormatNtfs;
    return kFormatExfat;
}

void PickFormatDriveLetter(FlowContext& context) {
    // Held to the end of the function, so the bridge power cycle and the letter allocation are one
    // step as far as other holders of this mutex are concerned.
    std::lock_guard guard(platform::NamedMutex(kThreadFormatMutex));
    if (VX4810QT* device = context.record.device) {
        auto storage = device->Device();
        // Only storage with the bridge-buffer flag is power cycled. The delay setting is clamped
        // at 0 before the unsigned cast, since -1 would otherwise turn into 4294967295.
        if (storage && (storage->GetKindFlags() & kKindBridgeBuffer)) {
            (void)device->BridgePowerOff(false, 500);
            (void)device->BridgePowerOn(static_cast<std::uint32_t>(std::max(0, context.settings.system.FormatPowerOnDelay)));
        }
    }
    // exFAT stands when the pool returns letter 0. With NTFS checked and no letter free, the drive
    // is therefore formatted, and later checked, as exFAT.
    context.worker.formatFileSystem = kFormatExfat;
    context.worker.formatLetter = FormatLetterMask().AllocateDriveLetter();
    if (context.worker.formatLetter != 0) context.worker.formatFileSystem = FormatFileSystemChoice(context.settings.form);
}

// True means the tools ran, not that the drive now holds the file system. The letter and disk
// number go only into the progress text; the job carries neither.
bool FormatByDiskpart(FlowContext& context, int fileSystem, int diskNumber, int port, char letter) {
    if (!context.record.device) return false;
    FormatJob job;
    job.fileSystem = fileSystem;
    job.label = context.settings.form.formatLabel;
    job.scriptPath = ScriptPath(context.settings.toolFolder, port);
    job.keepScript = false;
    char text[64];
    std::snprintf(text, sizeof text, "Format Disk%d to %c:", diskNumber, letter ? letter : ' ');
    context.ShowProgress(98, text, 0, kColourBlack);
    auto r = FormatPort(*context.record.device, job, {});
    if (!r) {
        context.worker.flowErrorText = "Format cannot run: " + r.error();
        context.Trace("Format fail: " + r.error() + "\r\n");
        return false;
    }
    return true;
}

FormatCheck VerifyFormatInWorker(FlowContext& context) {
    auto read = [&context](std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
        // A library without this entry point counts as a failed read, as does any return other
        // than 1.
        return context.dll.dll_VtlNVMeReadSector &&
               context.dll.dll_VtlNVMeReadSector(context.record.libraryDrive, lba, count, out) == 1;
    };
    return VerifyFormat(read, [&context](int ms) { context.Wait(ms); });
}

bool FormatInWorker(FlowContext& context) {
    const auto& form = context.settings.form;
    // A step that does not apply reports success and leaves the record untouched, so the flow
    // carries on.
    if (!context.settings.usbBridgeMode || !form.formatChecked || !form.formatVisible) return true;
    PortRunRecord& record = context.record;
    record.majorCode = kFormatMajorCode;
    record.formatState = 1;
    context.Trace("Step10: Format Target device\r\n");
    context.ShowProgress(93, "Wait for Format Target Disk", 0, kColourBlack);
    PickFormatDriveLetter(context);
    context.ShowProgress(95, "Formatting Target Disk", 0, kColourBlack);
    context.Wait(1000);

    const int fileSystem = context.worker.formatFileSystem;
    const int diskNumber = record.device && record.device->Device() ? record.device->Device()->GetDiskNumber() : -1;
    std::uint8_t last = kVerifyReadFailed;
    // At worst three attempts of two passes make six format runs, with 30 seconds spent in the
    // 5000 ms waits alone. The first attempt whose check matches ends the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Twice, as the line's tool always did; whether the drive then carries the format is
        // the check's to say, not the formatter's.
        for (int pass = 0; pass < 2; ++pass) {
            (void)FormatByDiskpart(context, fileSystem, diskNumber, record.portIndex, context.worker.formatLetter);
            context.Wait(5000);
        }
        const FormatCheck check = VerifyFormatInWorker(context);
        last = FormatMatches(check, fileSystem);
        if (last == kVerifyPassed) return true;
    }
    // Reached only after the third mismatch; the sub code is that last attempt's check result.
    // Success returns earlier with formatState still 1.
    record.formatState = 2;
    record.subCode = last;
    return false;
}

// Skipped ports (null record, not passed, or no attached device) add no entry, so the results can
// be shorter than the input and must be matched by their port field, not by index.
std::vector<PortFormatResult> FormatPassedPorts(std::span<PortRunRecord* const> ports, const FlowSettings& settings,
                                                const std::function<void(int port, std::string_view text)>& show) {
    std::vector<PortFormatResult> results;
    const int fileSystem = FormatFileSystemChoice(settings.form);
    for (PortRunRecord* record : ports) {
        if (!record || record->flowOutcome != FlowOutcome::Passed) continue;
        VX4810QT* device = record->device;
        if (!device || !device->IsAttached()) continue;
        PortFormatResult result;
        result.port = record->portIndex;
        if (show) show(record->portIndex, "Formatting Target Disk");
        const char letter = FormatLetterMask().AllocateDriveLetter();
        (void)letter;   // the volume's name in the run; Linux mounts nothing by it
        FormatJob job;
        job.fileSystem = fileSystem;
        job.scriptPath = ScriptPath(settings.toolFolder, record->portIndex);
        job.keepScript = true;
        FormatCheck check;
        // The check is filled inside the callback, before FormatPort returns. If formatting fails
        // it keeps its default value, which is why r is tested before it is used.
        auto r = FormatPort(*device, job, [&](const PortDisk& disk) {
            check = VerifyFormat(disk.Reader(), [](int ms) { platform::CurrentClock().SleepMs(static_cast<std::uint32_t>(ms)); });
        });
        if (!r) {
            result.code = kVerifyReadFailed;
            result.message = r.error();
        } else {
            result.code = FormatMatches(check, fileSystem);
            result.formatted = result.code == kVerifyPassed;
            if (!result.formatted) result.message = "the formatted disk does not carry the file system asked for";
        }
        // Turns a passed record into a failed one, so a second call over the same records would
        // skip this port. A good format leaves the record unchanged.
        if (!result.formatted) {
            record->flowOutcome = FlowOutcome::Failed;
            record->resultWord = kResultFailed;
            record->majorCode = kFormatMajorCode;
            record->subCode = result.code;
            record->formatState = 2;
        }
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace fabtool::engine
