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

inline CoreFollowers followerLanesOf(ShaperCore& c)
{
    return {{&c.attackFollowerL, &c.attackFollowerR, &c.releaseFollowerL, &c.releaseFollowerR}};
}

inline CoreSmoothers smootherLanesOf(ShaperCore& c)
{
    CoreSmoothers s;
    s.lanes[kAttackFastLane] = &c.attackFast;
    s.lanes[kReleaseSlowLane] = &c.releaseSlow;
    s.lanes[kAttackSlowLane] = &c.attackSlow;
    s.lanes[kReleaseFastLane] = &c.releaseFast;
    return s;
}

}  // namespace morvane::dsp
