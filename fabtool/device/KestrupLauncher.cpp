#include "KestrupLauncher.h"

#include <mutex>

#include "platform/Process.h"

namespace fabtool {
namespace {

// Programs still counting down when their caller went on; reaped by later starts. When the
// program ends, those still counting down are left to finish on their own, as a console
// program the station started would: the tool's exit does not wait out their countdown.
struct RunningConsolePrograms {
    std::mutex lock;
    std::vector<platform::ChildProcess> children;

    ~RunningConsolePrograms() {
        for (auto& child : children)
            if (!child.TryWait().has_value()) child.Release();
    }

    void Keep(platform::ChildProcess child) {
        std::lock_guard guard(lock);
        std::erase_if(children, [](platform::ChildProcess& c) { return c.TryWait().has_value() || !c.running(); });
        children.push_back(std::move(child));
    }
};

RunningConsolePrograms& Running() {
    static RunningConsolePrograms running;
    return running;
}

platform::Expected<platform::ChildProcess> Start(const std::filesystem::path& toolFolder,
                                                 std::vector<std::string> arguments) {
    const auto program = KestrupProgramPath(toolFolder);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(program, ec))
        return platform::MakeError(program.string() + ": the console program is not installed");
    arguments.insert(arguments.begin(), program.string());
    platform::ProcessOptions options;
    options.quiet = true;
    return platform::StartProgram(arguments, options);
}

// The console program's callers wait until the file they wrote for it can be deleted again,
// which Windows refuses while it runs. Here the program is installed in the tool folder and no
// file is written for it: that condition holds at once, so the caller goes on while the
// program counts down.
bool StartAndGoOn(const std::filesystem::path& toolFolder, std::vector<std::string> arguments) {
    auto child = Start(toolFolder, std::move(arguments));
    if (!child) return false;
    if (child->running()) Running().Keep(std::move(*child));
    return true;
}

}  // namespace

std::filesystem::path KestrupProgramPath(const std::filesystem::path& toolFolder) {
    return std::filesystem::absolute(toolFolder) / kKestrupFileName;
}

std::vector<std::string> KestrupChangeBridgeArguments(int fixtureSlotCount) {
    return {"chgproperty", fixtureSlotCount == 12 ? "10B58618" : "10B58748"};
}

platform::Expected<int> KestrupRestartDisks(const std::filesystem::path& toolFolder) {
    auto child = Start(toolFolder, {"restart"});
    if (!child) return platform::MakeError(child.error());
    return child->Wait();
}

bool KestrupRescan(const std::filesystem::path& toolFolder) { return StartAndGoOn(toolFolder, {"rescan"}); }

bool RescanDeviceTree(const std::filesystem::path& toolFolder) {
    // The countdown is for an operator reading a console window; the call waits for the
    // re-enumeration only.
    auto child = Start(toolFolder, {"--countdown=0", "rescan"});
    if (!child) return false;
    (void)child->Wait();
    return true;
}

bool KestrupChangeBridgeProperty(const std::filesystem::path& toolFolder, int fixtureSlotCount) {
    return StartAndGoOn(toolFolder, KestrupChangeBridgeArguments(fixtureSlotCount));
}

}  // namespace fabtool
