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
//   Mix, the ceiling's level       20   as Master Gain; the level evenly in
//                                       dB, set every frame
//   the detector filter's corners  80   as the detector settings; a corner
//                                       turned on or off glides from or to
//                                       where the section passes what it
//                                       hears through (its lowest or highest
//                                       corner)
//   the switches                    5   a crossfade, as bypass
// A switch that changes what the output is made of (the stereo mode, the
// detector listen) goes by way of the delayed input: the shaping fades out
// to it, the change is made there, and the new output fades in, so that
// neither the old nor the new signal ever steps; the stereo modes hand
// their rings and detectors over there (stereo_modes.h). The delta listen
// and the ceiling crossfade alone.
//
// The stages, in the order the audio meets them (stages.h): the detector
// filter on a copy of the input that the detectors hear; the core(s) of the
// stereo mode, with the mix and the delta in their gain law; the detector
// listen, the delayed input through a second filter of the same settings;
// the output ceiling. With the stages at their defaults and still, the core
// runs alone over the whole call, as the machine's.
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

#include "dsp/detector_filter.h"
#include "dsp/output_ceiling.h"
#include "dsp/ramp.h"
#include "engine/shaper_engine.h"
#include "engine/stages.h"
#include "params/parameter_values.h"

namespace morvane::engine {

inline constexpr double kGainGlideMs = 20.0;
inline constexpr double kBypassFadeMs = 5.0;
inline constexpr double kDetectorGlideMs = 80.0;
inline constexpr double kDelayFadeMs = 10.0;
inline constexpr double kSwitchFadeMs = 5.0;

// The stages take at most this many frames at once (a longer call goes
// through them in such pieces, at whole blocks): their buffers' length.
inline constexpr std::int32_t kStageFrames = 256;

class GlidingEngine {
public:
    // For audio of `channels` (1, or 2 interleaved).
    explicit GlidingEngine(int channels);

    // Starts afresh at `rate` (ShaperEngine::prepareRate).
    void prepareRate(std::int32_t rate);
    // Every byte of `changed` that is not kNoValue becomes a target.
    void setTargets(const params::ParameterBlock& changed);
    // Master Gain's target from a value on its bytes' scale that may lie
    // between them.
    void setMasterGainValue(double value);
    // The stages to run: taken at once before the first process call after
    // prepareRate, as the controls are, and gliding to from then on.
    void setStages(const Stages& stages);

    // Shapes `frames` mono samples or interleaved stereo frames in place.
    void process(float* samples, std::int32_t frames);

    // The frames by which the audio comes out delayed, bypassed or not: a
    // new Delay's as soon as its fade begins.
    std::int32_t latencyFrames() const;
    // The lowest and highest gain the last process call applied, mixed as
    // it was with the delayed input; 1 where none.
    const dsp::GainRange& appliedGains() const { return applied_; }
    // Whether the ceiling changed a sample of the last process call, and,
    // while something looks (an open editor: the look costs every sample a
    // comparison), whether any of its output lay beyond full scale, ceiling
    // on or off.
    bool ceilingActed() const { return ceilingActed_; }
    void lookForOverFullScale(bool look) { lookForOverFullScale_ = look; }
    bool overFullScale() const { return overFullScale_; }

    const ShaperEngine& engine() const { return engine_; }

private:
    std::int32_t framesOf(double ms) const;
    template <class F>
    void forEachCore(F f);
    template <class F>
    void forEachRing(F f);
    void takeAtOnce(const params::ParameterBlock& changed);
    void takeStagesAtOnce();
    void holdEveryRamp();
    void startPendingDelay();
    bool ringFading() const;
    bool detectorMoving() const;
    // A setting on its way, which the processing must step (a ring's fade
    // goes on by itself).
    bool settingMoving() const;
    void stepDetector(std::int32_t frames);
    void catchUpSecondCore();
    void advanceGainLaw(std::int32_t frames);

    // The switches (see above).
    bool modePending() const;
    bool atInput() const;
    bool shapingOpen() const;
    double wetTarget() const;
    double deltaTarget() const;
    double listenTarget() const;
    double ceilingTarget() const;
    bool targetsPending() const;
    void followTargets(double ms);
    void followSwitches();

    // The detector filter's sections, 0 the high-pass and 1 the low-pass.
    double wantedCorner(int section) const;
    double passingCorner(int section) const;
    double cornerTarget(int section) const;
    bool sectionOn(int section) const;
    void setCorner(int section, double hz);
    void setSectionOff(int section);
    void glideCorner(int section);
    bool cornerMoving() const;
    void stepCorners(std::int32_t frames);

    bool stagesBesideTheCore() const;
    void processPiece(float* samples, std::int32_t frames);
    // The stages over a stretch in which no setting steps.
    void runStages(float* samples, std::int32_t frames);
    const float* heard(const float* samples, std::int32_t frames);
    void shape(float* samples, const float* detect, std::int32_t frames);
    template <class Core>
    void runCore(Core& core, int channels, float* samples, const float* detect, std::int32_t frames, bool glides);
    void listen(float* samples, std::int32_t frames);
    void limit(float* samples, std::int32_t frames);
    void clip(float* samples, std::int32_t frames);

    static constexpr int kDetectorSettings = params::kReleaseDetectorDecay - params::kFastAttackSmoothing + 1;

    int channels_;
    ShaperEngine engine_;
    std::int32_t rate_ = 0;
    bool started_ = false;  // processing since prepareRate: targets glide
    bool gliding_ = false;  // settingMoving(), or may be: the next call looks
    double masterGainValue_ = params::kMasterGainUnity;
    dsp::GainRamps gainLaw_;
    dsp::Ramp detector_[kDetectorSettings];
    std::optional<std::int32_t> pendingDelay_;  // a Delay value waiting for the fade before it to end
    dsp::GainRange applied_ = dsp::kUnityGain;
    bool bypassed_ = false;
    // Stereo only: the right (side) channel's core in Unlinked (Mid/Side),
    // where engine_'s is the left (mid) one's; it runs mono alone, so it has
    // the mono ring alone. A member, not on the heap: the formats make the
    // engine where a host forbids allocating.
    struct {
        dsp::MonoShaperCore core;
        params::ShaperControls controls;
    } second_;
    Stages wanted_;
    StereoMode mode_ = StereoMode::kLinked;  // the one the cores run; mono: kLinked
    dsp::Ramp listenGain_;                   // of the detector listen in the output, the rest the cores'
    dsp::Ramp ceilingBlend_;                 // of the ceiling's output, the rest its input
    dsp::Ramp ceilingDb_;
    dsp::Ramp corners_[2];  // Hz, the sections' own while they are on
    dsp::DetectorFilter monoHeard_;
    dsp::DetectorFilter monoListened_;
    dsp::StereoDetectorFilter stereoHeard_;
    dsp::StereoDetectorFilter stereoListened_;
    dsp::OutputCeiling ceiling_;
    bool ceilingActed_ = false;
    bool lookForOverFullScale_ = false;
    bool overFullScale_ = false;
    // What the detectors hear, and the stereo modes' channels apart; then
    // what the listen and the ceiling fade from.
    float detect_[2 * kStageFrames];
    float planar_[2 * kStageFrames];
};

}  // namespace morvane::engine
