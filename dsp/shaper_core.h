// The transient shaper's processing state and its block processing.
//
// Per sample n (mono; stereo links the two channels' detectors by the larger):
//   m[n]  = |splitter(d)[n]|                          envelope magnitude, no ripple
//   eA[n] = attack follower(m),  eR[n] = release follower(m)
//   sX[n] = smoother X(eA or eR) + kSilenceGuard      for attackFast, attackSlow, releaseFast, releaseSlow
//   rA[n] = max(1, sAttackFast / sAttackSlow)         > 1 while the level climbs
//   rR[n] = max(1, sReleaseSlow / sReleaseFast)       > 1 while the level falls
//   y[n]  = rR^releaseAmount * rA^attackAmount * x[n - delay] * masterGain
// or, where the shaped signal is mixed with the delayed input,
//   y[n]  = x[n - delay] * (wetGain * rR^releaseAmount * rA^attackAmount * masterGain + 1 - wetGain - deltaGain)
// deltaGain takes the delayed input away again, so that at 1 only what the
// shaping changes is heard; the applied gains leave it out.
// d is what the detectors hear: the input x itself, or a second signal of
// the same frames (the input filtered, say) where the caller gives one. The
// input is delayed while the detectors hear d undelayed, so the gain
// anticipates the audio it shapes by `delay` samples.
//
// Units: samples are floats, full scale 1; masterGain is linear; the amounts
// are exponents (attack -1..0.5, release -8..1 over the parameter range);
// delays are frames. Parameter application writes the controls and
// coefficients; nothing here derives them.
//
// State, every member of it listed once by forEachMemory: the two phase
// splitters' allpass memories (float), the four peak followers' envelopes
// (float), the four smoothers' memories (double), and the delay rings, mono
// and stereo (or mono alone). How the samples go through them fast is the kernels' part
// (block_kernels.h).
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
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "primitives.h"
#include "ramp.h"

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
    bool operator==(const GainRange&) const = default;
};

// The range of a call that applied a gain of exactly 1 to every frame, or
// processed nothing: neither lift nor cut.
inline constexpr GainRange kUnityGain = {1.0, 1.0};

// The gain law's settings on their way, as a gliding call moves them.
struct GainRamps {
    Ramp masterGain;
    Ramp attackAmount;
    Ramp releaseAmount;
    Ramp wetGain;
    Ramp deltaGain;
};

// What a core keeps but its delay rings: the gain law's settings, the
// detectors' coefficients and memories, the gains it applied.
struct CoreState {
    double masterGain = 1.0;        // output gain, linear
    double attackAmount = 0.0;      // exponent of rA
    double releaseAmount = 0.0;     // exponent of rR
    PeakFollower attackFollowerL;   // eA of the left (mono) channel
    PeakFollower attackFollowerR;   // eA of the right channel
    PeakFollower releaseFollowerL;  // eR of the left (mono) channel
    PeakFollower releaseFollowerR;  // eR of the right channel
    PhaseSplitter splitterL;        // m of the left (mono) channel
    PhaseSplitter splitterR;        // m of the right channel
    EnvelopeSmoother attackFast;    // numerator of rA
    EnvelopeSmoother releaseFast;   // denominator of rR
    EnvelopeSmoother attackSlow;    // denominator of rA
    EnvelopeSmoother releaseSlow;   // numerator of rR
    // What a meter shows: the lowest and the highest gain (g * masterGain,
    // linear) that the last processing call applied to its frames whose
    // delayed input is not silent (a silent frame comes out silent whatever
    // its gain); 1 for a call in which no frame sounded. No output depends
    // on it, and reset leaves it.
    GainRange appliedGains = kUnityGain;
    // Of the shaped signal in the output, the rest the delayed input's.
    double wetGain = 1.0;
    // Of the delayed input taken away from the output.
    double deltaGain = 0.0;

    // Whether the output is the shaped signal alone, as the first form of
    // the law gives it.
    bool shapesAlone() const { return wetGain == 1.0 && deltaGain == 0.0; }
};

// A core's delay rings: one for each layout of calls, or the mono one alone
// for a core that only ever runs mono (the plugins' second core, which
// shapes one channel of two).
struct BothRings {
    DelayRing monoRing;          // x[n - delay] of mono calls
    StereoDelayRing stereoRing;  // x[n - delay] of stereo calls
};
struct MonoRing {
    DelayRing monoRing;
};

template <class Rings>
struct BasicShaperCore : CoreState, Rings {
    static constexpr bool kStereo = std::is_same_v<Rings, BothRings>;

    // `samples` holds `frames` mono samples, processed in place; none for a
    // count of 0 or less.
    void processMono(float* samples, std::int32_t frames);
    // `samples` holds `frames` interleaved left/right frames, processed in place.
    void processStereo(float* samples, std::int32_t frames) requires(std::is_same_v<Rings, BothRings>);
    // The same, with the detectors hearing `detect` (d above: `frames`
    // samples or frames of the same layout, read only) and the output made
    // of `samples`. detect may be samples itself, which is the call without
    // it bit for bit; otherwise the two do not overlap. A NaN or infinity in
    // either resets the machine after its block, as one in samples alone
    // does.
    void processMono(float* samples, const float* detect, std::int32_t frames);
    void processStereo(float* samples, const float* detect,
                       std::int32_t frames) requires(std::is_same_v<Rings, BothRings>);
    // As those, frame k with the gain law's settings that `ramps` have k
    // frames on. Afterwards the core's settings are those of the frame after
    // the last.
    void glideMono(float* samples, const float* detect, std::int32_t frames, const GainRamps& ramps);
    void glideStereo(float* samples, const float* detect, std::int32_t frames,
                     const GainRamps& ramps) requires(std::is_same_v<Rings, BothRings>);
    // Clears every filter memory and the rings; coefficients, delays and
    // ring positions stay.
    void reset();
    // False once a NaN or infinity has reached any filter memory. Checked
    // after every block: such a value would otherwise stay in the recursive
    // filters for good, so the block processing runs reset instead, and goes
    // on with the next block as a fresh machine would.
    bool statesAreFinite() const;
};

using ShaperCore = BasicShaperCore<BothRings>;
using MonoShaperCore = BasicShaperCore<MonoRing>;

template <class Core>
inline constexpr bool kHasMonoRing = requires(Core& c)
{
    c.monoRing;
};
template <class Core>
inline constexpr bool kHasStereoRing = requires(Core& c)
{
    c.stereoRing;
};

// Every memory the processing keeps between calls, each listed once: calls
// f with the same member of each of `cores`, for the splitters [L, R], the
// followers [attack L, attack R, release L, release R], the smoothers in
// SmootherLane order (kernel_lanes.h) and the rings the cores have [mono,
// stereo]. reset, the state checks, the kernels' lanes and the tests'
// comparisons take them from here.
template <class F, class... Cores>
void forEachMemory(F&& f, Cores&... cores)
{
    f(cores.splitterL...);
    f(cores.splitterR...);
    f(cores.attackFollowerL...);
    f(cores.attackFollowerR...);
    f(cores.releaseFollowerL...);
    f(cores.releaseFollowerR...);
    f(cores.attackFast...);
    f(cores.releaseSlow...);
    f(cores.attackSlow...);
    f(cores.releaseFast...);
    if constexpr ((kHasMonoRing<Cores> && ...)) f(cores.monoRing...);
    if constexpr ((kHasStereoRing<Cores> && ...)) f(cores.stereoRing...);
}

// One callable of several lambdas, for forEachMemory: each kind of memory
// goes to the overload that takes it.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace morvane::dsp
