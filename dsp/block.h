// Sizes shared by every primitive and by the block processing.
//
// A processing call is cut into blocks of at most kBlockSize samples (mono)
// or frames (stereo); every per-block array holds kBlockSize values.
#pragma once

namespace morvane::dsp {

inline constexpr int kBlockSize = 32;

}  // namespace morvane::dsp
