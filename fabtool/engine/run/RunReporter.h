#pragma once
// How the run engine reaches the operator: progress, step texts, lights, message boxes and
// results. The main window implements it (each call lands on the UI thread; a worker's call
// waits for it); tests use RecordingReporter, so a whole run is checked without widgets.
// Ports are 0-based indices. Later work adds what its flows need; nothing here is a widget.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MessageService.h"

namespace fabtool::engine {

enum class StepKind : std::uint8_t { Pass, Fail };
enum class PortLight : std::uint8_t { Off, Running, Pass, Fail };

class RunReporter {
public:
    virtual ~RunReporter() = default;

    virtual void ShowProgress(int port, int percent, std::string_view text) = 0;
    virtual void ShowStepStatus(int port, std::string_view text, int percent, StepKind kind) = 0;
    virtual void SetPortLight(int port, PortLight light) = 0;
    // A modal box; the answer as the box's button identifier.
    virtual platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) = 0;
    // The port's final status text.
    virtual void ShowFinalResult(int port, std::string_view text) = 0;
    // The caption of the drive-count mismatch label, which stays visible once shown.
    virtual void ShowDriveCountMismatch(std::string_view caption) = 0;
    // Text for a developer watching the program (binding misses and the like); the operator
    // never sees it.
    virtual void DebuggerText(std::string_view text) = 0;
};

// The message-box helpers' fixed forms.
platform::MessageAnswer MsgError(RunReporter& reporter, std::string text);

// Records every call in order; answers boxes from a queue of planned answers, then with the
// box's first button. Safe to call from many workers at once.
class RecordingReporter final : public RunReporter {
public:
    struct Event {
        enum class Kind : std::uint8_t { Progress, StepStatus, Light, Message, FinalResult, CountMismatch, Debugger };
        Kind kind;
        int port = -1;
        int value = 0;           // percent, or the light
        std::string text;
        std::string caption;     // message boxes
        platform::MessageIcon icon = platform::MessageIcon::None;
        StepKind step = StepKind::Pass;
    };

    void ShowProgress(int port, int percent, std::string_view text) override;
    void ShowStepStatus(int port, std::string_view text, int percent, StepKind kind) override;
    void SetPortLight(int port, PortLight light) override;
    platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override;
    void ShowFinalResult(int port, std::string_view text) override;
    void ShowDriveCountMismatch(std::string_view caption) override;
    void DebuggerText(std::string_view text) override;

    void PlanAnswer(platform::MessageAnswer answer);
    std::vector<Event> Events() const;
    std::vector<Event> EventsOf(Event::Kind kind) const;
    // The texts of the message boxes, in order.
    std::vector<std::string> Messages() const;
    std::vector<std::string> DebuggerTexts() const;
    void Clear();

private:
    void Add(Event event);
    mutable std::mutex lock_;
    std::vector<Event> events_;
    std::vector<platform::MessageAnswer> planned_;
};

}  // namespace fabtool::engine
