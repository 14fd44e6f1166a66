#include "KestrupLauncher.h"

#include <mutex>

#include "platform/Clock.h"
#include "platform/Process.h"

namespace fabtool {
namespace {

// Programs still counting down when their caller went on; reaped by later starts, and at the
// latest when the program ends.
struct RunningConsolePrograms {
    std::mutex lock;
    std::vector<platform::ChildProcess> children;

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

void WaitAWhile(platform::ChildProcess& child) {
    for (int round = 0; round < kKestrupWaitRounds && !child.TryWait(); ++round)
        platform::CurrentClock().SleepMs(kKestrupWaitStepMs);
}

bool StartAndWaitAWhile(const std::filesystem::path& toolFolder, std::vector<std::string> arguments, bool wait) {
    auto child = Start(toolFolder, std::move(arguments));
    if (!child) return false;
    if (wait) WaitAWhile(*child);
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

bool KestrupRescan(const std::filesystem::path& toolFolder, bool wait) {
    return StartAndWaitAWhile(toolFolder, {"rescan"}, wait);
}

bool KestrupChangeBridgeProperty(const std::filesystem::path& toolFolder, int fixtureSlotCount) {
    return StartAndWaitAWhile(toolFolder, KestrupChangeBridgeArguments(fixtureSlotCount), true);
}

}  // namespace fabtool
