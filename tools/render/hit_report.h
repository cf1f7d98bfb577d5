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

// Hits found in the input: a rise of at least 10 dB within 10 ms to at least
// -50 dBFS, at least 50 ms after the previous hit.
std::vector<Hit> findHits(const LevelTrace& trace);

// The peak levels of the whole file and a table with one row per kind of hit.
std::string hitReport(const LevelTrace& trace, const std::vector<Hit>& hits);

}  // namespace morvane::tools
