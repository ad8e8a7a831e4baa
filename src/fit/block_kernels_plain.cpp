// The kernels in vectors of two doubles, which every machine the build
// targets has (or its compiler makes of scalars), in the build's own
// instruction set.
#define ZANFO_KERNEL_DOUBLES 2
#define ZANFO_KERNEL_TARGET
#include "fit/block_kernels_generic.hpp"

namespace zanfo {

const block_kernels& plain_kernels() { return generic_kernels; }

} // namespace zanfo
