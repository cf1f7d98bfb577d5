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

// The sums run side by side (a section's four memories, the chains, the
// kinds of memory), so that the check after each block is a few additions
// deep rather than seventy-two.
double memorySum(const AllpassSection* chain)
{
    double sum = 0.0;
    for (int s = 0; s < PhaseSplitter::kSections; ++s)
        sum += (double(chain[s].x1) + chain[s].x2) + (double(chain[s].y1) + chain[s].y2);
    return sum;
}

double memorySum(const PhaseSplitter& splitter) { return memorySum(splitter.chainP) + memorySum(splitter.chainQ); }

}  // namespace

bool ShaperCore::statesAreFinite() const
{
    const double followers = (double(attackFollowerL.state) + attackFollowerR.state) +
                             (double(releaseFollowerL.state) + releaseFollowerR.state);
    const double smoothers = (attackFast.state + releaseFast.state) + (attackSlow.state + releaseSlow.state);
    return std::isfinite((memorySum(splitterL) + memorySum(splitterR)) + (followers + smoothers));
}

}  // namespace morvane::dsp
