// The built-in input: a synthetic drum loop, so that the tool shows what it
// does without a file of one's own. Four bars at 100 BPM on a grid of 16th
// notes (150 ms), then 0.6 s for the last hits to ring out; stereo at
// 44.1 kHz, peaking at -9 dBFS to leave room for lifted attacks.
//
// Kick: a sine falling from 168 to 48 Hz, decaying with 160 ms, and a 2 ms
// beater click. Snare: two drum-head tones (35 ms) and bright wire noise
// (110 ms). Hi-hat: high noise, closed 22 ms, open 240 ms. Loud hits and quiet
// ones 10 dB lower (ghost notes).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/hit.h"

namespace morvane::tools {

struct DrumLoop {
    static constexpr std::int32_t kSampleRate = 44100;
    static constexpr int kChannels = 2;
    std::vector<float> samples;  // interleaved left/right
    std::vector<Hit> hits;       // every hit, kinds such as "kick" or "snare, ghost"
};

DrumLoop makeDrumLoop();

}  // namespace morvane::tools
