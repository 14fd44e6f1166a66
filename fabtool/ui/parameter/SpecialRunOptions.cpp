/*
 * Keeps the special-run switches consistent in memory and in System.ini. A click goes through
 * ClickSpecialRunBox, which stores the clicked box and then clears the boxes BoxesClearedBy names;
 * KeyOf is the one place that ties a box to its flag and key. The remaining functions derive a
 * warning text and a power decision from flags.
 */
#include "SpecialRunOptions.h"

#include "platform/IniFile.h"

namespace fabtool::ui::parameter {

namespace fs = std::filesystem;
using S = settings::SYSTEM_INI;

namespace {

// Ties a flag in the settings record to the section and key that store it.
struct BoxKey {
    std::int32_t S::*flag;
    const char* section;
    const char* key;
};

BoxKey KeyOf(SpecialRunBox box) {
    switch (box) {
        case SpecialRunBox::ClearSmart: return {&S::DoClearSmart, "OPTION", "DoClearSmart"};
        case SpecialRunBox::EraseSysBlock: return {&S::DoEraseSysBlock, "FUNCTION", "DoEraseSysBlock"};
        case SpecialRunBox::OnlyCheckSameGrade: return {&S::OnlyCheckB1xSameGrade, "FUNCTION", "OnlyCheckB1xSameGrade"};
        case SpecialRunBox::DumpSysBlock: return {&S::DoDumpSysBlock, "FUNCTION", "DoDumpSysBlock"};
    }
    // Reached only by a value outside the enumeration, which is treated as ClearSmart.
    return {&S::DoClearSmart, "OPTION", "DoClearSmart"};
}

// The write's result is dropped, so the flag in memory stays changed even if the file could not be
// written.
void WriteIfPresent(const fs::path& systemIni, const char* section, const char* key, bool on) {
    std::error_code ec;
    if (!fs::is_regular_file(systemIni, ec)) return;
    platform::IniFile ini(systemIni);
    (void)ini.WriteBool(section, key, on);
}

}  // namespace

// The exclusion is not mutual: checking DumpSysBlock clears ClearSmart, but checking ClearSmart
// while DumpSysBlock is set leaves both set.
std::vector<SpecialRunBox> BoxesClearedBy(SpecialRunBox box) {
    using B = SpecialRunBox;
    switch (box) {
        case B::ClearSmart: return {B::EraseSysBlock, B::OnlyCheckSameGrade};
        case B::EraseSysBlock: return {B::ClearSmart, B::OnlyCheckSameGrade, B::DumpSysBlock};
        case B::OnlyCheckSameGrade: return {B::ClearSmart, B::EraseSysBlock};
        case B::DumpSysBlock: return {B::ClearSmart, B::OnlyCheckSameGrade, B::EraseSysBlock};
    }
    return {};
}

void SetSpecialRunFlag(S& system, SpecialRunBox box, bool on, const fs::path& systemIni) {
    const BoxKey k = KeyOf(box);
    system.*k.flag = on ? 1 : 0;
    WriteIfPresent(systemIni, k.section, k.key, on);
}

bool SpecialRunFlag(const S& system, SpecialRunBox box) { return system.*KeyOf(box).flag != 0; }

std::vector<SpecialRunBox> ClickSpecialRunBox(S& system, SpecialRunBox box, bool checked, const fs::path& systemIni) {
    SetSpecialRunFlag(system, box, checked, systemIni);
    std::vector<SpecialRunBox> cleared;
    // Unchecking a box affects no other box.
    if (!checked) return cleared;
    for (SpecialRunBox other : BoxesClearedBy(box)) {
        // Boxes that are already off are skipped, so their keys are not rewritten and the caller
        // hears only of real changes.
        if (!SpecialRunFlag(system, other)) continue;
        SetSpecialRunFlag(system, other, false, systemIni);
        cleared.push_back(other);
    }
    return cleared;
}

void SetUseInboxDriver(S& system, bool on, const fs::path& systemIni) {
    system.UseInboxDriver = on ? 1 : 0;
    WriteIfPresent(systemIni, "FUNCTION", "UseInboxDriver", on);
}

std::string SecurityKeyWarningText(bool programProduction, bool programEfuse) {
    if (programProduction && programEfuse) return "Warning:Production/eFuse Key program active";
    if (programProduction) return "Warning:Production Key program active";
    if (programEfuse) return "Warning:eFuse Key program active";
    return {};
}

// With Vornick on and ShowDoNotPowerOff off, a WD MPISP download alone gives true; adding a
// pretest or an ISP download gives false, which is an answer and not "leave the flag".
std::optional<bool> WdMpispKeepsPower(const S& system, bool downloadWdMpisp, bool pretest, bool programIsp) {
    if (!system.Vornick || system.ShowDoNotPowerOff) return std::nullopt;
    return downloadWdMpisp && !pretest && !programIsp;
}

}  // namespace fabtool::ui::parameter
