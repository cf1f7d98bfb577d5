// Prefetching: asking for cache lines ahead of their use. A host that runs
// many machines in turn finds each one's state gone from the caches by its
// next call, and the lines a call writes would come from memory one miss
// after another, the arithmetic waiting on each. So a processing call
// prefetches, before the splitters walk, the lines it reaches only after
// the walk (the followers' and smoothers' memories, the ring's output and
// the slots it reads and overwrites), and they arrive while it computes; the
// splitters and the first fields are wanted at once anyway.
//
// PREFETCHW fetches a line ready to be written. Where the CPU lacks it (and
// on CPUs that are not x86) the compiler's plain prefetch stands in; neither
// faults, whatever the address. Callers fix the instruction as a template
// argument once per call, so that the prefetches themselves are straight
// code without a test at every line.
#pragma once

#include <cstddef>

namespace morvane::dsp {

enum class Prefetch : int { unchosen, plain, forWriting };

// The prefetch this CPU runs (block_kernels.cpp, with the kernel sets).
Prefetch prefetchKind();

inline constexpr std::size_t kCacheLine = 64;

// The line that holds `at`, to be written.
template <Prefetch How>
inline void prefetchLine(const char* at)
{
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (How == Prefetch::forWriting) {
        __asm__("prefetchw %0" : : "m"(*at));
        return;
    }
#endif
    __builtin_prefetch(at, 1);
}

// The lines of the `bytes` bytes from `from`, bytes > 0: one every line's
// length and one at the last byte, as many whatever the alignment, so that
// a loop over them goes round the same number of times at every call of the
// same length.
template <Prefetch How>
inline void prefetchLines(const void* from, std::size_t bytes)
{
    const auto* at = static_cast<const char*>(from);
    for (std::size_t offset = 0; offset < bytes; offset += kCacheLine) prefetchLine<How>(at + offset);
    prefetchLine<How>(at + bytes - 1);
}

// Calls prefetches.template operator()<How>() with the prefetch this CPU runs.
template <class Prefetches>
inline void withPrefetch(Prefetch kind, Prefetches&& prefetches)
{
    if (kind == Prefetch::forWriting)
        prefetches.template operator()<Prefetch::forWriting>();
    else
        prefetches.template operator()<Prefetch::plain>();
}

}  // namespace morvane::dsp
