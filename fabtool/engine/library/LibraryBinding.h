#pragma once
// Binding the two libraries by name: one table per family of exports (name, code, required or
// optional, the settings that make it looked up), run in a fixed order. The first required
// name that cannot be found ends the binding with its own code, which start-up turns into a
// fatal message; optional misses leave their pointer null and say so on the debugger output.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BoundExports.h"
#include "SystemIni.h"
#include "platform/Module.h"

namespace fabtool::engine {

// Finds an exported name in a module; nullptr when it is not there.
using SymbolLookup = std::function<void*(const char* name)>;
SymbolLookup LookupIn(const platform::Module& module);

// The name always starts with an underscore ("_VtlPtestGetFlashId"): it is looked up as it is,
// then without its first character, so a library that exports decorated names and one that
// exports plain names both bind (one that exports both binds the decorated one).
void* GetProcAddressEither(const SymbolLookup& lookup, std::string_view underscoredName);

struct BindOutcome {
    int code = 0;                        // 0, or the code of the first required name missing
    std::string bindErrorText;           // the last miss text of the step exports (or "Unknown API")
    std::uint32_t versionDate = 0;       // YYYYMMDD from the library's version text, or 0
    bool romCodeTagBound = false;        // the ROM-code-tag step export was bound
    std::vector<std::string> debuggerTexts;   // one per miss, in order
};

// Runs the six family binders (lifetime, steps, NVMe, data-in, data-out, non-data) in order
// and stops at the first non-zero code; nothing after that family is bound. The settings
// decide the conditional step exports and whether the version date is read.
BindOutcome BindTestLibrary(const SymbolLookup& lookup, const settings::SYSTEM_INI& system,
                            TestLibraryExports& exports);

// The seven functions of the outside maker library; the command-log path function is looked up
// only with ENLINUXDEBUG set.
BindOutcome BindPassThroughLibrary(const SymbolLookup& lookup, const settings::SYSTEM_INI& system,
                                   PassThroughExports& exports);

// The date in a version text: the characters at positions 1-4, 6-7 and 9-10 ("YYYY?MM?DD")
// read as a decimal number; 0 when they do not begin with a digit.
std::uint32_t VersionDateOf(const char (&versionText)[16]);

// The first version date whose library offers the ROM-code-tag step.
inline constexpr std::uint32_t kRomCodeTagVersionDate = 20180713;

}  // namespace fabtool::engine
