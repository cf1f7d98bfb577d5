// Four double lanes over SSE2, the baseline instruction set of every build
// (the 32-bit library included): D4 is a pair of D2 registers.
#pragma once

#include <emmintrin.h>

namespace morvane::dsp::sse2 {

#include "simd_128_lanes.inc"

inline D2 select(D2 mask, D2 a, D2 b) { return {_mm_or_pd(_mm_and_pd(mask.v, a.v), _mm_andnot_pd(mask.v, b.v))}; }

// Lanes 0 and 1 in lo, 2 and 3 in hi.
struct D4 {
    D2 lo;
    D2 hi;

    static D4 splat(double a) { return {D2::splat(a), D2::splat(a)}; }
    static D4 make(double l0, double l1, double l2, double l3) { return {D2::make(l0, l1), D2::make(l2, l3)}; }
    static D4 load(const double* p) { return {{_mm_loadu_pd(p)}, {_mm_loadu_pd(p + 2)}}; }
    // [p0, p1, p0, p1].
    static D4 loadPairTwice(const double* p)
    {
        const D2 pair = D2::load(p);
        return {pair, pair};
    }
};

inline D4 join(D2 lo, D2 hi) { return {lo, hi}; }
inline D2 low(D4 a) { return a.lo; }
inline D2 high(D4 a) { return a.hi; }
inline void store(double* p, D4 a)
{
    _mm_storeu_pd(p, a.lo.v);
    _mm_storeu_pd(p + 2, a.hi.v);
}

inline D4 operator+(D4 a, D4 b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline D4 operator-(D4 a, D4 b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline D4 operator*(D4 a, D4 b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline D4 operator/(D4 a, D4 b) { return {{_mm_div_pd(a.lo.v, b.lo.v)}, {_mm_div_pd(a.hi.v, b.hi.v)}}; }
inline D4 abs(D4 a) { return {abs(a.lo), abs(a.hi)}; }
inline D4 maxOf(D4 a, D4 b) { return {maxOf(a.lo, b.lo), maxOf(a.hi, b.hi)}; }
// a < b ? a : b, lane by lane: b when either is NaN.
inline D4 minOf(D4 a, D4 b) { return {{_mm_min_pd(a.lo.v, b.lo.v)}, {_mm_min_pd(a.hi.v, b.hi.v)}}; }
inline D4 greater(D4 a, D4 b) { return {greater(a.lo, b.lo), greater(a.hi, b.hi)}; }
inline D4 select(D4 mask, D4 a, D4 b) { return {select(mask.lo, a.lo, b.lo), select(mask.hi, a.hi, b.hi)}; }
inline D4 roundToFloat(D4 a) { return {roundToFloat(a.lo), roundToFloat(a.hi)}; }
// float(a) in the float range, as roundToFloat: for two lanes the round trip
// through float is the cheaper way.
inline D4 roundToFloatInRange(D4 a) { return roundToFloat(a); }
inline D4 flushBelow(D4 a, double threshold) { return {flushBelow(a.lo, threshold), flushBelow(a.hi, threshold)}; }
inline bool allFinite(D4 a) { return allFinite(a.lo) && allFinite(a.hi); }
inline D4 shiftIn(D4 old, D4 fresh) { return {shiftIn(old.lo, fresh.lo), shiftIn(old.hi, fresh.hi)}; }
inline D4 sqrt(D4 a) { return {sqrt(a.lo), sqrt(a.hi)}; }
// [a0, a2, a1, a3]: a left and a right pair of samples, frame by frame.
inline D4 framesOfPairs(D4 a) { return {lowLanes(a.lo, a.hi), highLanes(a.lo, a.hi)}; }
// [a0, a0, a1, a1].
inline D4 repeatEach(D2 a) { return {lowLanes(a, a), highLanes(a, a)}; }
// [a0, a2, a0, a2] and [a1, a3, a1, a3].
inline D4 spreadEvens(D4 a)
{
    const D2 e = lowLanes(a.lo, a.hi);
    return {e, e};
}
inline D4 spreadOdds(D4 a)
{
    const D2 o = highLanes(a.lo, a.hi);
    return {o, o};
}

inline D4 widen(F4 a) { return {widenLow(a), widenLow(upperHalf(a))}; }
inline F4 narrow(D4 a) { return {_mm_movelh_ps(narrow(a.lo).v, narrow(a.hi).v)}; }

inline D4 widenInts(I4 a)
{
    return {{_mm_cvtepi32_pd(a.v)}, {_mm_cvtepi32_pd(_mm_shuffle_epi32(a.v, _MM_SHUFFLE(3, 2, 3, 2)))}};
}
// 2^k for k in the low bits of a double (k within the normal exponents
// -1022..1023, as two's complement modulo 2^12): the low 12 bits plus the
// bias, moved into the exponent field.
inline D2 powerOfTwoAt(D2 k)
{
    const __m128i biased = _mm_add_epi64(_mm_castpd_si128(k.v), _mm_set1_epi64x(1023));
    return {_mm_castsi128_pd(_mm_slli_epi64(biased, 52))};
}
inline D4 powerOfTwoAt(D4 k) { return {powerOfTwoAt(k.lo), powerOfTwoAt(k.hi)}; }

// Eight float lanes: a pair of F4, lanes 0..3 in lo, 4..7 in hi.
struct F8 {
    F4 lo;
    F4 hi;

    static F8 splat(float a) { return {F4::splat(a), F4::splat(a)}; }
    static F8 make(F4 lo, F4 hi) { return {lo, hi}; }
};

inline void store(float* p, F8 a)
{
    store(p, a.lo);
    store(p + 4, a.hi);
}
inline F4 low(F8 a) { return a.lo; }
inline F4 high(F8 a) { return a.hi; }
inline F8 operator+(F8 a, F8 b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline F8 operator/(F8 a, F8 b) { return {a.lo / b.lo, a.hi / b.hi}; }
inline F8 operator|(F8 a, F8 b) { return {a.lo | b.lo, a.hi | b.hi}; }
inline F8 maxOf(F8 a, F8 b) { return {maxOf(a.lo, b.lo), maxOf(a.hi, b.hi)}; }
inline F8 notEqual(F8 a, F8 b) { return {notEqual(a.lo, b.lo), notEqual(a.hi, b.hi)}; }
inline int laneBits(F8 mask) { return laneBits(mask.lo) | laneBits(mask.hi) << 4; }
// lowHalves and highHalves of F4 in each half.
inline F8 lowHalves(F8 a, F8 b) { return {lowHalves(a.lo, b.lo), lowHalves(a.hi, b.hi)}; }
inline F8 highHalves(F8 a, F8 b) { return {highHalves(a.lo, b.lo), highHalves(a.hi, b.hi)}; }

// Its splitter waits on the conversions, two for each register of a section
// step, rather than on registers: the inputs stay in them. (These kernels
// run only on CPUs without AVX2, older than those they are timed on.)
using Isa = IsaOf<D4, F8, 1>;

}  // namespace morvane::dsp::sse2
