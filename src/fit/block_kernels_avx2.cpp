// The kernels in AVX2's vectors of four doubles, where the compiler can
// target it for a function; elsewhere (other machines, or
// ZANFO_NO_AVX2_KERNEL to try the portable path on x86) there are none,
// and the plain kernels give the same bits.
#include "fit/block_kernels.hpp"

#if (defined(__x86_64__) || defined(__i386__)) && !defined(ZANFO_NO_AVX2_KERNEL)
#define ZANFO_KERNEL_DOUBLES 4
#define ZANFO_KERNEL_TARGET __attribute__((target("avx2")))
#include "fit/block_kernels_generic.hpp"

namespace zanfo {

const block_kernels* avx2_kernels() {
    return __builtin_cpu_supports("avx2") ? &generic_kernels : nullptr;
}

} // namespace zanfo
#else
namespace zanfo {

const block_kernels* avx2_kernels() { return nullptr; }

} // namespace zanfo
#endif
