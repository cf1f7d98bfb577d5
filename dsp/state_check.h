// Tests on the filter memories that the block processing makes: whether a
// splitter is at rest, and the two halves of ShaperCore::statesAreFinite (it
// checks the splitters once per walk and the followers and smoothers once
// per block).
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
