#pragma once
// One test-library step of a flow: the call through the library's export and, when it fails, the
// step's sub and API codes on the port's record with the library's own first failure (the report
// block's first two bytes) kept beside them. A missing export fails the step with its codes; it
// is never called through an empty pointer. Each flow keeps its own order, arguments, progress
// texts and trace lines around its steps.
#include <cstdint>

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

}  // namespace fabtool::engine
