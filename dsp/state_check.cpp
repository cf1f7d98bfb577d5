// The tests that tell whether a filter memory has been poisoned, every
// memory for statesAreFinite (the kernels look at their own memories in the
// registers where a walk or a block ends, for the block processing); and
// whether a splitter is at rest, before its walk.
//
// A NaN or infinite input sample enters a phase splitter, whose recursive
// sections keep it for good: y[n] = c * (x[n] + y[n-2]) - x[n-2] carries it
// to y[n+2], y[n+4], ... An infinite sample, or a magnitude beyond the float
// range, also reaches the followers and, through them, the smoothers. A
// number is a NaN or an infinity exactly when its exponent bits are all set,
// so the test looks for such numbers among the bit patterns of every memory: a
// few integer operations for four floats at a time, and no arithmetic on the
// values that could overflow (memories at the edge of the float range are
// finite and pass).
//
// The rings need no look. Every sample a ring holds also went through a
// splitter in the same block, or, where the detectors hear a signal of
// their own, was looked at by the block processing, so a non-finite one
// always resets the machine, and reset clears the rings as well.
#include "state_check.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "four_wide.h"
#include "simd_baseline.h"

namespace morvane::dsp {

namespace {

constexpr std::uint64_t kDoubleExponent = 0x7FF0000000000000u;

int nonFinite(float v)
{
    constexpr auto kExponent = std::uint32_t(kFloatExponentBits);
    return (std::bit_cast<std::uint32_t>(v) & kExponent) == kExponent;
}
int nonFinite(double v) { return (std::bit_cast<std::uint64_t>(v) & kDoubleExponent) == kDoubleExponent; }

// The splitter's sections are adjacent floats, four of them per load.
constexpr int kSplitterFloats = 2 * PhaseSplitter::kSections * 5;
constexpr int kSplitterQuads = kSplitterFloats / 4;
static_assert(sizeof(PhaseSplitter) == kSplitterFloats * sizeof(float) && kSplitterFloats % 4 == 0);
static_assert(offsetof(AllpassSection, c) == 0 && sizeof(AllpassSection) == 5 * sizeof(float));

baseline::I4 quadOf(const PhaseSplitter& splitter, int q)
{
    return baseline::I4::load(reinterpret_cast<const unsigned char*>(&splitter) + 4 * q * sizeof(float));
}

// All ones over the memories, zero over each section's coefficient c.
struct MemoryMask {
    alignas(16) std::uint32_t bits[kSplitterFloats];

    constexpr MemoryMask() : bits{}
    {
        for (int i = 0; i < kSplitterFloats; ++i) bits[i] = i % 5 == 0 ? 0u : ~0u;
    }
};
constexpr MemoryMask kMemoryMask;

}  // namespace

// A splitter that carries a signal has a memory that is not zero in its
// first four floats: the look ends there.
bool atRest(const PhaseSplitter& splitter)
{
    for (int q = 0; q < kSplitterQuads; ++q)
        if (anyBitSet(quadOf(splitter, q) & baseline::I4::load(kMemoryMask.bits + 4 * q))) return false;
    return true;
}

// The finite coefficients are looked at with the memories: one pass over all.
bool isFinite(const PhaseSplitter& splitter)
{
    const baseline::I4 exponent = baseline::I4::splat(kFloatExponentBits);
    baseline::I4 poisoned = baseline::I4::splat(0);
    for (int q = 0; q < kSplitterQuads; ++q) poisoned = poisoned | equal(quadOf(splitter, q) & exponent, exponent);
    return !anyBitSet(poisoned);
}

bool envelopesAreFinite(const CoreState& core)
{
    int poisoned = 0;
    forEachMemory(Overloaded{[&](const PeakFollower& f) { poisoned += nonFinite(f.state); },
                             [&](const EnvelopeSmoother& s) { poisoned += nonFinite(s.state); }, [](const auto&) {}},
                  core);
    return poisoned == 0;
}

template <class Rings>
bool BasicShaperCore<Rings>::statesAreFinite() const
{
    bool splittersFinite = true;
    forEachMemory(Overloaded{[&](const PhaseSplitter& s) { splittersFinite = splittersFinite && isFinite(s); },
                             [](const auto&) {}},
                  *this);
    return splittersFinite && envelopesAreFinite(*this);
}

template bool BasicShaperCore<BothRings>::statesAreFinite() const;
template bool BasicShaperCore<MonoRing>::statesAreFinite() const;

}  // namespace morvane::dsp
