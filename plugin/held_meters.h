// The lift and cut meters a plugin shows its host: the extremes of the gains
// the engine applied over the last 100 ms of audio at least, so that a host
// that reads the meters 30 times a second sees every hit.
//
// The audio is counted in stretches of a quarter of the hold; the meters show
// the extremes of the stretch being filled and of the four before it, so
// each run's gains stay on them for at least four stretches (the hold) and
// at most five after the run ends.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/shaper_core.h"
#include "engine/gain_meters.h"

namespace morvane::plugin {

class HeldMeters {
public:
    // Forgets every extreme; each is then held for `holdFrames` frames.
    void reset(std::int64_t holdFrames)
    {
        stretchFrames_ = std::max<std::int64_t>(1, (holdFrames + kHoldStretches - 1) / kHoldStretches);
        std::fill(std::begin(stretches_), std::end(stretches_), dsp::kUnityGain);
        current_ = 0;
        filled_ = 0;
        showHeld();
    }

    // A run of `frames` frames that applied `applied`, ending now: the
    // frames age what came before, then its gains join the current stretch.
    void add(const dsp::GainRange& applied, std::int64_t frames)
    {
        filled_ += frames;
        const std::int64_t passed = std::min<std::int64_t>(filled_ / stretchFrames_, kStretches);
        filled_ %= stretchFrames_;
        for (std::int64_t i = 0; i < passed; ++i) {
            current_ = (current_ + 1) % kStretches;
            stretches_[current_] = dsp::kUnityGain;
        }
        stretches_[current_].include(applied);
        if (held() != shown_) showHeld();
    }

    double liftDb() const { return liftDb_; }
    double cutDb() const { return cutDb_; }

private:
    static constexpr int kHoldStretches = 4;
    static constexpr int kStretches = kHoldStretches + 1;

    dsp::GainRange held() const
    {
        dsp::GainRange all = dsp::kUnityGain;
        for (const dsp::GainRange& s : stretches_) all.include(s);
        return all;
    }

    // The dB the meters show, worked out only when what they hold changes:
    // most host calls leave it as it was, and the logarithms are a good part
    // of a short call's cost.
    void showHeld()
    {
        shown_ = held();
        liftDb_ = engine::liftDb(shown_);
        cutDb_ = engine::cutDb(shown_);
    }

    std::int64_t stretchFrames_ = 1;
    dsp::GainRange stretches_[kStretches] = {dsp::kUnityGain, dsp::kUnityGain, dsp::kUnityGain, dsp::kUnityGain,
                                             dsp::kUnityGain};
    int current_ = 0;
    std::int64_t filled_ = 0;
    dsp::GainRange shown_ = dsp::kUnityGain;
    double liftDb_ = 0.0;
    double cutDb_ = 0.0;
};

// 100 ms of audio at `sampleRate`, rounded up.
inline std::int64_t meterHoldFrames(std::int32_t sampleRate) { return (std::int64_t(sampleRate) + 9) / 10; }

}  // namespace morvane::plugin
