#include "engine/gliding_engine.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dsp/mid_side.h"
#include "engine/stereo_modes.h"

namespace morvane::engine {

namespace {

constexpr int kHighPass = 0;
constexpr int kLowPass = 1;

// A Mix beyond 0..1 is held there; one that is no number is the machine's.
double mixOf(const Stages& s) { return std::isnan(s.mix) ? 1.0 : std::clamp(s.mix, 0.0, 1.0); }
// A level that is no number is 0 dBFS, as the ceiling takes it.
double ceilingDbOf(const Stages& s)
{
    return std::isnan(s.ceilingDb) ? 0.0 : std::clamp(s.ceilingDb, -dsp::kCeilingLimitDb, dsp::kCeilingLimitDb);
}

void glideIfNew(dsp::Ramp& ramp, double to, std::int32_t frames)
{
    if (ramp.to != to) ramp.glideTo(to, frames);
}

bool stillAt(const dsp::Ramp& ramp, double v) { return !ramp.moving() && ramp.to == v; }

// Frame k of x becomes (1 - w) x + w other, w the ramp's value k frames on.
void blend(float* x, const float* other, int channels, std::int32_t frames, dsp::Ramp& ramp)
{
    for (std::int32_t i = 0; i < frames; ++i) {
        const double w = ramp.at(i);
        for (int ch = 0; ch < channels; ++ch) {
            float& v = x[channels * i + ch];
            v = static_cast<float>((1.0 - w) * v + w * other[channels * i + ch]);
        }
    }
    ramp.advance(frames);
}

// Interleaved frames into two planes and back: the channels, or mid and side.
void splitFrames(StereoMode mode, const float* x, float* first, float* second, std::int32_t frames)
{
    for (std::int32_t i = 0; i < frames; ++i) {
        const float l = x[2 * i];
        const float r = x[2 * i + 1];
        const dsp::SamplePair p = mode == StereoMode::kMidSide ? dsp::midSideOf(l, r) : dsp::SamplePair{l, r};
        first[i] = p.first;
        second[i] = p.second;
    }
}

void joinFrames(StereoMode mode, const float* first, const float* second, float* x, std::int32_t frames)
{
    for (std::int32_t i = 0; i < frames; ++i) {
        const dsp::SamplePair p =
            mode == StereoMode::kMidSide ? dsp::leftRightOf(first[i], second[i]) : dsp::SamplePair{first[i], second[i]};
        x[2 * i] = p.first;
        x[2 * i + 1] = p.second;
    }
}

}  // namespace

GlidingEngine::GlidingEngine(int channels) : channels_(channels)
{
    for (dsp::Ramp& corner : corners_) corner.geometric = true;
}

template <class F>
void GlidingEngine::forEachCore(F f)
{
    f(engine_);
    if (channels_ == 2) f(second_);
}

// f(ring, whether the audio runs through it now); the others keep the same
// delay, for a stereo mode that takes them over.
template <class F>
void GlidingEngine::forEachRing(F f)
{
    const bool planar = channels_ == 1 || mode_ != StereoMode::kLinked;
    f(engine_.core.monoRing, planar);
    f(engine_.core.stereoRing, !planar);
    if (channels_ == 2) f(second_.core.monoRing, planar);
}

void GlidingEngine::prepareRate(std::int32_t rate)
{
    rate_ = rate;
    forEachCore([&](auto& e) { params::prepareRate(e.core, e.controls, rate); });
    for (auto* f : {&monoHeard_, &monoListened_}) f->clear();
    for (auto* f : {&stereoHeard_, &stereoListened_}) f->clear();
    started_ = false;
    gliding_ = false;
    pendingDelay_.reset();
    // The cleared cores as the machine's stereo one, whose ring keeps its
    // length: the mode's own take it from there.
    mode_ = StereoMode::kLinked;
    holdEveryRamp();
    takeStagesAtOnce();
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
    gainLaw_.deltaGain.jumpTo(core.deltaGain);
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
    gliding_ = true;
    for (int index = 0; index < params::kParameterCount; ++index) {
        const std::int32_t v = changed.bytes[index];
        if (v == params::kNoValue) continue;
        switch (index) {
        case params::kMasterGain: setMasterGainValue(v); break;
        case params::kBypass:
            bypassed_ = params::bypassFromValue(v);
            followTargets(kBypassFadeMs);
            break;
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
    forEachCore([&](auto& e) { params::applyParameters(e.core, e.controls, shaping, rate_); });
    if (changed.bytes[params::kMasterGain] != params::kNoValue) masterGainValue_ = changed.bytes[params::kMasterGain];
    if (changed.bytes[params::kBypass] != params::kNoValue)
        bypassed_ = params::bypassFromValue(changed.bytes[params::kBypass]);
    holdEveryRamp();
    takeStagesAtOnce();
}

void GlidingEngine::setMasterGainValue(double value)
{
    if (value == masterGainValue_) return;
    masterGainValue_ = value;
    const double gain = params::masterGainFromFractionalValue(value);
    if (started_) {
        gliding_ = true;
        return gainLaw_.masterGain.glideTo(gain, framesOf(kGainGlideMs));
    }
    gainLaw_.masterGain.jumpTo(gain);
    forEachCore([&](auto& e) { e.core.masterGain = gain; });
}

void GlidingEngine::setStages(const Stages& stages)
{
    const Stages was = wanted_;
    wanted_ = stages;
    if (!started_) return takeStagesAtOnce();
    gliding_ = true;
    if (mixOf(stages) != mixOf(was)) glideIfNew(gainLaw_.wetGain, wetTarget(), framesOf(kGainGlideMs));
    for (int section : {kHighPass, kLowPass}) glideCorner(section);
    glideIfNew(ceilingDb_, ceilingDbOf(stages), framesOf(kGainGlideMs));
    followTargets(kSwitchFadeMs);
}

// Every stage as wanted, the cores' mix included; the cores at rest.
void GlidingEngine::takeStagesAtOnce()
{
    if (channels_ == 2) handOver(mode_, wanted_.stereoMode, engine_.core, second_.core);
    mode_ = channels_ == 2 ? wanted_.stereoMode : StereoMode::kLinked;
    for (int section : {kHighPass, kLowPass}) {
        wantedCorner(section) > 0.0 ? setCorner(section, cornerTarget(section)) : setSectionOff(section);
        corners_[section].jumpTo(cornerTarget(section));
    }
    ceilingBlend_.jumpTo(ceilingTarget());
    ceilingDb_.jumpTo(ceilingDbOf(wanted_));
    ceiling_.setCeilingDb(ceilingDb_.to);
    listenGain_.jumpTo(0.0);
    const double wet = wetTarget();
    const double delta = deltaTarget();
    forEachCore([&](auto& e) {
        e.core.wetGain = wet;
        e.core.deltaGain = delta;
    });
    gainLaw_.wetGain.jumpTo(wet);
    gainLaw_.deltaGain.jumpTo(delta);
    listenGain_.jumpTo(listenTarget());
}

bool GlidingEngine::modePending() const { return channels_ == 2 && mode_ != wanted_.stereoMode; }

// The cores give the delayed input alone.
bool GlidingEngine::atInput() const { return stillAt(gainLaw_.wetGain, 0.0) && stillAt(gainLaw_.deltaGain, 0.0); }

// Whether the shaping may be heard: no switch on its way through the input.
bool GlidingEngine::shapingOpen() const
{
    return !wanted_.detectorListen && !modePending() && stillAt(listenGain_, 0.0);
}

double GlidingEngine::wetTarget() const { return shapingOpen() && !bypassed_ ? mixOf(wanted_) : 0.0; }

double GlidingEngine::deltaTarget() const { return shapingOpen() && !bypassed_ && wanted_.deltaListen ? 1.0 : 0.0; }

// Bypassed, the ceiling too lets the input through.
double GlidingEngine::ceilingTarget() const { return wanted_.ceilingOn && !bypassed_ ? 1.0 : 0.0; }

double GlidingEngine::listenTarget() const { return wanted_.detectorListen && !bypassed_ && atInput() ? 1.0 : 0.0; }

bool GlidingEngine::targetsPending() const
{
    return modePending() || gainLaw_.wetGain.to != wetTarget() || gainLaw_.deltaGain.to != deltaTarget() ||
           listenGain_.to != listenTarget() || ceilingBlend_.to != ceilingTarget();
}

// Each of the cores' mix, the listen and the ceiling to where the settings and the
// switches want it, over `ms` where that moved.
void GlidingEngine::followTargets(double ms)
{
    const std::int32_t frames = framesOf(ms);
    glideIfNew(gainLaw_.wetGain, wetTarget(), frames);
    glideIfNew(gainLaw_.deltaGain, deltaTarget(), frames);
    const double listen = listenTarget();
    if (listen != listenGain_.to && stillAt(listenGain_, 0.0)) {
        // What it hears from here on, from rest.
        monoListened_.clear();
        stereoListened_.clear();
    }
    glideIfNew(listenGain_, listen, frames);
    glideIfNew(ceilingBlend_, ceilingTarget(), frames);
}

// Where a piece begins: a stereo mode waiting for the input changes there.
void GlidingEngine::followSwitches()
{
    if (modePending() && atInput()) {
        if (mode_ == StereoMode::kLinked) catchUpSecondCore();
        handOver(mode_, wanted_.stereoMode, engine_.core, second_.core);
        mode_ = wanted_.stereoMode;
    }
    followTargets(kSwitchFadeMs);
}

double GlidingEngine::wantedCorner(int section) const
{
    const double hz = section == kHighPass ? wanted_.detectorHighPassHz : wanted_.detectorLowPassHz;
    return std::isnan(hz) ? 0.0 : hz;
}

double GlidingEngine::passingCorner(int section) const
{
    return (section == kHighPass ? dsp::kLowestFraction : dsp::kHighestFraction) * rate_;
}

// In Hz within the sections' range at the rate: the wanted corner, or the
// passing one where the section is to be off.
double GlidingEngine::cornerTarget(int section) const
{
    const double hz = wantedCorner(section);
    if (!(hz > 0.0)) return passingCorner(section);
    return std::clamp(hz, passingCorner(kHighPass), passingCorner(kLowPass));
}

bool GlidingEngine::sectionOn(int section) const
{
    return section == kHighPass ? monoHeard_.highPass.on : monoHeard_.lowPass.on;
}

// One section's coefficients, worked out once for the four filters: a glide
// sets them every block.
void GlidingEngine::setCorner(int section, double hz)
{
    const dsp::BiquadCoefficients c =
        section == kHighPass ? dsp::butterworthHighPass(hz, rate_) : dsp::butterworthLowPass(hz, rate_);
    auto set = [&](auto& filter) { (section == kHighPass ? filter.highPass : filter.lowPass).set(c); };
    set(monoHeard_);
    set(monoListened_);
    set(stereoHeard_);
    set(stereoListened_);
}

void GlidingEngine::setSectionOff(int section)
{
    auto off = [&](auto& filter) { (section == kHighPass ? filter.highPass : filter.lowPass).on = false; };
    off(monoHeard_);
    off(monoListened_);
    off(stereoHeard_);
    off(stereoListened_);
}

// A section turned on starts at its passing corner.
void GlidingEngine::glideCorner(int section)
{
    dsp::Ramp& corner = corners_[section];
    if (!sectionOn(section)) {
        if (!(wantedCorner(section) > 0.0)) return;
        corner.jumpTo(passingCorner(section));
        setCorner(section, corner.value());
    }
    glideIfNew(corner, cornerTarget(section), framesOf(kDetectorGlideMs));
}

bool GlidingEngine::cornerMoving() const
{
    return std::any_of(std::begin(corners_), std::end(corners_), [](const dsp::Ramp& r) { return r.moving(); });
}

// As the detector settings step: a piece's corner is the one its ramp
// reaches at its end; one that reaches its passing corner to be off goes off.
void GlidingEngine::stepCorners(std::int32_t frames)
{
    for (int section : {kHighPass, kLowPass}) {
        dsp::Ramp& corner = corners_[section];
        if (!corner.moving()) continue;
        corner.advance(frames);
        setCorner(section, corner.value());
        if (!corner.moving() && !(wantedCorner(section) > 0.0)) setSectionOff(section);
    }
}

bool GlidingEngine::stagesBesideTheCore() const
{
    return mode_ != StereoMode::kLinked || sectionOn(kHighPass) || sectionOn(kLowPass) || !stillAt(listenGain_, 0.0) ||
           !stillAt(ceilingBlend_, 0.0);
}

void GlidingEngine::process(float* samples, std::int32_t frames)
{
    started_ = true;
    applied_ = dsp::kUnityGain;
    ceilingActed_ = false;
    if (!gliding_ && !stagesBesideTheCore()) {
        dsp::ShaperCore& core = engine_.core;
        channels_ == 2 ? core.processStereo(samples, frames) : core.processMono(samples, frames);
        applied_.include(core.appliedGains);
    } else {
        // Held still, the stages have nothing to step or follow.
        const bool moving = gliding_;
        for (std::int32_t done = 0; done < frames; done += kStageFrames) {
            float* piece = samples + static_cast<std::ptrdiff_t>(channels_) * done;
            const std::int32_t n = std::min(kStageFrames, frames - done);
            moving ? processPiece(piece, n) : runStages(piece, n);
        }
        if (moving) gliding_ = settingMoving();
    }
    overFullScale_ = lookForOverFullScale_ && dsp::exceedsFullScale(samples, channels_ * std::max(frames, 0));
}

// Detector settings and corners step where a block ends; nothing else cuts
// the piece.
void GlidingEngine::processPiece(float* samples, std::int32_t frames)
{
    const std::int32_t piece = detectorMoving() || cornerMoving() ? dsp::kBlockSize : frames;
    for (std::int32_t done = 0; done < frames; done += piece) {
        const std::int32_t n = std::min(piece, frames - done);
        float* x = samples + static_cast<std::ptrdiff_t>(channels_) * done;
        startPendingDelay();
        followSwitches();
        if (detectorMoving()) stepDetector(n);
        if (cornerMoving()) stepCorners(n);
        runStages(x, n);
    }
}

void GlidingEngine::runStages(float* samples, std::int32_t frames)
{
    shape(samples, heard(samples, frames), frames);
    listen(samples, frames);
    limit(samples, frames);
}

const float* GlidingEngine::heard(const float* samples, std::int32_t frames)
{
    if (!sectionOn(kHighPass) && !sectionOn(kLowPass)) return samples;
    channels_ == 2 ? stereoHeard_.run(samples, detect_, frames) : monoHeard_.run(samples, detect_, frames);
    return detect_;
}

void GlidingEngine::shape(float* samples, const float* detect, std::int32_t frames)
{
    const dsp::GainRamps& g = gainLaw_;
    const bool glides = g.masterGain.moving() || g.attackAmount.moving() || g.releaseAmount.moving() ||
                        g.wetGain.moving() || g.deltaGain.moving();
    if (mode_ == StereoMode::kLinked) {
        runCore(engine_.core, channels_, samples, detect, frames, glides);
    } else {
        // The samples' own buffer is free once they are apart, for what the
        // detectors hear apart.
        float* first = planar_;
        float* second = planar_ + frames;
        splitFrames(mode_, samples, first, second, frames);
        const float* heardFirst = first;
        const float* heardSecond = second;
        if (detect != samples) {
            splitFrames(mode_, detect, samples, samples + frames, frames);
            heardFirst = samples;
            heardSecond = samples + frames;
        }
        runCore(engine_.core, 1, first, heardFirst, frames, glides);
        runCore(second_.core, 1, second, heardSecond, frames, glides);
        joinFrames(mode_, first, second, samples, frames);
    }
    if (glides) advanceGainLaw(frames);
}

template <class Core>
void GlidingEngine::runCore(Core& core, int channels, float* samples, const float* detect, std::int32_t frames,
                            bool glides)
{
    if constexpr (Core::kStereo) {
        if (channels == 2) {
            glides ? core.glideStereo(samples, detect, frames, gainLaw_) : core.processStereo(samples, detect, frames);
            return applied_.include(core.appliedGains);
        }
    }
    glides ? core.glideMono(samples, detect, frames, gainLaw_) : core.processMono(samples, detect, frames);
    applied_.include(core.appliedGains);
}

// The delayed input, which the cores give while it is heard, through the
// detectors' filter.
void GlidingEngine::listen(float* samples, std::int32_t frames)
{
    if (stillAt(listenGain_, 0.0)) return;
    const bool fading = listenGain_.moving();
    float* to = fading ? detect_ : samples;
    channels_ == 2 ? stereoListened_.run(samples, to, frames) : monoListened_.run(samples, to, frames);
    if (fading) blend(samples, to, channels_, frames, listenGain_);
}

void GlidingEngine::limit(float* samples, std::int32_t frames)
{
    if (stillAt(ceilingBlend_, 0.0)) {
        // Not heard: a level on its way is there at once.
        if (ceilingDb_.moving()) {
            ceilingDb_.jumpTo(ceilingDb_.to);
            ceiling_.setCeilingDb(ceilingDb_.to);
        }
        return;
    }
    if (!ceilingBlend_.moving()) return clip(samples, frames);
    std::copy_n(samples, channels_ * frames, detect_);
    clip(detect_, frames);
    blend(samples, detect_, channels_, frames, ceilingBlend_);
}

void GlidingEngine::clip(float* samples, std::int32_t frames)
{
    if (!ceilingDb_.moving()) {
        ceiling_.run(samples, channels_ * frames);
        ceilingActed_ |= ceiling_.acted;
        return;
    }
    for (std::int32_t i = 0; i < frames; ++i) {
        ceiling_.setCeilingDb(ceilingDb_.at(i));
        ceiling_.run(samples + channels_ * i, channels_);
        ceilingActed_ |= ceiling_.acted;
    }
    ceilingDb_.advance(frames);
    if (!ceilingDb_.moving()) ceiling_.setCeilingDb(ceilingDb_.to);
}

// A Delay waits for the fade before it to end: a ring crossfades two delays
// at most.
void GlidingEngine::startPendingDelay()
{
    if (!pendingDelay_ || ringFading()) return;
    if (const auto frames = params::compensationDelayFrames(*pendingDelay_, rate_)) {
        const std::int32_t fade = framesOf(kDelayFadeMs);
        forEachRing([&](auto& ring, bool inUse) { inUse ? ring.fadeToDelay(*frames, fade) : ring.setDelay(*frames); });
    }
    pendingDelay_.reset();
}

bool GlidingEngine::ringFading() const
{
    const dsp::ShaperCore& core = engine_.core;
    return channels_ == 2 && mode_ == StereoMode::kLinked ? core.stereoRing.fading() : core.monoRing.fading();
}

bool GlidingEngine::detectorMoving() const
{
    return std::any_of(std::begin(detector_), std::end(detector_), [](const dsp::Ramp& r) { return r.moving(); });
}

bool GlidingEngine::settingMoving() const
{
    const dsp::GainRamps& g = gainLaw_;
    return g.masterGain.moving() || g.attackAmount.moving() || g.releaseAmount.moving() || g.wetGain.moving() ||
           g.deltaGain.moving() || detectorMoving() || pendingDelay_ || cornerMoving() || listenGain_.moving() ||
           ceilingBlend_.moving() || ceilingDb_.moving() || targetsPending();
}

// A piece's detector settings are those its ramps reach at its end: a
// block's lead on an 80 ms glide.
// Linked, the second core rests: its settings follow only while it runs,
// and catch up when a mode takes it up (a setting depends on its value
// alone, so late is the same as all along).
void GlidingEngine::stepDetector(std::int32_t frames)
{
    const bool secondRuns = channels_ == 2 && mode_ != StereoMode::kLinked;
    for (int i = 0; i < kDetectorSettings; ++i) {
        dsp::Ramp& r = detector_[i];
        if (!r.moving()) continue;
        r.advance(frames);
        params::setDetectorSetting(engine_.core, engine_.controls, params::kFastAttackSmoothing + i, r.value(), rate_);
        if (secondRuns)
            params::setDetectorSetting(second_.core, second_.controls, params::kFastAttackSmoothing + i, r.value(),
                                       rate_);
    }
}

void GlidingEngine::catchUpSecondCore()
{
    for (int i = 0; i < kDetectorSettings; ++i)
        params::setDetectorSetting(second_.core, second_.controls, params::kFastAttackSmoothing + i,
                                   detector_[i].value(), rate_);
}

void GlidingEngine::advanceGainLaw(std::int32_t frames)
{
    for (dsp::Ramp* r : {&gainLaw_.masterGain, &gainLaw_.attackAmount, &gainLaw_.releaseAmount, &gainLaw_.wetGain,
                         &gainLaw_.deltaGain})
        r->advance(frames);
}

std::int32_t GlidingEngine::latencyFrames() const
{
    const dsp::ShaperCore& core = engine_.core;
    return channels_ == 2 && mode_ == StereoMode::kLinked ? core.stereoRing.delay : core.monoRing.delay;
}

}  // namespace morvane::engine
