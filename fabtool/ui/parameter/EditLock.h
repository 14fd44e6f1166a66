#pragma once
// The Edit Config password prompt's evaluation. The codes are station settings (System.ini
// [SECURITY], read into SYSTEM_INI); a code left empty accepts nothing.
#include <string_view>

#include "SystemIni.h"

namespace fabtool::ui::parameter {

struct PasswordResult {
    bool accepted = false;
    bool levelA = false;  // VersionSummaryOnSave: the next Save writes the version summary
    bool levelB = false;  // BundleEatDefaultBin: the next Save marks the bundle to be unpacked

    friend bool operator==(const PasswordResult&, const PasswordResult&) = default;
};

// Exact, case-sensitive comparisons. With ENABLENEWPSD on only NEWPASSWORDSTR is accepted, with
// no level. Otherwise level-A code, then the level-B code in its lower-case or its upper-case
// form (mixed case is refused), then the plain code that unlocks without a level.
PasswordResult EvaluatePassword(std::string_view entry, const settings::SYSTEM_INI& system);

// The process-wide one-shot level flags and the rule that assigns them from an accepted entry
// (assigned, not combined: an entry without a level clears an earlier level).
struct EditLevelFlags {
    bool VersionSummaryOnSave = false;
    bool BundleEatDefaultBin = false;

    void Accept(const PasswordResult& result) {
        VersionSummaryOnSave = result.levelA;
        BundleEatDefaultBin = result.levelB;
    }
    void Clear() { VersionSummaryOnSave = BundleEatDefaultBin = false; }
};

}  // namespace fabtool::ui::parameter
