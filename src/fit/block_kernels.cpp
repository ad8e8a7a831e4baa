/*
 * Picks the AVX2 kernel table where there is one, else the plain table.
 */
#include "fit/block_kernels.hpp"

namespace zanfo {

const block_kernels& machine_kernels() {
    // A local static initialises once, even if threads make the first call together.
    static const block_kernels& chosen = []() -> const block_kernels& {
        const block_kernels* const avx2 = avx2_kernels();
        return avx2 != nullptr ? *avx2 : plain_kernels();
    }();
    return chosen;
}

} // namespace zanfo
