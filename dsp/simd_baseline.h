// The lanes every CPU of the build runs, for code outside the kernels that
// works on vectors (the state checks): SSE2 on x86, plain C++ elsewhere.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include "simd_sse2.h"

namespace morvane::dsp {
namespace baseline = sse2;
}
#else
#include "simd_portable.h"

namespace morvane::dsp {
namespace baseline = portable;
}
#endif
