// The AVX2 kernels of x86 builds, native and Windows, 32- and 64-bit. The
// build compiles this unit alone for AVX2 (-mavx2, without FMA); the unit
// must emit nothing but these kernels, since an inline function it emitted
// from a shared header could be picked by the linker for callers on CPUs
// without AVX2. Every function it instantiates is a template on avx2::Isa.
#if defined(__x86_64__) || defined(__i386__)
#include "block_kernels_impl.h"
#include "simd_avx2.h"

namespace morvane::dsp {

constinit const BlockKernels kAvx2Kernels = kernels::kernelsFor<avx2::Isa>();

}  // namespace morvane::dsp

#endif
