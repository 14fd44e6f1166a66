#pragma once
// The frame every production-test step export shares: a log context over the caller's report
// (none for a null report), the body under a catch-all handler, the body's result byte. Nothing
// thrown inside a body crosses the library's boundary.
#include <cstdint>
#include <utility>

#include "frame/ErrorBox.h"
#include "frame/Report.h"

namespace fabprobe {

enum class HandlerKind {
    Box,  // the handler text goes to the error box
    Log,  // the handler text becomes a log line (nowhere with a null report)
};

template <class Body>
std::uint8_t RunStepExport(std::uint8_t* report, const char* handlerText, HandlerKind kind,
                           Body&& body) {
    ReportContext context(report);
    std::uint8_t result = 0;
    try {
        result = std::forward<Body>(body)(context.get());
    } catch (...) {
        result = 0;
        if (kind == HandlerKind::Box) {
            showErrorBox(handlerText);
        } else {
            setLogInfo(context.get(), handlerText);
        }
    }
    return result;
}

}  // namespace fabprobe
