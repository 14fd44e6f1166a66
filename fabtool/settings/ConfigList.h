#pragma once
// The product configurations in the tool folder's Config folder: the list the operator picks
// from, the current configuration's name in System.ini [INITIAL] IniName, and "Load Config
// From", which copies a configuration from anywhere into Config. Every name that comes from a
// file, a dialog or an operator passes CheckFileNamePart before it names a file.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ConfigIni.h"
#include "SystemIni.h"
#include "platform/Expected.h"

namespace fabtool::settings {

// toolFolder/Config/<name>.ini; refused for a name that would leave the folder.
platform::Expected<std::filesystem::path> ConfigIniPath(const std::filesystem::path& toolFolder,
                                                        std::string_view name);
// The name of a configuration path or file name: folder and extension removed.
std::string ConfigNameOf(std::string_view pathOrName);

struct ConfigList {
    std::vector<std::string> names;  // in file-name order, ignoring case
    int selected = -1;               // -1: the list is empty
    std::string iniName;             // [INITIAL] IniName as found (or as rewritten)
    bool iniNameWritten = false;
};

// Lists Config\*.ini (files that cannot be opened are left out) and selects the current
// configuration: the one named by IniName ignoring case; when IniName is empty, the first file,
// and IniName is rewritten with its name; otherwise item 0 without a rewrite.
platform::Expected<ConfigList> ListConfigurations(const std::filesystem::path& toolFolder);

// ListConfigurations, then ReadConfigIni of the selection. With no configuration the records
// stay as they are.
struct LoadedConfigList {
    ConfigList list;
    ConfigReadResult read;
};
platform::Expected<LoadedConfigList> LoadConfigList(const std::filesystem::path& toolFolder,
                                                    const ConfigIniContext& context, SYSTEM_INI& system,
                                                    TestProcedureStruct& record);

// [INITIAL] IniName := the name part of nameOrPath; an empty System.ini is created first when
// there is none.
platform::Expected<void> WriteCurrentConfigName(const std::filesystem::path& toolFolder,
                                                std::string_view nameOrPath);

// Where Save As writes: the chosen file's name inside Config, whatever folder was chosen.
platform::Expected<std::filesystem::path> SaveAsConfigPath(const std::filesystem::path& toolFolder,
                                                           std::string_view chosenFile);

// "Load Config From": records the chosen outside file (IsLoadConfigFrom, LoadConfigName,
// ConfigFromPath) in system and, when System.ini exists, in its [INITIAL] section.
platform::Expected<void> SetLoadConfigFrom(const std::filesystem::path& toolFolder, SYSTEM_INI& system,
                                           std::string_view chosenPath, bool isLoadConfigFrom);
// The check box alone: IsLoadConfigFrom in system and, when System.ini exists, in the file.
platform::Expected<void> SetIsLoadConfigFrom(const std::filesystem::path& toolFolder, SYSTEM_INI& system,
                                             bool on);

// Copies ConfigFromPath to Config\<LoadConfigName>.ini (replacing it whole) and makes it the
// current configuration. The caller shows "Load Config From Fail" and then the error text
// ("Can't copy file from %s to %s, s32ErrorCode = %d\r\n") on failure.
platform::Expected<void> CopyConfigFromPath(const std::filesystem::path& toolFolder, const SYSTEM_INI& system);

}  // namespace fabtool::settings
