/*
 * Routes parameter bytes into the core's gains, smoothers, followers and delay rings, and rebuilds
 * what depends on the sample rate. A detector byte is first mapped to a frequency or time, then
 * stored in the controls and put into effect at once; rate preparation reads the stored settings
 * back, so they survive a change of rate. The delay is not stored in the controls, so the order of
 * the two entry points matters for it.
 */
#include "params/shaper_controls.h"

#include "params/parameter_values.h"

namespace morvane::params {

namespace {

// Stores a smoother's frequency for later rate preparation and applies it at
// the smoother's own rate.
void setSmoother(double& stored, dsp::EnvelopeSmoother& smoother, double frequency)
{
    stored = frequency;
    smoother.setFrequency(frequency);
}

// Stores a detector's release time and sets both channels' coefficient for
// the current rate; their attack coefficients wait for rate preparation.
void setReleaseTime(double& stored, dsp::PeakFollower& left, dsp::PeakFollower& right, double time, std::int32_t rate)
{
    stored = time;
    // A setting of 205.35 samples at 44100 Hz gives exp(-1 / 205.35), about 0.9951. Both channels
    // take the same coefficient, so they decay alike.
    left.releaseCoef = followerReleaseCoefficient(time, rate);
    right.releaseCoef = followerReleaseCoefficient(time, rate);
}

void setFollowerCoefficients(dsp::PeakFollower& follower, double riseTime, double releaseTime, std::int32_t rate)
{
    follower.attackCoef = followerAttackCoefficient(riseTime, rate);
    follower.releaseCoef = followerReleaseCoefficient(releaseTime, rate);
}

template <class Rings>
void setDelays(dsp::BasicShaperCore<Rings>& core, std::int32_t v, std::int32_t rate)
{
    // With an unusable rate there are no frames and the rings keep their lengths. Otherwise the
    // visitor picks the ring overload for a delay ring of any channel count, and the empty generic
    // one for every other memory the core holds.
    if (const auto frames = compensationDelayFrames(v, rate))
        dsp::forEachMemory(
            dsp::Overloaded{[&]<int C>(dsp::BasicDelayRing<C>& ring) { ring.setDelay(*frames); }, [](auto&) {}}, core);
}

void prepareSmoother(dsp::EnvelopeSmoother& smoother, double frequency, std::int32_t rate)
{
    // The rate goes in before the frequency, because setFrequency works at the rate the smoother
    // holds; the other order would apply the frequency at the old rate.
    smoother.sampleRate = rate;
    smoother.setFrequency(frequency);
}

}  // namespace

template <class Rings>
void applyParameters(dsp::BasicShaperCore<Rings>& core, ShaperControls& controls, const ParameterBlock& block,
                     std::int32_t rate)
{
    for (int index = 0; index < kParameterCount; ++index) {
        const std::int32_t v = block.bytes[index];
        // 255 is reserved for "unchanged" and must be skipped before the switch. Other bytes above
        // 128 are mapped unclamped.
        if (v == kNoValue) continue;
        switch (index) {
        case kMasterGain: core.masterGain = masterGainFromValue(v); break;
        case kBypass: controls.bypass = bypassFromValue(v); break;
        case kAttack: core.attackAmount = attackAmountFromValue(v); break;
        case kRelease: core.releaseAmount = releaseAmountFromValue(v); break;
        case kDelay: setDelays(core, v, rate); break;
        // The cases above take five of the eleven indices, which leaves the six detector settings.
        // A parameter added to the enum would land here too unless it gets its own case.
        default: setDetectorSetting(core, controls, index, detectorSettingFromValue(index, v), rate); break;
        }
    }
}

double detectorSettingFromValue(int index, std::int32_t v)
{
    switch (index) {
    case kFastAttackSmoothing:
    case kFastReleaseSmoothing: return fastFrequencyFromValue(v);
    case kSlowAttackSmoothing:
    case kSlowReleaseSmoothing: return slowFrequencyFromValue(v);
    // Meant for the two decay times, but any index not listed above gets this mapping as well, so
    // callers check isDetectorSetting first if the index may be another.
    default: return followerTimeFromValue(v);
    }
}

double detectorSettingOf(const ShaperControls& controls, int index)
{
    switch (index) {
    case kFastAttackSmoothing: return controls.fastAttackFrequency;
    case kFastReleaseSmoothing: return controls.fastReleaseFrequency;
    case kSlowAttackSmoothing: return controls.slowAttackFrequency;
    case kSlowReleaseSmoothing: return controls.slowReleaseFrequency;
    case kAttackDetectorDecay: return controls.attackDecayTime;
    default: return controls.releaseDecayTime;
    }
}

void setDetectorSetting(dsp::CoreState& core, ShaperControls& controls, int index, double setting, std::int32_t rate)
{
    // Takes the setting in Hz or samples, not as a byte, so a caller can pass steps between two
    // byte values. An index that is no detector setting changes nothing.
    switch (index) {
    case kFastAttackSmoothing: setSmoother(controls.fastAttackFrequency, core.attackFast, setting); break;
    case kFastReleaseSmoothing: setSmoother(controls.fastReleaseFrequency, core.releaseFast, setting); break;
    case kSlowAttackSmoothing: setSmoother(controls.slowAttackFrequency, core.attackSlow, setting); break;
    case kSlowReleaseSmoothing: setSmoother(controls.slowReleaseFrequency, core.releaseSlow, setting); break;
    case kAttackDetectorDecay:
        setReleaseTime(controls.attackDecayTime, core.attackFollowerL, core.attackFollowerR, setting, rate);
        break;
    case kReleaseDetectorDecay:
        setReleaseTime(controls.releaseDecayTime, core.releaseFollowerL, core.releaseFollowerR, setting, rate);
        break;
    }
}

template <class Rings>
void prepareRate(dsp::BasicShaperCore<Rings>& core, const ShaperControls& controls, std::int32_t rate)
{
    // The followers are set even for a rate of 0 or below, where each coefficient becomes 1.0. The
    // rise times come in here alone, as no parameter sets them.
    setFollowerCoefficients(core.attackFollowerL, controls.attackRiseTime, controls.attackDecayTime, rate);
    setFollowerCoefficients(core.attackFollowerR, controls.attackRiseTime, controls.attackDecayTime, rate);
    setFollowerCoefficients(core.releaseFollowerL, controls.releaseRiseTime, controls.releaseDecayTime, rate);
    setFollowerCoefficients(core.releaseFollowerR, controls.releaseRiseTime, controls.releaseDecayTime, rate);
    if (rate > 0) {
        prepareSmoother(core.attackFast, controls.fastAttackFrequency, rate);
        prepareSmoother(core.releaseFast, controls.fastReleaseFrequency, rate);
        prepareSmoother(core.attackSlow, controls.slowAttackFrequency, rate);
        prepareSmoother(core.releaseSlow, controls.slowReleaseFrequency, rate);
    }
    // This replaces a mono length set earlier by the Delay parameter, so a Delay value meant to
    // last has to be applied after preparation. 48000 Hz gives 130 frames.
    if (const auto frames = preparedMonoDelayFrames(rate)) core.monoRing.setDelay(*frames);
    core.reset();
}

// The template bodies are in this source file, so other sources can link only to the
// instantiations listed here. A core with another ring set needs its own pair of lines.
template void applyParameters(dsp::ShaperCore&, ShaperControls&, const ParameterBlock&, std::int32_t);
template void applyParameters(dsp::MonoShaperCore&, ShaperControls&, const ParameterBlock&, std::int32_t);
template void prepareRate(dsp::ShaperCore&, const ShaperControls&, std::int32_t);
template void prepareRate(dsp::MonoShaperCore&, const ShaperControls&, std::int32_t);

}  // namespace morvane::params
