#include "EditLock.h"

#include <string>

namespace fabtool::ui::parameter {

namespace {
std::string Cased(std::string_view text, bool upper) {
    std::string out(text);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}
bool Matches(std::string_view entry, std::string_view code) { return !code.empty() && entry == code; }
}  // namespace

PasswordResult EvaluatePassword(std::string_view entry, const settings::SYSTEM_INI& s) {
    PasswordResult r;
    // The prompt admits 16 characters; a longer entry cannot match a code that the prompt shows.
    if (entry.size() > 16) return r;
    if (s.ENABLENEWPSD) {
        // The station's own password; an empty one accepts the empty entry, as configured.
        r.accepted = entry == s.NEWPASSWORDSTR;
        return r;
    }
    if (Matches(entry, s.EditConfigCodeA)) {
        r.levelA = r.accepted = true;
    } else if (Matches(entry, Cased(s.EditConfigCodeB, false)) || Matches(entry, Cased(s.EditConfigCodeB, true))) {
        r.levelB = r.accepted = true;
    }
    if (Matches(entry, s.EditConfigCodePlain)) r.accepted = true;
    return r;
}

}  // namespace fabtool::ui::parameter
