#pragma once
// The program's working folder. At start-up, before any thread runs, the program makes its
// tool folder (the folder of its executable) the working folder, as a program started from its
// folder has it: the test library's init takes the outside maker library from the current
// folder, and relative file names of the library hang off it. Nothing changes the working
// folder afterwards; the test library is loaded by its absolute path instead.
#include <filesystem>

#include "platform/Expected.h"

namespace fabtool::engine {

// The folder of the running executable.
std::filesystem::path ProgramToolFolder();

platform::Expected<void> EnterToolFolder(const std::filesystem::path& toolFolder);

}  // namespace fabtool::engine
