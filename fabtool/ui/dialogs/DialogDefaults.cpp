/*
 * Looks a key up in the configuration table and returns its default, or 0 or an empty string for a
 * key not listed there.
 */
#include "DialogDefaults.h"

#include "ConfigIni.h"

namespace fabtool::ui::dialogs {

std::int32_t ConfigDefault(std::string_view section, std::string_view key) {
    const auto* k = settings::FindConfigKey(section, key);
    return k ? k->defaultValue : 0;
}

std::string ConfigDefaultText(std::string_view section, std::string_view key) {
    const auto* k = settings::FindConfigKey(section, key);
    return k ? k->defaultText : std::string{};
}

}  // namespace fabtool::ui::dialogs
