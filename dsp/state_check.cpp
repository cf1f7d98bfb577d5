// The tests that tell whether a filter memory has been poisoned: the
// splitters' after each walk, the followers' and smoothers' after each block.
//
// A NaN or infinite input sample enters a phase splitter, whose recursive
// sections keep it for good: y[n] = c * (x[n] + y[n-2]) - x[n-2] carries it
// to y[n+2], y[n+4], ... An infinite sample, or a magnitude beyond the float
// range, also reaches the followers and, through them, the smoothers. A
// number is a NaN or an infinity exactly when its exponent bits are all set,
// so the test counts such numbers among the bit patterns of every memory: a
// few integer operations for four floats at a time, and no arithmetic on the
// values that could overflow (memories at the edge of the float range are
// finite and pass).
//
// The rings need no look. Every sample a ring holds also went through a
// splitter in the same block, so a non-finite one always comes with a
// non-finite splitter memory, and Reset clears the rings as well.
#include "state_check.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace morvane::dsp {

namespace {

constexpr std::uint32_t kFloatExponent = 0x7F800000u;
constexpr std::uint64_t kDoubleExponent = 0x7FF0000000000000u;

int nonFiniteFloatBits(std::uint32_t bits) { return (bits & kFloatExponent) == kFloatExponent; }
int nonFinite(float v) { return nonFiniteFloatBits(std::bit_cast<std::uint32_t>(v)); }
int nonFinite(double v) { return (std::bit_cast<std::uint64_t>(v) & kDoubleExponent) == kDoubleExponent; }

// The splitter's sections are adjacent floats, their finite coefficients
// among the memories: one pass over all of them.
constexpr int kSplitterFloats = 2 * PhaseSplitter::kSections * 5;
static_assert(sizeof(PhaseSplitter) == kSplitterFloats * sizeof(float));

int nonFinite(const PhaseSplitter& splitter)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&splitter);
    int count = 0;
    for (int i = 0; i < kSplitterFloats; ++i) {
        std::uint32_t b;
        std::memcpy(&b, bytes + i * sizeof b, sizeof b);
        count += nonFiniteFloatBits(b);
    }
    return count;
}

}  // namespace

bool splittersAreFinite(const ShaperCore& core) { return nonFinite(core.splitterL) + nonFinite(core.splitterR) == 0; }

bool envelopesAreFinite(const ShaperCore& core)
{
    const int followers = nonFinite(core.attackFollowerL.state) + nonFinite(core.attackFollowerR.state) +
                          nonFinite(core.releaseFollowerL.state) + nonFinite(core.releaseFollowerR.state);
    const int smoothers = nonFinite(core.attackFast.state) + nonFinite(core.releaseFast.state) +
                          nonFinite(core.attackSlow.state) + nonFinite(core.releaseSlow.state);
    return followers + smoothers == 0;
}

bool ShaperCore::statesAreFinite() const { return splittersAreFinite(*this) && envelopesAreFinite(*this); }

}  // namespace morvane::dsp
