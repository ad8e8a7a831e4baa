#include "driver/run.hpp"

namespace zanfo {

int run(std::span<char* const> /*args*/, std::ostream& /*console*/) { return 1; }

} // namespace zanfo
