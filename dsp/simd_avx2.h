// Four double lanes in one AVX register. Only the AVX2 kernels' unit
// compiles this, built for AVX2 (never FMA: every product is rounded
// before its sum, as in the plain loops), and runs it only where the CPU
// reports AVX2.
#pragma once

#include <immintrin.h>

namespace morvane::dsp::avx2 {

#include "simd_128_lanes.inc"

inline D2 select(D2 mask, D2 a, D2 b) { return {_mm_blendv_pd(b.v, a.v, mask.v)}; }

struct D4 {
    __m256d v;

    static D4 splat(double a) { return {_mm256_set1_pd(a)}; }
    static D4 make(double l0, double l1, double l2, double l3) { return {_mm256_set_pd(l3, l2, l1, l0)}; }
    static D4 load(const double* p) { return {_mm256_loadu_pd(p)}; }
    // [p0, p1, p0, p1].
    static D4 loadPairTwice(const double* p) { return {_mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p))}; }
};

inline D4 join(D2 lo, D2 hi) { return {_mm256_set_m128d(hi.v, lo.v)}; }
inline D2 low(D4 a) { return {_mm256_castpd256_pd128(a.v)}; }
inline D2 high(D4 a) { return {_mm256_extractf128_pd(a.v, 1)}; }
inline void store(double* p, D4 a) { _mm256_storeu_pd(p, a.v); }

inline D4 operator+(D4 a, D4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline D4 operator-(D4 a, D4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline D4 operator*(D4 a, D4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline D4 operator/(D4 a, D4 b) { return {_mm256_div_pd(a.v, b.v)}; }
inline D4 abs(D4 a) { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
inline D4 maxOf(D4 a, D4 b) { return {_mm256_max_pd(a.v, b.v)}; }
inline D4 minOf(D4 a, D4 b) { return {_mm256_min_pd(a.v, b.v)}; }
inline D4 greater(D4 a, D4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
inline D4 select(D4 mask, D4 a, D4 b) { return {_mm256_blendv_pd(b.v, a.v, mask.v)}; }
inline D4 roundToFloat(D4 a) { return {_mm256_cvtps_pd(_mm256_cvtpd_ps(a.v))}; }
// The vector registers the kernels have: eight on 32-bit x86, sixteen on
// x86-64.
inline constexpr int kVectorRegisters = sizeof(void*) == 4 ? 8 : 16;

// float(a) for every a in the float range (ties to even). With sixteen
// registers it is computed on the integer units by rounding off the 29 low
// bits of the significand, where the splitter's conversions would queue on
// the conversion unit; below the float range that keeps 24 bits where a
// float would be subnormal, and it never gives an infinity. With eight, that
// form's three constants would take registers the splitter's outputs need,
// which would then go through memory on their recurrence: there the round
// trip through float is the cheaper way, as on SSE2.
inline D4 roundToFloatInRange(D4 a)
{
    if constexpr (kVectorRegisters < 16) return roundToFloat(a);
    const __m256i bits = _mm256_castpd_si256(a.v);
    const __m256i odd = _mm256_and_si256(_mm256_srli_epi64(bits, 29), _mm256_set1_epi64x(1));
    const __m256i up = _mm256_add_epi64(_mm256_add_epi64(bits, _mm256_set1_epi64x(0x0FFFFFFF)), odd);
    return {_mm256_castsi256_pd(_mm256_and_si256(up, _mm256_set1_epi64x(~0x1FFFFFFFLL)))};
}
inline D4 flushBelow(D4 a, double threshold)
{
    return {_mm256_and_pd(a.v, _mm256_cmp_pd(abs(a).v, _mm256_set1_pd(threshold), _CMP_NLT_UQ))};
}
// True when every lane is finite (as for D2).
inline bool allFinite(D4 a)
{
    return _mm256_movemask_pd(_mm256_cmp_pd(_mm256_sub_pd(a.v, a.v), _mm256_setzero_pd(), _CMP_EQ_OQ)) == 0b1111;
}
inline D4 shiftIn(D4 old, D4 fresh) { return {_mm256_shuffle_pd(old.v, fresh.v, 0b0101)}; }
inline D4 sqrt(D4 a) { return {_mm256_sqrt_pd(a.v)}; }
inline D4 framesOfPairs(D4 a) { return {_mm256_permute4x64_pd(a.v, _MM_SHUFFLE(3, 1, 2, 0))}; }
inline D4 repeatEach(D2 a) { return {_mm256_permute4x64_pd(_mm256_castpd128_pd256(a.v), _MM_SHUFFLE(1, 1, 0, 0))}; }
inline D4 spreadEvens(D4 a) { return {_mm256_permute4x64_pd(a.v, _MM_SHUFFLE(2, 0, 2, 0))}; }
inline D4 spreadOdds(D4 a) { return {_mm256_permute4x64_pd(a.v, _MM_SHUFFLE(3, 1, 3, 1))}; }

inline D4 widen(F4 a) { return {_mm256_cvtps_pd(a.v)}; }
inline F4 narrow(D4 a) { return {_mm256_cvtpd_ps(a.v)}; }

inline D4 widenInts(I4 a) { return {_mm256_cvtepi32_pd(a.v)}; }
// 2^k for k in the low bits of a double (k within the normal exponents
// -1022..1023, as two's complement modulo 2^12): the low 12 bits plus the
// bias, moved into the exponent field.
inline D4 powerOfTwoAt(D4 k)
{
    const __m256i biased = _mm256_add_epi64(_mm256_castpd_si256(k.v), _mm256_set1_epi64x(1023));
    return {_mm256_castsi256_pd(_mm256_slli_epi64(biased, 52))};
}

// Eight float lanes in one AVX register: lanes 0..3 in the low half, 4..7
// in the high half.
struct F8 {
    __m256 v;

    static F8 splat(float a) { return {_mm256_set1_ps(a)}; }
    static F8 make(F4 lo, F4 hi) { return {_mm256_set_m128(hi.v, lo.v)}; }
};

inline void store(float* p, F8 a) { _mm256_storeu_ps(p, a.v); }
inline F4 low(F8 a) { return {_mm256_castps256_ps128(a.v)}; }
inline F4 high(F8 a) { return {_mm256_extractf128_ps(a.v, 1)}; }
inline F8 operator+(F8 a, F8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline F8 operator/(F8 a, F8 b) { return {_mm256_div_ps(a.v, b.v)}; }
inline F8 operator|(F8 a, F8 b) { return {_mm256_or_ps(a.v, b.v)}; }
inline F8 maxOf(F8 a, F8 b) { return {_mm256_max_ps(a.v, b.v)}; }
inline F8 notEqual(F8 a, F8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ)}; }
inline int laneBits(F8 mask) { return _mm256_movemask_ps(mask.v); }
// lowHalves and highHalves of F4 in each half.
inline F8 lowHalves(F8 a, F8 b) { return {_mm256_shuffle_ps(a.v, b.v, _MM_SHUFFLE(1, 0, 1, 0))}; }
inline F8 highHalves(F8 a, F8 b) { return {_mm256_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 2, 3, 2))}; }

// The splitter's outputs need the registers for their recurrences, with
// sixteen of them as with eight: its inputs go through memory.
using Isa = IsaOf<D4, F8, 2>;

}  // namespace morvane::dsp::avx2
