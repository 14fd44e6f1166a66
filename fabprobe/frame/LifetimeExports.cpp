// Init, close and version: the exports the program calls around everything else.
#include <string>

#include "fabprobe/FabprobeApi.h"
#include "frame/DriverLibrary.h"
#include "frame/ErrorBox.h"
#include "frame/FileHelpers.h"
#include "frame/MemoryHelpers.h"
#include "frame/Version.h"

namespace {

constexpr std::string_view kVersionText = fabprobe::kFabprobeDllVersion;

}  // namespace

extern "C" {

FABPROBE_API uint8_t VTLInitFabprobeDll(void) {
    using namespace fabprobe;
    try {
        gWorkingDirectory = getCurDirectory();
        const std::string file(kDriverLibraryFile);
        if (!loadDLL(0, file)) {
            showErrorBox("FabprobeDll: loadDLL " + file + " Fail");
            return 0;
        }
        if (!getDLLFuncAddr()) {
            showErrorBox("FabprobeDll: Get Dll Function Addr Fail");
            return 0;
        }
        return 1;
    } catch (...) {
        showErrorBox("Func:VTLInitFabprobeDll Exception Error");
        return 0;
    }
}

FABPROBE_API uint8_t VTLCloseFabprobeDll(void) {
    using namespace fabprobe;
    try {
        if (!freeAllDLL()) {
            showErrorBox("FabprobeDll: Free All DLL Fail. ");
            return 0;
        }
        return 1;
    } catch (...) {
        showErrorBox("Func:VTLCloseFabprobeDll Exception Error");
        return 0;
    }
}

FABPROBE_API uint8_t VTLGetFabprobeDllVersion(char* buffer) {
    using namespace fabprobe;
    try {
        if (!buffer) return 0;
        return setMemString(reinterpret_cast<std::uint8_t*>(buffer), kVersionText, 0,
                            static_cast<std::uint32_t>(kVersionText.size()));
    } catch (...) {
        showErrorBox("Func:VTLGetFabprobeDllVersion Exception Error");
        return 0;
    }
}

}  // extern "C"
