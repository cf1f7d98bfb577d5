#include "block_kernels_impl.h"
#include "simd_sse2.h"

namespace morvane::dsp {

constinit const BlockKernels kSse2Kernels = kernels::kernelsFor<sse2::Isa>();

}  // namespace morvane::dsp
