/*
 * Writes the edited light switch values to disk in stages, each relying on the one before.
 * CreateLightSwitchArchive settles the family folder, takes a numbered archive folder, packs the
 * document into the bytes of the image beside its CSV and saves both files there. Install then
 * copies that pair from the archive into the family folder and into LS, and the family's image is
 * finally staged under a fixed name. A missing or refused image ends the work early with a normal
 * result whose installed flag stays false, while failed writes and copies return an error.
 */
#include "LightSwitchArchive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/FileIo.h"
#include "settings/LightSwitchCsv.h"

namespace fabtool::lightswitch {
namespace fs = std::filesystem;

namespace {

// For 5 March 2024 and n = 7 the name is LightSwitch_20240305_0007.
std::string ArchiveName(UtcDate date, int n) {
    char name[128];
    std::snprintf(name, sizeof name, "LightSwitch_%04d%02d%02d_%04d", date.year, date.month, date.day, n);
    return name;
}

// The archive folder of the day: the first free number, created; the last one when all are taken.
fs::path ChooseArchiveFolder(const fs::path& lightSwitch, UtcDate date, int& fileNumber) {
    std::error_code ec;
    for (int n = 0; n < kArchiveFoldersPerDay; ++n) {
        const fs::path folder = lightSwitch / ArchiveName(date, n);
        if (!fs::exists(folder, ec)) {
            // A failed creation is not reported here; the caller finds out by testing whether the
            // returned path is a folder.
            fs::create_directories(folder, ec);
            fileNumber = n;
            return folder;
        }
    }
    // With all numbers taken, the folder is the one ending in _0999 but the file number is 1000,
    // so the new names differ from the _0999 pair stored there.
    fileNumber = kArchiveFoldersPerDay;
    return lightSwitch / ArchiveName(date, kArchiveFoldersPerDay - 1);
}

// Copies the pair in first, then removes the other files directly in the folder. A failed
// copy leaves the folder as it was but for the partial new pair.
platform::Expected<void> Install(const fs::path& folder, const fs::path& csv, const fs::path& image,
                                 const std::string& name) {
    std::error_code ec;
    const fs::path newCsv = folder / (name + ".csv");
    const fs::path newImage = folder / (name + ".bin");
    fs::copy_file(csv, newCsv, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::copy_file(image, newImage, fs::copy_options::overwrite_existing, ec);
    if (ec) return platform::MakeError("Can't copy the light switch files to " + folder.string() + ": " + ec.message());
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code fileEc;
        // Subfolders are skipped and stay. The symlink test also catches links whose target is
        // gone or is a folder; only the link itself is removed.
        if (!entry.is_regular_file(fileEc) && !entry.is_symlink(fileEc)) continue;
        if (entry.path() == newCsv || entry.path() == newImage) continue;
        // A file that can't be removed is left in place and does not fail the installation.
        fs::remove(entry.path(), fileEc);
    }
    return {};
}

}  // namespace

int CreateDirectoryPath(const fs::path& path) {
    if (path.string().size() > kMaxPathLength) return -1;
    std::error_code ec;
    // The error code is dropped and 0 returned, so callers that need the folder must test for it
    // themselves.
    fs::create_directories(path, ec);
    return 0;
}

platform::Expected<ArchiveResult> CreateLightSwitchArchive(const fs::path& toolFolder, const fs::path& familyFolder,
                                                           LIGHT_SWITCH_CSV* document, UtcDate date) {
    if (!document || document->tables.empty() || document->fileName.empty())
        return platform::MakeError("No light switch file is loaded: nothing was created");
    std::error_code ec;
    const fs::path lightSwitch = toolFolder / "LightSwitch";
    const fs::path ls = lightSwitch / "LS";
    fs::path family = familyFolder.empty() ? ls : familyFolder;
    if (!fs::is_directory(family, ec)) {
        CreateDirectoryPath(family);
        if (!fs::is_directory(family, ec)) {
            // When the family's folder can't be created, LS takes its place for the rest of the
            // call.
            family = ls;
            CreateDirectoryPath(family);
        }
    }

    ArchiveResult result;
    int fileNumber = 0;
    result.archiveFolder = ChooseArchiveFolder(lightSwitch, date, fileNumber);
    if (!fs::is_directory(result.archiveFolder, ec)) return result;

    const fs::path csv = document->fileName;
    fs::path image = csv;
    image.replace_extension(".bin");
    char number[32];
    std::snprintf(number, sizeof number, "_%04d", fileNumber);
    // A CSV named A.csv with file number 3 is archived as A_0003.csv and A_0003.bin.
    const std::string base = csv.stem().string() + number;
    if (!fs::is_regular_file(image, ec)) return result;   // reported when the CSV was loaded

    auto bytes = platform::ReadFileBytes(image, kLightSwitchImageFileMax);
    if (!bytes) {
        result.messages.push_back(image.filename().string() + " is not a light switch image: " + bytes.error());
        return result;
    }
    LightSwitchImage packed{};
    std::copy_n(bytes->begin(), std::min(bytes->size(), packed.size()), packed.begin());
    for (const std::string& name : PackLightSwitchImage(*document, packed))
        result.messages.push_back("\"" + name + "\" lies outside the image and was left out");
    // Only the bytes that came from the file are written back, so the archived image keeps the
    // file's length: a longer file keeps its tail, and values packed past the end of a shorter one
    // are dropped.
    std::copy_n(packed.begin(), std::min(bytes->size(), packed.size()), bytes->begin());

    result.archiveCsv = result.archiveFolder / (base + ".csv");
    result.archiveImage = result.archiveFolder / (base + ".bin");
    // Both files are stored before Install runs, because Install clears the family folder and the
    // loaded CSV may itself be lying there.
    if (auto saved = SaveLightSwitchCsv(result.archiveCsv, *document); !saved)
        return platform::MakeError(saved.error());
    if (auto written = platform::WriteFileAtomic(result.archiveImage, std::span<const std::uint8_t>(*bytes)); !written)
        return platform::MakeError(written.error());

    if (!fs::is_directory(family, ec)) return result;
    // Installed files take the archive folder's name rather than the CSV's, so they show which
    // archive they came from.
    const std::string installedName = result.archiveFolder.filename().string();
    if (auto done = Install(family, result.archiveCsv, result.archiveImage, installedName); !done)
        return platform::MakeError(done.error());
    CreateDirectoryPath(ls);
    // If the family folder is already LS, this repeats the same copy and finds nothing more to
    // remove.
    if (auto done = Install(ls, result.archiveCsv, result.archiveImage, installedName); !done)
        return platform::MakeError(done.error());
    fs::copy_file(family / (installedName + ".bin"), lightSwitch / "LightSwitch4810.bin",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) return platform::MakeError("Can't stage the light switch image: " + ec.message());
    // Set only after both folders and the staged image have been written.
    result.installed = true;
    return result;
}

}  // namespace fabtool::lightswitch
