#pragma once
// The dialogs read their keys with the defaults of the configuration reader's table, so that a
// configuration never saved in a dialog runs with what the dialog shows for it.
#include <cstdint>
#include <string>
#include <string_view>

namespace fabtool::ui::dialogs {

std::int32_t ConfigDefault(std::string_view section, std::string_view key);
std::string ConfigDefaultText(std::string_view section, std::string_view key);

}  // namespace fabtool::ui::dialogs
