// The engine as the plugins drive it: a control the host changes glides to
// its new value instead of stepping, bypass crossfades to the input delayed
// by the same latency, and the latency never depends on bypass (hosts
// re-align a track whenever a plugin's latency changes).
//
// Glide times, in ms whatever the rate:
//   Master Gain, Attack, Release   20   evenly in dB per frame: fast enough
//                                       to follow automation by ear, slow
//                                       enough that no frame steps audibly
//   Bypass                          5   a gain crossfade of two signals that
//                                       are the same but for the gain, so
//                                       short is safe
//   the detector settings          80   evenly on a log scale, stepped
//                                       every block (finer steps measure
//                                       the same): a coefficient moves a
//                                       slope, not a level; at 50 ms a
//                                       decay swung end to end inside an
//                                       attack still jumps 1.1 dB more than
//                                       the settings it passes through
//   Delay                          10   a crossfade of the old and the new
//                                       delay: short, for the two are one
//                                       signal apart in time (a comb while
//                                       it lasts)
// With the controls held still the engine processes exactly as the Windows
// library's does, bit for bit; the controls set before the first process
// call after prepareRate are taken at once, as the host starts the machine.
// A glide's frames depend only on their place in it, and the detector steps
// where a call's blocks end, so cutting a run into calls at whole blocks
// gives what one call gives, as without glides.
//
// Nothing after construction allocates, locks or logs.
#pragma once

#include <cstdint>
#include <optional>

#include "dsp/ramp.h"
#include "engine/shaper_engine.h"
#include "params/parameter_values.h"

namespace morvane::engine {

inline constexpr double kGainGlideMs = 20.0;
inline constexpr double kBypassFadeMs = 5.0;
inline constexpr double kDetectorGlideMs = 80.0;
inline constexpr double kDelayFadeMs = 10.0;

class GlidingEngine {
public:
    // For audio of `channels` (1, or 2 interleaved).
    explicit GlidingEngine(int channels) : channels_(channels) {}

    // Starts afresh at `rate` (ShaperEngine::prepareRate).
    void prepareRate(std::int32_t rate);
    // Every byte of `changed` that is not kNoValue becomes a target.
    void setTargets(const params::ParameterBlock& changed);
    // Master Gain's target from a value on its bytes' scale that may lie
    // between them.
    void setMasterGainValue(double value);

    // Shapes `frames` mono samples or interleaved stereo frames in place.
    void process(float* samples, std::int32_t frames);

    // The frames by which the audio comes out delayed, bypassed or not: a
    // new Delay's as soon as its fade begins.
    std::int32_t latencyFrames() const;
    // The lowest and highest gain the last process call applied, mixed as
    // it was with the delayed input; 1 where none.
    const dsp::GainRange& appliedGains() const { return applied_; }
    // Whether any control is still on its way.
    bool gliding() const;

    const ShaperEngine& engine() const { return engine_; }

private:
    std::int32_t framesOf(double ms) const;
    void takeAtOnce(const params::ParameterBlock& changed);
    void holdEveryRamp();
    void startPendingDelay();
    bool ringFading() const;
    bool detectorMoving() const;
    void stepDetector(std::int32_t frames);
    void advanceGainLaw(std::int32_t frames);

    static constexpr int kDetectorSettings = params::kReleaseDetectorDecay - params::kFastAttackSmoothing + 1;

    int channels_;
    ShaperEngine engine_;
    std::int32_t rate_ = 0;
    bool started_ = false;  // processing since prepareRate: targets glide
    double masterGainValue_ = params::kMasterGainUnity;
    dsp::GainRamps gainLaw_;
    dsp::Ramp detector_[kDetectorSettings];
    std::optional<std::int32_t> pendingDelay_;  // a Delay value waiting for the fade before it to end
    dsp::GainRange applied_ = dsp::kUnityGain;
};

}  // namespace morvane::engine
