// The cores of each stereo mode, and a mode's state handed over to another's
// cores while the output is the delayed input (GlidingEngine switches there).
//
//   Linked     `first` in stereo, its rings' stereo one
//   Unlinked   `first` mono on the left, `second` mono on the right
//   Mid/Side   the same on mid and side (dsp/mid_side.h)
//
// What goes over: every frame the rings hold, with their delay, place and
// fade, so that the output goes on as the delayed input without a frame
// missing; and the detectors' memories, so that the new mode's gains start
// where its detectors would be had they heard the audio all along. The
// splitters are linear, so theirs go over exactly (up to rounding); the
// followers' envelopes and the smoothers are exact for one source panned
// anywhere (every channel a multiple of it, as for one hit): a linked
// smoother follows the louder channel, and each channel's is that one scaled
// by its own follower's share; mid and side follow (L + R) / 2 and
// |L - R| / 2, and left and right both M + S, the louder one's own.
#pragma once

#include "dsp/shaper_core.h"
#include "engine/stages.h"

namespace morvane::engine {

void handOver(StereoMode from, StereoMode to, dsp::ShaperCore& first, dsp::ShaperCore& second);

}  // namespace morvane::engine
