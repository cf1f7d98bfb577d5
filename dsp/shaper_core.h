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
#pragma once

#include <cstdint>

#include "primitives.h"

namespace morvane::dsp {

// What the host asks of a processing call.
enum ProcessMode : std::int32_t {
    kModeNoOutput = 0,      // clear, report "nothing written"
    kModePassThrough = 1,   // clear, leave the buffer as it is
    kModeNoOutputAlt = 2,   // as 0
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

    // `samples` holds `count` mono samples, processed in place.
    bool ProcessMonoBlock(float* samples, std::int32_t count, std::int32_t mode);
    // `samples` holds `count` interleaved left/right frames, processed in place.
    bool ProcessStereoBlock(float* samples, std::int32_t count, std::int32_t mode);
    // Clears every filter memory and both rings; coefficients, delays and
    // ring positions stay.
    void Reset();
    // False once a NaN or infinity has reached any filter memory. Checked
    // after every block: such a value would otherwise stay in the recursive
    // filters for good, so the block processing runs Reset instead.
    bool statesAreFinite() const;

private:
    void processMono(float* x, int n);
    void processStereo(float* x, int n);
    void smoothDetectors(const float* attackEnvelope, const float* releaseEnvelope, int n);
    double gainAt(int i) const;
};

}  // namespace morvane::dsp
