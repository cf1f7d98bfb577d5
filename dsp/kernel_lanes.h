// The order in which the four-wide kernels hold the core's peak followers
// and envelope smoothers, one primitive a lane. The smoothers are placed so
// that lanes 0 and 1 over lanes 2 and 3 give the attack ratio
// (attackFast / attackSlow) and the release ratio (releaseSlow / releaseFast)
// in one division.
#pragma once

#include "shaper_core.h"

namespace morvane::dsp {

enum SmootherLane : int { kAttackFastLane, kReleaseSlowLane, kAttackSlowLane, kReleaseFastLane, kSmootherLanes };

// [attack L, attack R, release L, release R]
struct CoreFollowers {
    PeakFollower* lanes[4];
};

// In SmootherLane order.
struct CoreSmoothers {
    EnvelopeSmoother* lanes[kSmootherLanes];
};

// The lanes in forEachMemory's order, which is theirs.
inline CoreFollowers followerLanesOf(CoreState& c)
{
    CoreFollowers f;
    int lane = 0;
    forEachMemory(Overloaded{[&](PeakFollower& p) { f.lanes[lane++] = &p; }, [](auto&) {}}, c);
    return f;
}

inline CoreSmoothers smootherLanesOf(CoreState& c)
{
    CoreSmoothers s;
    int lane = 0;
    forEachMemory(Overloaded{[&](EnvelopeSmoother& e) { s.lanes[lane++] = &e; }, [](auto&) {}}, c);
    return s;
}

}  // namespace morvane::dsp
