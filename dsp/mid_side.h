// Mid and side from left and right, and back, frame by frame.
//
//   encode:  M = (L + R) / 2,  S = (L - R) / 2
//   decode:  L = M + S,        R = M - S
//
// Units: samples are floats, full scale 1; frames interleaved, [L, R] in and
// [M, S] out (and back), in place or not. No state.
//
// Why the halves rather than the sqrt(1/2) form: a centred sound (L = R) has
// a mid that is the sound itself, so a detector hears it in Mid/Side at the
// level it hears in Left/Right; and halving is exact, so the round trip
// rounds three times (the sum, the difference, the decode's sum or
// difference) where the sqrt(1/2) form, its factor itself inexact, rounds
// six. decode(encode(x)) then differs from x by at most 2^-23 of the louder
// channel (-138 dB), and is exact wherever L + R and L - R are (one channel
// silent, L = R, L = -R, or both on a coarse common grid, as 16-bit and
// 24-bit samples are), barring halves below the normal floats.
#pragma once

namespace morvane::dsp {

// One frame's two samples: [L, R] or [M, S].
struct SamplePair {
    float first;
    float second;
};

inline SamplePair midSideOf(float l, float r) { return {(l + r) * 0.5f, (l - r) * 0.5f}; }
inline SamplePair leftRightOf(float m, float s) { return {m + s, m - s}; }

inline void encodeMidSide(const float* leftRight, float* midSide, int frames)
{
    for (int i = 0; i < frames; ++i) {
        const SamplePair ms = midSideOf(leftRight[2 * i], leftRight[2 * i + 1]);
        midSide[2 * i] = ms.first;
        midSide[2 * i + 1] = ms.second;
    }
}

inline void decodeMidSide(const float* midSide, float* leftRight, int frames)
{
    for (int i = 0; i < frames; ++i) {
        const SamplePair lr = leftRightOf(midSide[2 * i], midSide[2 * i + 1]);
        leftRight[2 * i] = lr.first;
        leftRight[2 * i + 1] = lr.second;
    }
}

}  // namespace morvane::dsp
