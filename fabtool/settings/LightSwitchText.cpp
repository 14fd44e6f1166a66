/*
 * Cuts light-switch option texts at their first separator and sorts UI-kind texts into codes. The
 * functions keep no state, and the cut pieces are returned as new strings, so they outlive the
 * text passed in.
 */
#include "settings/LightSwitchText.h"

namespace fabtool {

std::string TextBeforeSlash(std::string_view text) {
    std::size_t slash = text.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(text.substr(0, slash));
}

std::string TextAfterSlash(std::string_view text) {
    std::size_t slash = text.find('/');
    return slash == std::string_view::npos ? std::string(text) : std::string(text.substr(slash + 1));
}

std::string TextBeforeH(std::string_view text) {
    std::size_t h = text.find('h');
    return h == std::string_view::npos ? std::string() : std::string(text.substr(0, h));
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

LightSwitchUiKindCode LightSwitchUiKind(std::string_view uiKind) {
    // The first match wins, so "dropcheck" gives Check; matching is case-sensitive, so "Check"
    // gives Other.
    if (Contains(uiKind, "check")) return LightSwitchUiKindCode::Check;
    if (Contains(uiKind, "drop")) return LightSwitchUiKindCode::Drop;
    if (Contains(uiKind, "text")) return LightSwitchUiKindCode::Text;
    return LightSwitchUiKindCode::Other;
}

}  // namespace fabtool
