// The shaper as a client of a running JACK server: stereo ports in_l, in_r,
// out_l, out_r (mono: in, out), the engine at the server's rate with the
// preset's settings, and its latency reported on the ports so that JACK
// lines the paths up (again whenever a Delay typed into the editor changes
// it).
#pragma once

#include "jack/options.h"

namespace morvane::jack {

#ifdef MORVANE_JACK_EDITOR
inline constexpr bool kHasEditor = true;
#else
inline constexpr bool kHasEditor = false;
#endif

// Runs until interrupted (SIGINT, SIGTERM), until the server goes away or,
// with the editor, until it is closed; the exit status: 0 when interrupted
// or closed, 1 where the client cannot be set up (nor the editor shown)
// or the server went away.
int runClient(const Options& options);

}  // namespace morvane::jack
