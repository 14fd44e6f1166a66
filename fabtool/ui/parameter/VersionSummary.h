#pragma once
// The release's version summary ("name.txt" in the tool folder) that a level-A Edit Config writes
// on Save, and the clean-up of staged files that follows it. The clean-up removes every
// configuration bundle, so the page runs both only after a Save that was accepted.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace fabtool::ui::parameter {

struct VersionSummaryInput {
    std::filesystem::path toolFolder;
    std::string caption;          // the main window's caption; its characters 20..25 are the tool version
    std::uint32_t flashType = 0;  // of the part chosen on the page
    // The test library's version text when its call answered 1; nothing otherwise (or no library).
    std::function<std::optional<std::string>()> dllVersion;
    // Removes the staged light-switch image of the flash type (run when RDTUseISPLightSwitch is on).
    std::function<void(std::uint32_t flashType)> removeStagedLightSwitch;
    bool rdtUseIspLightSwitch = true;
};

// n bytes at offset of a file of at most 2 MiB, as text up to the first zero byte; empty when
// the file is missing, too large or shorter than offset.
std::string ReadVersionField(const std::filesystem::path& file, std::uint64_t offset, std::size_t n);

// The summary's text as written to the file (line feeds already as the text-mode write makes them).
std::string BuildVersionSummaryText(const VersionSummaryInput& in);

// Writes "name.txt" from scratch; false when it could not be written.
bool WriteVersionSummary(const VersionSummaryInput& in);

// The unpacked light-switch folder, every configuration bundle, and the staged light-switch image.
void VersionSummaryCleanup(const VersionSummaryInput& in);

}  // namespace fabtool::ui::parameter
