#pragma once
// Where a test or bench finds the built tool folder and the source tree. The paths are never
// compiled in (a fresh clone in another folder then reuses the compiler cache): a binary works
// them out from its own place in the build tree (<build>/bin/<binary>, the tool folder at
// <build>/tool, the source folder as the build's CMakeCache.txt names it). FAB_TOOL_DIR and
// FAB_SOURCE_DIR in the environment override them, for a binary run from somewhere else.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace fabtest {

namespace detail {

inline std::filesystem::path FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return {};
    return std::filesystem::path(value);
}

inline std::filesystem::path OwnFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

// The build folder: the binary's folder is <build>/bin.
inline std::filesystem::path BuildFolder() {
    return OwnFolder().parent_path();
}

inline std::filesystem::path SourceFromCache(const std::filesystem::path& build) {
    std::ifstream cache(build / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);) {
        if (line.rfind(key, 0) == 0) return std::filesystem::path(line.substr(key.size()));
    }
    return {};
}

}  // namespace detail

// The build folder (<build>), from the binary's own place.
inline const std::filesystem::path& BuildDir() {
    static const std::filesystem::path dir = detail::BuildFolder();
    return dir;
}

// The built tool folder (<build>/tool).
inline const std::filesystem::path& ToolDir() {
    static const std::filesystem::path dir = [] {
        auto set = detail::FromEnvironment("FAB_TOOL_DIR");
        return set.empty() ? BuildDir() / "tool" : set;
    }();
    return dir;
}

// The source tree's root.
inline const std::filesystem::path& SourceDir() {
    static const std::filesystem::path dir = [] {
        auto set = detail::FromEnvironment("FAB_SOURCE_DIR");
        if (!set.empty()) return set;
        auto cached = detail::SourceFromCache(BuildDir());
        // A build folder inside the source tree (scripts/build's ./build) as the last resort.
        return cached.empty() ? BuildDir().parent_path() : cached;
    }();
    return dir;
}

namespace detail {

// Texts that live as long as the process, so callers can keep the pointer (tables of paths,
// argument vectors).
inline const char* Kept(const std::filesystem::path& path) {
    static std::mutex lock;
    static std::map<std::string, std::string> kept;
    const std::lock_guard<std::mutex> hold(lock);
    const std::string text = path.string();
    return kept.emplace(text, text).first->second.c_str();
}

}  // namespace detail

// A file the build made, named relative to the build folder (a target's file as the build
// hands it over, "$<PATH:RELATIVE_PATH,$<TARGET_FILE:...>,${CMAKE_BINARY_DIR}>").
inline const char* BuildFile(const char* relative) { return detail::Kept(BuildDir() / relative); }
// A file of the source tree, named relative to its root.
inline const char* SourceFile(const char* relative) { return detail::Kept(SourceDir() / relative); }

// The tool folder and source root as text, for the places that build paths by concatenation.
inline std::string ToolDirText() { return ToolDir().string(); }
inline std::string SourceDirText() { return SourceDir().string(); }

// A tool folder of a test's own at `to`: the built tool folder without what a station's runs
// left in it (the simulated drives' state, whose namespace files are sparse and would be copied
// whole, the run logs, results and pass markers), with the options and configurations as the template
// ships them.
inline void CopyToolFolder(const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(ToolDir())) {
        const auto name = entry.path().filename().string();
        if (name == "SimState" || name == "Log File" || name == "Log File_QEN" || name == "RDT File" ||
            name == "TestResult" || name.ends_with("_PASS.ini") || name.ends_with("_FAIL.ini"))
            continue;
        fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    const fs::path source = SourceDir() / "tool";
    fs::copy(source / "System.ini", to / "System.ini", fs::copy_options::overwrite_existing);
    fs::copy(source / "Config", to / "Config", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace fabtest
