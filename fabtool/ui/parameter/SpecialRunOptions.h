#pragma once
// The special-run boxes beside the page control (clear SMART, erase or dump the system blocks,
// only check the B1x grade): tool-wide System.ini switches, written at each click, that exclude
// each other; and the key-programming warning text of the Parameter page.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SystemIni.h"

namespace fabtool::ui::parameter {

enum class SpecialRunBox { ClearSmart, EraseSysBlock, OnlyCheckSameGrade, DumpSysBlock };

// The boxes a box unchecks when it becomes checked. Clear Smart and Only Check Same Grade leave
// Dump System Block as it is.
std::vector<SpecialRunBox> BoxesClearedBy(SpecialRunBox box);

// The box's flag := on, and written to systemIni at once when that file exists (a missing file is
// not created).
void SetSpecialRunFlag(settings::SYSTEM_INI& system, SpecialRunBox box, bool on,
                       const std::filesystem::path& systemIni);
bool SpecialRunFlag(const settings::SYSTEM_INI& system, SpecialRunBox box);

// A click on a box: its flag := checked; a checked box clears the boxes it excludes that are set
// (flags and keys). Returns those, whose check marks go too.
std::vector<SpecialRunBox> ClickSpecialRunBox(settings::SYSTEM_INI& system, SpecialRunBox box, bool checked,
                                              const std::filesystem::path& systemIni);

// "Use Inbox Driver": the flag, and [FUNCTION] UseInboxDriver when systemIni exists.
void SetUseInboxDriver(settings::SYSTEM_INI& system, bool on, const std::filesystem::path& systemIni);

// The warning above the page control; each box counts only while checked and visible.
std::string SecurityKeyWarningText(bool programProduction, bool programEfuse);

// The WD MPISP power rule: the slots stay powered after a run that only downloads the WD MPISP.
// Nothing (leave the flag) unless Vornick is on and the Don't Power Off box is not offered.
std::optional<bool> WdMpispKeepsPower(const settings::SYSTEM_INI& system, bool downloadWdMpisp, bool pretest,
                                      bool programIsp);

}  // namespace fabtool::ui::parameter
