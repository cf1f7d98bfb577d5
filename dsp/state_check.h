// Tests on the filter memories: whether a splitter is at rest, which the
// block processing asks before its walk, and whether the memories are
// finite, ShaperCore::statesAreFinite.
#pragma once

#include "shaper_core.h"

namespace morvane::dsp {

// Every memory of the phase splitter is zero (+0.0).
bool atRest(const PhaseSplitter& splitter);
// Every memory of the phase splitter is finite.
bool isFinite(const PhaseSplitter& splitter);
// Every follower and smoother memory is finite.
bool envelopesAreFinite(const CoreState& core);

}  // namespace morvane::dsp
