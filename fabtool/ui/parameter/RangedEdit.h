#pragma once
// The ranged decimal edits of the Parameter page and its dialogs carry their range in their hint
// text, "max,min" or "max" alone. The rules here decide what such an edit may hold while it is
// typed into (or pasted into: the widgets run them as a validator over the whole new text) and
// what it becomes when the focus leaves it; and the texts the plain hex and decimal edits admit.
#include <cstdint>
#include <string>
#include <string_view>

namespace fabtool::ui::parameter {

struct DecimalRange {
    std::int32_t max = 0;
    std::int32_t min = 0;
};

// "9999,1" -> 9999..1. Without a comma the minimum is 0 for a positive maximum, else the number.
DecimalRange ParseRangeHint(std::string_view hint);

// Whether the edit may hold text. Every character counts, so pasted text is checked as typed
// text is: digits only (and a leading "-" while the maximum is negative), never above the
// maximum; a negative maximum -m admits -m..m. Empty text and a lone "-" are allowed.
bool RangedTextAllowed(std::string_view hint, std::string_view text);

// The text an edit gets when the focus leaves it: empty, "-" or "+" becomes the minimum; a number
// below the minimum is raised to it; the result is plain decimal (leading zeros go). The maximum
// is not applied: typing could not pass it.
std::string ClampRangedText(std::string_view hint, std::string_view text);

// The plain decimal and hex edits: the whole text an edit would hold (typed or pasted) is digits
// only / hex digits only; their validators (EditValidators.h) run these, the hex one after
// turning "a".."f" into upper case.
bool IsDecimalText(std::string_view text);
bool IsHexText(std::string_view text);

}  // namespace fabtool::ui::parameter
