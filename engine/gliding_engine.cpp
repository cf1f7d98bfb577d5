#include "engine/gliding_engine.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace morvane::engine {

namespace {

double wetOfBypass(std::int32_t v) { return params::bypassFromValue(v) ? 0.0 : 1.0; }

}  // namespace

void GlidingEngine::prepareRate(std::int32_t rate)
{
    rate_ = rate;
    engine_.prepareRate(rate);
    started_ = false;
    pendingDelay_.reset();
    holdEveryRamp();
}

// Every ramp at the setting the engine has.
void GlidingEngine::holdEveryRamp()
{
    const dsp::ShaperCore& core = engine_.core;
    gainLaw_.masterGain.jumpTo(core.masterGain);
    gainLaw_.masterGain.geometric = true;
    gainLaw_.attackAmount.jumpTo(core.attackAmount);
    gainLaw_.releaseAmount.jumpTo(core.releaseAmount);
    gainLaw_.wetGain.jumpTo(core.wetGain);
    for (int i = 0; i < kDetectorSettings; ++i) {
        detector_[i].jumpTo(params::detectorSettingOf(engine_.controls, params::kFastAttackSmoothing + i));
        detector_[i].geometric = true;
    }
}

std::int32_t GlidingEngine::framesOf(double ms) const
{
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(ms * rate_ / 1000.0)));
}

void GlidingEngine::setTargets(const params::ParameterBlock& changed)
{
    if (!started_) return takeAtOnce(changed);
    for (int index = 0; index < params::kParameterCount; ++index) {
        const std::int32_t v = changed.bytes[index];
        if (v == params::kNoValue) continue;
        switch (index) {
        case params::kMasterGain: setMasterGainValue(v); break;
        case params::kBypass: gainLaw_.wetGain.glideTo(wetOfBypass(v), framesOf(kBypassFadeMs)); break;
        case params::kAttack:
            gainLaw_.attackAmount.glideTo(params::attackAmountFromValue(v), framesOf(kGainGlideMs));
            break;
        case params::kRelease:
            gainLaw_.releaseAmount.glideTo(params::releaseAmountFromValue(v), framesOf(kGainGlideMs));
            break;
        case params::kDelay:
            pendingDelay_ = v;
            startPendingDelay();
            break;
        default:
            detector_[index - params::kFastAttackSmoothing].glideTo(params::detectorSettingFromValue(index, v),
                                                                    framesOf(kDetectorGlideMs));
            break;
        }
    }
}

// As the Windows library's host starts the machine: every value set, and
// bypass as the plugins have it, on the delayed input.
void GlidingEngine::takeAtOnce(const params::ParameterBlock& changed)
{
    params::ParameterBlock shaping = changed;
    shaping.bytes[params::kBypass] = params::kNoValue;
    engine_.applyParameters(shaping, rate_);
    if (changed.bytes[params::kMasterGain] != params::kNoValue) masterGainValue_ = changed.bytes[params::kMasterGain];
    if (changed.bytes[params::kBypass] != params::kNoValue)
        engine_.core.wetGain = wetOfBypass(changed.bytes[params::kBypass]);
    holdEveryRamp();
}

void GlidingEngine::setMasterGainValue(double value)
{
    if (value == masterGainValue_) return;
    masterGainValue_ = value;
    const double gain = params::masterGainFromFractionalValue(value);
    if (started_) return gainLaw_.masterGain.glideTo(gain, framesOf(kGainGlideMs));
    gainLaw_.masterGain.jumpTo(gain);
    engine_.core.masterGain = gain;
}

void GlidingEngine::process(float* samples, std::int32_t frames)
{
    started_ = true;
    applied_ = dsp::kUnityGain;
    dsp::ShaperCore& core = engine_.core;
    const bool stereo = channels_ == 2;
    // Detector settings step where a block ends; nothing else cuts the call.
    const std::int32_t piece = detectorMoving() ? dsp::kBlockSize : std::max<std::int32_t>(frames, 1);
    for (std::int32_t done = 0; done < frames; done += piece) {
        const std::int32_t n = std::min(piece, frames - done);
        startPendingDelay();
        if (detectorMoving()) stepDetector(n);
        float* x = samples + static_cast<std::ptrdiff_t>(channels_) * done;
        const dsp::GainRamps& g = gainLaw_;
        if (g.masterGain.moving() || g.attackAmount.moving() || g.releaseAmount.moving() || g.wetGain.moving()) {
            stereo ? core.glideStereo(x, x, n, g) : core.glideMono(x, x, n, g);
            advanceGainLaw(n);
        } else {
            stereo ? core.processStereo(x, n) : core.processMono(x, n);
        }
        applied_.include(core.appliedGains);
    }
}

// A Delay waits for the fade before it to end: a ring crossfades two delays
// at most.
void GlidingEngine::startPendingDelay()
{
    if (!pendingDelay_ || ringFading()) return;
    dsp::ShaperCore& core = engine_.core;
    const bool stereo = channels_ == 2;
    if (const auto frames = params::compensationDelayFrames(*pendingDelay_, rate_)) {
        const std::int32_t fade = framesOf(kDelayFadeMs);
        stereo ? core.stereoRing.fadeToDelay(*frames, fade) : core.stereoRing.setDelay(*frames);
        stereo ? core.monoRing.setDelay(*frames) : core.monoRing.fadeToDelay(*frames, fade);
    }
    pendingDelay_.reset();
}

bool GlidingEngine::ringFading() const
{
    return channels_ == 2 ? engine_.core.stereoRing.fading() : engine_.core.monoRing.fading();
}

bool GlidingEngine::detectorMoving() const
{
    return std::any_of(std::begin(detector_), std::end(detector_), [](const dsp::Ramp& r) { return r.moving(); });
}

bool GlidingEngine::gliding() const
{
    const dsp::GainRamps& g = gainLaw_;
    return g.masterGain.moving() || g.attackAmount.moving() || g.releaseAmount.moving() || g.wetGain.moving() ||
           detectorMoving() || pendingDelay_ || ringFading();
}

// A piece's detector settings are those its ramps reach at its end: a
// block's lead on an 80 ms glide.
void GlidingEngine::stepDetector(std::int32_t frames)
{
    for (int i = 0; i < kDetectorSettings; ++i) {
        dsp::Ramp& r = detector_[i];
        if (!r.moving()) continue;
        r.advance(frames);
        params::setDetectorSetting(engine_.core, engine_.controls, params::kFastAttackSmoothing + i, r.value(), rate_);
    }
}

void GlidingEngine::advanceGainLaw(std::int32_t frames)
{
    for (dsp::Ramp* r : {&gainLaw_.masterGain, &gainLaw_.attackAmount, &gainLaw_.releaseAmount, &gainLaw_.wetGain})
        r->advance(frames);
}

std::int32_t GlidingEngine::latencyFrames() const
{
    const dsp::ShaperCore& core = engine_.core;
    return channels_ == 1 ? core.monoRing.delay : core.stereoRing.delay;
}

}  // namespace morvane::engine
