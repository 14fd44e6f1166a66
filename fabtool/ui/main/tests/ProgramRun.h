#pragma once
// The program as the line starts it: "VX4810QT_FabTool <arguments>" offscreen in a tool folder,
// with a drive state of the test's own; its printed lines and its exit code.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fabtest {

struct ProgramRun {
    int exitCode = -1;
    std::string output;

    // The printed result line of each port ("Port01 PASS: ..."), in port order.
    std::vector<std::string> PortLines() const {
        std::vector<std::string> found;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Port", 0) == 0 && line.size() > 7 && line[6] == ' ') found.push_back(line);
        return found;
    }
};

inline ProgramRun Shell(const std::string& command) {
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The program starts as the line starts it: from its folder, with no library path of ours.
inline ProgramRun RunProgram(const std::filesystem::path& toolFolder, const std::filesystem::path& stateFolder,
                             const std::string& arguments = "/s Demo.ini") {
    return Shell("cd '" + toolFolder.string() + "' && env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen " +
                 "FAB_SIMULATION_STATE='" + stateFolder.string() + "' timeout 900 ./VX4810QT_FabTool " + arguments +
                 " 2>&1");
}

}  // namespace fabtest
