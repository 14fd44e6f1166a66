#pragma once
// Where the light-switch files of each flash family live: a sub-folder of the tool folder's
// LightSwitch folder, chosen by the flash type code (the flash database gives the code of a
// flash part). The family's image is the ".bin" beside the first CSV of that folder.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace fabtool {

// The stored form of the family's sub-folder ("WD\BiCS2"); empty for codes without one
// (15 and anything above 31).
std::string_view LightSwitchSubFolderOfType(std::uint32_t flashType);

// The host path of the family's folder under tool folder + "LightSwitch"; empty when the code has
// no folder.
std::filesystem::path LightSwitchFolderOfType(const std::filesystem::path& toolFolder, std::uint32_t flashType);

// The family's image: the first "*.csv" of its folder (names compared without regard to case,
// in name order, as the folder lists them on the production PCs) with the extension ".bin", when
// that file exists; empty otherwise.
std::filesystem::path FindLightSwitchBinForType(const std::filesystem::path& toolFolder, std::uint32_t flashType);

// Sets `path` to the family's image only when there is one; leaves it untouched otherwise.
void FindLightSwitchFile(std::filesystem::path& path, const std::filesystem::path& toolFolder, std::uint32_t flashType);

}  // namespace fabtool
