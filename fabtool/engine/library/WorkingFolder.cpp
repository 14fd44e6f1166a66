/*
 * Finds the tool folder and makes it the current folder of the whole process.
 */
#include "WorkingFolder.h"

#include <system_error>

#include "GenericHelpers.h"

namespace fabtool::engine {

std::filesystem::path ProgramToolFolder() { return std::filesystem::path(GetExeDir()).parent_path(); }

platform::Expected<void> EnterToolFolder(const std::filesystem::path& toolFolder) {
    std::error_code error;
    // With the error argument a failure does not throw; the caller gets it as a value.
    std::filesystem::current_path(toolFolder, error);
    if (error) return platform::MakeError("cannot enter the tool folder " + toolFolder.string() + ": " + error.message());
    return {};
}

}  // namespace fabtool::engine
