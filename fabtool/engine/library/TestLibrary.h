#pragma once
// The two libraries the program works through: the production-test library Fabprobe.dll in
// the tool folder's FabpretestDll/, and the outside maker library VX4807QTDLL.dll, which the
// test library's init takes from the working folder (the tool folder) and the program binds
// seven functions of. Loaded, bound and initialised once when the main form is created, freed
// when it closes. One object for the program's life; the workers only read its pointers.
#include <cstdint>
#include <filesystem>
#include <string>

#include "BoundExports.h"
#include "RunReporter.h"
#include "SystemIni.h"
#include "platform/Module.h"

namespace fabtool::engine {

inline constexpr const char* kTestLibraryFolder = "FabpretestDll";
inline constexpr const char* kTestLibraryFile = "Fabprobe.dll";
inline constexpr const char* kPassThroughLibraryFile = "VX4807QTDLL.dll";

class TestLibrary {
public:
    // 1 when both libraries are loaded, bound and initialised, or when firmware-pretest mode
    // needs neither; 0 after the failure's message was shown (start-up then ends). Sets
    // system.RomCodeTagBound when the ROM-code-tag step was bound (never clears it).
    int LoadTestLibraries(const std::filesystem::path& toolFolder, settings::SYSTEM_INI& system,
                          RunReporter& reporter);
    // At close: the library's own close export, when it was bound; true when it was called
    // and answered 1.
    bool CloseTestLibrary();
    // Frees both modules; the bound pointers keep their values.
    void FreeTestLibraries();

    const TestLibraryExports& exports() const { return exports_; }
    const PassThroughExports& passThrough() const { return passThrough_; }
    const std::string& bindErrorText() const { return bindErrorText_; }
    std::uint32_t versionDate() const { return versionDate_; }
    bool testLibraryLoaded() const { return testLibrary_.loaded(); }
    bool passThroughLoaded() const { return passThroughLibrary_.loaded(); }

private:
    platform::Module testLibrary_;
    platform::Module passThroughLibrary_;
    TestLibraryExports exports_;
    PassThroughExports passThrough_;
    std::string bindErrorText_;
    std::uint32_t versionDate_ = 0;
};

}  // namespace fabtool::engine
