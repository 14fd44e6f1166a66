/*
 * Turns a flash type code into the path of that family's light-switch image. The calls build on
 * each other: code to stored sub-folder, sub-folder to host path, host path to the chosen ".bin".
 * An empty result at one step passes through the next ones, so a caller tests just the final path.
 */
#include "settings/LightSwitchFolders.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "platform/Paths.h"

namespace fabtool {
namespace fs = std::filesystem;
namespace {

// The index is the flash type code, so the order is fixed: code 2 gives "WD\BiCS2". Codes 0 and 14
// share "B16".
constexpr std::array<std::string_view, 32> kSubFolders = {
    "B16",        "B17",       "WD\\BiCS2",  "WD\\BiCS3", "WD\\BiCS4", "TSB\\BiCS2", "TSB\\BiCS3", "TSB\\BiCS4",
    "HYNIX\\V3",  "HYNIX\\V4", "SamsungV4",  "SamsungV5", "N18",       "N28",        "B16",        "",
    "",           "",          "SamsungV3",  "YMTC",      "B37R",      "HYNIX\\V6",  "B36R",       "SamsungV6",
    "B47R",       "YMTC\\TAS", "HYNIX\\V7",  "WD\\BiCS5", "N48R",      "YMTC\\X2",   "WD\\BiCS5_128Gb", "Z38E"};

bool HasCsvExtension(const fs::path& path) {
    return platform::EqualsIgnoreCase(path.extension().string(), ".csv");
}

}  // namespace

std::string_view LightSwitchSubFolderOfType(std::uint32_t flashType) {
    // Codes 15 to 17 have firmware folders of their own but no light-switch family folder.
    return flashType < kSubFolders.size() ? kSubFolders[flashType] : std::string_view();
}

fs::path LightSwitchFolderOfType(const fs::path& toolFolder, std::uint32_t flashType) {
    std::string_view sub = LightSwitchSubFolderOfType(flashType);
    if (sub.empty()) return {};
    return platform::HostPath(toolFolder, "LightSwitch\\" + std::string(sub));
}

fs::path FindLightSwitchBinForType(const fs::path& toolFolder, std::uint32_t flashType) {
    fs::path folder = LightSwitchFolderOfType(toolFolder, flashType);
    if (folder.empty()) return {};
    std::vector<fs::path> csvFiles;
    std::error_code ec;
    // A missing folder sets ec before the first pass, so the list stays empty. The error_code
    // overloads report through ec instead of throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (HasCsvExtension(it->path())) csvFiles.push_back(it->path());
    }
    if (csvFiles.empty()) return {};
    // Directory order is unspecified, so the smallest name is picked explicitly.
    auto first = std::min_element(csvFiles.begin(), csvFiles.end(), [](const fs::path& a, const fs::path& b) {
        std::string x = a.filename().string(), y = b.filename().string();
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
            return std::tolower(static_cast<unsigned char>(l)) < std::tolower(static_cast<unsigned char>(r));
        });
    });
    // "a.csv" leads to "a.bin" in the same folder.
    fs::path bin = platform::ResolvePathCase(fs::path(*first).replace_extension(".bin"));
    return fs::is_regular_file(bin, ec) ? bin : fs::path();
}

void FindLightSwitchFile(fs::path& path, const fs::path& toolFolder, std::uint32_t flashType) {
    fs::path found = FindLightSwitchBinForType(toolFolder, flashType);
    // Assigned only on success, so the caller's default path survives.
    if (!found.empty()) path = std::move(found);
}

}  // namespace fabtool
