// The portable kernels, plain C++: the set of CPUs that are not x86, built
// into every build.
#include "block_kernels_impl.h"
#include "simd_portable.h"

namespace morvane::dsp {

constinit const BlockKernels kPortableKernels = kernels::kernelsFor<portable::Isa>();

}  // namespace morvane::dsp
