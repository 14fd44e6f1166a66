#pragma once
// The configuration bundle Config\<name>.bin: the configuration INI packed together with the
// files it depends on (the RDT and ISP light-switch images of its flash, the light-switch CSV
// and the drive-setting table), so that a configuration carried to another station brings them
// along. A 1,024-byte directory of 32-byte slots (16-byte label, offset and length as 32-bit
// little-endian numbers) is followed by the five files without gaps.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SystemIni.h"
#include "settings/LightSwitchFolders.h"
#include "platform/Expected.h"

namespace fabtool::settings {

inline constexpr std::size_t kBundleDirectoryBytes = 1024;
// The writer's buffer: a bundle it writes is at most this long.
inline constexpr std::size_t kBundleMaxBytes = 209600;
inline constexpr std::size_t kBundleEatFlagOffset = 208;

enum BundleSlot : std::size_t { kSlotRdtLs = 1, kSlotIspLs, kSlotLsCsv, kSlotConfigIni, kSlotDrvSetTab };

// The files of one bundle; an empty path is a file that does not exist for this flash.
struct ConfigBundlePaths {
    std::filesystem::path rdtLs, ispLs, lsCsv, configIni, drvSetTab;
    // The light-switch family folder and the CSV the light-switch editor presets to.
    std::filesystem::path familyFolder;
};

// The family's light-switch image: the ".bin" beside the first "*.csv" of the family folder,
// or empty when there is none.
std::filesystem::path FindLightSwitchBinForFlash(const std::filesystem::path& toolFolder, std::string_view flash);

// The bundle's files for a configuration of flash. "LightSwitch file not found!!" when neither
// the family folder nor the LightSwitch folder exists.
platform::Expected<ConfigBundlePaths> ResolveBundlePaths(const std::filesystem::path& toolFolder,
                                                         std::string_view flash,
                                                         const std::filesystem::path& currentFirmwareFolder,
                                                         bool rdtUseIspLightSwitch,
                                                         const std::filesystem::path& configIni);

// The bundle bytes of paths: an RDT image that is missing or empty packs 4,096 zero bytes.
// Refused ("File Path Error") without a firmware folder, and when the files do not fit.
platform::Expected<std::vector<std::uint8_t>> BuildConfigBundle(const ConfigBundlePaths& paths,
                                                                const std::filesystem::path& currentFirmwareFolder,
                                                                bool eatDefaultBin);

// SaveLSToConfigINI: builds the bundle of the configuration at configIni and replaces
// <name>.bin with it, unless versionSummaryOnSave is set (then nothing is written).
platform::Expected<void> SaveLSToConfigINI(const std::filesystem::path& configIni, const ConfigBundlePaths& paths,
                                           const std::filesystem::path& currentFirmwareFolder,
                                           bool eatDefaultBin, bool versionSummaryOnSave);

struct ConfigBundleEntry {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};
struct ConfigBundle {
    std::uint32_t total = 0;
    std::array<ConfigBundleEntry, 6> entries{};  // slots 1..5 used
    bool eatDefaultBin = false;
    std::span<const std::uint8_t> Data(std::span<const std::uint8_t> file, std::size_t slot) const {
        return file.subspan(entries[slot].offset, entries[slot].length);
    }
};

// Checks a bundle against its own bytes: the directory labels, the total against the file's
// length, and every entry inside the file (empty ones included); an empty configuration INI is
// refused. The error says what does not fit.
platform::Expected<ConfigBundle> ParseConfigBundle(std::span<const std::uint8_t> file);

enum class UnpackOutcome : std::uint8_t {
    NoBundle,                // no current configuration or no bundle file
    NotRequested,            // neither the station option nor the bundle asks to be unpacked
    Unpacked,
    KeptNewerConfiguration,  // the configuration was saved after the bundle: nothing unpacked
};
struct UnpackResult {
    UnpackOutcome outcome = UnpackOutcome::NoBundle;
    std::vector<std::filesystem::path> written;
    std::vector<std::string> messages;  // for the error box
    ConfigBundlePaths paths;            // the light-switch editor's presets
};

// LoadConfigBin: unpacks the bundle of the current configuration ([INITIAL] IniName) when
// [OPTION] EatDefaultBin or the bundle's own flag asks for it. The whole bundle is checked
// before anything is written; every file goes to its place under the tool folder and nowhere
// else. A configuration INI that differs from the bundle's copy and is newer than the bundle
// was saved after it (a save that wrote no bundle): it is kept, and nothing is unpacked.
platform::Expected<UnpackResult> LoadConfigBin(const std::filesystem::path& toolFolder, const SYSTEM_INI& system,
                                               const std::filesystem::path& currentFirmwareFolder);
// The same for the configuration at configIni (a change of configuration, before its INI is
// read).
platform::Expected<UnpackResult> LoadConfigBundle(const std::filesystem::path& toolFolder,
                                                  const std::filesystem::path& configIni, const SYSTEM_INI& system,
                                                  const std::filesystem::path& currentFirmwareFolder);

}  // namespace fabtool::settings
