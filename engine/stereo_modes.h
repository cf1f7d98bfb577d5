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
// splitters are linear, so theirs go over exactly (up to rounding). A
// linked smoother follows the louder channel: each channel's own is that
// one scaled by its follower's share, and back the louder's. Between left
// and right and mid and side, each envelope and smoother is the two old
// ones' sum shared by the new channels' magnitudes at the last frame.
// Either way a single source panned anywhere (every channel a multiple of
// it, as one hit) goes over exactly; a mix of sources comes close, and the
// detectors follow it from there.
#pragma once

#include "dsp/shaper_core.h"
#include "engine/stages.h"

namespace morvane::engine {

// `second` runs mono alone, so it has the mono ring alone.
void handOver(StereoMode from, StereoMode to, dsp::ShaperCore& first, dsp::MonoShaperCore& second);

}  // namespace morvane::engine
