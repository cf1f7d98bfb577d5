// Whether two runs of samples hold the same bits: the machine's outputs are
// compared this way wherever its contract says "the same", so a NaN equals
// only the same NaN and -0 differs from 0.
#pragma once

#include <cstring>
#include <span>
#include <vector>

namespace morvane::testing {

inline bool sameBits(std::span<const float> a, std::span<const float> b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

// Channel by channel.
inline bool sameBits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t ch = 0; ch < a.size(); ++ch)
        if (!sameBits(a[ch], b[ch])) return false;
    return true;
}

}  // namespace morvane::testing
