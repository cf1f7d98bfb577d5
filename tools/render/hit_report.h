// What the shaping did to each hit: the change of its peak over its first
// 20 ms (the attack) and of its level 150 ms and 250 ms after it starts (the
// tail, each over 20 ms), averaged over the hits of each kind. A tail that the
// next hit or the end of the file cuts short is left out.
#pragma once

#include <string>
#include <vector>

#include "tools/hit.h"
#include "tools/render/level_trace.h"

namespace morvane::tools {

// Hits found in the input: a rise of at least 10 dB within 10 ms, over the
// loudest point of those 10 ms, to a level within 40 dB of the file's loudest
// point and 10 dB above the quiet it stays above (its tenth percentile);
// closer to the previous hit than half the median spacing of such rises
// (30 ms to 250 ms), it is that hit ringing on.
std::vector<Hit> findHits(const LevelTrace& trace);

// Fewer hits found than this say little of what the shaping does.
inline constexpr std::size_t kFewestHitsToJudge = 4;
// A line saying so for hits found; empty for none or enough.
std::string tooFewHits(const std::vector<Hit>& hits);

// The peak levels of the whole file and a table with one row per kind of hit.
std::string hitReport(const LevelTrace& trace, const std::vector<Hit>& hits);

}  // namespace morvane::tools
