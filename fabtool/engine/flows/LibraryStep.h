#pragma once
// The one step runner of the flows. A step of a flow is a call through one of the test library's
// exports: its progress text and trace line, the call, and when it fails the step's sub and API
// codes on the port's record (with the flow's major code where the flow keeps one) and the
// library's own first failure (the report block's first two bytes) kept beside them. A missing
// export fails the step with its codes; it is never called through an empty pointer. Each flow
// keeps its own order, arguments, gates, texts and codes; the runner is where they are carried out.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "PortRunRecord.h"

namespace fabtool::engine {

// A failed library step: its codes and the library's own first failure. Always false.
inline bool FailLibraryStep(PortRunRecord& record, std::uint8_t sub, std::uint8_t api) {
    record.subCode = sub;
    record.apiCode = api;
    KeepDllStatus(record);
    return false;
}

// Calls fn(args...); an export that is missing or answers other than 1 fails the step.
template <typename Fn, typename... Args>
bool CallLibraryStep(PortRunRecord& record, std::uint8_t sub, std::uint8_t api, Fn fn, Args... args) {
    if (!fn || fn(args...) != 1) return FailLibraryStep(record, sub, api);
    return true;
}

// Where a flow's steps report.
struct StepOutput {
    std::function<void(std::string_view text, int percent)> show;  // progress text and percent
    std::function<void(std::string_view line)> trace;              // the port's trace, as written
    std::string* failText = nullptr;                                // the flow's failure text, if it keeps one
};

class StepRunner {
public:
    StepRunner(PortRunRecord& record, StepOutput output) : record_(record), output_(std::move(output)) {}

    // The major code a failure carries from now on (the pretest's phases); without one the
    // record's major code stays as the flow set it.
    void SetMajor(std::uint8_t major) { major_ = major; }
    std::uint8_t Major() const { return major_.value_or(record_.majorCode); }

    void Show(std::string_view text, int percent) const {
        if (output_.show) output_.show(text, percent);
    }
    void Trace(std::string_view line) const {
        if (output_.trace) output_.trace(line);
    }
    // "       <number>name()", the trace line of a numbered step.
    void TraceStep(std::string_view number, std::string_view name) const {
        if (!output_.trace) return;
        std::string line = "       <";
        line.append(number).append(">").append(name).append("()\r\n");
        output_.trace(line);
    }

    // A failed library step. Always false.
    bool Fail(std::uint8_t sub, std::uint8_t api) {
        CarryMajor();
        return FailLibraryStep(record_, sub, api);
    }
    // A failure the flow finds itself, not the library: both codes, nothing of the library's.
    bool FailHere(std::uint8_t sub, std::uint8_t api) {
        CarryMajor();
        record_.subCode = sub;
        record_.apiCode = api;
        return false;
    }
    // The same with the sub code alone (the API code stays as it is).
    bool FailSub(std::uint8_t sub) {
        CarryMajor();
        record_.subCode = sub;
        return false;
    }
    // The same with the flow's failure text.
    bool FailWithText(std::uint8_t sub, std::string_view text) {
        FailSub(sub);
        if (output_.failText) output_.failText->assign(text);
        return false;
    }

    // Calls fn(args...); an export that is missing or answers other than 1 fails the step.
    template <typename Fn, typename... Args>
    bool Call(Fn fn, std::uint8_t sub, std::uint8_t api, Args... args) {
        if (!fn || fn(args...) != 1) return Fail(sub, api);
        return true;
    }
    // The same for the exports whose every answer but 0 is a success.
    template <typename Fn, typename... Args>
    bool CallNonZero(Fn fn, std::uint8_t sub, std::uint8_t api, Args... args) {
        if (!fn || fn(args...) == 0) return Fail(sub, api);
        return true;
    }

private:
    void CarryMajor() {
        if (major_) record_.majorCode = *major_;
    }

    PortRunRecord& record_;
    StepOutput output_;
    std::optional<std::uint8_t> major_;
};

}  // namespace fabtool::engine
