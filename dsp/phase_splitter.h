// 90-degree phase splitter: two chains of four AllpassSections fed the same
// sample. Over most of the audio band chain Q lags chain P by a quarter turn,
// so sqrt(p^2 + q^2) follows the signal's envelope without rectifier ripple.
//
// The design values a are those of the published eight-section polyphase IIR
// phase-difference network; each section stores a^2 rounded to float.
// Neither chain carries an extra one-sample delay.
#pragma once

#include "allpass_section.h"

namespace morvane::dsp {

struct SplitPair {
    float p;
    float q;
};

struct PhaseSplitter {
    static constexpr int kSections = 4;
    static constexpr double kDesignP[kSections] = {0.6923878, 0.9360654322959, 0.988229522686, 0.9987488452737};
    static constexpr double kDesignQ[kSections] = {0.4021921162426, 0.856171088242, 0.9722909545651, 0.9952884791278};

    AllpassSection chainP[kSections];
    AllpassSection chainQ[kSections];

    PhaseSplitter()
    {
        for (int s = 0; s < kSections; ++s) {
            chainP[s].c = static_cast<float>(kDesignP[s] * kDesignP[s]);
            chainQ[s].c = static_cast<float>(kDesignQ[s] * kDesignQ[s]);
        }
    }

    SplitPair step(float x)
    {
        float p = x;
        float q = x;
        for (AllpassSection& section : chainP) p = section.step(p);
        for (AllpassSection& section : chainQ) q = section.step(q);
        return {p, q};
    }

    void clear()
    {
        for (AllpassSection& section : chainP) section.clear();
        for (AllpassSection& section : chainQ) section.clear();
    }
};

}  // namespace morvane::dsp
