// The plugins' stages around the machine's shaping, as they set them: a mix
// with the delayed input, an output ceiling, the stereo modes, a filter on
// what the detectors hear, and two listen switches. The defaults are the
// machine's own sound, bit for bit.
#pragma once

namespace morvane::engine {

// How stereo audio is heard and shaped: one detector and gain for both
// channels (the machine's), one each for left and right, or one each for
// mid and side. Mono audio has one channel to hear, whatever the mode.
enum class StereoMode { kLinked, kUnlinked, kMidSide };

struct Stages {
    double mix = 1.0;  // of the shaped signal, 0..1; the rest the input delayed by the latency
    bool ceilingOn = false;
    double ceilingDb = 0.0;  // dBFS
    StereoMode stereoMode = StereoMode::kLinked;
    double detectorHighPassHz = 0.0;  // 0: off
    double detectorLowPassHz = 0.0;   // 0: off
    bool detectorListen = false;      // the output is what the detectors hear
    bool deltaListen = false;         // the output is what the shaping changes

    bool operator==(const Stages&) const = default;
};

}  // namespace morvane::engine
