#pragma once
// "Create" of the light-switch editor: packs the document's values into the image beside its
// CSV, stores the CSV and the image in a new dated archive folder, installs both as the flash
// family's light-switch files and in "LightSwitch\LS\", and stages the image as
// "LightSwitch\LightSwitch4810.bin" for the runs.
//
// Installing copies the new pair in before anything is removed, and removes only the files
// directly in the family folder: the YMTC folder holds the folders of the YMTC\TAS and YMTC\X2
// families, whose files are theirs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "settings/LightSwitchImage.h"

namespace fabtool::lightswitch {

// The image file beside a CSV is read whole into a buffer of this size; a larger file is not
// one the editor made and is refused.
inline constexpr std::size_t kLightSwitchImageFileMax = 8192;
inline constexpr int kArchiveFoldersPerDay = 1000;
inline constexpr std::size_t kMaxPathLength = 260;

struct UtcDate {
    int year = 1970;
    int month = 1;
    int day = 1;
};

struct ArchiveResult {
    std::filesystem::path archiveFolder;   // created, possibly empty
    std::filesystem::path archiveCsv;      // written (empty when the image was missing)
    std::filesystem::path archiveImage;
    bool installed = false;                // family folder, "LS" and the staged image written
    std::vector<std::string> messages;     // what the operator should know (refusals, left-out items)
};

// familyFolder: the family's folder for the main form's flash choice, or empty when the family
// has none ("LightSwitch\LS\" is used then). Fails without touching any folder when there is
// no document to create from.
platform::Expected<ArchiveResult> CreateLightSwitchArchive(const std::filesystem::path& toolFolder,
                                                           const std::filesystem::path& familyFolder,
                                                           LIGHT_SWITCH_CSV* document, UtcDate date);

// Every prefix of the path that ends at a separator is created, then the whole path; -1 for a
// path longer than 260 characters, else 0.
int CreateDirectoryPath(const std::filesystem::path& path);

}  // namespace fabtool::lightswitch
