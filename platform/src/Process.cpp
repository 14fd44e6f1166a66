/*
 * Starts programs through posix_spawn and collects their exit codes. A positive pid_ means a child
 * still has to be reaped; Wait and TryWait set it to -1 once that is settled, so a process is
 * never waited for twice. RunProgram joins start and wait into one blocking call.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace platform {

ChildProcess::~ChildProcess() {
    // A child that nobody waited for is reaped here so it does not linger as a zombie.
    if (pid_ > 0) (void)Wait();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is reaped before its pid is overwritten, or it could no longer be
        // waited for.
        if (pid_ > 0) (void)Wait();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

Expected<int> ChildProcess::Wait() {
    if (pid_ <= 0) return MakeError("no program is running");
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    // Cleared even on failure, because the kernel may give the same number to another process
    // later.
    pid_ = -1;
    if (got < 0) return MakeError(std::string("cannot wait for the program: ") + std::strerror(errno));
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell convention: a child killed by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return MakeError("the program ended in an unknown way");
}

// An empty result means either still running or no child at all; the pid is kept only in the first
// case, so polling can go on.
std::optional<int> ChildProcess::TryWait() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return std::nullopt;
    pid_ = -1;
    if (got < 0) return 128;   // nothing left to wait for: count it as ended
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 128;
}

Expected<ChildProcess> StartProgram(const std::vector<std::string>& argv, const ProcessOptions& options) {
    if (argv.empty() || argv[0].empty()) return MakeError("no program to start");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The spawned program finds the end of its arguments by this null pointer.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (!options.standardInput.empty()) {
        // File actions run in the order added, so a relative input path is resolved before the
        // change of directory below.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.standardInput.c_str(), O_RDONLY, 0);
    }
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    pid_t pid = -1;
    const std::string& file = options.programPath.empty() ? argv[0] : options.programPath;
    // Only a name without a slash is searched for in PATH. The program still sees argv[0] as its
    // own name, even when programPath chooses the file.
    int rc = file.find('/') == std::string::npos
                 ? posix_spawnp(&pid, file.c_str(), &actions, nullptr, args.data(), environ)
                 : posix_spawn(&pid, file.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and need not set errno.
    if (rc != 0) return MakeError("cannot start " + file + ": " + std::strerror(rc));
    return ChildProcess(pid);
}

Expected<int> RunProgram(const std::vector<std::string>& argv, const ProcessOptions& options) {
    auto child = StartProgram(argv, options);
    if (!child) return MakeError(child.error());
    return child->Wait();
}

}  // namespace platform
