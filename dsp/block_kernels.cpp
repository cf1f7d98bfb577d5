#include "block_kernels.h"

#include <atomic>

#if MORVANE_AVX2_KERNELS
#include <cpuid.h>
#endif

namespace morvane::dsp {

#if MORVANE_AVX2_KERNELS && !defined(MORVANE_KERNELS_SSE2_ONLY)
namespace {

// The extended control register XCR0: bits 1 and 2 set where the operating
// system saves the XMM and YMM registers at a switch of threads.
std::uint32_t extendedControlRegister()
{
    std::uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

// AVX2 instructions run, and the operating system keeps their registers:
// CPUID 1 reports OSXSAVE and AVX, XGETBV the saved XMM and YMM state, and
// CPUID 7 AVX2. Asked by hand rather than through the compiler's runtime,
// whose CPU model is filled in by code that runs at load time.
bool cpuRunsAvx2()
{
    constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28, kAvx2 = 1u << 5;
    constexpr std::uint32_t kXmmAndYmmState = 0b110;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & (kOsXsave | kAvx)) != (kOsXsave | kAvx)) return false;
    if ((extendedControlRegister() & kXmmAndYmmState) != kXmmAndYmmState) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & kAvx2);
}

}  // namespace

const BlockKernels* avx2Kernels() { return cpuRunsAvx2() ? &kAvx2Kernels : nullptr; }
#else
const BlockKernels* avx2Kernels() { return nullptr; }
#endif

namespace {

// The set every processing call runs, chosen at the first call: nothing runs
// when the library loads. Calls on several threads may each choose; they
// choose the same.
constinit std::atomic<const BlockKernels*> chosenKernels{nullptr};

}  // namespace

const BlockKernels& blockKernels()
{
    const BlockKernels* kernels = chosenKernels.load(std::memory_order_relaxed);
    if (!kernels) {
        const BlockKernels* wide = avx2Kernels();
        kernels = wide ? wide : &kSse2Kernels;
        chosenKernels.store(kernels, std::memory_order_relaxed);
    }
    return *kernels;
}

}  // namespace morvane::dsp
