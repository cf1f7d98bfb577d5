// The transient shaper's processing state and its block processing.
//
// Per sample (mono; stereo links the two channels' detectors by the larger):
//   m   = |splitter(x)|                        envelope magnitude, no ripple
//   eA  = attack follower(m),  eR = release follower(m)
//   rA  = max(1, attackFast(eA) / attackSlow(eA))     > 1 while the level climbs
//   rR  = max(1, releaseSlow(eR) / releaseFast(eR))   > 1 while the level falls
//   y   = rR^releaseAmount * rA^attackAmount * x[n - delay] * masterGain
//
// The smoother outputs get 0.000001 added before the ratios so that silence
// gives 1/1 rather than 0/0. The input is delayed while the detectors see it
// undelayed, so the gain anticipates the audio it shapes by `delay` samples.
//
// masterGain is linear; the amounts are exponents (attack -1..0.5, release
// -8..1 over the parameter range). Parameter application writes the controls
// and coefficients; nothing here derives them.
//
// Speed: the samples run through four-lane vector kernels (block_kernels.h)
// that keep every rounding of the straightforward per-sample form, so
// everything up to the ratios is the same bit for bit on every instruction
// set. The splitters walk up to eight blocks of a call at once; the
// followers and smoothers, whose memories round where a block ends, and the
// check after each block go block by block. Before the walk a call asks for
// the cache lines it reaches only after it (line_claims.h), so that a
// machine whose state has left the caches fetches them while it computes.
// The gain alone is not bit for bit: rR^releaseAmount * rA^attackAmount is
// evaluated as e^(releaseAmount ln rR + attackAmount ln rA) by
// double-precision series, within 1e-11 of pow's product, far below the
// output's float rounding. A factor that is exactly 1 (amount 0, or every
// ratio 1) is left out, so the default settings are exact.
//
// Subnormals, the one policy for the whole machine: where a kernel's walk
// ends (never inside one), allpass and follower memories below the smallest
// normal float (1.2e-38) are set to zero, and smoother memories below 2^-80.
// Only a signal that has died away leaves memories that small (audio down to
// -300 dB stays far above them and is processed bit for bit as without
// flushing), so once the input stops every memory and output reaches exact
// zero instead of creeping through subnormals, as the plain form's do. The
// floating-point control registers (MXCSR, the x87 control word) are never
// touched. Silence into splitters, followers and smoothers at rest skips
// them, which would leave them at zero: silence costs less than signal.
//
// appliedGains is what a meter shows: the lowest and the highest gain
// (g * masterGain, linear) that the last processing call applied to its
// frames whose delayed input is not silent (a silent frame comes out silent
// whatever its gain), a pass over the gains once they are worked out. A call that
// processes nothing (modes 0, 1 and 2, bypass, a count of 0 or less) applied
// a gain of 1. It is no processing state: no output depends on it, and Reset
// leaves it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "primitives.h"

namespace morvane::dsp {

// Added to every smoothed detector value before the ratios, so that silence
// gives 1e-6 / 1e-6 = 1 rather than 0 / 0.
inline constexpr float kSilenceGuard = 0.000001f;

// The extremes of the gains applied to a run of frames, linear.
struct GainRange {
    double lowest;
    double highest;

    void include(const GainRange& other)
    {
        lowest = std::min(lowest, other.lowest);
        highest = std::max(highest, other.highest);
    }
};

// The range of a call that applied a gain of exactly 1 to every frame, or
// processed nothing: neither lift nor cut.
inline constexpr GainRange kUnityGain = {1.0, 1.0};

// What the host asks of a processing call.
enum ProcessMode : std::int32_t {
    kModeNoOutput = 0,      // clear, report "nothing written"
    kModePassThrough = 1,   // clear, leave the buffer as it is
    kModeNoOutputToo = 2,   // as 0: the host's second value for it
    kModeProcess = 3,       // and any other value
};

struct ShaperCore {
    double masterGain = 1.0;
    std::int32_t bypass = 0;
    double attackAmount = 0.0;
    double releaseAmount = 0.0;
    PeakFollower attackFollowerL;
    PeakFollower attackFollowerR;
    PeakFollower releaseFollowerL;
    PeakFollower releaseFollowerR;
    PhaseSplitter splitterL;
    PhaseSplitter splitterR;
    EnvelopeSmoother attackFast;
    EnvelopeSmoother releaseFast;
    EnvelopeSmoother attackSlow;
    EnvelopeSmoother releaseSlow;
    DelayRing monoRing;
    StereoDelayRing stereoRing;
    GainRange appliedGains = kUnityGain;

    // `samples` holds `count` mono samples, processed in place.
    bool ProcessMonoBlock(float* samples, std::int32_t count, std::int32_t mode);
    // `samples` holds `count` interleaved left/right frames, processed in place.
    bool ProcessStereoBlock(float* samples, std::int32_t count, std::int32_t mode);
    // Clears every filter memory and both rings; coefficients, delays and
    // ring positions stay.
    void Reset();
    // False once a NaN or infinity has reached any filter memory. Checked
    // after every block: such a value would otherwise stay in the recursive
    // filters for good, so the block processing runs Reset instead, and goes
    // on with the next block as a fresh machine would.
    bool statesAreFinite() const;
};

}  // namespace morvane::dsp
