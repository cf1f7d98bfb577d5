// The filter primitives of the shaper, each a plain struct with its state in
// public fields and one run (or step) operation.
#pragma once

#include "allpass_section.h"
#include "delay_ring.h"
#include "envelope_smoother.h"
#include "peak_follower.h"
#include "phase_splitter.h"
