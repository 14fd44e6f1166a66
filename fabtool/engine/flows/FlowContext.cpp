/*
 * Gives a port's flow its way out to the panel, the trace log, the command log and the dump
 * folder. Step texts pass through ShowStepStatus to ShowProgress, which keeps them in the worker
 * state, hands them to the panel service and then waits on the calling thread. Trace lines are
 * dropped until a log has been opened, and dump files that cannot be written are skipped, so
 * output trouble does not stop a flow.
 */
#include "FlowContext.h"

#include <filesystem>
#include <span>
#include <string>

#include "GenericHelpers.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"

namespace fabtool::engine {

// The record, library and settings are held by reference and must outlive the context; only the
// services are its own.
FlowContext::FlowContext(PortRunRecord& r, const TestLibraryExports& library, const FlowSettings& s,
                         FlowServices sv)
    : record(r), dll(library), settings(s), services(std::move(sv)) {}

FlowContext::~FlowContext() {
    if (trace_) std::fclose(trace_);
}

void FlowContext::ShowProgress(int percent, std::string_view text, int waitMs, int colour) {
    worker.percent = percent;
    worker.statusText.assign(text);
    // With EnableProductLevel on, passes and failures are both drawn black, and the worker keeps
    // the colour actually used.
    worker.textColour = settings.system.EnableProductLevel != 0 ? kColourBlack : colour;
    if (services.showProgress) services.showProgress(percent, text, worker.textColour);
    if (waitMs > 0) Wait(waitMs);
}

// The callbacks hold this and a pointer to the worker's failText, so the runner must not outlive
// the context.
StepRunner FlowContext::Steps() {
    return StepRunner(record, StepOutput{[this](std::string_view text, int percent) { ShowStepStatus(text, percent, 1); },
                                         [this](std::string_view line) { Trace(line); }, &worker.failText});
}

void FlowContext::ShowStepStatus(std::string_view text, int percent, int kind) {
    // Returns before the worker's percent and text are updated, and without the pause.
    if (record.zovMode) return;
    if (kind == 1)
        ShowProgress(percent, text, 200, kColourGreen);
    else
        ShowProgress(percent, text, 50, kColourRed);
}

void FlowContext::DumpPortFile(std::string_view name, const std::uint8_t* data, std::size_t size,
                               bool passed) const {
    if (!data || settings.dumpFolder.empty()) return;
    namespace fs = std::filesystem;
    // The serial comes from the drive: it names a file, so it may not carry a path.
    const std::string port = std::to_string(record.portIndex);
    const std::string file(name);
    // Only the failure name carries the serial; a later pass of the same port writes to the same
    // path again.
    fs::path path = passed ? fs::path(settings.dumpFolder) / ("Port" + port + "_" + file)
                           : fs::path(settings.dumpFolder) / "Fail" /
                                 ("Port" + port + "_Fail_" + SafeFileNamePart(TextOf(record.portSerial)) + "_" + file);
    std::error_code ignored;
    // A folder that could not be made shows up as a failed write below, which is ignored too.
    fs::create_directories(path.parent_path(), ignored);
    (void)platform::WriteFileAtomic(path, std::span<const std::uint8_t>(data, size));
}

void FlowContext::Dump(std::string_view name, const std::uint8_t* data, std::size_t size) const {
    // The major code names the step being run, failed or not: only a failure's codes make the
    // flow so far a failed one.
    DumpPortFile(name, data, size, record.subCode == 0 && record.apiCode == 0);
}

bool FlowContext::OpenTraceLog(const std::string& path) {
    // The old log is closed even if the new one then fails to open; tracing stops in that case and
    // tracePath keeps its former value.
    if (trace_) std::fclose(trace_);
    trace_ = std::fopen(path.c_str(), "wb");
    if (trace_) worker.tracePath = path;
    return trace_ != nullptr;
}

bool FlowContext::AppendTraceLog(const std::string& path) {
    if (trace_) std::fclose(trace_);
    // Differs from OpenTraceLog only in the mode: "wb" empties an existing file, "ab" writes
    // behind its content.
    trace_ = std::fopen(path.c_str(), "ab");
    if (trace_) worker.tracePath = path;
    return trace_ != nullptr;
}

void FlowContext::Trace(std::string_view line) {
    if (!trace_) return;
    std::fwrite(line.data(), 1, line.size(), trace_);
    // Flushed per line, so the lines written so far have left the process's buffer if it ends
    // abruptly.
    std::fflush(trace_);
    // The device layer appends its command lines to the same file between ours; the file is
    // opened per line so neither side holds it.
    if (settings.system.ENLINUXDEBUG == 2 && !worker.commandLogPath.empty()) {
        // With the port's own log closed, Trace returns earlier and nothing is copied here either.
        if (std::FILE* log = std::fopen(worker.commandLogPath.c_str(), "ab")) {
            std::fwrite(line.data(), 1, line.size(), log);
            std::fclose(log);
        }
    }
}

// Without a stop service this is false. A stop overwrites codes already in the record, so an
// earlier failure's codes are replaced by the stop's.
bool FlowContext::StopRequested() {
    if (!services.stopRequested || !services.stopRequested()) return false;
    record.majorCode = 0xF0;
    record.subCode = 0x90;
    return true;
}

void FlowContext::Wait(int ms) const {
    // Zero and negative times return at once; a negative one would become a huge unsigned sleep.
    if (ms > 0) platform::CurrentClock().SleepMs(static_cast<std::uint32_t>(ms));
}

}  // namespace fabtool::engine
