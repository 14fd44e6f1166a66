#pragma once
#include <string_view>

namespace fabprobe {

// The library's one way to put a failure in front of the operator: a modal box with the
// caption "Fabprobe Error" and a single OK button. It blocks the calling thread until answered.
void showErrorBox(std::string_view text);

}  // namespace fabprobe
