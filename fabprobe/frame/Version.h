#pragma once
#include <string_view>

namespace fabprobe {

// The library's version text as the version export writes it and the steps log it.
inline constexpr std::string_view kFabprobeDllVersion = "FW1_V0124A";

}  // namespace fabprobe
