#include "block_kernels.h"

namespace morvane::dsp {

#if MORVANE_AVX2_KERNELS
const BlockKernels* avx2Kernels()
{
    return __builtin_cpu_supports("avx2") ? &kAvx2Kernels : nullptr;
}
#else
const BlockKernels* avx2Kernels() { return nullptr; }
#endif

const BlockKernels& blockKernels()
{
    const BlockKernels* wide = avx2Kernels();
    return wide ? *wide : kSse2Kernels;
}

}  // namespace morvane::dsp
