#pragma once
#include <string_view>

namespace zanfo {

// In the banner and in the plot script.
constexpr std::string_view version_text = "V1.0";

} // namespace zanfo
