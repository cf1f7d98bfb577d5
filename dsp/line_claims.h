// Asking for cache lines ahead of their use. A host that runs many machines
// in turn finds each one's state gone from the caches by its next call, and
// the lines a call writes would come from memory one miss after another,
// the arithmetic waiting on each. Asked for at the start of the call, they
// arrive while it computes.
//
// PREFETCHW fetches a line ready to be written. Where the CPU lacks it,
// PREFETCHT0 stands in; neither faults, whatever the address. Callers fix
// the instruction as a template argument once per call, so that the claims
// themselves are straight code without a test at every line.
#pragma once

#include <cstddef>

namespace morvane::dsp {

enum class LineClaim : int { unchosen, prefetch, prefetchForWriting };

// The claim this CPU runs (block_kernels.cpp, with the kernel sets).
LineClaim lineClaim();

inline constexpr std::size_t kCacheLine = 64;

// The line that holds `at`, to be written.
template <LineClaim How>
inline void claimLine(const char* at)
{
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (How == LineClaim::prefetchForWriting) {
        __asm__("prefetchw %0" : : "m"(*at));
        return;
    }
#endif
    __builtin_prefetch(at, 1);
}

// The lines of the `bytes` bytes from `from`, bytes > 0: a claim every
// line's length and one at the last byte, as many whatever the alignment,
// so that a loop over them goes round the same number of times at every
// call of the same length.
template <LineClaim How>
inline void claimLines(const void* from, std::size_t bytes)
{
    const auto* at = static_cast<const char*>(from);
    for (std::size_t offset = 0; offset < bytes; offset += kCacheLine) claimLine<How>(at + offset);
    claimLine<How>(at + bytes - 1);
}

// Calls claims.template operator()<How>() with the claim this CPU runs.
template <class Claims>
inline void withLineClaim(LineClaim claim, Claims&& claims)
{
    if (claim == LineClaim::prefetchForWriting)
        claims.template operator()<LineClaim::prefetchForWriting>();
    else
        claims.template operator()<LineClaim::prefetch>();
}

}  // namespace morvane::dsp
