/*
 * Finds the configurations in the Config folder, chooses the current one, and carries that choice
 * between System.ini and the SYSTEM_INI record. LoadConfigList runs the listing, turns the
 * selected name into a path and hands it to ReadConfigIni, so the record is filled from the file
 * the list shows as selected. The outside-file route takes two calls: SetLoadConfigFrom stores the
 * source path and target name in the record, and CopyConfigFromPath works from those stored
 * values. System.ini is opened anew for each access rather than shared.
 */
#include "ConfigList.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "SettingsPaths.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace fabtool::settings {
namespace fs = std::filesystem;
using platform::Expected;
using platform::IniFile;
using platform::MakeError;

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool CanOpen(const fs::path& path) { return std::ifstream(path, std::ios::binary).is_open(); }

bool SystemIniExists(const fs::path& toolFolder) {
    std::error_code ec;
    // With the error code overload, a path that cannot be examined counts as absent instead of
    // throwing, and callers then skip the file update.
    return fs::is_regular_file(SystemIniPath(toolFolder), ec);
}

// A configuration file is at most this large; a bigger file is no configuration.
constexpr std::size_t kMaxConfigBytes = platform::IniFile::kMaxFileBytes;

}  // namespace

std::string ConfigNameOf(std::string_view pathOrName) {
    std::size_t slash = pathOrName.find_last_of("\\/:");
    std::string_view name = slash == std::string_view::npos ? pathOrName : pathOrName.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // Only the last dot counts, and a dot in first place stays part of the name: "C:\cfg\P1.ini"
    // gives "P1", while ".ini" stays ".ini".
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

Expected<fs::path> ConfigIniPath(const fs::path& toolFolder, std::string_view name) {
    if (auto ok = CheckFileNamePart(name); !ok) return MakeError(ok.error());
    return platform::ResolvePathCase(platform::HostPath(toolFolder, "Config") / (std::string(name) + ".ini"));
}

Expected<ConfigList> ListConfigurations(const fs::path& toolFolder) {
    ConfigList list;
    fs::path systemIni = SystemIniPath(toolFolder);
    {
        // The inner block closes this IniFile before WriteCurrentConfigName may open the same file
        // further down.
        IniFile ini(systemIni);
        if (ini.loadFailed()) return MakeError(ini.loadError());
        list.iniName = ini.ReadString("INITIAL", "IniName", "");
    }
    fs::path folder = platform::HostPath(toolFolder, "Config");
    std::vector<fs::path> files;
    std::error_code ec;
    // A folder that cannot be opened sets ec, so the loop does not run and the result is an empty
    // list, not an error.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (Lower(p.extension().string()) != ".ini" || !it->is_regular_file(ec)) continue;
        // Names that ConfigIniPath would refuse are dropped here, so a listed entry can later be
        // turned into a path.
        if (!CheckFileNamePart(p.stem().string()) || !CanOpen(p)) continue;
        files.push_back(p);
    }
    // The order the list shows is stable across file systems: by name, ignoring case.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return Lower(a.filename().string()) < Lower(b.filename().string());
    });
    bool rewrite = false;
    for (const auto& file : files) {
        std::string name = file.stem().string();
        list.names.push_back(name);
        // Names are still collected after a choice is made; only the matching stops, so the first
        // match wins. With files A, B and C and IniName "b", selected becomes 1 and C is still
        // added.
        if (list.selected >= 0) continue;
        if (list.iniName.empty()) {
            list.selected = 0;
            rewrite = true;
        } else if (platform::EqualsIgnoreCase(name, list.iniName)) {
            list.selected = static_cast<int>(list.names.size()) - 1;
        }
    }
    if (list.selected < 0 && !list.names.empty()) list.selected = 0;  // IniName unknown: no rewrite
    if (rewrite) {
        list.iniName = list.names.front();
        if (auto w = WriteCurrentConfigName(toolFolder, list.iniName); !w) return MakeError(w.error());
        list.iniNameWritten = true;
    }
    return list;
}

Expected<LoadedConfigList> LoadConfigList(const fs::path& toolFolder, const ConfigIniContext& context,
                                          SYSTEM_INI& system, TestProcedureStruct& record) {
    auto list = ListConfigurations(toolFolder);
    if (!list) return MakeError(list.error());
    LoadedConfigList loaded{std::move(*list), {}};
    if (loaded.list.selected < 0) return loaded;
    auto path = ConfigIniPath(toolFolder, loaded.list.names[static_cast<std::size_t>(loaded.list.selected)]);
    if (!path) return MakeError(path.error());
    auto read = ReadConfigIni(*path, context, system, record);
    if (!read) return MakeError(read.error());
    loaded.read = std::move(*read);
    return loaded;
}

Expected<void> WriteCurrentConfigName(const fs::path& toolFolder, std::string_view nameOrPath) {
    std::string name = ConfigNameOf(nameOrPath);
    if (auto ok = CheckFileNamePart(name); !ok) return ok;
    IniFile ini(SystemIniPath(toolFolder));  // a missing file is created by the write
    return ini.WriteString("INITIAL", "IniName", name);
}

Expected<fs::path> SaveAsConfigPath(const fs::path& toolFolder, std::string_view chosenFile) {
    std::size_t slash = chosenFile.find_last_of("\\/:");
    std::string_view file = slash == std::string_view::npos ? chosenFile : chosenFile.substr(slash + 1);
    // Unlike ConfigNameOf, this keeps the extension, so the check and the result cover the full
    // file name as chosen.
    if (auto ok = CheckFileNamePart(file); !ok) return MakeError(ok.error());
    return platform::HostPath(toolFolder, "Config") / std::string(file);
}

Expected<void> SetIsLoadConfigFrom(const fs::path& toolFolder, SYSTEM_INI& system, bool on) {
    system.IsLoadConfigFrom = on ? 1 : 0;
    if (!SystemIniExists(toolFolder)) return {};
    IniFile ini(SystemIniPath(toolFolder));
    return ini.WriteBool("INITIAL", "IsLoadConfigFrom", on);
}

Expected<void> SetLoadConfigFrom(const fs::path& toolFolder, SYSTEM_INI& system, std::string_view chosenPath,
                                 bool isLoadConfigFrom) {
    std::string name = ConfigNameOf(chosenPath);
    if (auto ok = CheckFileNamePart(name); !ok) return ok;
    // One byte must remain for the terminator; SetText would otherwise cut the path silently and
    // the later copy would look for the wrong file.
    if (chosenPath.size() >= sizeof system.ConfigFromPath)
        return MakeError("The path \"" + std::string(chosenPath) + "\" is too long");
    // The changes go into a copy that replaces system only after the file has accepted them, so a
    // failed write leaves the record as it was.
    SYSTEM_INI s = system;
    s.IsLoadConfigFrom = isLoadConfigFrom ? 1 : 0;
    s.LoadConfigName = name;
    SetText(Field<&SYSTEM_INI::ConfigFromPath>(), s, std::string(chosenPath));
    if (SystemIniExists(toolFolder)) {
        IniFile ini(SystemIniPath(toolFolder));
        ini.BeginUpdate();
        auto w = ini.WriteBool("INITIAL", "IsLoadConfigFrom", isLoadConfigFrom);
        if (w) w = ini.WriteString("INITIAL", "LoadConfigName", name);
        if (w) w = ini.WriteString("INITIAL", "ConfigFromPath", std::string(chosenPath));
        if (w) w = ini.EndUpdate();
        if (!w) return w;
    }
    system = std::move(s);
    return {};
}

Expected<void> CopyConfigFromPath(const fs::path& toolFolder, const SYSTEM_INI& system) {
    std::string source(system.ConfigFromPath, strnlen(system.ConfigFromPath, sizeof system.ConfigFromPath));
    auto destination = ConfigIniPath(toolFolder, system.LoadConfigName);
    // The codes tell which stage failed, not the system's own error: EINVAL for a refused name,
    // ENOENT for the source, EIO for the write.
    auto fail = [&](const std::string& to, int code) {
        return MakeError("Can't copy file from " + source + " to " + to +
                         ", s32ErrorCode = " + std::to_string(code) + "\r\n");
    };
    if (!destination) return fail(system.LoadConfigName, EINVAL);
    fs::path from = platform::ResolvePathCase(fs::path(platform::WindowsToHostPath(source)));
    // The source is read whole before the destination is touched, and IniName changes only after
    // the copy has succeeded, so it is not pointed at a configuration that failed to arrive.
    auto bytes = platform::ReadFileBytes(from, kMaxConfigBytes);
    if (!bytes) return fail(destination->string(), ENOENT);
    if (auto w = platform::WriteFileAtomic(*destination, *bytes); !w) return fail(destination->string(), EIO);
    if (SystemIniExists(toolFolder)) return WriteCurrentConfigName(toolFolder, system.LoadConfigName);
    return {};
}

}  // namespace fabtool::settings
