#pragma once
// The small text rules of light-switch documents. An option text is its number, a slash and the
// label the operator sees ("1h/Enable"); hexadecimal numbers carry the suffix "h" and no prefix.
#include <string>
#include <string_view>

namespace fabtool {

// The text before the first "/" (empty when there is none): "2h/Gen2" -> "2h".
std::string TextBeforeSlash(std::string_view text);
// The text after the first "/" (the whole text when there is none): "2h/Gen2" -> "Gen2".
std::string TextAfterSlash(std::string_view text);
// The text before the first "h" (empty when there is none): "1Fh" -> "1F", "Enable" -> "".
std::string TextBeforeH(std::string_view text);

// How an operator edits an item. The numbers are the ones the documents' codes use.
enum class LightSwitchUiKindCode : int { Check = 0, Drop = 1, Text = 2, Other = 3 };

// Containment tests in a fixed order: "check", then "drop", then "text".
LightSwitchUiKindCode LightSwitchUiKind(std::string_view uiKind);

bool Contains(std::string_view text, std::string_view part);

}  // namespace fabtool
