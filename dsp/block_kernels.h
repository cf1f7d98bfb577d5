// The vector kernels of the block processing, and why it is fast.
//
// Speed: the samples run through four-lane vector kernels that keep every
// rounding of the straightforward per-sample form, so everything up to the
// ratios is the same bit for bit on every instruction set. The splitters
// walk up to eight blocks of a call at once; the followers and smoothers,
// whose memories round where a block ends, and the check after each block
// go block by block. Before the walk a call prefetches the cache lines it
// reaches only after it (prefetch.h). The gain alone is not bit for bit:
// rR^releaseAmount * rA^attackAmount is evaluated as
// e^(releaseAmount ln rR + attackAmount ln rA) by double-precision series,
// within 1e-11 of pow's product, far below the output's float rounding. A
// factor that is exactly 1 (amount 0, or every ratio 1) is left out, so the
// default settings are exact.
//
// The kernel sets: one for each instruction set the build carries, and a
// portable one. blockKernels() gives the widest set this CPU runs: AVX2
// where the CPU reports it and the operating system saves its registers,
// SSE2 on every other x86 CPU, the portable set elsewhere. Every x86 build,
// native or Windows, 32- or 64-bit, carries SSE2 and AVX2; a build with
// MORVANE_KERNELS_SSE2_ONLY defined for block_kernels.cpp never chooses AVX2
// (the Windows tests' second library). All sets give the same results bit
// for bit, but for memories below 1e-37 while a signal dies away
// (four_wide.h).
//
// n is the number of samples (frames), 1..kBlockSize for the followers and
// smoothers, whose memories round where a block ends, and 1..kChunkFrames for
// the others; per-sample arrays are interleaved.
#pragma once

#include <cstdint>

#include "shaper_core.h"

namespace morvane::dsp {

struct BlockKernels {
    // The phase splitters: magnitudes[i] (mono) or [2i + channel] (stereo),
    // rounded to float and handed on as doubles, as the followers take them.
    // True when every memory of the splitters run is finite afterwards.
    bool (*splitMono)(PhaseSplitter& splitter, const float* samples, int n, double* magnitudes);
    bool (*splitStereo)(PhaseSplitter& left, PhaseSplitter& right, const float* frames, int n, double* magnitudes);
    // The core's followers (linked in stereo) and smoothers over one block's
    // magnitudes: smoothed[4i + lane] receive the smoothers of sample (frame)
    // i in SmootherLane order (kernel_lanes.h), as float. The mono path
    // uses the left (mono) members only. True when every memory they ran is
    // finite afterwards.
    bool (*envelopesMono)(CoreState& core, const double* magnitudes, int n, float* smoothed);
    bool (*envelopesStereo)(CoreState& core, const double* magnitudes, int n, float* smoothed);
    // The gains from those values: rA = max(1, attackFast / attackSlow) and
    // rR = max(1, releaseSlow / releaseFast), each smoothed value plus
    // kSilenceGuard, and g[i] = rR^releaseAmount * rA^attackAmount. False, g
    // untouched, when every gain is exactly 1. smoothed holds 4 * kChunkFrames
    // floats: the kernel pads it to its vector width.
    bool (*gains)(float* smoothed, int n, double attackAmount, double releaseAmount, double* g);
    // As gains, but sample i with attackAmounts[i] and releaseAmounts[i],
    // and times e^logGains[i] where logGains is given (g then always
    // written).
    bool (*glidingGains)(float* smoothed, int n, const double* attackAmounts, const double* releaseAmounts,
                         const double* logGains, double* g);
    // out[i] = g[i] * delayed[i] * masterGain as float, both channels of a
    // frame with the same g[i]; g null: a gain of exactly 1. out may be
    // delayed itself.
    void (*shapeMono)(float* out, const float* delayed, int n, const double* g, double masterGain);
    void (*shapeStereo)(float* out, const float* delayed, int n, const double* g, double masterGain);
    // The lowest and the highest of g[0..n), n >= 1; a NaN is passed over
    // (n NaNs give +infinity and -infinity).
    GainRange (*gainRange)(const double* g, int n);

    // The four-wide followers and smoothers alone, for tests and benchmarks.
    // Followers [attack L, attack R, release L, release R] over stereo
    // magnitudes: envelopes[4i + lane], unlinked.
    void (*follow)(PeakFollower* const (&followers)[4], const float* magnitudes, int n, float* envelopes);
    // Smoothers in SmootherLane order over the linked envelopes [eA, eR]:
    // smoothed[4i + lane], as float (as envelopes*).
    void (*smooth)(EnvelopeSmoother* const (&smoothers)[4], const float* envelopes, int n, float* smoothed);
};

// x86 builds carry SSE2 and AVX2 kernels, the AVX2 ones to be run only where
// avx2Kernels() gives them.
#if defined(__x86_64__) || defined(__i386__)
#define MORVANE_X86_KERNELS 1
extern const BlockKernels kSse2Kernels;
extern const BlockKernels kAvx2Kernels;
#endif

// Plain C++ (simd_portable.h), carried by every build: the set of CPUs that
// are not x86, and on x86 a check that the others keep its results.
extern const BlockKernels kPortableKernels;

// Null when the build carries no AVX2 kernels (or chooses SSE2 only), the
// CPU lacks AVX2 or the operating system does not save its registers.
const BlockKernels* avx2Kernels();

// The one list of the kernel sets this CPU runs, by name, for the tests and
// benchmarks that compare them: first the set that blockKernels() falls back
// to (sse2 on x86, portable elsewhere), then any wider one, then portable.
struct KernelSet {
    const char* name;
    const BlockKernels* kernels;
};
struct KernelSets {
    KernelSet sets[3];
    int count = 0;

    const KernelSet* begin() const { return sets; }
    const KernelSet* end() const { return sets + count; }
};
KernelSets kernelSets();

const BlockKernels& blockKernels();

// What ShaperCore's processMono and processStereo do, with the given kernel
// set where they take blockKernels(): for tests and benchmarks that compare
// the sets.
void processMonoWith(ShaperCore& core, const BlockKernels& kernels, float* samples, std::int32_t frames);
void processStereoWith(ShaperCore& core, const BlockKernels& kernels, float* samples, std::int32_t frames);
void processMonoWith(ShaperCore& core, const BlockKernels& kernels, float* samples, const float* detect,
                     std::int32_t frames);
void processStereoWith(ShaperCore& core, const BlockKernels& kernels, float* samples, const float* detect,
                       std::int32_t frames);

}  // namespace morvane::dsp
