// Sizes shared by every primitive and by the block processing.
//
// A processing call is cut into blocks of at most kBlockSize samples (mono)
// or frames (stereo); every per-block array holds kBlockSize values.
#pragma once

namespace morvane::dsp {

inline constexpr int kBlockSize = 32;

// Up to kChunkBlocks blocks of a call go through the splitters, the gain law
// and the output at once; only the followers and smoothers, which round
// their memories where a block ends, and the checks between blocks go block
// by block.
inline constexpr int kChunkBlocks = 8;
inline constexpr int kChunkFrames = kChunkBlocks * kBlockSize;

}  // namespace morvane::dsp
