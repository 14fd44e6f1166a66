#pragma once
// Starting another program: always an argument vector, never a shell, so nothing in an
// argument can change what runs.
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/Expected.h"

namespace platform {

struct ProcessOptions {
    std::string workingDirectory;  // empty = inherit
    bool quiet = false;            // standard output and error to /dev/null
    std::string standardInput;     // a file the program reads as its standard input; empty = inherit
    // The file to run when argv[0] is only the name the program is given; empty = argv[0].
    std::string programPath;
};

class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // The exit code (128 + signal number for a program ended by a signal).
    Expected<int> Wait();
    // The exit code when the program has ended (it is then reaped), nothing while it runs.
    std::optional<int> TryWait();
    // Lets the program run on unwaited: this object forgets it. Only as the process ends, when
    // init then reaps it.
    void Release() { pid_ = -1; }

private:
    pid_t pid_ = -1;
};

// argv[0] is the program (a path, or a bare name looked up along PATH) unless
// options.programPath names the file to run.
Expected<ChildProcess> StartProgram(const std::vector<std::string>& argv,
                                    const ProcessOptions& options = {});
Expected<int> RunProgram(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace platform
