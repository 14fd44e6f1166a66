/*
 * Passes debug text to the installed sink or, without one, to standard error when FAB_DEBUG_OUTPUT
 * asks for it. A mutex guards only the pointer to the sink, not the call.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex sinkLock;
std::shared_ptr<const DebugOutputSink> currentSink;

bool EnvironmentAsksForOutput() {
    // Read once, on first use: later changes to the variable have no effect. Unset, empty and "0"
    // mean no.
    static const bool asked = [] {
        const char* value = std::getenv("FAB_DEBUG_OUTPUT");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return asked;
}

}  // namespace

void DebugOutput(std::string_view text) {
    std::shared_ptr<const DebugOutputSink> sink;
    {
        std::lock_guard lock(sinkLock);
        // The copy keeps the sink alive through the call even if another thread replaces it
        // meanwhile.
        sink = currentSink;
    }
    // The sink runs outside the lock: ports writing lines at once never wait on each other's sink.
    if (sink) {
        (*sink)(text);
        return;
    }
    if (!EnvironmentAsksForOutput()) return;
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
    std::lock_guard lock(sinkLock);
    DebugOutputSink previous = currentSink ? *currentSink : DebugOutputSink{};
    currentSink = sink ? std::make_shared<const DebugOutputSink>(std::move(sink)) : nullptr;
    return previous;
}

}  // namespace platform
