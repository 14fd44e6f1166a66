#include "TestLibrary.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <system_error>

#include "LibraryBinding.h"

namespace fabtool::engine {

namespace {

// Every start-up text is formatted into 128 bytes, as the box has always shown them.
std::string Format128(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format128(const char* format, ...) {
    char text[128];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// The system's reason a module did not load, as an error number: the file is missing, or it
// is there but no loadable library.
int LoadErrorCode(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) ? ENOEXEC : ENOENT;
}

void ToDebugger(RunReporter& reporter, const BindOutcome& outcome) {
    for (const std::string& text : outcome.debuggerTexts) reporter.DebuggerText(text);
}

}  // namespace

int TestLibrary::LoadTestLibraries(const std::filesystem::path& toolFolder, settings::SYSTEM_INI& system,
                                   RunReporter& reporter) {
    if (system.EnableFWPretest == 1) {
        FreeTestLibraries();
        return 1;
    }
    // By its absolute path: the working folder stays the tool folder, where the library's
    // init finds the maker library.
    const std::filesystem::path testPath = toolFolder / kTestLibraryFolder / kTestLibraryFile;
    auto loaded = platform::Module::Load(testPath.string());
    if (!loaded) {
        MsgError(reporter, Format128("Load DLL fail,Error Code=%d", LoadErrorCode(testPath)));
        return 0;
    }
    testLibrary_ = std::move(*loaded);

    const BindOutcome bound = BindTestLibrary(LookupIn(testLibrary_), system, exports_);
    ToDebugger(reporter, bound);
    bindErrorText_ = bound.bindErrorText;
    versionDate_ = bound.versionDate;
    if (bound.romCodeTagBound) system.RomCodeTagBound = 1;
    if (bound.code != 0) {
        MsgError(reporter, Format128("Load DLL API fail,Error Code=%d\n\r%s", bound.code, bindErrorText_.c_str()));
        return 0;
    }
    if (exports_.dll_VTLInitFabprobeDll() != 1) {
        MsgError(reporter, Format128("Init Fabprobe fail,Error Code=%d", bound.code));
        return 0;
    }

    const std::filesystem::path passThroughPath = toolFolder / kPassThroughLibraryFile;
    auto passThrough = platform::Module::Load(passThroughPath.string());
    if (!passThrough) {
        MsgError(reporter, Format128("Load VX4807QT DLL fail,Error Code=%d", LoadErrorCode(passThroughPath)));
        return 0;
    }
    passThroughLibrary_ = std::move(*passThrough);
    const BindOutcome passThroughBound = BindPassThroughLibrary(LookupIn(passThroughLibrary_), system, passThrough_);
    ToDebugger(reporter, passThroughBound);
    if (passThroughBound.code != 0) {
        MsgError(reporter, Format128("Load 4807QT DLL API fail,Error Code=%d", passThroughBound.code));
        return 0;
    }
    return 1;
}

bool TestLibrary::CloseTestLibrary() {
    return testLibrary_.loaded() && exports_.dll_VTLCloseFabprobeDll && exports_.dll_VTLCloseFabprobeDll() == 1;
}

void TestLibrary::FreeTestLibraries() {
    passThroughLibrary_.Unload();
    testLibrary_.Unload();
}

}  // namespace fabtool::engine
