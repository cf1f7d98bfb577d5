// The two halves of ShaperCore::statesAreFinite, for the block processing:
// it checks the splitters once per walk and the followers and smoothers once
// per block.
#pragma once

#include "shaper_core.h"

namespace morvane::dsp {

// Every memory of both phase splitters is finite.
bool splittersAreFinite(const ShaperCore& core);
// Every follower and smoother memory is finite.
bool envelopesAreFinite(const ShaperCore& core);

}  // namespace morvane::dsp
