// Tests on the filter memories that the block processing makes: whether a
// splitter is at rest before its walk, whether the followers and smoothers
// are finite after each block; and the splitters' half of
// ShaperCore::statesAreFinite.
#pragma once

#include "shaper_core.h"

namespace morvane::dsp {

// Every memory of the phase splitter is zero (+0.0).
bool atRest(const PhaseSplitter& splitter);
// Every memory of the phase splitter is finite.
bool isFinite(const PhaseSplitter& splitter);
// Every follower and smoother memory is finite.
bool envelopesAreFinite(const ShaperCore& core);

}  // namespace morvane::dsp
