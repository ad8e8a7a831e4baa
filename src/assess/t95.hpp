#pragma once
#include <cstdint>

namespace zanfo {

// Two-sided 95% point of Student's t for df degrees of freedom (approximation).
double t95(std::int64_t df);

} // namespace zanfo
