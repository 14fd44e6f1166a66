#pragma once
// What the operator reads beside each control of the Parameter page: the design's captions where
// it has them, plain words elsewhere.
#include <string_view>

namespace fabtool::ui::parameter {

// The caption of a page control, or an empty view when the control has none of its own (a list
// that sits in the row of its box).
std::string_view PageCaption(std::string_view control);

}  // namespace fabtool::ui::parameter
