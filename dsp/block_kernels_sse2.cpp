// The SSE2 kernels of x86 builds, the baseline of every x86 CPU.
#if defined(__x86_64__) || defined(__i386__)
#include "block_kernels_impl.h"
#include "simd_sse2.h"

namespace morvane::dsp {

constinit const BlockKernels kSse2Kernels = kernels::kernelsFor<sse2::Isa>();

}  // namespace morvane::dsp

#endif
