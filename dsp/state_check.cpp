// The one test per block that tells whether a filter memory has been poisoned.
//
// A NaN or infinite input sample enters a phase splitter, whose recursive
// sections keep it for good: y[n] = c * (x[n] + y[n-2]) - x[n-2] carries it
// to y[n+2], y[n+4], ... An infinite sample, or a magnitude beyond the float
// range, also reaches the followers and, through them, the smoothers. Summing
// every memory in double finds all of these at once: a NaN or an infinity
// anywhere makes the sum non-finite. Finite memories cannot make it overflow:
// each lies within the float range (the smoothers' doubles too, being
// weighted means of floats) and there are only 72 of them.
//
// The rings need no look. Every sample a ring holds also went through a
// splitter in the same block, so a non-finite one always comes with a
// non-finite splitter memory, and Reset clears the rings as well.
#include "shaper_core.h"

#include <cmath>

namespace morvane::dsp {

namespace {

double memorySum(const PhaseSplitter& splitter)
{
    double sum = 0.0;
    for (const AllpassSection* chain : {splitter.chainP, splitter.chainQ})
        for (int s = 0; s < PhaseSplitter::kSections; ++s)
            sum += double(chain[s].x1) + chain[s].x2 + chain[s].y1 + chain[s].y2;
    return sum;
}

}  // namespace

bool ShaperCore::statesAreFinite() const
{
    double sum = memorySum(splitterL) + memorySum(splitterR);
    for (const PeakFollower* f : {&attackFollowerL, &attackFollowerR, &releaseFollowerL, &releaseFollowerR})
        sum += f->state;
    for (const EnvelopeSmoother* s : {&attackFast, &releaseFast, &attackSlow, &releaseSlow}) sum += s->state;
    return std::isfinite(sum);
}

}  // namespace morvane::dsp
