#include "block_kernels.h"

#include <atomic>

#include "prefetch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace morvane::dsp {

namespace {

// A choice of what this CPU runs, made at the first call that asks: nothing
// runs when the library loads. Calls on several threads may each choose;
// they choose the same.
template <class T>
T chosenOnce(std::atomic<T>& chosen, T (*choose)())
{
    T choice = chosen.load(std::memory_order_relaxed);
    if (choice == T{}) {
        choice = choose();
        chosen.store(choice, std::memory_order_relaxed);
    }
    return choice;
}

}  // namespace

#if MORVANE_X86_KERNELS && !defined(MORVANE_KERNELS_SSE2_ONLY)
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

// The set every processing call runs.
constinit std::atomic<const BlockKernels*> chosenKernels{nullptr};

const BlockKernels* widestKernels()
{
#if MORVANE_X86_KERNELS
    const BlockKernels* wide = avx2Kernels();
    return wide ? wide : &kSse2Kernels;
#else
    return &kPortableKernels;
#endif
}

}  // namespace

const BlockKernels& blockKernels() { return *chosenOnce(chosenKernels, widestKernels); }

KernelSets kernelSets()
{
    KernelSets s;
#if MORVANE_X86_KERNELS
    s.sets[s.count++] = {"sse2", &kSse2Kernels};
    if (const BlockKernels* avx2 = avx2Kernels()) s.sets[s.count++] = {"avx2", avx2};
#endif
    s.sets[s.count++] = {"portable", &kPortableKernels};
    return s;
}

namespace {

constinit std::atomic<Prefetch> chosenPrefetch{Prefetch::unchosen};

// CPUID 0x80000001 reports PREFETCHW in bit 8 of ECX.
Prefetch cpuPrefetch()
{
#if defined(__x86_64__) || defined(__i386__)
    constexpr unsigned kPrefetchW = 1u << 8;
    unsigned a, b, c, d;
    if (__get_cpuid(0x80000001, &a, &b, &c, &d) && (c & kPrefetchW)) return Prefetch::forWriting;
#endif
    return Prefetch::plain;
}

}  // namespace

Prefetch prefetchKind() { return chosenOnce(chosenPrefetch, cpuPrefetch); }

}  // namespace morvane::dsp
