/*
 * Turns reporter calls into events in one list, so a test can read back what a run told the
 * operator. The calls all append through Add, which takes the lock; message boxes also draw on a
 * second list of planned answers under the same lock. The filtering readers work on a copy of the
 * events, so they hold no lock while they filter.
 */
#include "RunReporter.h"

#include <utility>

namespace fabtool::engine {

platform::MessageAnswer MsgError(RunReporter& reporter, std::string text) {
    return reporter.ShowMessage({std::move(text), "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error});
}

void RecordingReporter::Add(Event event) {
    std::lock_guard hold(lock_);
    events_.push_back(std::move(event));
}

void RecordingReporter::ShowProgress(int port, int percent, std::string_view text) {
    Add({Event::Kind::Progress, port, percent, std::string(text), {}, {}});
}

void RecordingReporter::ShowStepStatus(int port, std::string_view text, int percent, StepKind kind) {
    Add({Event::Kind::StepStatus, port, percent, std::string(text), {}, {}, kind});
}

void RecordingReporter::SetPortLight(int port, PortLight light) {
    Add({Event::Kind::Light, port, static_cast<int>(light), {}, {}, {}});
}

platform::MessageAnswer RecordingReporter::ShowMessage(const platform::MessageRequest& request) {
    // Add takes and releases the lock itself, and std::mutex is not recursive, so the lock below
    // must come after this call. Between the two, another worker may take the front answer.
    Add({Event::Kind::Message, -1, 0, request.text, request.caption, request.icon});
    std::lock_guard hold(lock_);
    if (planned_.empty()) return platform::FirstButtonOf(request.buttons);
    const platform::MessageAnswer answer = planned_.front();
    planned_.erase(planned_.begin());
    return answer;
}

void RecordingReporter::ShowFinalResult(int port, std::string_view text) {
    Add({Event::Kind::FinalResult, port, 0, std::string(text), {}, {}});
}

void RecordingReporter::ShowDriveCountMismatch(std::string_view caption) {
    Add({Event::Kind::CountMismatch, -1, 0, std::string(caption), {}, {}});
}

void RecordingReporter::DebuggerText(std::string_view text) {
    Add({Event::Kind::Debugger, -1, 0, std::string(text), {}, {}});
}

void RecordingReporter::PlanAnswer(platform::MessageAnswer answer) {
    std::lock_guard hold(lock_);
    planned_.push_back(answer);
}

std::vector<RecordingReporter::Event> RecordingReporter::Events() const {
    std::lock_guard hold(lock_);
    return events_;
}

std::vector<RecordingReporter::Event> RecordingReporter::EventsOf(Event::Kind kind) const {
    std::vector<Event> out;
    // Events() returns a copy that lives for the whole loop, so moving texts out of it leaves the
    // recorded list intact.
    for (Event& event : Events())
        if (event.kind == kind) out.push_back(std::move(event));
    return out;
}

std::vector<std::string> RecordingReporter::Messages() const {
    std::vector<std::string> out;
    for (Event& event : EventsOf(Event::Kind::Message)) out.push_back(std::move(event.text));
    return out;
}

std::vector<std::string> RecordingReporter::DebuggerTexts() const {
    std::vector<std::string> out;
    for (Event& event : EventsOf(Event::Kind::Debugger)) out.push_back(std::move(event.text));
    return out;
}

void RecordingReporter::Clear() {
    std::lock_guard hold(lock_);
    events_.clear();
    // Unused planned answers go too, so the next box gets its first button.
    planned_.clear();
}

}  // namespace fabtool::engine
