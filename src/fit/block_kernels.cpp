#include "fit/block_kernels.hpp"

namespace zanfo {

const block_kernels& machine_kernels() {
    static const block_kernels& chosen =
        avx2_kernels() != nullptr ? *avx2_kernels() : plain_kernels();
    return chosen;
}

} // namespace zanfo
